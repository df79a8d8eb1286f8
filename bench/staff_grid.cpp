// The staff grid of the main window and the dialogs after which it reloads, at a small
// and a large size: a department of 1,000 persons and the company of 20,000 (half of
// them with two fingers' template files), 60 terminals in the first area. For each
// size: the processor time of one reload of the grid (its query, the model, and the
// painting of the rows on screen with their terminals and fingers), the median of a few
// rounds; then, with every listed person
// selected, the wall time and the longest pause of the event loop of: selecting all,
// a reload that keeps the selection (after the person editor, a deletion or a
// transfer), OK in Set rights with nothing and with the 60 terminals ticked, and OK in
// Copy rights (from a person with 5 rights), each with the reload that follows it (also
// shown apart), and OK in moving them to a department. Last, deleting them all (the
// first persons of the small size, then the rest), as the user sees it, and the
// template files left; then deleting one person whose deletion first sweeps the files
// of 10,000 numbers that another program's deletion left.
// Last the ratio of the large to the small figures.
// Then what the user sees of OK in the rights dialogs: when the window's bar first moved
// (or showed its busy form), the longest pause, and the final silence (from the window's last event-loop pass to
// the end: the commit and the listing) with the cursor and the status line shown over
// it; the longest pause of the staff's listing after the work (also after a deletion);
// for the copy, what the rest cost once its notice was closed.
//
// Figures, 20,000 persons, 60 terminals, OK in Set rights with the 60 ticked:
// - before the rights were written group by group and shown on the window: 19-23 s on
//   an idle PC; the window's bar never moved (still empty at 1.5 s and at 4 s, the rights
//   of every person were deleted before the first was written); the commit and the
//   listing after it, 1.2-1.6 s, passed without a cursor or a line; after Copy rights'
//   notice was closed the listing took 1.1 s more.
// - after, on an idle 8-core PC (OK in Set rights with the 60 ticked; the same code
//   before, built and run there too, in brackets): 14.0 s in all (15.4 s); bar first moved
//   0.007 s (never); longest pause 0.58 s, the final silence, the listing, under the busy
//   cursor with "正在刷新人员列表..." (1.14 s, no line); the commit before it under
//   "正在把 20000 名人员的权限存入数据库...". Copy rights: 0.002 s after its notice was
//   closed (0.57 s). At 1,000 persons: bar first moved 0.006 s, final silence 77 ms.
// - Deleting persons, half with two template files (the files of the deleted go through a
//   list synced before each group commits): 1,000 persons 0.84 s (0.76 s), then 19,000
//   5.0 s (4.6 s); every template file of the deleted persons gone. With the files moved
//   aside before each group commits its mark, on an idle 8-core PC: 0.80 s and 4.0 s (the
//   code before, built and run there too: 0.95 s and 5.2 s; the runs vary that much).
//   With each staff number's generation counted by the database and the deleted persons'
//   files removed once after the last group (one reading of the folder, the window pumped
//   every 200 numbers), on an idle 8-core PC: 0.78 s and 2.8 s, longest pause 118 ms
//   (the code before, built and run there too: 0.84 s and 3.85 s, 117 ms).
// - Last, one person deleted after another program's deletion left 10,000 numbers' files
//   (20,000 template files and 10,000 markers) behind the database: the sweep before the
//   deletion ran without a pass of the event loop, first answer 559-896 ms; with the sweep
//   keeping the window alive, on a busy 8-core PC: 0.61 s in all, longest pause 56 ms,
//   every stale file gone.
// - With the files bound to each person's own value (no trigger at a deletion; the sweep
//   reads every person's value once), six alternating runs on a busy 8-core PC, the code
//   before given the markers its writes leave: deleting 1,000 then 19,000 persons
//   1.20-1.70 s and 3.8-5.6 s (before: 1.05-1.12 s and 3.8-5.4 s); the sweep of 10,000
//   stale numbers 0.53-0.55 s, longest pause 43 ms (0.58-0.85 s, 42-67 ms); a grid reload
//   of 1,000 of 20,000 persons 0.17-0.26 s CPU (0.13-0.19 s).
// - With the terminals and fingers read a page of rows at a time as the rows are shown,
//   and the staff listed 2,000 at a time with the window pumped between, three
//   alternating runs on a busy 8-core PC (the code before, built and run there too, in
//   brackets; both painting the rows on screen in the reload's figure): the reload of
//   20,000 persons 0.053-0.097 s CPU (0.177-0.246 s); the listing's longest pause after
//   Set rights with the 60 ticked 44-73 ms (1,207-1,440 ms), after Copy rights 40-57 ms
//   (1,368-1,535 ms), after deleting the first 1,000 24-30 ms (1,065-1,363 ms). The
//   longest pause left in the rights dialogs, 138-225 ms, is their one commit of the
//   rights, shown under its own line before it starts.
// - With the log copied into the file on a thread of its own (the commits of the rights
//   dialogs and of each deletion group no longer copy it), the deleted persons' files on
//   the bar with the window answering every 50 numbers, and a move to a department
//   answering between its statements, two alternating runs on a busy 8-core PC (the code
//   before, built and run there too, in brackets): the longest pause of OK in Set rights
//   with nothing ticked 57-65 ms (118-144 ms), with the 60 ticked 46-52 ms (142-158 ms),
//   in Copy rights 67-76 ms (192-210 ms); deleting the first 1,000 50-77 ms (89-104 ms)
//   and the other 19,000 68-71 ms (96-116 ms); moving 20,000 to a department 13-17 ms
//   (142-151 ms). The bar shows the deletion's work from 0.01 s on (its busy form while
//   the folder is swept first).
// Usage: bench_staff_grid [persons=20000] [--small 1000] [--rounds 5]
#include "BenchFigures.h"
#include "BenchPause.h"
#include "core/Language.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "platform/gui/MessageBox.h"
#include "terminal/formats/TemplateFile.h"
#include "ui/dialogs/DialogExec.h"
#include "ui/dialogs/staff/UnitCopyPower.h"
#include "ui/dialogs/staff/UnitSdept.h"
#include "ui/dialogs/staff/UnitSetPower.h"
#include "ui/window/MainControllers.h"
#include "ui/widgets/StaffGrid.h"
#include "ui/window/StaffView.h"
#include "ui/window/UnitMain.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

