// The file saved whole (settings, stick files, templates, photos) is written beside its
// target and renamed over it: what the target was keeps as it was where the save fails.
#include "platform/FileNames.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Every entry under dir, links and hidden files included, relative to it.
QStringList Entries(const QString& dir)
{
    QStringList names;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) names << QDir(dir).relativeFilePath(it.next());
    names.sort();
    return names;
}

struct TLink {
    const char* name;
    const char* target;   // as the link holds it: relative to the link's folder, or absolute
};
}

// The rules of every file saved whole. The save goes to RODedir.dat; the bytes end in
// the file at the end of its links (real.ini), or in RODedir.dat itself.
TEST(SaveFileAtomically, RulesOfAFileSavedWhole)
{
    const bool root = ::geteuid() == 0;
    constexpr uid_t Nobody = 65534;
    struct Case {
        const char* name;
        std::vector<TLink> links;
        bool exists;       // the final file is there before the save ("old")
        mode_t mode;       // its mode then, kept by a save
        bool otherOwner;   // it belongs to another user and group (only root can make that)
        const char* error; // nullptr: the save goes through
    };
    const std::vector<TLink> chain{{"RODedir.dat", "mid.ini"}, {"mid.ini", "real.ini"}};
    const Case cases[] = {
        {"a file read by others keeps its mode", {}, true, 0644, false, nullptr},
        {"a link stays a link", {{"RODedir.dat", "real.ini"}}, true, 0600, false, nullptr},
        {"every link of a chain stays a link", chain, true, 0600, false, nullptr},
        {"a relative link is read from its own folder",
         {{"RODedir.dat", "sub/mid.ini"}, {"sub/mid.ini", "../real.ini"}}, true, 0600, false, nullptr},
        {"a chain that ends nowhere makes its last file", chain, false, 0, false, nullptr},
        {"a read-only file is refused", {}, true, 0444, false, "Permission denied"},
        {"a read-only file behind a chain is refused", chain, true, 0400, false, "Permission denied"},
        {"another user's file keeps its owner, group and mode", chain, true, 0640, true, nullptr},
    };
    QStringList leftOut;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherOwner && !root) {
            leftOut << c.name;
            continue;
        }
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
        for (const TLink& link : c.links)
            ASSERT_EQ(::symlink(link.target, QFile::encodeName(dir.filePath(link.name)).constData()), 0);
        const QString final = dir.filePath(c.links.empty() ? "RODedir.dat" : "real.ini");
        const QByteArray finalName = QFile::encodeName(final);
        if (c.exists) {
            WriteFile(final, "old");
            ASSERT_EQ(::chmod(finalName.constData(), c.mode), 0);
            if (c.otherOwner) {
                ASSERT_EQ(::chown(finalName.constData(), Nobody, Nobody), 0);
            }
        }
        const QStringList before = Entries(dir.path());

        QString error;
        const bool saved = SaveFileAtomically(dir.filePath("RODedir.dat"), "new", &error);
        EXPECT_EQ(saved, c.error == nullptr) << error.toStdString();
        EXPECT_EQ(error, QString::fromLatin1(c.error ? c.error : ""));
        EXPECT_EQ(ReadAll(final), c.error ? "old" : "new");
        for (const TLink& link : c.links)
            EXPECT_TRUE(QFileInfo(dir.filePath(link.name)).isSymLink()) << link.name;
        // No temporary is left anywhere, and no file takes a link's place.
        QStringList after = before;
        if (!c.exists) after << QDir(dir.path()).relativeFilePath(final);
        after.sort();
        EXPECT_EQ(Entries(dir.path()), after);
        struct stat st {};
        ASSERT_EQ(::stat(finalName.constData(), &st), 0);
        if (c.exists) {
            EXPECT_EQ(st.st_mode & 07777, c.mode);
        }
        EXPECT_EQ(st.st_uid, c.otherOwner ? Nobody : ::geteuid());
        EXPECT_EQ(st.st_gid, c.otherOwner ? Nobody : ::getegid());
    }
    if (!leftOut.isEmpty()) GTEST_SKIP() << "not root, so not run: " << leftOut.join("; ").toStdString();
}

