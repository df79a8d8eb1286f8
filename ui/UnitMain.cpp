#include "ui/UnitMain.h"

TFrmMain* FrmMain = nullptr;

TFrmMain::TFrmMain(QWidget* parent) : QMainWindow(parent)
{
    FrmMain = this;
    setWindowTitle(QString::fromUtf8("通讯软件 V3.8.1"));
}
