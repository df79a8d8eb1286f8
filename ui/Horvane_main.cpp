#include "ui/UnitMain.h"
#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8("砚湖通 管理软件"));
    TFrmMain w;
    w.show();
    return app.exec();
}
