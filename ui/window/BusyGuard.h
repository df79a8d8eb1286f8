#pragma once
// One command holds the window while it runs (a batch, a single-terminal tool, the
// export, the terminal deletion, the staff deletion): Busy is set, so that no batch,
// timer pass, tool or export starts under it and the stop button can end it, and the
// ribbon, the terminal list and its area tree are locked. Both are undone when the
// guard goes, however the command ends.
#include <functional>

class QWidget;
class WindowLink;

// Set while a long run (batch, download, transfer, polling pass, export) is under way;
// the stop button clears it.
extern bool Busy;

class TBusyGuard {
public:
    // lockWindow(locked): the window's lock (TBatchRunner::LockWindow); empty for a
    // command that leaves the window usable. busy: false for a command that needs no
    // link and only locks the window. form: where a command that moves the progress
    // through the window link sets Busy; at its end, however it ended (done, nothing to
    // count, failed, stopped), PB_ is left full as a finished run leaves it.
    explicit TBusyGuard(std::function<void(bool locked)> lockWindow, bool busy = true, WindowLink* form = nullptr);
    ~TBusyGuard();
    TBusyGuard(const TBusyGuard&) = delete;
    TBusyGuard& operator=(const TBusyGuard&) = delete;

    // The stop button is usable while the guard lives (for a command that looks at Busy
    // between its steps); none given, nothing changes.
    void EnableStop(QWidget* stop);

private:
    std::function<void(bool locked)> m_lockWindow;
    bool m_busy;
    WindowLink* m_form;
    QWidget* m_stop = nullptr;
};
