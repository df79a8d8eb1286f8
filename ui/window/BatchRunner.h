#pragma once
// The batch runner of the main window: it runs one member of the batch template over
// the rows of the terminal list with the routine its caller hands it, and holds the
// refusals that every run and single-terminal tool shares (busy, nothing checked, the
// confirmation) and the lock of the window's controls while a run holds them.
#include "ui/window/BatchTemplate.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <functional>

class QToolButton;
class QWidget;
class TTerminalListModel;

// What the runner works on; the window owns every one of them.
struct TBatchRunnerParts {
    TTerminalListModel* Rows = nullptr;
    WindowLink* Form = nullptr;
    QWidget* Owner = nullptr;            // parent of the message boxes
    QList<QWidget*> LockedWhileRunning;  // the ribbon, the terminal list and its area tree
    QToolButton* Stop = nullptr;         // SP_Stop
};

class TBatchRunner {
public:
    explicit TBatchRunner(const TBatchRunnerParts& parts) : m_parts(parts) {}

    // Runs the member with the routine over the checked rows; false when it did not
    // start (nothing checked, cancelled, refused while busy, no routine).
    bool RunBatch(TBatchKind kind, const TBatchRoutine& routine);
    bool RunBatch(TBatchKind kind, const TBatchRowRoutine& routine);
    // Walks the rows as the caller asks (the schedule, the monitoring pass), without
    // the refusals and the confirmation.
    void WalkTerminals(TBatchKind kind, const TBatchWalk& walk, const TBatchRowRoutine& routine);

    // True (after telling the user) when a run or an open link forbids starting another.
    bool RefuseWhileBusy();
    // Msg40 when no row is checked; false then.
    bool RequireCheckedTerminal();
    // RequireCheckedTerminal, then the Msg00 question listing the checked rows' captions
    // (message-box flags as given); true when the user answered OK.
    bool ConfirmCheckedTerminals(unsigned flags);
    // Disables the ribbon, the terminal list and its tree while a run holds them; spared
    // (when given) stays usable. Unlocking enables only what the lock disabled.
    void LockWindow(bool locked, QWidget* spared = nullptr);
    // The same as a busy guard takes it.
    std::function<void(bool locked)> WindowLock(QWidget* spared = nullptr)
    {
        return [this, spared](bool locked) { LockWindow(locked, spared); };
    }

    // SP_Stop, for a command of the window's own that can be stopped.
    QToolButton* StopButton() const { return m_parts.Stop; }

    // Machine number of the row being served.
    QString CurClientNumberText;

private:
    TBatchRunnerParts m_parts;
    QList<QPointer<QWidget>> m_locked;   // what LockWindow disabled
};

// The status line of a stopped run: Msg110 after the stop button; after a stop signal
// or the window's confirmed close, that the run was stopped for the program's end.
QString StoppedRunText();

// A routine that does not read the row, as a row routine.
TBatchRowRoutine RowRoutine(TBatchRoutine routine);
