// Horvane: one running copy per user; then the program block (ui/window/ManagerStartup),
// whose window's creation runs the start-up. A failed login ends the program with code 0.
#include "ui/window/ManagerStartup.h"
#include "platform/FileNames.h"
#include "platform/SingleInstance.h"

#include <QApplication>

int main(int argc, char** argv)
{
    MakeCreatedFilesPrivate();
    if (!AcquireSingleInstance("H7_2011-01")) return 0;
    QApplication app(argc, argv);
    TManagerStartup program;
    if (program.Start()) app.exec();
    return 0;
}
