#pragma once
// What the fuzz targets share: reading choices off the front of an input, a scratch
// folder for the parsers that read files, and a check that stops the run on a broken
// promise (a finding, like a sanitizer's).
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A promise of the code under test that the input broke.
#define FUZZ_CHECK(cond)                                                                     \
    do {                                                                                     \
        if (!(cond)) {                                                                       \
            std::fprintf(stderr, "%s:%d: broken promise: %s\n", __FILE__, __LINE__, #cond);  \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    // The next byte, 0 once the input is used up.
    std::uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    bool Flag() { return Byte() & 1; }
    // At most n of the next bytes.
    QByteArray Bytes(std::size_t n)
    {
        const std::size_t take = n < m_size - m_pos ? n : m_size - m_pos;
        QByteArray out(reinterpret_cast<const char*>(m_data + m_pos), qsizetype(take));
        m_pos += take;
        return out;
    }
    QByteArray Rest() { return Bytes(m_size - m_pos); }
    std::size_t Left() const { return m_size - m_pos; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// One folder per process for the files the parsers read.
inline const QString& FuzzFolder()
{
    static QTemporaryDir dir;
    static const QString path = dir.path() + "/";
    return path;
}

// Writes bytes as the file name in the scratch folder and returns its path.
inline QString FuzzFile(const QString& name, const QByteArray& bytes)
{
    const QString path = FuzzFolder() + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) std::abort();
    return path;
}
