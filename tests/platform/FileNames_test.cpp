// The file saved whole (settings, stick files, templates, photos) is written beside its
// target and renamed over it: what the target was keeps as it was where the save fails.
#include "platform/FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}

// A target's mode and a link to it stay; a file made read-only is not replaced; nothing
// but the target is left in the folder.
TEST(SaveFileAtomically, KeepsTheTargetsModeItsLinkAndAReadOnlyFile)
{
    QTemporaryDir dir;
    const QString shared = dir.filePath("shared.dat");
    ASSERT_TRUE(SaveFileAtomically(shared, "old"));
    const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(shared, mode));
    ASSERT_TRUE(SaveFileAtomically(shared, "new"));
    EXPECT_EQ(ReadAll(shared), "new");
    EXPECT_EQ(QFile::permissions(shared) & 0x7077, mode);   // owner, group and others

    const QString link = dir.filePath("link.dat");
    ASSERT_TRUE(QFile::link(shared, link));
    ASSERT_TRUE(SaveFileAtomically(link, "through the link"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadAll(shared), "through the link");

    const QString locked = dir.filePath("locked.dat");
    ASSERT_TRUE(SaveFileAtomically(locked, "kept"));
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner));
    if (::access(QFile::encodeName(locked).constData(), W_OK) != 0) {   // root may write anything
        QString error;
        EXPECT_FALSE(SaveFileAtomically(locked, "replaced", &error));
        EXPECT_EQ(error, "Permission denied");
        EXPECT_EQ(ReadAll(locked), "kept");
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
              (QStringList{"link.dat", "locked.dat", "shared.dat"}));
}
