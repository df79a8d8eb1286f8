// Deleting persons selected in many pieces: the company's persons selected one row at a
// time (one selection range a person, as Ctrl-clicks or a selection kept through a sort
// leave it), then deleted from the database with the staff tab shown: the wall time, the
// longest pause of the event loop and the processor time of the window's thread; beside
// it the same persons selected as one range, and every other person selected (half as
// many ranges, none of them next to another). The window's cost during the deletion must
// not grow with the number of pieces.
// Figures, 20,000 persons, on a busy 8-core PC:
// - before (the grid and its headers painted with the selection as it was picked): as one
//   range 0.91 s, longest pause 58 ms; one range a person 55.8 s, longest pause 35.9 s
//   (54.2 s of the window's processor time, nearly all in the header's questions of the
//   selection); every other person 0.47 s, 70 ms.
// - with the selection held off the grid while the persons go: 0.62 s, 32 ms; 0.82 s,
//   33 ms; 0.54 s, 82 ms.
// Usage: bench_staff_selection [persons=20000]
#include "BenchFigures.h"
#include "BenchPause.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "platform/gui/MessageBox.h"
#include "ui/window/MainControllers.h"
#include "ui/window/StaffView.h"
#include "ui/window/UnitMain.h"
#include "ui/widgets/StaffGrid.h"

#include <QApplication>
#include <QFile>
#include <QItemSelectionModel>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstdio>
#include <utility>

namespace {

bool Generate(int persons)
{
    QSqlQuery q(DM->Database());
    if (!DM->BeginTrans()) return false;
    q.exec("Delete from Userinfo");
    q.exec("Delete from Dept");
    q.exec("Insert into Dept (Deptid, DeptName, SupDeptid) values (1, 'Bench', 0)");
    q.prepare("Insert into Userinfo (Userid, Name, Deptid) values (?, ?, 1)");
    for (int u = 1; u <= persons; ++u) {
        q.addBindValue(QString::number(u));
        q.addBindValue(QStringLiteral("Person %1").arg(u));
        if (!q.exec()) return false;
    }
    return DM->CommitTrans();
}

struct TDeleted {
    qsizetype ranges = 0;
    TTimed timed;
    double cpu = 0;
    int left = 0;
};

enum class TPick { OneRange, RowByRow, EveryOther };

TDeleted DeleteSelected(TFrmMain& window, TStaffView& view, int persons, TPick pick)
{
    TDeleted d;
    if (!Generate(persons)) return d;
    auto* tree = window.findChild<QTreeWidget*>("cxTreeView1");
    tree->setCurrentItem(tree->topLevelItem(0));
    view.cxTreeView1Click();
    auto* grid = window.findChild<QTableView*>("cxGrid2");
    const int rows = view.Model->rowCount(), last = view.Model->columnCount() - 1;
    QItemSelection selection;
    if (pick != TPick::OneRange) {
        for (int r = 0; r < rows; r += pick == TPick::EveryOther ? 2 : 1)
            selection.append(QItemSelectionRange(view.Model->index(r, 0), view.Model->index(r, last)));
    } else {
        selection.select(view.Model->index(0, 0), view.Model->index(rows - 1, last));
    }
    grid->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    d.ranges = grid->selectionModel()->selection().size();
    const double start = ThreadCpuSeconds();
    d.timed = Time([&] { view.S_DelUClick(); });
    d.cpu = ThreadCpuSeconds() - start;
    d.left = view.Model->rowCount();
    if (d.left != (pick == TPick::EveryOther ? rows / 2 : 0))
        std::fprintf(stderr, "%d of %d persons left listed\n", d.left, rows);
    return d;
}

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int persons = argc > 1 ? std::max(1, QString(argv[1]).toInt()) : 20000;
    QTemporaryDir folder;
    QFile::copy(QStringLiteral(HORVANE_SOURCE_DIR "/resources/schema.sql"), folder.filePath("schema.sql"));
    TFrmMain window;
    if (!window.FormCreate(folder.path()) || !DM->IsOpen()) {
        std::fprintf(stderr, "the main window could not be made\n");
        return 1;
    }
    SetMessageBoxHook([](const QString&, const QString&, unsigned) { return int(IDOK); });
    window.show();
    // The staff tab in front: the grid is painted while the deletion lets the window be.
    window.Ribbon()->setCurrentIndex(TFrmMain::TabStaff);
    QCoreApplication::processEvents();
    TStaffView& view = *window.Staff().View;
    std::printf("deleting %d persons selected:\n", persons);
    for (const auto& [pick, name] : {std::pair{TPick::OneRange, "all, as one range"},
                                     std::pair{TPick::RowByRow, "all, one range a person"},
                                     std::pair{TPick::EveryOther, "every other, one range each"}}) {
        const TDeleted d = DeleteSelected(window, view, persons, pick);
        std::printf("  %-28s %6lld ranges  %8.3f s  longest pause %6lld ms  window's CPU %7.3f s\n", name,
                    qlonglong(d.ranges), d.timed.seconds, d.timed.longestPauseMs, d.cpu);
    }
    return 0;
}
