// Another program beside the long writes of Horvane and EB8222_U on a site's database
// (20,000 persons, 1,000,000 records, 40,000 template files, 60 terminals): a writer in a
// process of its own (shared-db-writer) inserts one record every 0.2 s, each in a
// transaction of its own, and the bench prints, for each long write, how long the writer
// waited at the longest for its insert (the write lock), and how many of its inserts
// waited more than 1 s and more than 5 s (the busy time-out of both programs: such an
// insert would have failed there). The long writes, in this order: OK in Set rights with
// the 60 terminals ticked and in Copy rights for all persons, moving all to a department,
// EB8222_U's import of a stick of 40,000 fingers and of 100,000 attendance records, a
// download of 100,000 records from a simulated terminal, and last deleting all persons
// from the window. With --reader a third program (a report tool) holds a read open on
// the database throughout.
// Figures on a quiet 8-core PC, the code before (built and run there too) first:
// - deleting all persons: the writer's longest wait 3.1-6.4 s (once over 5 s), 16.9-19.5 s
//   in all; with each group followed by a pause as long as it held the lock (at most
//   110 ms): 137-234 ms, none over 1 s, 19.5-19.8 s in all. With a read held open: 4.0-4.2 s,
//   5.8 s in all; after: 112-192 ms, 10.2-35 s in all (the groups are short then, and
//   each pause doubles one).
// - OK in Set rights with the 60 terminals and in Copy rights: over 10 s (the writer's own
//   time-out; two inserts failed in each), 19.4 s and 20.9 s in all, while their changes
//   were one transaction. Written in groups of about 25,000 rows, each committed, with a
//   pause as long as it held the lock (at most 110 ms): 535 ms and 434 ms, none over 1 s,
//   24.6 s and 22.4 s in all; in groups of 10,000 rows 231-233 ms, 31 s in all.
// - moving all to a department 0-132 ms, EB8222_U's imports of 40,000 fingers 5-7 ms and
//   of 100,000 records 20-536 ms, a download of 100,000 records 532-733 ms: unchanged.
// - with the rights, the download and EB8222_U's imports in groups that commit once they
//   held the lock 200 ms of the clock, and the rights written only for the persons whose
//   rights change: 5,000 persons on an 8-core PC that other work kept at a load of 20-40
//   ("quiet"), then with 16 busy processes more, the code before (built and run there
//   too) in brackets: Set rights into an empty table 7.5 s (12.5 s), the bare client 5.7 s,
//   the writer's longest wait 341 ms (1,328 ms); busy 31.5 s (64.9 s), the bare client
//   27.8 s, 1,064 ms (9,413 ms, 4 inserts over 5 s). Set rights that changes nothing
//   0.8 s (9.1 s). Copy rights replacing 300,000 rights 8.6 s (9.5 s), the bare client
//   5.1 s, 294 ms (1,035 ms); busy 47.7 s (89.7 s), 34.8 s, 1,530 ms (8,007 ms, 9 over
//   5 s). EB8222_U's import of 100,000 records busy 355 ms (3,680 ms); the download of
//   100,000 records busy 488 ms (3,759 ms).
// - the same at 20,000 persons on a quiet 8-core PC, then with 16 busy processes, the rights
//   dialogs serving the window every 15 ms rather than once a person: Set rights 21.1 s and
//   50.0 s (25.6 s and 51.1 s serving it once a person), the bare client 14.3 s and 34.8 s,
//   the writer's longest wait 235 ms and 419 ms; Copy rights 36.4 s and 70.5 s, the bare
//   client 15.4 s, 635 ms and 641 ms; the download 247 ms and 192 ms; EB8222_U's import of
//   100,000 records busy 186 ms; deleting all persons 232 ms and 1,042 ms (one insert over 1 s).
//   (That bare client ran through Qt, which names every "?" before SQLite sees it: a
//   statement of 900 marks then took longer to prepare than to run. The busy processes
//   were forks of the bench: every page it wrote after the fork cost a fault and a flush
//   of the busy cores, seconds of the window's time.)
// - the same, the bare client on SQLite's own interface, the busy processes shells of their
//   own, the rights' inserts prepared once, rights whose terminal stays changed in place,
//   groups of 300 ms with turns of 130 ms, a deletion's records found before its groups,
//   over several runs quiet / busy: Set rights 1.5-2.5 s / 2.8-6.2 s, the bare client
//   1.1-1.8 s / 2.1-3.4 s; Copy rights 3.2-5.7 s / 7.5-12.5 s, the bare client
//   2.8-4.2 s / 5.9-7.8 s; the writer's longest wait beside the rights 330-740 ms, none
//   over 1 s at 300 ms groups; the window's longest pause 20-44 ms / 37-68 ms; deleting
//   all persons: pause 37-52 ms / 118-167 ms, the writer 89-146 ms / 192-335 ms.
// With --busy N every long write runs twice: on the quiet PC, then with N processes
// spinning beside it (a busy PC). The rights dialogs' lines are followed by a bare SQLite
// client's for the same change on the same data, right after (a connection of its own on
// SQLite's own interface: each part's rights deleted on the shown terminals, then inserted
// 300 rows a statement, about 25,000 rows a commit), so that the program's time can be put
// beside what the database needs. Set rights runs into an empty table, Copy rights changes
// the flag of 1,200,000 rights (the source's flag differs from every target's): the bare
// client deletes and inserts them.
// Usage: bench_shared_writes [persons=20000] [--records 1000000] [--reader] [--only-delete] [--only NAME] [--busy N]
#include "BenchBusy.h"
#include "BenchPause.h"
#include "fakes/FakeWindow.h"
#include "fakes/SimTcpServer.h"
#include "fakes/SimTerminal.h"
#include "terminal/LinkLayer.h"
#include "terminal/RecordDownload.h"
#include "core/StatusTable.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "platform/gui/MessageBox.h"
#include "terminal/formats/BigEndian.h"
#include "terminal/formats/TemplateFile.h"
#include "ui/dialogs/DialogExec.h"
#include "ui/dialogs/staff/UnitCopyPower.h"
#include "ui/dialogs/staff/UnitSdept.h"
#include "ui/dialogs/staff/UnitSetPower.h"
#include "ui/window/MainControllers.h"
#include "ui/window/StaffView.h"
#include "ui/window/UnitMain.h"
#include "ui/widgets/StaffGrid.h"
#include "usbtool/PageSink.h"
#include "usbtool/StickFiles.h"
#include "usbtool/StickImport.h"
#include "usbtool/StickStaff.h"
#include "usbtool/UnitDM.h"

