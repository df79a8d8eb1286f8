#pragma once
// Counts the opens of one file, by this process or any other, through inotify: a test
// of "read once" without a seam in the code under test. The kernel queues each open
// as it happens, so the count is exact once the opening calls have returned. The file's
// folder is watched, so that a file replaced by a rewrite still counts under its name.
#include <QFileInfo>
#include <QString>
#include <sys/inotify.h>
#include <unistd.h>

class TFileOpenCount {
public:
    explicit TFileOpenCount(const QString& path)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), m_name(QFileInfo(path).fileName().toLocal8Bit())
    {
        // Closes too: inotify folds an event into the one before it when they are alike,
        // and a close between two opens keeps them apart.
        if (m_fd >= 0)
            inotify_add_watch(m_fd, QFileInfo(path).absolutePath().toLocal8Bit().constData(), IN_OPEN | IN_CLOSE);
    }
    ~TFileOpenCount()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    TFileOpenCount(const TFileOpenCount&) = delete;
    TFileOpenCount& operator=(const TFileOpenCount&) = delete;

    // Opens since the count began (-1 when inotify is not available).
    int Opens()
    {
        if (m_fd < 0) return -1;
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0)
            for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len) {
                const auto* event = reinterpret_cast<inotify_event*>(p);
                if ((event->mask & IN_OPEN) && event->len > 0 && m_name == event->name) ++m_opens;
            }
        return m_opens;
    }

private:
    int m_fd;
    QByteArray m_name;
    int m_opens = 0;
};
