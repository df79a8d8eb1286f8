// The name editor of the USB tool over a stick's staff file of 1,000 and of 20,000
// persons (sizes can be given), every one in the database under another name: the
// wall time and the longest pause of the event loop of the analysis (the list), of
// selecting all, of a sort of the list by name with all selected, and of writing the
// database's names of the selected persons to the file; last the ratios.
// Usage: bench_usb_name_editor [small=1000] [large=20000]
#include "BenchPause.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "platform/gui/MessageBox.h"
#include "usbtool/StickFiles.h"
#include "usbtool/StickStaff.h"
#include "usbtool/UnitDM.h"
#include "usbtool/UnitMain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

namespace {

struct TFigures {
    TTimed analyse, selectAll, sort, update;
};

bool Run(int persons, TFigures* f)
{
    QTemporaryDir dir;
    AppPath = dir.path() + "/";
    QDir().mkpath(AppPath + "Template");
    {
        ::TDM maker;
        maker.SchemaFile = HORVANE_SOURCE_DIR "/resources/schema.sql";
        QString error;
        if (!maker.Open("Provider=QSQLITE;Data Source=" + AppPath + "Att2003.db", &error)) return false;
        UpgradeDatabase(maker);
        QSqlQuery q(maker.Database());
        maker.BeginTrans();
        q.prepare("Insert into Userinfo (Userid, Name) values (?, ?)");
        for (int u = 1; u <= persons; ++u) {
            q.addBindValue(QString::number(u));
            q.addBindValue(QStringLiteral("New%1").arg(u));
            if (!q.exec()) return false;
        }
        q.exec("Insert into FingerClient (Clientid, ClientName, ClientNumber) values (1234, 'Gate', '1')");
        maker.CommitTrans();
        maker.Close();
    }
    const QString folder = AppPath + "stick/1234/";
    QDir().mkpath(folder);
    const QString file = folder + "S.YG2";
    QByteArray records;
    for (int u = 1; u <= persons; ++u) {
        usbtool::TStickStaff staff;
        staff.UserId = quint64(u);
        staff.Name = QStringLiteral("Old%1").arg(u);
        staff.Privilege = 1;
        QByteArray record(28, '\0');
        int problems = 0;
        if (!usbtool::EncodeStickStaff(staff, 28, reinterpret_cast<quint8*>(record.data()), &problems)) return false;
        records += record;
    }
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.write(usbtool::StickFileBytes(persons, records));
    out.close();

    usbtool::TDM dm;
    QString error;
    if (!dm.Open("Provider=QSQLITE;Data Source=" + AppPath + "Att2003.db", &error)) return false;
    {
        usbtool::TFrmMain form(dm);
        form.FormShow();
        form.show();
        form.Edit4->setText(file);
        f->analyse = Time([&] { form.Button4->click(); });
        QTableView* grid = form.cxGrid2DBTableView1;
        if (grid->model()->rowCount() != persons) {
            std::fprintf(stderr, "the list shows %d of %d persons\n", grid->model()->rowCount(), persons);
            return false;
        }
        f->selectAll = Time([&] { form.Button6->click(); });
        f->sort = Time([&] { grid->sortByColumn(2, Qt::DescendingOrder); });
        f->update = Time([&] { form.Button5->click(); });
    }
    dm.Connection.Close();
    std::printf("%6d persons: analysis %.3f s, select all %.3f s, sort %.3f s, names written %.3f s\n", persons,
                f->analyse.seconds, f->selectAll.seconds, f->sort.seconds, f->update.seconds);
    std::fflush(stdout);
    return true;
}

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int small = argc > 1 ? atoi(argv[1]) : 1000;
    const int large = argc > 2 ? atoi(argv[2]) : 20000;
    SetMessageBoxHook([](const QString&, const QString&, unsigned) { return int(IDOK); });
    TFigures a, b;
    if (!Run(small, &a) || !Run(large, &b)) return 1;
    std::printf("name editor, %d and %d persons:\n", small, large);
    PrintTimed("analysis (the list)", a.analyse, b.analyse);
    PrintTimed("select all", a.selectAll, b.selectAll);
    PrintTimed("sort by name, all selected", a.sort, b.sort);
    PrintTimed("names written to the file", a.update, b.update);
    return 0;
}