// A chain of links that goes round is refused with the system's reason and replaced by nothing.
TEST(SaveFileAtomically, ALinkThatLeadsToItselfIsRefused)
{
    QTemporaryDir dir;
    ASSERT_EQ(::symlink("b.ini", QFile::encodeName(dir.filePath("a.ini")).constData()), 0);
    ASSERT_EQ(::symlink("a.ini", QFile::encodeName(dir.filePath("b.ini")).constData()), 0);
    QString error;
    EXPECT_FALSE(SaveFileAtomically(dir.filePath("a.ini"), "new", &error));
    EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(ELOOP)));
    EXPECT_TRUE(QFileInfo(dir.filePath("a.ini")).isSymLink());
    EXPECT_TRUE(QFileInfo(dir.filePath("b.ini")).isSymLink());
    EXPECT_EQ(Entries(dir.path()), (QStringList{"a.ini", "b.ini"}));
}

// The temporary of a writer still at work (the other program writing the same file) is
// no leftover: clearing leftovers leaves it, and that writer's file still reaches its name.
TEST(SaveFileAtomically, ALiveWritersTemporaryIsNoLeftover)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("k.txt");
    TAtomicFile live(target);
    ASSERT_TRUE(live.Open());
    WriteFile(target + TAtomicFile::TempMark + "UmbhGr", "killed");
    TAtomicFile::RemoveLeftovers(target);
    EXPECT_EQ(Entries(dir.path()), QStringList{QFileInfo(live.TemporaryName()).fileName()});
    ASSERT_TRUE(live.Write("whole"));
    ASSERT_TRUE(live.Commit());
    EXPECT_EQ(ReadAll(target), "whole");
}

// A user who owns a file but is not in its group saves over it (an export, a stick file)
// or backs it up: the new file cannot have that group and gets the user's own, whose
// members reached the old file through its rights for others. That group gains nothing
// over them; where the user belongs to the file's group, the group and mode are kept.
TEST(SaveFileAtomically, AnOwnerOutsideTheFilesGroupOpensItToNoOtherGroup)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file a group its owner is not in";
    constexpr uid_t User = 65534;
    constexpr gid_t UserGroup = 65534;
    constexpr gid_t FileGroup = 100;
    enum class TWrite { Save, Backup };
    struct Case {
        const char* name;
        TWrite write;
        mode_t mode;    // the file's, group FileGroup
        bool inGroup;   // the user belongs to FileGroup too
        mode_t after;   // the saved file's or the backup's
    };
    const Case cases[] = {
        {"a save over a file its group reads", TWrite::Save, 0640, false, 0600},
        {"a backup of a file its group reads", TWrite::Backup, 0640, false, 0600},
        {"a save over a file its group writes and others read", TWrite::Save, 0664, false, 0644},
        {"a backup of a file others read", TWrite::Backup, 0644, false, 0644},
        {"a save over a file its group may not read", TWrite::Save, 0604, false, 0604},
        {"a save by a member of the group", TWrite::Save, 0640, true, 0640},
        {"a backup by a member of the group", TWrite::Backup, 0640, true, 0640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        const QByteArray file = QFile::encodeName(dir.filePath("k.xls"));
        const QByteArray backup = QFile::encodeName(dir.filePath("k.xls.bk1"));
        WriteFile(QFile::decodeName(file), "old");
        ASSERT_EQ(::chown(folder.constData(), User, UserGroup), 0);
        ASSERT_EQ(::chown(file.constData(), User, FileGroup), 0);
        ASSERT_EQ(::chmod(file.constData(), c.mode), 0);

        // The write runs as the user, in a child that drops root for good.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const gid_t groups[] = {UserGroup, FileGroup};
            bool done = ::setgroups(c.inGroup ? 2 : 1, groups) == 0
                && ::setresgid(UserGroup, UserGroup, UserGroup) == 0 && ::setresuid(User, User, User) == 0;
            ::umask(022);
            if (done && c.write == TWrite::Save) {
                done = SaveFileAtomically(QFile::decodeName(file), "new");
            } else if (done) {
                const int source = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
                const int copy = ::open(backup.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                done = source >= 0 && copy >= 0;
                if (done) KeepOwnerOfSource(copy, source);
            }
            ::_exit(done ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        struct stat st {};
        ASSERT_EQ(::stat(c.write == TWrite::Save ? file.constData() : backup.constData(), &st), 0);
        EXPECT_EQ(st.st_uid, User);
        EXPECT_EQ(st.st_gid, c.inGroup ? FileGroup : UserGroup);
        EXPECT_EQ(st.st_mode & 07777, c.after);
        if (c.write == TWrite::Save) {
            EXPECT_EQ(ReadAll(QFile::decodeName(file)), "new");
        }
    }
}
