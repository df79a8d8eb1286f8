// A person added from the staff tab of the main window and uploaded to a simulated
// terminal, on real windows for a look under Xvfb:
//   xvfb-run -a -s "-screen 0 1366x768x24" person-editor-demo <work folder> <folder for screenshots>
// The program loads the fake scanner library through its setting ScannerLibrary (its
// fingers are the fixture features). S_AddU opens the person editor: a photo is cut from
// a picture file and one finger enrolled; the person is saved and uploaded with S_UpFP.
// To show what the terminal now holds, the person is then taken out of the database and
// the staff backup brings them back from the terminal.
#include "ui/dialogs/DialogExec.h"
#include "ui/window/MainControllers.h"
#include "ui/widgets/PhotoView.h"
#include "ui/widgets/StaffGrid.h"
#include "ui/window/StaffView.h"
#include "ui/widgets/TerminalList.h"
#include "ui/dialogs/staff/UnitEditUser.h"
#include "ui/dialogs/staff/UnitPicture.h"

#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "fakes/SimStaff.h"
#include "fakes/SimTcpServer.h"
#include "platform/EventPump.h"
#include "platform/IniFile.h"
#include "platform/gui/MessageBox.h"
#include "terminal/formats/StaffRecord.h"
#include "terminal/formats/TemplateFile.h"

#include <QAction>
#include "DemoShots.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTabWidget>
#include <QToolButton>
#include <cstdio>

namespace {

void Exec(const QString& sql)
{
    QSqlQuery q(DM->Database());
    if (!q.exec(sql)) std::printf("failed: %s\n", qPrintable(sql));
}

// A portrait to cut the photo from.
QString MakePicture(const QString& folder)
{
    QImage picture(480, 360, QImage::Format_RGB32);
    picture.fill(QColor(200, 220, 240));
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(60, 90, 160));
    p.drawRoundedRect(150, 220, 180, 200, 60, 60);
    p.setBrush(QColor(240, 200, 170));
    p.drawEllipse(QPoint(240, 150), 62, 78);
    p.setBrush(QColor(70, 50, 40));
    p.drawChord(176, 68, 128, 90, 0, 180 * 16);
    p.end();
    const QString file = folder + "portrait.png";
    picture.save(file);
    return file;
}

int DrivePicture(TFrmPicture& d)
{
    d.show();
    d.S_Select->click();
    d.ImageEnView1->Select(QPoint(150, 50), 180);
    d.S_Cut->click();
    demo::Shot(&d, "2-picture-cut");
    d.S_Save->click();
    return d.result();
}

int DriveEditor(TFrmEditUser& d)
{
    d.show();
    ProcessMessages();
    d.L_bh->setText("2024");
    d.L_xm->setText(QString::fromUtf8("陈小华"));
    d.L_xb->setCurrentIndex(2);
    d.L_kh->setText("7788123");
    d.L_sfzh->setText("440101199001011234");
    d.L_lxdh->setText("020-8888 1234");
    d.L_gzzw->setCurrentText(QString::fromUtf8("技术员"));
    d.L_csrq->SetChecked(true);
    d.L_csrq->SetDate(QDate(1990, 1, 1));
    d.SpeedButton1->click();
    demo::Shot(&d, "1-editor-photo");
    d.PageControl1->setCurrentIndex(1);
    d.EnrollButtons[0]->click();   // the fake library presses the finger twice, lifting between
    demo::Shot(&d, "3-editor-enrolled");
    d.PageControl1->setCurrentIndex(0);
    d.S_OK->click();   // "continue adding?" is answered No
    return d.result();
}

