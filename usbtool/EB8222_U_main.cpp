// EB8222_U, the USB-stick data tool: one running copy per user; the data module,
// then the window, whose creation reads the settings and opens the database.
#include "usbtool/UnitDM.h"
#include "usbtool/UnitMain.h"
#include "core/gui/UnitTranslate.h"
#include "platform/FileNames.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char** argv)
{
    MakeCreatedFilesPrivate();
    if (!AcquireSingleInstance("EB8222_U_2009-03")) return 0;
    QApplication app(argc, argv);
    AppTitle = QString::fromUtf8("砚湖通 U盘模块管理程序");
    usbtool::TDM dm;
    usbtool::TFrmMain w(dm);
    if (!w.FormCreate()) return 0;
    w.FormShow();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        w.move(screen->availableGeometry().center() - w.rect().center());
    w.show();
    return app.exec();
}
