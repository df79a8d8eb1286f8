// The download of new records under every fault a terminal, a link or the database can
// show, in the three link modes a site uses: TCP to the terminal (1), the terminal
// connected in (4) and a serial line (2, on a pseudo-terminal). Whatever the row, no
// record is lost, none is stored twice, none is settled on the terminal that was not
// on disk when the terminal was told, and the memo says how it ended; the download
// after it then stores the rest once.
#include "LinkFixture.h"
#include "fakes/SimPeerClient.h"
#include "fakes/SimSerialTerminal.h"
#include "fakes/SimTcpServer.h"
#include "fakes/SimTerminal.h"
#include "terminal/PeerServer.h"
#include "terminal/RecordDownload.h"
#include "terminal/formats/DeviceClock.h"
#include "core/StatusTable.h"
#include "core/UnitDM.h"
#include "platform/EventPump.h"
#include <QElapsedTimer>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <atomic>
#include <functional>
#include <memory>

// Readable failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

constexpr int MachineNumber = 7;
constexpr int Records = 60;   // three batches: 25, 25, 10
const QString Name = "7[Gate]";
const QString Failed = "7[Gate]读取考勤记录失败";
// Every batch of the count was asked for, and fewer records came.
const QString Fewer = Name + FewerText;

QString RecordKey(quint64 userId, const QString& time) { return QString::number(userId) + " " + time; }

// Public: the rows of the table act on the fixture.
class DownloadFaultMatrix : public LinkTest, public ::testing::WithParamInterface<int> {
public:
    SimTerminal sim{TerminalId};
    std::unique_ptr<SimTcpServer> tcp;
    std::unique_ptr<SimSerialTerminal> line;
    std::unique_ptr<PeerServer> server;
    std::unique_ptr<SimPeerClient> client;
    std::atomic<int> readRequests{0};
    std::atomic<bool> databaseFault{false};   // set by the terminal's thread, acted on at a pump
    std::function<void()> onDatabaseFault;
    QString atSettle;                         // the database file as it was at the settle
    QSqlDatabase locker;                      // another program holding the write lock

    int Mode() const { return GetParam(); }
    QString DatabaseFile() const { return dir.filePath("Att2003.db"); }

    void SetUp() override
    {
        LinkTest::SetUp();
        DM->SchemaFile = QStringLiteral(HORVANE_TEST_DATA "/../../resources/schema.sql");
        DM->BusyTimeoutMs = 50;
        QString error;
        ASSERT_TRUE(DM->Open("Provider=QSQLITE;Data Source=" + dir.filePath("Att2003.db"), &error))
            << error.toStdString();
        ASSERT_TRUE(UpgradeDatabase(*DM).isEmpty());
        ASSERT_TRUE(LoadStatusTable(*DM, StatusItems));
        CurMachine.ClientNumber = MachineNumber;
        CurMachine.ClientName = "Gate";
        CurMachine.NewTimeFormat = true;
        CurMachine.RepairDone = true;
        CurMachine.LinkMode = Mode();
        form.AddRow(QString::number(MachineNumber), "Gate", TerminalId, Mode(), "");
        form.curClientNumberText = QString::number(MachineNumber);
        SysParam.AutoDelRec = false;
        SysParam.EnableTTS = false;
        if (Mode() == lmNetwork) {
            tcp = std::make_unique<SimTcpServer>(sim);
            ASSERT_TRUE(tcp->Listen());
            SysParam.NETPort = tcp->Port();
            CurMachine.Address = "127.0.0.1";
        } else if (Mode() == lmRs485) {
            line = std::make_unique<SimSerialTerminal>(sim);
            ASSERT_TRUE(line->IsOpen());
            CurMachine.Address = line->Port();
        } else {
            server = std::make_unique<PeerServer>(form);
            ASSERT_TRUE(server->Start(0, QHostAddress::LocalHost)) << server->ErrorString().toStdString();
            client = std::make_unique<SimPeerClient>(sim);
        }
        sim.SetAfterReply([this](SimTerminal&, const TSimRequest& r) {
            if (r.command == CmdReadRecords && ++readRequests == 1 && onDatabaseFault) databaseFault = true;
            if (r.command == CmdClearRecords) {
                // The terminal is told to settle: what the database file holds now is what
                // a power cut would leave.
                QFile::remove(atSettle);
                QFile::copy(dir.filePath("Att2003.db"), atSettle);
            }
        });
        form.onPump = [this](FakeWindow&) {
            if (databaseFault.exchange(false)) onDatabaseFault();
        };
        atSettle = dir.filePath("at-settle.db");
    }

    void TearDown() override
    {
        sim.SetAfterReply(nullptr);
        DisconnectTerminal();
        if (client) client->Disconnect();
        if (locker.isOpen()) locker.close();
        locker = QSqlDatabase();
        QSqlDatabase::removeDatabase("locker");
        DM->Close();
        LinkTest::TearDown();
        if (server) server->Stop();
        if (tcp) tcp->Stop();
        if (line) line->Stop();
    }

