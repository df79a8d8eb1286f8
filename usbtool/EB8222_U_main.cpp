// EB8222_U, the USB-stick data tool: one running copy per user; then the program block
// (usbtool/UsbToolStartup), whose window's creation reads the settings and opens the
// database.
#include "usbtool/UsbToolStartup.h"
#include "platform/FileNames.h"
#include "platform/SingleInstance.h"

#include <QApplication>

int main(int argc, char** argv)
{
    MakeCreatedFilesPrivate();
    if (!AcquireSingleInstance("EB8222_U_2009-03")) return 0;
    QApplication app(argc, argv);
    usbtool::TUsbToolStartup program;
    if (!program.Start()) return 0;
    return app.exec();
}