constexpr int Terminals = 60;

// Persons 1..small in department "Small" below the company, the others in the company.

// The marker a program writes beside a number's files: a file holding the value.
bool WriteMarker(const QString& appPath, quint64 number, qint64 value)
{
    QFile marker(appPath + QStringLiteral("Template/%1.key").arg(number));
    return marker.open(QIODevice::WriteOnly) && marker.write(QByteArray::number(value)) > 0;
}

bool Generate(int persons, int small, const QString& appPath)
{
    QSqlQuery q(DM->Database());
    if (!DM->BeginTrans()) return false;
    q.exec("Delete from Dept");
    q.exec("Insert into Dept (Deptid, DeptName, SupDeptid) values (1, 'Bench', 0)");
    q.exec("Insert into Dept (Deptid, DeptName, SupDeptid) values (2, 'Small', 1)");
    q.prepare("Insert into Userinfo (Userid, Name, Deptid, Duty, Cardnum) values (?, ?, ?, 'Engineer', ?)");
    for (int u = 1; u <= persons; ++u) {
        q.addBindValue(QString::number(u));
        q.addBindValue(QStringLiteral("Person %1").arg(u));
        q.addBindValue(u <= small ? 2 : 1);
        q.addBindValue(QString::number(7000000 + u));
        if (!q.exec()) return false;
    }
    q.prepare("Insert into FingerClient (Clientid, ClientName, ClientNumber, Floorid) values (?, ?, ?, 0)");
    for (int t = 1; t <= Terminals; ++t) {
        q.addBindValue(9000 + t);
        q.addBindValue(QStringLiteral("Door %1").arg(t));
        q.addBindValue(QString::number(t));
        if (!q.exec()) return false;
    }
    // The person whose rights are copied.
    q.prepare("Insert into UserPower (Userid, ClientNumber, PowerFlag) values ('1', ?, 0)");
    for (int t = 1; t <= 5; ++t) {
        q.addBindValue(QString::number(t));
        if (!q.exec()) return false;
    }
    if (!DM->CommitTrans()) return false;
    QDir().mkpath(appPath + "Template");
    // Each file bound to its person by the marker a program writes with it.
    QHash<QString, qint64> keys;
    if (!q.exec("Select Userid, TemplateKey From Userinfo")) return false;
    while (q.next()) keys.insert(q.value(0).toString(), q.value(1).toLongLong());
    for (int u = 1; u <= persons; u += 2) {
        for (int finger : {1, 2}) {
            QFile f(TemplateFilePath(appPath, quint64(u), finger));
            if (!f.open(QIODevice::WriteOnly)) return false;
            f.write(QByteArray(TemplateFileMinSize, 'x'));
        }
        if (!WriteMarker(appPath, quint64(u), keys.value(QString::number(u)))) return false;
    }
    return true;
}