    // Opens the link of the mode; a terminal that connects in connects (again) first.
    void Connect()
    {
        DisconnectTerminal();
        if (client) {
            ASSERT_TRUE(client->Connect(server->Port()));
            QElapsedTimer t;
            t.start();
            auto registered = [] {
                for (const TPeerRef& p : PeerList)
                    if (p->DeviceIdText == QString::number(TerminalId) && !p->Closed) return true;
                return false;
            };
            while (!registered() && t.elapsed() < 30000) PumpSleep(2);
            ASSERT_TRUE(registered());
        }
        ASSERT_TRUE(ConnectTerminal());
    }

    void Exec(const QString& sql)
    {
        QSqlQuery q(DM->ADOConnection1);
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
    }

    // The records of the terminal, all new, nothing stored yet.
    void Fresh()
    {
        Exec("delete from Checkinout");
        sim.ClearScript();
        sim.SetRecordReplyLimit(-1);
        sim.SetRepeatedBatch(-1);
        sim.SetResendRepeatsPrevious(false);
        ClearTerminalRecords();
        sim.GenerateRecords(Records);
        QFile::remove(atSettle);
        readRequests = 0;
        onDatabaseFault = nullptr;
        form.memo.clear();
    }

    void ClearTerminalRecords()
    {
        // The simulated terminal forgets its records on "clear all".
        const int before = readRequests;
        ASSERT_TRUE(ClearAllRecords(form, Name, TerminalId));
        readRequests = before;
    }

    // "user time" of the rows of a Checkinout table.
    static QStringList StoredKeys(const QSqlDatabase& db)
    {
        QStringList keys;
        QSqlQuery q(db);
        q.exec("select Userid, CheckTime from Checkinout");
        while (q.next()) keys << RecordKey(q.value(0).toULongLong(), q.value(1).toString());
        return keys;
    }

    // The terminal's records, and those of them it no longer marks new.
    void TerminalKeys(QSet<QString>* all, QSet<QString>* settled) const
    {
        for (const TSimRecord& r : sim.Records()) {
            const QString key = RecordKey(r.userId, DeviceSecondsText(r.seconds));
            all->insert(key);
            if (!r.isNew) settled->insert(key);
        }
    }

    // What must hold after any download, faulted or not.
    void ExpectNothingLostOrDoubledOrSettledUnstored(const char* row)
    {
        const QStringList stored = StoredKeys(DM->ADOConnection1);
        const QSet<QString> storedSet(stored.begin(), stored.end());
        EXPECT_EQ(storedSet.size(), stored.size()) << row << ": a record stored twice";
        QSet<QString> all, settled;
        TerminalKeys(&all, &settled);
        EXPECT_EQ(all.size(), Records) << row << ": the terminal lost records";
        for (const QString& key : storedSet) EXPECT_TRUE(all.contains(key)) << row << ": stored but never sent: " << key.toStdString();
        if (settled.isEmpty()) return;
        // Settled records were on disk in the database file itself when the terminal was told.
        QSqlDatabase copy = QSqlDatabase::addDatabase("QSQLITE", "at-settle");
        copy.setDatabaseName(atSettle);
        ASSERT_TRUE(QFile::exists(atSettle) && copy.open()) << row;
        const QStringList durable = StoredKeys(copy);
        copy.close();
        copy = QSqlDatabase();
        QSqlDatabase::removeDatabase("at-settle");
        const QSet<QString> durableSet(durable.begin(), durable.end());
        for (const QString& key : settled)
            EXPECT_TRUE(durableSet.contains(key)) << row << ": settled but not on disk: " << key.toStdString();
    }
};

// The fault of the second batch (the first is answered normally).
void SecondBatch(SimTerminal& sim, const TSimFault& fault, int times = 1)
{
    sim.Script(TSimFault(), CmdReadRecords);
    sim.ScriptTimes(times, fault, CmdReadRecords);
}

struct TFaultRow {
    const char* name;
    std::function<void(DownloadFaultMatrix&, SimTerminal&)> arrange;
    bool completes;     // the faulted download reports success
    bool reconnect;     // the fault ends the link: the next download connects again
    bool shortRead;     // a failed download ends with the line that the terminal sent too little
};

TSimFault BusyThenSilence()
{
    TSimFault f = TSimFault::Busy(1);
    f.silent = true;
    return f;
}

}

// The failure line of a download, alone (the database's failure, told on the next line)
// or with one of the reasons why the terminal's answer did not come.
bool FailedForAReason(const QString& line)
{
    static const QStringList reasons = {"", "（在答复时限内没有收到答复）", "（答复中途中断，未收完整）", "（收到的答复已损坏）",
                                        "（考勤机一直只答复它正忙）", "（终端关闭了连接）"};
    return line.startsWith(Failed) && reasons.contains(line.mid(Failed.size()));
}

