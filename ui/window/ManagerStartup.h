#pragma once
// The program block of Horvane once its single-instance guard is held: the start both
// programs share (the PC's code page, the stop signals), the application title, then
// the main window, whose creation runs the start-up, and its showing, after which the
// start-up's database steps run. At the end the
// window goes first, then the database is closed, so SQLite folds its log back into
// the file. main() runs it; the tests' probe runs the same steps in a process of its own.
#include "core/ProgramStart.h"
#include "ui/window/UnitMain.h"

#include <QString>
#include <memory>

class TManagerStartup {
public:
    TManagerStartup();
    ~TManagerStartup();
    TManagerStartup(const TManagerStartup&) = delete;
    TManagerStartup& operator=(const TManagerStartup&) = delete;

    // The window's creation (appFolder: the program folder, empty = the executable's)
    // and its showing. False when the program ends now: the login was not passed, or a
    // stop signal came during the start-up.
    bool Start(const QString& appFolder = QString());
    TFrmMain& Form() { return *m_form; }

private:
    TProgramStart m_start;
    std::unique_ptr<TFrmMain> m_form;
};
