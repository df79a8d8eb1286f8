// Horvane: one running copy per user; the data module, then the main window, whose
// creation runs the start-up. A failed login ends the program here with code 0.
#include "ui/window/UnitMain.h"
#include "core/UnitDM.h"
#include "platform/FileNames.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <memory>

int main(int argc, char** argv)
{
    MakeCreatedFilesPrivate();
    if (!AcquireSingleInstance("H7_2011-01")) return 0;
    QApplication app(argc, argv);
    AppTitle = QString::fromUtf8("砚湖通 管理软件");
    std::unique_ptr<TDM> ownDM;
    if (!DM) {
        ownDM = std::make_unique<TDM>();
        DM = ownDM.get();
    }
    TFrmMain w;
    if (!w.FormCreate()) return 0;
    w.show();
    if (!w.TerminateRequested()) app.exec();
    return 0;
}
