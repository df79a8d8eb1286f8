// The window while another program holds the database's write lock: a writer in a
// process of its own (shared-db-writer) takes the lock and keeps it 8 s, and OK in Set
// rights (the 60 terminals ticked, every person selected) runs meanwhile. The bench prints
// how long OK took, the window's longest pause (the event loop without a pass), and the
// texts of the status line in their order, each with the longest pause while it showed; first with the statement
// waiting in SQLite on the window's thread (no wait hooks installed: what every statement
// did before), then as the window waits now.
// Figures on a shared 8-core PC (load 17-38), 2,000 and 20,000 persons:
// - the lock held 8 s: before, OK refused after 5.07-5.15 s, the window's longest pause
//   5,061-5,142 ms (the whole wait); now refused after 5.01 s (the same busy time-out), the
//   longest pause 19-30 ms, the status line saying that it waits for another program;
// - the lock held 3 s: before saved in 6.3 s with a pause of 3,070 ms; now 5.8 s, 36 ms.
// Usage: bench_lock_wait [persons=2000] [--hold-ms 8000]
#include "BenchPause.h"
#include "core/UnitDM.h"
#include "platform/gui/MessageBox.h"
#include "ui/dialogs/DialogExec.h"
#include "ui/dialogs/staff/UnitSetPower.h"
#include "ui/window/MainControllers.h"
#include "ui/window/StaffView.h"
#include "ui/window/UnitMain.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int Terminals = 60;

bool Generate(int persons)
{
    QSqlQuery q(DM->Database());
    if (!DM->BeginTrans()) return false;
    q.prepare("Insert into Userinfo (Userid, Name, Deptid) values (?, ?, 1)");
    for (int u = 1; u <= persons; ++u) {
        q.addBindValue(QString::number(u));
        q.addBindValue(QStringLiteral("Person %1").arg(u));
        if (!q.exec()) return false;
    }
    q.prepare("Insert into FingerClient (Clientid, ClientName, ClientNumber, Floorid) values (?, ?, ?, 0)");
    for (int t = 1; t <= Terminals; ++t) {
        q.addBindValue(9000 + t);
        q.addBindValue(QStringLiteral("Door %1").arg(t));
        q.addBindValue(QString::number(t));
        if (!q.exec()) return false;
    }
    return DM->CommitTrans();
}

struct TRun {
    TTimed timed;
    QStringList lines;       // the status line's texts as the window's passes saw them, in order
    QList<qint64> pausesMs;  // the longest pause while each showed
};

// OK in Set rights with the 60 terminals ticked while the other program holds the lock.
TRun SetRightsBesideHeldLock(TFrmMain& window, TStaffView& view, int holdMs)
{
    QProcess holder;
    holder.start(QStringLiteral(SHARED_DB_WRITER),
                 {DM->Database().databaseName(), "--hold-ms", QString::number(holdMs),
                  "update BasePara set Company='held'"});
    while (!holder.canReadLine() && holder.waitForReadyRead(30000)) {}
    if (holder.readLine().trimmed() != "holding") std::fprintf(stderr, "the other program did not take the lock\n");
    TRun run;
    QTimer watch;   // what the status line says while the work runs
    QElapsedTimer sincePass;
    sincePass.start();
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QString line = window.StatusText()->text();
        // The pause before this pass went by under the line the last pass saw.
        const qint64 pause = sincePass.restart();
        if (!run.pausesMs.isEmpty()) run.pausesMs.last() = std::max(run.pausesMs.last(), pause);
        if (run.lines.isEmpty() || run.lines.last() != line) {
            run.lines << line;
            run.pausesMs << 0;
        }
    });
    watch.start(0);
    run.timed = Time([&] {
        SetDialogExecHook([](QDialog& d) {
            auto& rights = static_cast<TFrmSetPower&>(d);
            rights.ToggleNodeState(rights.cxTreeView1->topLevelItem(0));
            rights.S_OKClick();
            return d.result();
        });
        view.S_SetPowerClick();
        SetDialogExecHook({});
    });
    watch.stop();
    if (!run.pausesMs.isEmpty()) run.pausesMs.last() = std::max(run.pausesMs.last(), sincePass.elapsed());
    if (run.lines.isEmpty() || run.lines.last() != window.StatusText()->text()) {
        run.lines << window.StatusText()->text();
        run.pausesMs << 0;
    }
    holder.waitForFinished(60000);
    return run;
}

void Print(const char* name, const TRun& run)
{
    std::printf("  %-44s %7.3f s  longest pause %5lld ms\n", name, run.timed.seconds, run.timed.longestPauseMs);
    for (qsizetype i = 0; i < run.lines.size(); ++i)
        std::printf("      \"%s\"  (longest pause while shown %lld ms)\n", qUtf8Printable(run.lines[i]),
                    run.pausesMs[i]);
}

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument("persons", "Number of persons (default 2000).");
    parser.addOptions({{"hold-ms", "How long the other program holds the lock (default 8000).", "ms", "8000"}});
    parser.process(app);
    const int persons = parser.positionalArguments().isEmpty() ? 2000 : parser.positionalArguments()[0].toInt();
    const int holdMs = parser.value("hold-ms").toInt();

    QTemporaryDir folder;
    QFile::copy(QStringLiteral(HORVANE_SOURCE_DIR "/resources/schema.sql"), folder.filePath("schema.sql"));
    TFrmMain window;
    if (!window.FormCreate(folder.path()) || !DM->IsOpen() || !Generate(persons)) {
        std::fprintf(stderr, "the main window or its persons could not be made\n");
        return 1;
    }
    SetMessageBoxHook([](const QString&, const QString&, unsigned) { return int(IDOK); });
    window.show();
    QCoreApplication::processEvents();
    TStaffView& view = *window.Staff().View;
    auto* tree = window.findChild<QTreeWidget*>("cxTreeView1");
    tree->setCurrentItem(tree->topLevelItem(0));
    view.cxTreeView1Click();
    view.S_AllUClick();
    std::printf("OK in Set rights, %lld persons, %d terminals, another program holding the write lock %d ms "
                "(busy time-out %d ms):\n",
                qlonglong(view.SelectedUserids().size()), Terminals, holdMs, DM->BusyTimeoutMs);
    const TLockWaitHooks windowHooks = SetLockWaitHooks({});
    Print("waiting in SQLite on the window's thread", SetRightsBesideHeldLock(window, view, holdMs));
    SetLockWaitHooks(windowHooks);
    Print("the window served while it waits", SetRightsBesideHeldLock(window, view, holdMs));
    return 0;
}