#include <QApplication>
#include <sqlite3.h>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>
#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int Terminals = 60;

// The writer beside the bench: its longest wait and its counts since the last Take.
class TWriterBeside {
public:
    explicit TWriterBeside(const QString& dbFile) : thread_([this, dbFile] { Run(dbFile); }) {}
    ~TWriterBeside()
    {
        stop_ = true;
        thread_.join();
    }
    struct TFigures {
        qint64 longestMs = 0;
        int writes = 0, overOne = 0, overFive = 0, failed = 0;
    };
    // The figures so far (the insert under way included once it answers), and a new start.
    TFigures Take()
    {
        // The insert under way, if any, answers first.
        while (pending_) QThread::msleep(5);
        TFigures f{longest_.exchange(0), writes_.exchange(0), overOne_.exchange(0), overFive_.exchange(0),
                   failed_.exchange(0)};
        return f;
    }
    bool Started() const { return started_; }

private:
    void Run(const QString& dbFile)
    {
        QProcess writer;
        writer.start(QStringLiteral(SHARED_DB_WRITER), {dbFile});
        started_ = writer.waitForStarted(30000);
        QElapsedTimer clock;
        clock.start();
        for (qint64 n = 0; !stop_ && started_; ++n) {
            const qint64 due = n * 200;
            while (!stop_ && clock.elapsed() < due) QThread::msleep(5);
            if (stop_) break;
            pending_ = true;
            QElapsedTimer wait;
            wait.start();
            writer.write(QStringLiteral("Insert into Checkinout (Userid, CheckTime) values ('W', "
                                        "datetime('2040-01-01', '+%1 seconds'))\n")
                             .arg(n)
                             .toUtf8());
            while (!writer.canReadLine() && writer.waitForReadyRead(60000)) {}
            const QByteArray answer = writer.readLine().trimmed();
            const qint64 ms = wait.elapsed();
            qint64 seen = longest_;
            while (ms > seen && !longest_.compare_exchange_weak(seen, ms)) {}
            ++writes_;
            if (ms > 1000) ++overOne_;
            if (ms > 5000) ++overFive_;
            if (answer != "ok") {
                ++failed_;
                std::fprintf(stderr, "the writer's insert: %s\n", answer.constData());
            }
            pending_ = false;
        }
        writer.closeWriteChannel();
        writer.waitForFinished(30000);
    }
    std::atomic<bool> stop_{false}, started_{false}, pending_{false};
    std::atomic<qint64> longest_{0};
    std::atomic<int> writes_{0}, overOne_{0}, overFive_{0}, failed_{0};
    std::thread thread_;
};

