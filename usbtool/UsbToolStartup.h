#pragma once
// The program block of EB8222_U once its single-instance guard is held: the start both
// programs share (the PC's code page, the stop signals), the application title, the
// data module, then the window: created, shown once and centred. At the end the window
// goes before the database, which is closed. main() runs it; the tests' probe runs the
// same steps in a process of its own.
#include "core/ProgramStart.h"
#include "usbtool/UnitDM.h"
#include "usbtool/UnitMain.h"

#include <memory>

namespace usbtool {

class TUsbToolStartup {
public:
    TUsbToolStartup();
    ~TUsbToolStartup();
    TUsbToolStartup(const TUsbToolStartup&) = delete;
    TUsbToolStartup& operator=(const TUsbToolStartup&) = delete;

    // False when the program ends now: the database could not be opened (the box was
    // shown), or a stop signal came during the start-up.
    bool Start();
    TFrmMain& Form() { return *m_form; }

private:
    TProgramStart m_start;
    TDM m_dm;
    std::unique_ptr<TFrmMain> m_form;
};

} // namespace usbtool