// One person left to delete, and the files of numbers other persons held until another
// program deleted them: two fingers and the marker each, bound to a person no row carries.
bool StaleFiles(const QString& appPath, int numbers)
{
    QSqlQuery q(DM->Database());
    if (!DM->BeginTrans()) return false;
    if (!q.exec("Insert into Userinfo (Userid, Name, Deptid) values ('1', 'Last', 1)")) return false;
    for (int n = 100001; n <= 100000 + numbers; ++n) {
        for (int finger : {1, 2}) {
            QFile f(TemplateFilePath(appPath, quint64(n), finger));
            if (!f.open(QIODevice::WriteOnly)) return false;
            f.write(QByteArray(TemplateFileMinSize, 'x'));
        }
        if (!WriteMarker(appPath, quint64(n), 5)) return false;
    }
    return DM->CommitTrans();
}

// What the user sees of a long action in the window.
struct TShown {
    double seconds = 0;
    double firstMove = -1;            // the window's bar first moved (s); -1: never
    qint64 longestPauseMs = 0;
    qint64 finalSilenceMs = 0;        // from the last event-loop pass to the end
    qint64 listingPauseMs = -1;       // the longest pause of the staff's listing after it; -1: none
    bool silenceUnderBusyCursor = false;
    QString silenceLine;              // the status line over that silence
    double afterNotice = -1;          // from the answer to the last notice to the end (s)
};

struct TFigures {
    int persons = 0;
    double reloadCpu = 0;
    TTimed selectAll, keepSelection, setRightsNone, setRightsSixty, copyRights, move;
    // The reloads that follow the dialogs, measured apart as well.
    TTimed setRightsNoneReload, setRightsSixtyReload, copyRightsReload;
    TShown shownNone, shownSixty, shownCopy;
};

// The answer to the last notice (flags 0x20), for what closing it costs.
QElapsedTimer* NoticeClock = nullptr;
qint64 NoticeAnsweredMs = -1;

TShown Watch(QWidget& window, const std::function<void()>& action)
{
    auto* bar = window.findChild<QProgressBar*>("PB_", Qt::FindDirectChildrenOnly);
    if (!bar) bar = window.findChild<QProgressBar*>("PB_");
    auto* status = window.findChild<QLabel*>("SB_Text");
    bar->setRange(0, 100);
    bar->setValue(0);
    if (status) status->clear();
    TShown shown;
    QElapsedTimer clock;
    clock.start();
    NoticeClock = &clock;
    NoticeAnsweredMs = -1;
    qint64 lastPass = 0, longest = 0;
    bool busyCursorAtPass = false;
    QString lineAtPass;
    // A pause belongs to the listing when the listing's line was up at the pass before it.
    const QString listingLine = Msg("MsgStaffRelisting", "正在刷新人员列表...");
    const auto listingPause = [&](qint64 pause) {
        if (lineAtPass == listingLine) shown.listingPauseMs = std::max(shown.listingPauseMs, pause);
    };
    QTimer pass;
    QObject::connect(&pass, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - lastPass);
        listingPause(now - lastPass);
        lastPass = now;
        busyCursorAtPass = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        lineAtPass = status ? status->text() : QString();
        // The busy form (range 0 to 0) tells work of a length not known yet: it counts.
        if (shown.firstMove < 0 && bar->minimum() == 0 && bar->maximum() == 0) shown.firstMove = now / 1000.0;
    });
    pass.start(0);
    const QMetaObject::Connection moved = QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
        if (value > 0 && shown.firstMove < 0) shown.firstMove = clock.elapsed() / 1000.0;
    });
    action();
    const qint64 end = clock.elapsed();
    QObject::disconnect(moved);
    NoticeClock = nullptr;
    shown.seconds = end / 1000.0;
    shown.longestPauseMs = std::max(longest, end - lastPass);
    shown.finalSilenceMs = end - lastPass;
    listingPause(end - lastPass);
    shown.silenceUnderBusyCursor = busyCursorAtPass;
    shown.silenceLine = lineAtPass;
    if (NoticeAnsweredMs >= 0) shown.afterNotice = (end - NoticeAnsweredMs) / 1000.0;
    return shown;
}

