#pragma once
// The locks a process holds on the database file, read from /proc/locks, and a file
// dialog opened for real, left to list its folder and closed: what the tests of both
// programs use to show that a dialog leaves SQLite's locks alone.
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <vector>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// The locks this process holds on the file (its POSIX locks), from /proc/locks. The
// kernel writes that table in pieces while other processes take and drop locks, so one
// reading may show a lock twice or miss one: a lock counts as held when any of a few
// readings shows it, and each is listed once. A lock that a closed descriptor dropped is
// in none of them.
inline QStringList ProcessLocksOn(const QString& file)
{
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0) return {};
    const QString inode = QStringLiteral(":%1").arg(quint64(st.st_ino));
    const QString pid = QString::number(::getpid());
    QStringList out;
    for (int reading = 0; reading < 5; ++reading) {
        QFile locks(QStringLiteral("/proc/locks"));
        if (!locks.open(QIODevice::ReadOnly)) return {};
        for (const QString& line : QString::fromLatin1(locks.readAll()).split('\n', Qt::SkipEmptyParts)) {
            // "1: POSIX  ADVISORY  READ 1234 08:01:5678 128 128": the pid and the device:inode.
            const QStringList f = line.simplified().split(' ');
            if (f.size() >= 6 && f[4] == pid && f[5].endsWith(inode))
                out << f.mid(1, 3).join(' ') + ' ' + f.mid(6).join(' ');
        }
    }
    out.sort();
    out.removeDuplicates();
    return out;
}

// Waits for the next file dialog, lets it list its folder (every entry it shows, with
// icons and types), and closes it. Closed() is false when no dialog came.
class TFileDialogCloser : public QObject {
public:
    explicit TFileDialogCloser(QString folder) : folder_(std::move(folder))
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
        timer_.start();
    }
    bool Closed() const { return closed_; }
    QString ShownFolder() const { return shown_; }
    int Listed() const { return listed_; }   // entries of the folder the dialog showed

private:
    // What the dialog lists of the folder once it has read it: the subfolders and, unless
    // it picks folders, the files its name filter lets through.
    static int ListedEntries(const QFileDialog& dialog, const QString& folder)
    {
        const QDir dir(folder);
        int n = int(dir.entryList(QDir::AllDirs | QDir::NoDotAndDotDot).size());
        if (dialog.fileMode() == QFileDialog::Directory) return n;
        QStringList patterns;
        const QString filter = dialog.selectedNameFilter();
        const int open = filter.indexOf('('), close = filter.lastIndexOf(')');
        if (open >= 0 && close > open) patterns = filter.mid(open + 1, close - open - 1).split(' ', Qt::SkipEmptyParts);
        return n + int(dir.entryList(patterns.isEmpty() ? QStringList{"*"} : patterns, QDir::Files).size());
    }
    void Poll()
    {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        auto* model = dialog->findChild<QFileSystemModel*>();
        if (!model) return;
        if (!deadline_) deadline_.emplace(10000);
        const QModelIndex root = model->index(folder_);
        if (model->rowCount(root) < ListedEntries(*dialog, folder_) && !deadline_->hasExpired()) return;
        for (int r = 0; r < model->rowCount(root); ++r) {
            model->data(model->index(r, 0, root), Qt::DecorationRole);   // the icon
            model->data(model->index(r, 2, root));                       // the type
        }
        QApplication::processEvents();
        shown_ = dialog->directory().absolutePath();
        listed_ = model->rowCount(root);
        closed_ = true;
        timer_.stop();
        dialog->reject();
    }
    QString folder_;
    QTimer timer_;
    std::optional<QDeadlineTimer> deadline_;
    int listed_ = 0;
    bool closed_ = false;
    QString shown_;
};

// Opens each dialog (it must start on the database's folder), lets it list and closes
// it: the process's locks on the database file and its shared-memory file stay as they
// were. The database must have a log beside it (a committed write).
inline void ExpectDialogsKeepDatabaseLocks(const QString& db,
                                           const std::vector<std::pair<const char*, std::function<void()>>>& dialogs)
{
    ASSERT_TRUE(QFile::exists(db + "-wal") && QFile::exists(db + "-shm"));
    const auto locks = [&] { return ProcessLocksOn(db) + ProcessLocksOn(db + "-shm"); };
    const QStringList before = locks();
    ASSERT_FALSE(before.isEmpty());
    const QString folder = QFileInfo(db).absolutePath();
    for (const auto& [name, open] : dialogs) {
        TFileDialogCloser closer(folder);
        open();
        EXPECT_TRUE(closer.Closed()) << name;
        EXPECT_EQ(closer.ShownFolder(), folder) << name;
        EXPECT_GT(closer.Listed(), 0) << name;
        EXPECT_EQ(locks().join(" | ").toStdString(), before.join(" | ").toStdString()) << name;
    }
}
