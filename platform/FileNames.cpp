#include "platform/FileNames.h"
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

QString ResolveFileNameCase(const QString& dir, const QString& name)
{
    const QString exact = dir + name;
    if (QFileInfo::exists(exact))
        return exact;
    const QStringList entries = QDir(dir.isEmpty() ? QStringLiteral(".") : dir)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir + entry;
    return exact;
}

namespace {
constexpr mode_t PrivateMask = S_IRWXG | S_IRWXO;
std::optional<mode_t> startMask;   // set when the private mask replaced another
}

void MakeCreatedFilesPrivate()
{
    const mode_t previous = ::umask(PrivateMask);
    if (previous != PrivateMask) startMask = previous;
}

void ApplyStartUmask(const QString& path)
{
    mode_t mask = startMask.value_or(PrivateMask);
    if (!startMask) {
        mask = ::umask(PrivateMask);   // reading the umask sets it: put it back
        ::umask(mask);
    }
    ::chmod(QFile::encodeName(path).constData(), (S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH) & ~mask);
}

bool WriteAll(QIODevice& out, const QByteArray& bytes, QString* error)
{
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 n = out.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            if (error) *error = out.errorString();
            return false;
        }
        done += n;
    }
    return true;
}

const QString TAtomicFile::TempMark = QStringLiteral(".horvane-");

TAtomicFile::TAtomicFile(const QString& target) : m_target(target)
{
    // A link stays a link: the file it points to is the one replaced.
    const QFileInfo info(target);
    if (info.isSymLink()) m_target = info.symLinkTarget();
}

TAtomicFile::~TAtomicFile() { Discard(); }

bool TAtomicFile::Open()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // A file made read-only is not replaced behind its owner's back.
    const QFileInfo existing(m_target);
    if (existing.exists() && !existing.isWritable()) {
        m_error = QString::fromLocal8Bit(std::strerror(EACCES));
        return false;
    }
    // Created by this call alone (never an existing file), with the mode a new file gets.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = m_target + TempMark;
        for (int i = 0; i < 6; ++i) name += QChar(letters[QRandomGenerator::global()->bounded(62)]);
        m_file.setFileName(name);
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            // As for a file saved in place: an existing target keeps its mode.
            if (existing.exists()) m_file.setPermissions(existing.permissions());
            return true;
        }
        if (!QFile::exists(name)) break;
    }
    m_error = m_file.errorString();
    m_file.setFileName(QString());
    return false;
}

bool TAtomicFile::Fail(const QString& reason)
{
    m_error = reason;
    Discard();
    return false;
}

bool TAtomicFile::Commit()
{
    if (::fsync(m_file.handle()) != 0) return Fail(QString::fromLocal8Bit(std::strerror(errno)));
    m_file.close();
    if (std::rename(QFile::encodeName(m_file.fileName()).constData(), QFile::encodeName(m_target).constData()) != 0)
        return Fail(QString::fromLocal8Bit(std::strerror(errno)));
    m_file.setFileName(QString());
    return true;
}

void TAtomicFile::Discard()
{
    if (m_file.fileName().isEmpty()) return;
    m_file.close();
    QFile::remove(m_file.fileName());
    m_file.setFileName(QString());
}

void TAtomicFile::RemoveLeftovers(const QString& target)
{
    const QFileInfo info(target);
    const QRegularExpression own(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(info.fileName() + TempMark) + "[A-Za-z0-9]{6}"));
    QDir dir = info.absoluteDir();
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (own.match(name).hasMatch()) dir.remove(name);
}

bool SaveFileAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    TAtomicFile file(path);
    if (file.Open() && file.Write(bytes) && file.Commit()) return true;
    if (error) *error = file.Error();
    return false;
}