void PrintShown(const char* name, const TShown& small, const TShown& large)
{
    std::printf("  %s\n", name);
    for (const TShown* s : {&small, &large}) {
        char first[32] = "never";
        if (s->firstMove >= 0) std::snprintf(first, sizeof first, "%.3f s", s->firstMove);
        std::printf("    %8.3f s  bar first moved %-9s  longest pause %5lld ms  final silence %5lld ms (%s, \"%s\")",
                    s->seconds, first, s->longestPauseMs, s->finalSilenceMs,
                    s->silenceUnderBusyCursor ? "busy cursor" : "no busy cursor", s->silenceLine.toUtf8().constData());
        if (s->listingPauseMs >= 0) std::printf("  listing's longest pause %lld ms", s->listingPauseMs);
        if (s->afterNotice >= 0) std::printf("  after the notice %.3f s", s->afterNotice);
        std::printf("\n");
    }
}

// Lists the department of the node named name (the company for the first top node).
void List(TFrmMain& window, TStaffView& view, const QString& name)
{
    auto* tree = window.findChild<QTreeWidget*>("cxTreeView1");
    const QList<QTreeWidgetItem*> found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    tree->setCurrentItem(found.isEmpty() ? tree->topLevelItem(0) : found.first());
    view.cxTreeView1Click();
}

