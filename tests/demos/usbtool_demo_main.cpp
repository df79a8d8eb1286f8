// Walks the USB tool's three pages on real windows, for a look under Xvfb:
//   xvfb-run -a -s "-screen 0 1366x768x24" usbtool-demo <work folder> <folder for screenshots> [language]
// (language as the settings' Language: 1 simplified Chinese, the default, 2 English)
// Database A exports a terminal's staff and fingerprints to a stick folder; the
// terminal's attendance file lies beside them. Database B imports all three; its
// Checkinout and Userinfo are shown. A name corrected in B is written into the
// stick's *.YG by the name editor, and database C imports that file. A database file of
// 0 bytes shows the start-up's warning.
#include "usbtool/FilePicker.h"
#include "usbtool/StickFiles.h"
#include "usbtool/StickStaff.h"
#include "usbtool/UnitDM.h"
#include "usbtool/UnitMain.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "platform/IniFile.h"
#include "platform/gui/MessageBox.h"
#include "terminal/formats/BigEndian.h"

#include "DemoShots.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <csignal>
#include <cstdio>
#include <deque>
#include <sys/resource.h>

namespace {

struct Picker : usbtool::IFilePicker {
    std::deque<QString> files, folders;
    QString OpenFile(QWidget*, const QString&) override { QString f = files.front(); files.pop_front(); return f; }
    QString SelectDirectory(QWidget*, const QString&) override { QString f = folders.front(); folders.pop_front(); return f; }
};

// A program folder with a database as Horvane leaves it.
QString Language = "1";

QString MakeProgramFolder(const QString& work, const QString& name, const QStringList& sql)
{
    const QString folder = work + "/" + name + "/";
    QDir(folder).removeRecursively();
    QDir().mkpath(folder + "Template");
    ::TDM maker;
    maker.SchemaFile = QCoreApplication::applicationDirPath() + "/../bin/schema.sql";
    if (!QFile::exists(maker.SchemaFile)) maker.SchemaFile = QCoreApplication::applicationDirPath() + "/schema.sql";
    const QString db = "Provider=QSQLITE;Data Source=" + folder + "Att2003.db";
    if (!maker.Open(db)) std::printf("cannot make %s\n", qPrintable(folder));
    UpgradeDatabase(maker);
    for (const QString& s : sql) QSqlQuery(maker.ADOConnection1).exec(s);
    maker.Close();
    IniFile(folder + "RODedir.dat").writeString("SYSCONTROL", "DBConnection", db);
    IniFile(folder + "RODedir.dat").writeString("SYSCONTROL", "Language", Language);
    for (const char* file : {"EB8222_U.chs", "EB8222_U.en"})
        QFile::copy(QCoreApplication::applicationDirPath() + "/../bin/" + file, folder + file);
    return folder;
}

void ShowTable(usbtool::TDM& dm, const QString& title, const QStringList& queries, const QString& shot)
{
    QWidget w;
    w.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&w);
    for (const QString& sql : queries) {
        auto* model = new QSqlQueryModel(&w);
        model->setQuery(sql, dm.ADOConnection1);
        auto* label = new QLabel(sql);
        auto* view = new QTableView;
        view->setModel(model);
        view->resizeColumnsToContents();
        layout->addWidget(label);
        layout->addWidget(view);
        for (int r = 0; r < model->rowCount(); ++r) {
            QStringList fields;
            for (int c = 0; c < model->columnCount(); ++c) fields << model->data(model->index(r, c)).toString();
            std::printf("  %s\n", qPrintable(fields.join(" | ")));
        }
    }
    w.resize(900, 600);
    w.show();
    demo::Shot(&w, shot);
}

