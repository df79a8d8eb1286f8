#pragma once
// A small file system of its own (tmpfs) in a temporary folder, to meet a full disk for
// real. Only root may mount one: elsewhere Mounted() is false and the test skips.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

class TSmallDisk {
public:
    explicit TSmallDisk(const QString& size = QStringLiteral("1m"))
        : m_mounted(QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=" + size, "tmpfs", m_dir.path()}) == 0)
    {
    }
    // Lazily: a connection still open on it lets go of it when it closes.
    ~TSmallDisk()
    {
        if (m_mounted) QProcess::execute("umount", {"-l", m_dir.path()});
    }
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;

    bool Mounted() const { return m_mounted; }
    QString FilePath(const QString& name) const { return m_dir.filePath(name); }
    // Takes what room is left with a file of its own; Empty gives it back.
    void Fill() const
    {
        QFile filler(FilePath("filler"));
        if (!filler.open(QIODevice::WriteOnly)) return;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {}
    }
    void Empty() const { QFile::remove(FilePath("filler")); }

private:
    QTemporaryDir m_dir;
    bool m_mounted;
};

#define SKIP_WITHOUT_SMALL_DISK(disk) \
    if (!(disk).Mounted()) GTEST_SKIP() << "no small file system can be mounted here (not root)"
