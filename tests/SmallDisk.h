#pragma once
// A small file system of its own (tmpfs) in a temporary folder, to meet a full disk (or a
// read-only file system) for real. Only root may mount one: elsewhere Mounted() is false
// and the test skips.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <optional>
#include <unistd.h>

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
    QString Path() const { return m_dir.path(); }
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

// A folder this user cannot write: a small file system mounted read-only for root, whom
// file modes do not stop, and a folder without write permission for anyone else. Made
// unwritable by MakeUnwritable (so that a start may first put a database there);
// writable again when it goes.
class TUnwritableFolder {
public:
    TUnwritableFolder() : m_root(::geteuid() == 0)
    {
        if (m_root) m_disk.emplace();
    }
    ~TUnwritableFolder()
    {
        if (!m_root) QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    TUnwritableFolder(const TUnwritableFolder&) = delete;
    TUnwritableFolder& operator=(const TUnwritableFolder&) = delete;

    // Empty when no such folder can be had (root where no file system can be mounted).
    QString Path() const
    {
        if (!m_root) return m_dir.path();
        return m_disk->Mounted() ? m_disk->Path() : QString();
    }
    bool MakeUnwritable() const
    {
        if (!m_root) return QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        return m_disk->Mounted() && QProcess::execute("mount", {"-o", "remount,ro", Path()}) == 0;
    }
    // The system's reason for a write refused there.
    int Errno() const { return m_root ? EROFS : EACCES; }

private:
    bool m_root;
    QTemporaryDir m_dir;
    std::optional<TSmallDisk> m_disk;   // root's
};

// A file this user cannot write, in a folder that can be written: the file bound onto
// itself read-only for root, whom file modes do not stop, and a file without write
// permission for anyone else. Writable again when it goes.
class TUnwritableFile {
public:
    explicit TUnwritableFile(const QString& path) : m_path(path), m_root(::geteuid() == 0)
    {
        if (!m_root) {
            m_made = QFile::setPermissions(m_path, QFileDevice::ReadOwner);
            return;
        }
        m_made = QProcess::execute("mount", {"--bind", m_path, m_path}) == 0;
        if (m_made && QProcess::execute("mount", {"-o", "remount,ro,bind", m_path}) != 0) {
            QProcess::execute("umount", {m_path});
            m_made = false;
        }
    }
    ~TUnwritableFile()
    {
        if (!m_made) return;
        if (m_root) QProcess::execute("umount", {"-l", m_path});
        else QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    TUnwritableFile(const TUnwritableFile&) = delete;
    TUnwritableFile& operator=(const TUnwritableFile&) = delete;

    // False where root may mount nothing: the test skips.
    bool Made() const { return m_made; }
    // The system's reason for a write refused there.
    int Errno() const { return m_root ? EROFS : EACCES; }

private:
    QString m_path;
    bool m_root;
    bool m_made = false;
};