// Deleting the first persons of the company's list (all of them when count is 0), as the
// user sees it; last, as it empties the register.
TShown DeleteFirst(TFrmMain& window, TStaffView& view, int count)
{
    List(window, view, QString());
    auto* grid = window.findChild<QTableView*>("cxGrid2");
    const int rows = count > 0 ? std::min(count, view.Model->rowCount()) : view.Model->rowCount();
    grid->selectionModel()->select(QItemSelection(view.Model->index(0, 0), view.Model->index(rows - 1, 0)),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const qsizetype selected = view.SelectedUserids().size();
    const int before = view.Model->rowCount();
    const TShown shown = Watch(window, [&] { view.S_DelUClick(); });
    if (selected != rows || view.Model->rowCount() != before - rows)
        std::fprintf(stderr, "deleting %d persons: %lld selected, %d of %d listed after\n", rows, qlonglong(selected),
                     view.Model->rowCount(), before);
    return shown;
}

qsizetype TemplateFilesIn(const QString& appPath)
{
    return QDir(appPath + "Template").entryList({"*.fqt"}, QDir::Files).size();
}

bool Measure(TFrmMain& window, TStaffView& view, const QString& department, int rounds, TFigures* f)
{
    List(window, view, department);
    f->persons = view.Model->rowCount();
    std::vector<double> cpu;
    for (int round = 0; round < rounds; ++round) {
        const double start = ThreadCpuSeconds();
        view.Reload();
        // The rows on screen painted, with the cells they show.
        window.findChild<QTableView*>("cxGrid2")->viewport()->repaint();
        cpu.push_back(ThreadCpuSeconds() - start);
    }
    f->reloadCpu = Median(cpu);
    f->selectAll = Time([&] { view.S_AllUClick(); });
    if (int(view.SelectedUserids().size()) != f->persons) {
        std::fprintf(stderr, "select all selected %lld of %d persons\n", qlonglong(view.SelectedUserids().size()),
                     f->persons);
        return false;
    }
    f->keepSelection = Time([&] { view.Reload(); });
    if (int(view.SelectedUserids().size()) != f->persons) {
        std::fprintf(stderr, "the reload kept %lld of %d persons\n", qlonglong(view.SelectedUserids().size()), f->persons);
        return false;
    }
    // What S_SetPowerClick and S_CopyPowerClick run once their dialog was accepted.
    auto setRights = [&](bool tickArea, TTimed* reload) {
        return Time([&] {
            const std::unique_ptr<QDialog> dialog = view.Dialogs().SetPower(&window, view.SelectedUserids());
            auto* rights = static_cast<TFrmSetPower*>(dialog.get());
            if (tickArea) rights->ToggleNodeState(rights->cxTreeView1->topLevelItem(0));
            rights->S_OKClick();
            if (dialog->result() == QDialog::Accepted) *reload = Time([&] { view.Reload(); });
        });
    };
    f->setRightsNone = setRights(false, &f->setRightsNoneReload);
    f->setRightsSixty = setRights(true, &f->setRightsSixtyReload);
    f->copyRights = Time([&] {
        const std::unique_ptr<QDialog> dialog = view.Dialogs().CopyPower(&window, view.SelectedUserids());
        auto* copy = static_cast<TFrmCopyPower*>(dialog.get());
        copy->E_UID->setText("1");
        copy->S_OKClick();
        if (dialog->result() == QDialog::Accepted) f->copyRightsReload = Time([&] { view.Reload(); });
    });
    // The same three as the user sees them, through the commands of the view.
    auto shown = [&](void (TStaffView::*command)(), std::function<void(QDialog&)> drive) {
        return Watch(window, [&] {
            SetDialogExecHook([&](QDialog& d) {
                drive(d);
                return d.result();
            });
            (view.*command)();
            SetDialogExecHook({});
        });
    };
    f->shownNone = shown(&TStaffView::S_SetPowerClick, [](QDialog& d) { static_cast<TFrmSetPower&>(d).S_OKClick(); });
    f->shownSixty = shown(&TStaffView::S_SetPowerClick, [](QDialog& d) {
        auto& rights = static_cast<TFrmSetPower&>(d);
        rights.ToggleNodeState(rights.cxTreeView1->topLevelItem(0));
        rights.S_OKClick();
    });
    f->shownCopy = shown(&TStaffView::S_CopyPowerClick, [](QDialog& d) {
        auto& copy = static_cast<TFrmCopyPower&>(d);
        copy.E_UID->setText("1");
        copy.S_OKClick();
    });
    // Moving them all to the department they are in (no reload follows a move).
    f->move = Time([&] {
        TFrmSdept dialog(*DM, view.SelectedUserids(), &window);
        const QList<QTreeWidgetItem*> found =
            dialog.cxTreeView1->findItems(department.isEmpty() ? "Bench" : department, Qt::MatchExactly | Qt::MatchRecursive);
        if (!found.isEmpty()) dialog.cxTreeView1->setCurrentItem(found.first());
        dialog.S_OKClick();
    });
    if (int(view.SelectedUserids().size()) != f->persons) {
        std::fprintf(stderr, "the dialogs kept %lld of %d persons selected\n", qlonglong(view.SelectedUserids().size()),
                     f->persons);
        return false;
    }
    return true;
}

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument("persons", "Number of persons (default 20000).");
    parser.addOptions({{"rounds", "Rounds of the plain reload; the median is printed.", "n", "5"},
                       {"small", "Persons of the small department (default 1000).", "n", "1000"}});
    parser.process(app);
    const int persons = parser.positionalArguments().isEmpty() ? 20000 : parser.positionalArguments()[0].toInt();
    const int small = std::clamp(parser.value("small").toInt(), 1, persons);
    const int rounds = std::max(1, parser.value("rounds").toInt());

    QTemporaryDir folder;
    QFile::copy(QStringLiteral(HORVANE_SOURCE_DIR "/resources/schema.sql"), folder.filePath("schema.sql"));
    TFrmMain window;
    if (!window.FormCreate(folder.path()) || !DM->IsOpen() || !Generate(persons, small, AppPath)) {
        std::fprintf(stderr, "the main window or its persons could not be made\n");
        return 1;
    }
    // Every confirmation and notice of the dialogs is answered with OK.
    SetMessageBoxHook([](const QString&, const QString&, unsigned flags) {
        if (flags == MbNotice && NoticeClock) NoticeAnsweredMs = NoticeClock->elapsed();
        return int(IDOK);
    });
    window.show();   // lists the staff once
    QCoreApplication::processEvents();
    TStaffView& view = *window.Staff().View;
    TFigures a, b;
    if (!Measure(window, view, "Small", rounds, &a) || !Measure(window, view, QString(), rounds, &b)) return 1;
    if (a.persons != small || b.persons != persons) {
        std::fprintf(stderr, "the grid listed %d and %d persons, not %d and %d\n", a.persons, b.persons, small, persons);
        return 1;
    }
    std::printf("staff grid reload, %d persons: %.3f s CPU; %d persons: %.3f s CPU  (median of %d)  ratio %.1f  "
                "(target <= 0.1 s)\n",
                a.persons, a.reloadCpu, b.persons, b.reloadCpu, rounds, a.reloadCpu > 0 ? b.reloadCpu / a.reloadCpu : 0.0);
    std::printf("with all listed persons selected:  %6d persons                   %6d persons\n", a.persons, b.persons);
    PrintTimed("select all", a.selectAll, b.selectAll);
    PrintTimed("reload keeping the selection", a.keepSelection, b.keepSelection);
    PrintTimed("OK in Set rights, nothing ticked", a.setRightsNone, b.setRightsNone);
    PrintTimed("  of which the reload", a.setRightsNoneReload, b.setRightsNoneReload);
    PrintTimed("OK in Set rights, 60 terminals", a.setRightsSixty, b.setRightsSixty);
    PrintTimed("  of which the reload", a.setRightsSixtyReload, b.setRightsSixtyReload);
    PrintTimed("OK in Copy rights (5 rights)", a.copyRights, b.copyRights);
    PrintTimed("  of which the reload", a.copyRightsReload, b.copyRightsReload);
    PrintTimed("OK in moving to a department", a.move, b.move);
    std::printf("as the user sees them, %d and %d persons:\n", a.persons, b.persons);
    PrintShown("OK in Set rights, nothing ticked", a.shownNone, b.shownNone);
    PrintShown("OK in Set rights, 60 terminals", a.shownSixty, b.shownSixty);
    PrintShown("OK in Copy rights (5 rights)", a.shownCopy, b.shownCopy);
    // The small department first, then the rest of the company.
    const qsizetype files = TemplateFilesIn(AppPath);
    const TShown deleteSmall = DeleteFirst(window, view, a.persons);
    const qsizetype filesAfterSmall = TemplateFilesIn(AppPath);
    const TShown deleteRest = DeleteFirst(window, view, 0);
    std::printf("deleting persons (half with two template files), the first %d and then the other %d:\n", a.persons,
                b.persons - a.persons);
    PrintShown("Delete", deleteSmall, deleteRest);
    std::printf("  template files: %lld before, %lld after the first, %lld left\n", qlonglong(files),
                qlonglong(filesAfterSmall), qlonglong(TemplateFilesIn(AppPath)));
    // Another program deleted 10,000 persons whose files (two each, and their markers)
    // this PC still holds; then one person is deleted here, whose deletion first sweeps them.
    if (!StaleFiles(AppPath, 10000)) {
        std::fprintf(stderr, "the stale template files could not be made\n");
        return 1;
    }
    const TShown deleteOne = DeleteFirst(window, view, 1);
    std::printf("deleting 1 person with 10,000 numbers' template files left behind by another program's deletion:\n");
    std::printf("    %8.3f s  longest pause %5lld ms; template files left %lld\n", deleteOne.seconds,
                deleteOne.longestPauseMs, qlonglong(TemplateFilesIn(AppPath)));
    return 0;
}
