#pragma once
// Ribbon tab 2 (real-time monitoring): S_Start/S_End, the polling pass of Timer1
// over every row, the real-time grid cxGrid1 with its counters, and the server of
// the terminals that connect in.
#include "ui/window/MainController.h"
#include "terminal/WindowLink.h"

class QLineEdit;
class QTableView;
class QTimer;
class QToolButton;
class PeerServer;

class TMainMonitoring : public TMainController {
    Q_OBJECT
public:
    // grid: cxGrid1 (the window owns it).
    TMainMonitoring(TMainShell& window, QTableView* grid);

    QAction *S_Start, *S_End;
    QLineEdit *E_Start, *E_End, *E_UserCount, *E_IN, *E_Out, *E_Other;
    QTimer* Timer1;   // real-time polling, 3000 ms
    // The TCP client's read time-out during a monitoring pass.
    int MonitorReadTimeoutMs = 3000;
    // The server of the terminals that connect in (link mode 4), listening on NETPort.
    PeerServer* Server = nullptr;

    // True while monitoring runs (S_Start is down).
    bool On() const;
    // The ribbon button of S_End, usable during a pass.
    QToolButton* StopButton() const;
    void S_StartClick();
    // Also ends a pass in progress after its current terminal.
    void S_EndClick();
    void Timer1Timer();
    // The tab was shown (polling resumes while monitoring runs) or left (monitoring ends).
    void TabShown();
    void TabLeft();
    // What each terminal said last of why its read was not whole, in this monitoring run.
    TSaidReasons& SaidReasons() { return m_said; }

private:
    bool m_passRunning = false;
    TSaidReasons m_said;
    void BuildTab();
    void BuildGrid(QTableView* grid);
};