int RowOf(TStaffGridModel& grid, const QString& id)
{
    for (int r = 0; r < grid.rowCount(); ++r)
        if (grid.Text(r, TStaffGridModel::ColUserid) == id) return r;
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::printf("usage: person-editor-demo <work folder> <screenshot folder>\n");
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + "/person/";
    demo::UseShotFolder(QString::fromLocal8Bit(argv[2]));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder + "Template");
    const QString bin = QCoreApplication::applicationDirPath() + "/../bin/";
    QFile::copy(bin + "schema.sql", folder + "schema.sql");
    for (const char* ini : {"Chinese.ini", "English.ini"}) QFile::copy(bin + ini, folder + ini);
    qputenv("HORVANE_FAKE_SCANNER", HORVANE_TEST_DATA "/scanner");
    const QString pictureFile = MakePicture(folder);

    SimTerminal gate(111);
    SimStaff gateStaff(30);
    gateStaff.Install(gate);
    gate.SetModel("KM-A");
    SimTcpServer server(gate);
    if (!server.Listen(0, "127.0.0.1")) {
        std::printf("cannot listen\n");
        return 1;
    }
    IniFile settings(folder + "RODedir.dat");
    settings.writeString("SYSCONTROL", "NETPort", QString::number(server.Port()));
    settings.writeString("System", "ScannerLibrary", QCoreApplication::applicationDirPath() + "/libQvkScanner.so");
    settings.writeString("System", "Enable1N", "1");
    settings.writeString("System", "DeviceType", "3");   // a family with the card number

    SetMessageBoxHook([](const QString& text, const QString&, unsigned flags) {
        std::printf("box: %s\n", qPrintable(text));
        if ((flags & 0x0F) != 0x04) return int(IDOK);
        // No further person after the first; Yes to the transfers' question.
        return text.contains(QString::fromUtf8("继续添加")) ? int(IDNO) : int(IDYES);
    });
    TFrmPicture::SetFileChooser([&](QWidget*, const QString&) { return pictureFile; });
    SetDialogExecHook([](QDialog& dialog) {
        if (auto* picture = qobject_cast<TFrmPicture*>(&dialog)) return DrivePicture(*picture);
        if (auto* editor = qobject_cast<TFrmEditUser*>(&dialog)) return DriveEditor(*editor);
        return int(QDialog::Rejected);
    });

    TFrmMain w;
    w.FormCreate(folder);
    Exec("Insert into FingerClient (ClientNumber, ClientName, Clientid, Linkmode, IPAddress, FloorID) values "
         "('1', 'Gate', 111, 1, '127.0.0.1', 0)");
    w.Rows().Clear();
    w.Terminals().LoadTerminalList();
    w.show();
    w.findChild<QTabWidget*>("dxRibbon1")->setCurrentIndex(TFrmMain::TabStaff);

    // The person editor from the staff tab's command, then the grid lists the new person.
    w.findChild<QAction*>("S_AddU")->trigger();
    TStaffGridModel& grid = *w.Staff().View->Model;
    auto* table = w.findChild<QTableView*>("cxGrid2");
    int row = RowOf(grid, "2024");
    if (row < 0) {
        std::printf("the new person is not in the grid\n");
        return 1;
    }
    table->selectionModel()->select(grid.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    demo::Shot(&w, "4-staff-new-person");

    // The upload to the checked terminal.
    w.findChild<QAction*>("S_UpFP")->trigger();
    demo::Shot(&w, "5-upload-done");
    w.findChild<QTabWidget*>("dxRibbon1")->setCurrentIndex(TFrmMain::TabTerminals);
    demo::Shot(&w, "6-upload-memo");

    std::printf("terminal Gate holds %d persons, %d fingerprints\n", gateStaff.PersonCount(), gateStaff.TemplateCount());
    for (const QByteArray& record : gateStaff.Records()) {
        const TStaffEntry e =
            DecodeStaffRecord(TStaffRecord30, reinterpret_cast<const quint8*>(record.constData()), TStaffReader::Terminal);
        std::printf("  person %s, card %s, name %s, finger mask %d\n", qPrintable(e.Ucode), qPrintable(e.UCardNo),
                    e.NameBytes.toHex().constData(), e.FingerMask());
    }
    TFingerTemplate enrolled;
    const bool sameFinger = ReadTemplateFile(TemplateFilePath(folder, 2024, 1), enrolled)
                            && gateStaff.Templates()[{2024, 1}]
                                   == QByteArray(reinterpret_cast<const char*>(enrolled.data()), FingerTemplatesSize);
    std::printf("finger 1 on the terminal is the enrolled one: %s\n", sameFinger ? "yes" : "no");

    // What the terminal holds, through the program: the person leaves the database and
    // comes back with the finger from the staff backup.
    Exec("Delete from UserPower where Userid = '2024'");
    Exec("Delete from Userinfo where Userid = '2024'");
    QFile::remove(TemplateFilePath(folder, 2024, 1));
    w.findChild<QTabWidget*>("dxRibbon1")->setCurrentIndex(TFrmMain::TabStaff);
    w.Staff().View->Reload();
    std::printf("grid rows after the local deletion: %d\n", grid.rowCount());
    w.Staff().S_BackupClick();
    row = RowOf(grid, "2024");
    if (row >= 0)
        table->selectionModel()->select(grid.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    demo::Shot(&w, "7-backup-from-terminal");
    std::printf("after the backup: person 2024 %s, finger 1 %s\n", row >= 0 ? "listed" : "missing",
                row >= 0 && grid.HasTemplate(row, 0) ? "enrolled" : "missing");

    SetDialogExecHook({});
    TFrmPicture::SetFileChooser({});
    SetMessageBoxHook({});
    w.hide();
    DM->Close();
    return 0;
}
