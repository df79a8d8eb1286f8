#pragma once
// The application menu dxBarApplicationMenu1: the settings dialogs (basic parameters,
// attendance states, the download schedule of TMainRecords), the administrator
// password, the database connection and the exit.
//
// A new menu command: make it with Build.Command, add it to the menu in BuildMenu,
// Wire it to its handler.
#include "ui/window/MainController.h"

class TMainSettings : public TMainController {
    Q_OBJECT
public:
    // autoDown: the download schedule's command, which TMainRecords makes and handles.
    TMainSettings(TMainShell& window, QAction* autoDown);

    QMenu* dxBarApplicationMenu1;
    QAction *S_BaseSet, *S_State, *S_OP, *S_DB, *S_Exit;

    void S_BaseSetClick();
    void S_StateClick();
    void S_OPClick();
    void S_DBClick();
    void S_ExitClick();

private:
    void BuildMenu(QAction* autoDown);
};