TEST_P(DownloadFaultMatrix, NoRecordIsLostDoubledOrSettledUnstored)
{
    const bool serial = Mode() == lmRs485;
    const TFaultRow rows[] = {
        {"busy", [](auto&, SimTerminal& sim) { SecondBatch(sim, TSimFault::Busy(3)); }, true, false, false},
        {"busy then silence, the resend answered with the batch before",
         [](auto&, SimTerminal& sim) {
             SecondBatch(sim, BusyThenSilence());
             sim.SetResendRepeatsPrevious(true);
         },
         false, false, false},
        {"bad CRC, resent", [](auto&, SimTerminal& sim) { SecondBatch(sim, TSimFault::BadCrc(), 2); }, true, false, false},
        {"bad CRC past the resends", [](auto&, SimTerminal& sim) { SecondBatch(sim, TSimFault::BadCrc(), 4); }, false, false, false},
        {"silence", [](auto&, SimTerminal& sim) { SecondBatch(sim, TSimFault::Silent()); }, false, false, false},
        {"partial frame, resent", [](auto&, SimTerminal& sim) { SecondBatch(sim, TSimFault::Partial(20)); }, true, false, false},
        // A serial line cannot close: a pulled cable is a frame that breaks off.
        {"dropped link",
         [serial](auto&, SimTerminal& sim) { SecondBatch(sim, serial ? TSimFault::Partial(12) : TSimFault::CloseAfter(12)); },
         serial, !serial, false},
        // The server closes a connection that announces more than a frame holds; the
        // other links resend.
        {"oversize header", [](auto&, SimTerminal& sim) { SecondBatch(sim, TSimFault::AnnounceLength(700)); },
         Mode() != lmNetworkClient, Mode() == lmNetworkClient, false},
        {"fewer records than announced", [](auto&, SimTerminal& sim) { sim.SetRecordReplyLimit(20); }, false, false, true},
        {"a repeated batch", [](auto&, SimTerminal& sim) { sim.SetRepeatedBatch(1); }, false, false, false},
        {"an earlier batch again (A, B, A)", [](auto&, SimTerminal& sim) { sim.SetRepeatedBatch(2, 0); }, false, false, false},
        {"database read-only",
         [](DownloadFaultMatrix& t, SimTerminal&) {
             t.onDatabaseFault = [&t] { t.Exec("PRAGMA query_only=ON"); };
         },
         false, false, false},
        {"database locked by another program",
         [](DownloadFaultMatrix& t, SimTerminal&) {
             t.onDatabaseFault = [&t] {
                 t.locker = QSqlDatabase::addDatabase("QSQLITE", "locker");
                 t.locker.setDatabaseName(t.DatabaseFile());
                 ASSERT_TRUE(t.locker.open());
                 ASSERT_TRUE(QSqlQuery(t.locker).exec("BEGIN IMMEDIATE"));
             };
         },
         false, false, false},
        // The write that fails as on a full disk; every other statement still runs.
        {"disk full",
         [](DownloadFaultMatrix& t, SimTerminal&) {
             t.onDatabaseFault = [&t] {
                 t.Exec("create temp trigger DiskFull before insert on Checkinout "
                        "begin select raise(abort, 'database or disk is full'); end");
             };
         },
         false, false, false},
    };
    Connect();
    for (const TFaultRow& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        row.arrange(*this, sim);
        const bool completed = ReadNewRecords(form, Name, TerminalId);
        EXPECT_EQ(completed, row.completes) << form.memo.join('\n').toStdString();
        ASSERT_FALSE(form.MemoTexts().isEmpty());
        if (!row.completes) {
            // No line of a download that failed calls it complete.
            for (const QString& line : form.MemoTexts())
                EXPECT_FALSE(line.contains(QStringLiteral("读取考勤记录完成"))) << line.toStdString();
            if (row.shortRead)
                EXPECT_EQ(form.MemoTexts().last(), Fewer) << form.memo.join('\n').toStdString();
            else
                EXPECT_TRUE(FailedForAReason(form.MemoTexts().first())) << form.memo.join('\n').toStdString();
        }
        ExpectNothingLostOrDoubledOrSettledUnstored(row.name);

        // The database and the terminal mended, the next download stores the rest once
        // and settles everything.
        if (locker.isOpen()) {
            QSqlQuery(locker).exec("ROLLBACK");
            locker.close();
            locker = QSqlDatabase();
            QSqlDatabase::removeDatabase("locker");
        }
        Exec("PRAGMA query_only=OFF");
        Exec("drop trigger if exists temp.DiskFull");
        onDatabaseFault = nullptr;
        sim.ClearScript();
        sim.SetRecordReplyLimit(-1);
        sim.SetRepeatedBatch(-1);
        sim.SetResendRepeatsPrevious(false);
        if (row.reconnect) Connect();
        form.memo.clear();
        EXPECT_TRUE(ReadNewRecords(form, Name, TerminalId)) << form.memo.join('\n').toStdString();
        ExpectNothingLostOrDoubledOrSettledUnstored(row.name);
        EXPECT_EQ(sim.NewRecordCount(), 0);
        EXPECT_EQ(StoredKeys(DM->ADOConnection1).size(), Records);
    }
}

INSTANTIATE_TEST_SUITE_P(LinkModes, DownloadFaultMatrix, ::testing::Values(lmNetwork, lmNetworkClient, lmRs485),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == lmNetwork ? "Tcp" : info.param == lmNetworkClient ? "ConnectIn" : "Serial";
                         });