QByteArray Att(quint64 id, quint32 seconds, quint8 status)
{
    QByteArray b(14, '\0');
    auto* p = reinterpret_cast<quint8*>(b.data());
    WriteBigEndian(p, id, 5);
    WriteBigEndian(p + 5, seconds, 4);
    p[9] = 1;
    p[10] = status;
    return b;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::printf("usage: usbtool-demo <work folder> <screenshot folder>\n");
        return 2;
    }
    const QString work = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    demo::UseShotFolder(QString::fromLocal8Bit(argv[2]));
    if (argc > 3) Language = QString::fromLocal8Bit(argv[3]);
    Picker picker;
    usbtool::setFilePicker(&picker);
    const QString serial = "20261213";
    const QString stick = work + "/stick/" + serial + "/";
    QDir(work + "/stick").removeRecursively();
    QDir().mkpath(stick);

    // A: the database whose terminal's staff go onto the stick.
    AppPath = MakeProgramFolder(work, "A", {
        "insert into Dept(Deptid,DeptName) values(2,'生产部')",
        "insert into Userinfo(Userid,Name,Pwd,Cardnum,MgFlag,Groupid,UserFlag,Deptid) values('1001','王喆','0012','',3,1,6,2)",
        "insert into Userinfo(Userid,Name,Pwd,Cardnum,MgFlag,Groupid,UserFlag,Deptid) values('1002','李坤','','8123456',1,1,6,2)",
        "insert into Userinfo(Userid,Name,Pwd,Cardnum,MgFlag,Groupid,UserFlag,Deptid) values('1003','Anna','000123','',1,2,6,2)",
        "insert into FingerClient(Clientid,ClientName,ClientNumber) values(" + serial + ",'Gate','3')",
        "insert into UserPower(Userid,ClientNumber,PowerFlag) values('1001','3',3)",
        "insert into UserPower(Userid,ClientNumber,PowerFlag) values('1002','3',1)",
        "insert into UserPower(Userid,ClientNumber,PowerFlag) values('1003','3',1)"});
    usbtool::WriteTemplateBytes(usbtool::TemplateFilePath(1001, 0), QByteArray(338, '\x11'), nullptr);
    usbtool::WriteTemplateBytes(usbtool::TemplateFilePath(1001, 1), QByteArray(338, '\x22'), nullptr);
    {
        usbtool::TDM dm;
        usbtool::TFrmMain w(dm);
        w.FormCreate();
        w.FormShow();
        w.show();
        w.PageControl1->setCurrentIndex(2);
        w.Edit5->setText(serial);
        w.Button9->click();
        w.Button10->click();
        w.RB1->setChecked(true);
        picker.folders.push_back(stick);
        w.Button12->click();
        demo::Shot(&w, "usbtool-export");
    }
    // The terminal's own attendance file beside the exported files (2026-12-13 08:01:02 ...).
    const quint32 day = 9842 * 86400u;   // days from 2000-01-02 to 2026-12-13
    SaveFileAtomically(stick + "1.KQ", usbtool::StickFileBytes(4,
        Att(1001, day + 8 * 3600 + 62, 0) + Att(1002, day + 8 * 3600 + 125, 0) + Att(1003, day + 18 * 3600, 1) +
        Att(4711, day + 18 * 3600 + 5, 1)));

    // B: an empty database where the same terminal has machine number 5.
    AppPath = MakeProgramFolder(work, "B", {"insert into FingerClient(Clientid,ClientName,ClientNumber) values(" +
                                            serial + ",'Gate','5')"});
    {
        usbtool::TDM dm;
        usbtool::TFrmMain w(dm);
        w.FormCreate();
        w.FormShow();
        w.show();
        picker.files = {stick + "bak.yg", stick + "bak.zw", stick + "1.KQ"};
        w.SpeedButton2->click();
        w.Button2->click();
        demo::Shot(&w, "usbtool-import-staff");
        w.SpeedButton3->click();
        w.Button3->click();
        w.SpeedButton1->click();
        w.Button1->click();
        demo::Shot(&w, "usbtool-import-records");
        // 150 records of a staff number the database does not know: the first 100 are
        // listed, the rest counted.
        QByteArray unknown;
        for (quint32 i = 0; i < 150; ++i) unknown += Att(4711, day + 19 * 3600 + i, 1);
        SaveFileAtomically(stick + "2.KQ", usbtool::StickFileBytes(150, unknown));
        picker.files = {stick + "2.KQ"};
        w.SpeedButton1->click();
        w.Button1->click();
        demo::Shot(&w, Language == "2" ? "usbtool-import-count-en" : "usbtool-import-count");
        std::printf("B:\n");
        ShowTable(dm, "B", {"select Userid,CheckTime,CheckType,Sensorid,AttFlag from Checkinout order by CheckTime",
                            "select Userid,Name,Pwd,Cardnum,MgFlag,Groupid,UserFlag from Userinfo order by Userid",
                            "select Userid,ClientNumber,PowerFlag from UserPower order by Userid"},
                  "usbtool-database-B");

        // A name corrected in B goes into the stick's staff file.
        QSqlQuery(dm.ADOConnection1).exec("update Userinfo set Name='李堃' where Userid='1002'");
        w.PageControl1->setCurrentIndex(1);
        picker.files = {stick + "bak.yg"};
        w.SpeedButton4->click();
        w.Button4->click();
        demo::Shot(&w, "usbtool-names-analysed");
        w.cxGrid2DBTableView1->selectRow(1);
        w.Button5->click();
        demo::Shot(&w, "usbtool-names-updated");

        // The backup cannot be written (a read-only folder, a full stick; here a limit on
        // the size of written files, which holds for root too): the system's reason shows.
        SetMessageBoxHook([](const QString& text, const QString&, unsigned) {
            std::printf("message box: %s\n", qPrintable(text));
            return int(IDOK);
        });
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = saved;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
        w.Button5->click();
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedSignal);
        SetMessageBoxHook({});
        demo::Shot(&w, Language == "2" ? "usbtool-names-unwritable-en" : "usbtool-names-unwritable");
    }

    // C: a third database reads the corrected file.
    AppPath = MakeProgramFolder(work, "C", {});
    {
        usbtool::TDM dm;
        usbtool::TFrmMain w(dm);
        w.FormCreate();
        w.FormShow();
        w.show();
        picker.files = {stick + "bak.yg"};
        w.SpeedButton2->click();
        w.Button2->click();
        std::printf("C:\n");
        ShowTable(dm, "C", {"select Userid,Name,Pwd,Cardnum,MgFlag from Userinfo order by Userid"}, "usbtool-database-C");
    }

    // D: a database file of 0 bytes. The start-up's warning says what is wrong with it,
    // with its button in the tool's language.
    AppPath = MakeProgramFolder(work, "D", {});
    QFile::resize(AppPath + "Att2003.db", 0);
    {
        QTimer::singleShot(500, [] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box) return;
            demo::Shot(box, Language == "2" ? "usbtool-start-empty-database-en" : "usbtool-start-empty-database");
            box->close();
        });
        usbtool::TDM dm;
        usbtool::TFrmMain w(dm);
        w.FormCreate();
    }
    usbtool::setFilePicker(nullptr);
    return 0;
}