// The persons, their records, rights and template files (again after a deletion).
bool GeneratePersons(int persons, int records, const QString& appPath)
{
    QSqlQuery q(DM->Database());
    if (!DM->BeginTrans()) return false;
    bool ok = q.exec(QStringLiteral("With recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                                     "Insert into Userinfo (Userid, Name, Deptid) select i, 'Person ' || i, 1 from n")
                          .arg(persons));
    // The records: a day's punch a person, in time order.
    ok = ok && q.exec(QStringLiteral("With recursive n(i) as (select 0 union all select i + 1 from n where i < %1) "
                                     "Insert into Checkinout (Userid, CheckTime, CheckType) "
                                     "select i % %2 + 1, datetime('2020-01-01', '+' || i || ' minutes'), 'I' from n")
                          .arg(records - 1)
                          .arg(persons));
    ok = ok && q.exec("Insert into UserPower (Userid, ClientNumber, PowerFlag) values ('1', '1', 0), ('1', '2', 0)");
    if (!ok || !DM->CommitTrans()) return false;
    // Two fingers a person, each file bound to its person by the marker a program writes with it.
    QDir().mkpath(appPath + "Template");
    QHash<QString, qint64> keys;
    if (!q.exec("Select Userid, TemplateKey From Userinfo")) return false;
    while (q.next()) keys.insert(q.value(0).toString(), q.value(1).toLongLong());
    for (int u = 1; u <= persons; ++u) {
        for (int finger : {1, 2}) {
            QFile f(TemplateFilePath(appPath, quint64(u), finger));
            if (!f.open(QIODevice::WriteOnly)) return false;
            f.write(QByteArray(TemplateFileMinSize, 'x'));
        }
        QFile marker(appPath + QStringLiteral("Template/%1.key").arg(u));
        if (!marker.open(QIODevice::WriteOnly) || marker.write(QByteArray::number(keys.value(QString::number(u)))) <= 0)
            return false;
    }
    return true;
}

bool Generate(int persons, int records, const QString& appPath)
{
    QSqlQuery q(DM->Database());
    bool ok = q.exec("Insert into Dept (Deptid, DeptName, SupDeptid) values (1, 'Bench', 0), (2, 'Moved', 1)");
    q.prepare("Insert into FingerClient (Clientid, ClientName, ClientNumber, Floorid) values (?, ?, ?, 0)");
    for (int t = 1; ok && t <= Terminals; ++t) {
        q.addBindValue(9000 + t);
        q.addBindValue(QStringLiteral("Door %1").arg(t));
        q.addBindValue(QString::number(t));
        ok = q.exec();
    }
    return ok && GeneratePersons(persons, records, appPath);
}

// A bare SQLite client on the same file: the rights of every person replaced by rights
// (ClientNumber, PowerFlag) on the shown terminals, with the statements the program
// needs at the least, on SQLite's own interface with "?" marks and each statement
// prepared once, as a small tool of its own would run them.
double BareRights(const QString& dbFile, int persons, const QList<std::pair<QString, int>>& rights)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(dbFile.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    sqlite3_busy_timeout(db, 10000);
    constexpr int PartPersons = 500, RowsPerInsert = 300, RowsPerCommit = 25000;
    const auto marks = [](const char* mark, int count) { return SqlMarks(mark, count).toStdString(); };
    const std::string deleteSql = "Delete from UserPower where Userid in (" + marks("?", PartPersons) +
                                  ") and ClientNumber in (Select ClientNumber from FingerClient where Floorid in (0,1,2,3,4))";
    const std::string insertSql = "Insert into UserPower (Userid, ClientNumber, PowerFlag) values " + marks("(?,?,?)", RowsPerInsert);
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* insert = nullptr;
    QElapsedTimer t;
    t.start();
    bool ok = sqlite3_prepare_v2(db, deleteSql.c_str(), -1, &remove, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, insertSql.c_str(), -1, &insert, nullptr) == SQLITE_OK;
    auto exec = [&](const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; };
    // A statement run with the values bound so far (and, for a short last insert, prepared for its rows).
    auto step = [&](sqlite3_stmt* s) {
        const bool done = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        return done;
    };
    ok = ok && exec("BEGIN IMMEDIATE");
    int uncommitted = 0;
    std::vector<std::string> numbers, ids;
    for (const auto& right : rights) numbers.push_back(right.first.toStdString());
    for (int first = 1; ok && first <= persons; first += PartPersons) {
        const int last = std::min(persons, first + PartPersons - 1);
        ids.clear();
        for (int u = first; u <= last; ++u) ids.push_back(std::to_string(u));
        // The last part may be short: its missing marks stay unbound (null), and match no one.
        for (int i = 0; i < int(ids.size()); ++i) sqlite3_bind_text(remove, i + 1, ids[i].c_str(), -1, SQLITE_STATIC);
        ok = step(remove);
        int row = 0;
        for (const std::string& id : ids) {
            for (int r = 0; ok && r < int(rights.size()); ++r) {
                sqlite3_bind_text(insert, 3 * row + 1, id.c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_text(insert, 3 * row + 2, numbers[r].c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_int(insert, 3 * row + 3, rights[r].second);
                if (++row == RowsPerInsert) {
                    ok = step(insert);
                    row = 0;
                }
            }
        }
        if (ok && row > 0) {
            // The rows left over, in a statement of their own size.
            sqlite3_stmt* tail = nullptr;
            const std::string tailSql = "Insert into UserPower (Userid, ClientNumber, PowerFlag) values " + marks("(?,?,?)", row);
            ok = sqlite3_prepare_v2(db, tailSql.c_str(), -1, &tail, nullptr) == SQLITE_OK;
            for (int i = 0; ok && i < row; ++i) {
                const int r = int((ids.size() * rights.size() - row + i) % rights.size());
                const std::string& id = ids[(ids.size() * rights.size() - row + i) / rights.size()];
                sqlite3_bind_text(tail, 3 * i + 1, id.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(tail, 3 * i + 2, numbers[r].c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int(tail, 3 * i + 3, rights[r].second);
            }
            ok = ok && step(tail);
            sqlite3_finalize(tail);
            sqlite3_clear_bindings(insert);
        }
        uncommitted += (last - first + 1) * int(rights.size());
        if (ok && uncommitted >= RowsPerCommit) {
            ok = exec("COMMIT") && exec("BEGIN IMMEDIATE");
            uncommitted = 0;
        }
    }
    ok = ok && exec("COMMIT");
    const double seconds = ok ? t.elapsed() / 1000.0 : -1;
    if (!ok) {
        std::fprintf(stderr, "the bare client failed: %s\n", sqlite3_errmsg(db));
        exec("ROLLBACK");
    }
    sqlite3_finalize(remove);
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return seconds;
}

struct TQuietSink : usbtool::TPageSink {
    void Log(const QString&) override {}
    void SetProgress(int, int) override {}
    void Pump() override { QCoreApplication::processEvents(); }
};

bool WriteFingerStick(const QString& path, int numbers)
{
    QByteArray records;
    const QByteArray templates(FingerTemplatesSize, 'x');
    for (int n = 1; n <= numbers; ++n)
        for (int finger : {1, 2}) records += usbtool::FingerRecordBytes(quint64(n), finger, templates);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(usbtool::StickFileBytes(numbers * 2, records)) > 0;
}

// Attendance records of the first persons, each new (a time no record has).
bool WriteRecordStick(const QString& path, int records, int persons)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QByteArray bytes(usbtool::StickHeaderSize, '\0');
    WriteBigEndian(reinterpret_cast<quint8*>(bytes.data()), quint64(records), usbtool::StickHeaderSize);
    for (int i = 0; i < records; ++i) {
        QByteArray r(14, '\0');
        auto* p = reinterpret_cast<quint8*>(r.data());
        WriteBigEndian(p, quint64(1 + i % persons), 5);
        WriteBigEndian(p + 5, quint64(86400 + i * 60), 4);
        p[9] = 1;
        p[10] = quint8(i % 4);
        bytes += r;
    }
    return f.write(bytes) == bytes.size();
}

struct TLine {
    const char* name;
    int busy;
    TTimed timed;
    TWriterBeside::TFigures writer;
};

void Print(const TLine& l)
{
    std::printf("  %-40s %-7s %8.2f s (pause %5lld ms)   writer: longest wait %6lld ms, %3d inserts, %2d over 1 s, "
                "%2d over 5 s%s\n",
                l.name, l.busy ? qPrintable(QStringLiteral("busy %1").arg(l.busy)) : "quiet", l.timed.seconds,
                l.timed.longestPauseMs, l.writer.longestMs, l.writer.writes, l.writer.overOne, l.writer.overFive,
                l.writer.failed ? " FAILED ONES" : "");
    std::fflush(stdout);
}

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument("persons", "Number of persons (default 20000).");
    parser.addOptions({{"records", "Attendance records stored (default 1000000).", "n", "1000000"},
                       {"reader", "A report tool holds a read open throughout."},
                       {"only-delete", "Only the deletion of all persons."},
                       {"only", "Only the long writes whose names begin so (and their bare client).", "text"},
                       {"busy", "Each long write again with this many busy processes beside it.", "n", "0"}});
    parser.process(app);
    const int persons = parser.positionalArguments().isEmpty() ? 20000 : parser.positionalArguments()[0].toInt();
    const int records = parser.value("records").toInt();

    QTemporaryDir folder;
    QFile::copy(QStringLiteral(HORVANE_SOURCE_DIR "/resources/schema.sql"), folder.filePath("schema.sql"));
    const QString dbFile = folder.filePath("Att2003.db");
    TFrmMain window;
    if (!window.FormCreate(folder.path()) || !DM->IsOpen() || !Generate(persons, records, AppPath)) {
        std::fprintf(stderr, "the main window or its persons could not be made\n");
        return 1;
    }
    QDir().mkpath(folder.filePath("stick/12345"));
    const QString fingerStick = folder.filePath("stick/A.ZW"), recordStick = folder.filePath("stick/12345/A.KQ");
    if (!WriteFingerStick(fingerStick, persons) || !WriteRecordStick(recordStick, 100000, persons)) return 1;
    SetMessageBoxHook([](const QString&, const QString&, unsigned) { return int(IDOK); });
    window.show();
    window.Ribbon()->setCurrentIndex(TFrmMain::TabStaff);
    QCoreApplication::processEvents();
    TStaffView& view = *window.Staff().View;
    auto* tree = window.findChild<QTreeWidget*>("cxTreeView1");
    tree->setCurrentItem(tree->topLevelItem(0));
    view.cxTreeView1Click();
    view.S_AllUClick();
    if (view.SelectedUserids().size() != persons) {
        std::fprintf(stderr, "%lld of %d persons listed\n", qlonglong(view.SelectedUserids().size()), persons);
        return 1;
    }

    // The report tool: a transaction that read once and stays open.
    QProcess reader;
    if (parser.isSet("reader")) {
        reader.start(QStringLiteral(SHARED_DB_WRITER), {dbFile});
        reader.write("BEGIN\nSelect count(*) From Checkinout\n");
        for (int answers = 0; answers < 2 && reader.waitForReadyRead(30000);)
            while (reader.canReadLine()) answers += !reader.readLine().isEmpty();
    }
    const bool onlyDelete = parser.isSet("only-delete");
    const QString only = parser.value("only");
    const int busy = parser.value("busy").toInt();
    TWriterBeside writer(dbFile);
    QThread::msleep(500);
    if (!writer.Started()) {
        std::fprintf(stderr, "the writer did not start\n");
        return 1;
    }
    std::printf("beside the long writes on %d persons, %d records, %d template files, one insert every 0.2 s%s%s:\n",
                persons, records, 2 * persons, parser.isSet("reader") ? ", a read held open beside them" : "",
                busy ? qPrintable(QStringLiteral(", quiet and with %1 busy processes").arg(busy)) : "");
    const QList<int> loads = busy ? QList<int>{0, busy} : QList<int>{0};
    auto exec = [](const QString& sql) {
        QSqlQuery q(DM->Database());
        if (!q.exec(sql)) std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
    };
    // Each long write, prepared afresh before each load (the preparation is not timed).
    auto measure = [&](const char* name, const std::function<void()>& prepare, const std::function<void()>& action) {
        if (onlyDelete && QLatin1String(name) != QLatin1String("deleting all persons")) return;
        if (!QString::fromLatin1(name).startsWith(only)) return;
        for (const int load : loads) {
            if (prepare) prepare();
            const TBusyProcesses spinning(load);
            writer.Take();
            TLine line{name, load, Time(action), {}};
            line.writer = writer.Take();
            Print(line);
        }
    };
    // The bare client's figure for the same change on the same data, prepared alike.
    auto bare = [&](const char* name, const std::function<void()>& prepare, const QList<std::pair<QString, int>>& rights) {
        if (onlyDelete || !QString::fromLatin1(name).startsWith(only)) return;
        for (const int load : loads) {
            if (prepare) prepare();
            const TBusyProcesses spinning(load);
            writer.Take();
            const double seconds = BareRights(dbFile, persons, rights);
            const TWriterBeside::TFigures f = writer.Take();
            std::printf("  %-40s %-7s %8.2f s                  writer: longest wait %6lld ms\n", "  the bare SQLite client, same change",
                        load ? qPrintable(QStringLiteral("busy %1").arg(load)) : "quiet", seconds, f.longestMs);
            std::fflush(stdout);
        }
    };
    measure("nothing (the writer alone, 2 s)", {}, [] {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    });
    auto viaDialog = [&](void (TStaffView::*command)(), std::function<void(QDialog&)> drive) {
        SetDialogExecHook([&](QDialog& d) {
            drive(d);
            return d.result();
        });
        (view.*command)();
        SetDialogExecHook({});
    };
    QList<std::pair<QString, int>> allTerminals;
    for (int t = 1; t <= Terminals; ++t) allTerminals.append({QString::number(t), 0});
    const auto emptyRights = [&] { exec("Delete from UserPower"); };
    const auto setRights = [&] {
        viaDialog(&TStaffView::S_SetPowerClick, [](QDialog& d) {
            auto& rights = static_cast<TFrmSetPower&>(d);
            rights.ToggleNodeState(rights.cxTreeView1->topLevelItem(0));
            rights.S_OKClick();
        });
    };
    measure("OK in Set rights, 60 terminals", emptyRights, setRights);
    bare("OK in Set rights", emptyRights, allTerminals);
    measure("OK in Set rights again, nothing changes", {}, setRights);
    // Every person holds the 60 terminals; the source's flag changes before each copy,
    // so that every target's rights change.
    int flag = 0;
    const auto newSourceFlag = [&] {
        exec("Delete from UserPower");
        exec(QStringLiteral("Insert into UserPower (Userid, ClientNumber, PowerFlag) "
                            "Select Userid, ClientNumber, %1 from Userinfo, FingerClient")
                 .arg(flag));
        exec(QStringLiteral("Update UserPower set PowerFlag=%1 where Userid='1'").arg(++flag));
    };
    measure("OK in Copy rights", newSourceFlag, [&] {
        viaDialog(&TStaffView::S_CopyPowerClick, [](QDialog& d) {
            auto& copy = static_cast<TFrmCopyPower&>(d);
            copy.E_UID->setText("1");
            copy.S_OKClick();
        });
    });
    bare(
        "OK in Copy rights",
        [&] {
            newSourceFlag();
        },
        [&] {
            QList<std::pair<QString, int>> rights;
            for (int t = 1; t <= Terminals; ++t) rights.append({QString::number(t), flag + 1});
            return rights;
        }());
    measure("moving all to a department", {}, [&] {
        viaDialog(&TStaffView::S_MoveClick, [](QDialog& d) {
            auto& move = static_cast<TFrmSdept&>(d);
            const QList<QTreeWidgetItem*> found = move.cxTreeView1->findItems("Moved", Qt::MatchExactly | Qt::MatchRecursive);
            if (!found.isEmpty()) move.cxTreeView1->setCurrentItem(found.first());
            move.S_OKClick();
        });
    });
    // What a write added goes again before the next load: its rows are the last ones.
    qint64 lastRecord = 0;
    const auto recordsAsBefore = [&] {
        QSqlQuery q(DM->Database());
        if (lastRecord == 0 && q.exec("Select max(Logid) From Checkinout") && q.next()) lastRecord = q.value(0).toLongLong();
        exec(QStringLiteral("Delete From Checkinout where Logid > %1").arg(lastRecord));
    };
    {
        usbtool::TDM tool;
        QString error;
        if (!tool.Open("Provider=QSQLITE;Data Source=" + dbFile, &error)) {
            std::fprintf(stderr, "the tool could not open the database: %s\n", qPrintable(error));
            return 1;
        }
        TQuietSink sink;
        measure("EB8222_U: import of 40,000 fingers", {}, [&] {
            const usbtool::TImportResult r = usbtool::ImportTemplateFile(tool, fingerStick, true, sink);
            if (r.Stored != r.Total) std::fprintf(stderr, "stored %d of %d fingers\n", r.Stored, r.Total);
        });
        std::array<TStatusItem, 16> statuses;
        LoadStatusTable(tool.Connection, statuses, &error, TStatusSeed::Numbers);
        measure("EB8222_U: import of 100,000 records", recordsAsBefore, [&] {
            const usbtool::TImportResult r = usbtool::ImportAttendanceFile(tool, statuses, recordStick, 12345, 12345, sink);
            if (r.Stored != r.Total) std::fprintf(stderr, "stored %d of %d records: %s\n", r.Stored, r.Total, qPrintable(r.StopError));
        });
    }
    {
        std::unique_ptr<SimTerminal> sim;
        std::unique_ptr<SimTcpServer> terminal;
        FakeWindow form;
        form.curClientNumberText = "1";
        // A terminal of 100,000 new records for each load.
        const auto freshTerminal = [&] {
            recordsAsBefore();
            DisconnectTerminal();
            terminal.reset();
            sim = std::make_unique<SimTerminal>();
            sim->GenerateRecords(100000);
            terminal = std::make_unique<SimTcpServer>(*sim);
            SysParam.NETPort = terminal->Listen() ? terminal->Port() : 0;
            CurMachine.LinkMode = lmNetwork;
            CurMachine.Address = "127.0.0.1";
            CurMachine.DeviceId = sim->DeviceId();
            if (!ConnectTerminal()) std::fprintf(stderr, "cannot connect to the simulated terminal\n");
        };
        measure("download of 100,000 records", freshTerminal, [&] {
            if (!ReadAllRecords(form, "1[Bench]", CurMachine.DeviceId))
                std::fprintf(stderr, "the download failed: %s\n", qPrintable(form.memo.join('\n')));
        });
        DisconnectTerminal();
    }
    bool first = true;
    measure(
        "deleting all persons",
        [&] {
            if (!std::exchange(first, false) && !GeneratePersons(persons, records, AppPath))
                std::fprintf(stderr, "the persons could not be made again\n");
            view.cxTreeView1Click();
            view.S_AllUClick();
        },
        [&] { view.S_DelUClick(); });
    if (view.Model->rowCount() != 0) std::fprintf(stderr, "%d persons left listed\n", view.Model->rowCount());
    return 0;
}
