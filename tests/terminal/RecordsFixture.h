#pragma once
// A simulated terminal on loopback TCP with the program's database open in a fresh
// folder: the schema of a new database, the upgrade, the status table and one terminal.
#include "SimLinkFixture.h"
#include "SmallDisk.h"
#include "TestDatabases.h"
#include "fakes/RecordReply.h"
#include "terminal/formats/AttRecord.h"
#include "terminal/formats/DeviceClock.h"
#include "core/StatusTable.h"
#include "core/UnitDM.h"
#include <QSqlQuery>
#include <QVariant>

class RecordsTest : public SimLinkTest {
protected:
    static constexpr int MachineNumber = 7;

    void SetUp() override
    {
        SimLinkTest::SetUp();
        DM->SchemaFile = QStringLiteral(HORVANE_TEST_DATA "/../../resources/schema.sql");
        DM->BusyTimeoutMs = 50;
        QString error;
        const QString connStr = FreshDatabase(Engine(), dir.filePath("Att2003.db"), &database, &error);
        if (connStr.isEmpty()) GTEST_SKIP() << "PostgreSQL: " << error.toStdString();
        ASSERT_TRUE(DM->Open(connStr, &error)) << error.toStdString();
        ASSERT_TRUE(UpgradeDatabase(*DM).isEmpty());
        ASSERT_TRUE(LoadStatusTable(*DM, StatusItems));
        Exec(QStringLiteral("insert into FingerClient(Clientid,ClientName,ClientNumber,RecStatus) values(%1,'Gate','%2',0)")
                 .arg(TerminalId)
                 .arg(MachineNumber));
        CurMachine.ClientNumber = MachineNumber;
        CurMachine.ClientName = "Gate";
        CurMachine.NewTimeFormat = true;
        CurMachine.RepairDone = true;
        form.curClientNumberText = QString::number(MachineNumber);
        form.monitoring = false;
        form.busy = true;
        SysParam.AutoDelRec = false;
        SysParam.EnableTTS = false;
    }

    void TearDown() override
    {
        DM->Close();
        fullDisk.reset();
        database.reset();
        SysParam.AutoDelRec = false;
        SysParam.EnableTTS = false;
        SimLinkTest::TearDown();
    }

    // The engine of the database; a suite run on both overrides it with its parameter.
    virtual DbEngine Engine() const { return DbEngine::SQLite; }
    std::unique_ptr<ServerTestDatabase> database;   // on PostgreSQL

    // Moves the database onto a small file system of its own and fills it: every write
    // that needs more room then fails as on a full disk. False when none can be mounted
    // (only root may); it goes with the test.
    bool DatabaseOnAFullDisk()
    {
        fullDisk = std::make_unique<TSmallDisk>();
        if (!fullDisk->Mounted()) return false;
        DM->Close();
        const QString file = fullDisk->FilePath("Att2003.db");
        QString error;
        EXPECT_TRUE(QFile::copy(dir.filePath("Att2003.db"), file));
        EXPECT_TRUE(DM->Open("Provider=QSQLITE;Data Source=" + file, &error)) << error.toStdString();
        fullDisk->Fill();
        return true;
    }
    std::unique_ptr<TSmallDisk> fullDisk;

    // Every later write of the connection is refused (or allowed again).
    void SetReadOnly(bool on)
    {
        if (Engine() == DbEngine::SQLite) Exec(on ? "PRAGMA query_only=ON" : "PRAGMA query_only=OFF");
        else Exec(on ? "SET default_transaction_read_only=on" : "SET default_transaction_read_only=off");
    }

    void Exec(const QString& sql)
    {
        QSqlQuery q(DM->ADOConnection1);
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    QVariant Scalar(const QString& sql)
    {
        QSqlQuery q(DM->ADOConnection1);
        if (!q.exec(sql) || !q.next()) return {};
        return q.value(0);
    }
    int Rows(const QString& table = "Checkinout") { return Scalar("select count(*) from " + table).toInt(); }
    // "userid|time|type|sensor|work|flag" of every Checkinout row, in Logid order.
    QStringList CheckinoutRows(const QString& table = "Checkinout")
    {
        QStringList out;
        QSqlQuery q(DM->ADOConnection1);
        q.exec("select Userid,CheckTime,CheckType,Sensorid,WorkType,AttFlag from " + table + " order by Logid");
        while (q.next())
            out << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                               q.value(3).toString(), q.value(4).toString(), q.value(5).toString()}
                       .join('|');
        return out;
    }

    // The commands of the requests so far, with their data, as "3C", "40 02 19", ...
    QStringList Sent() const
    {
        QStringList out;
        for (const TSimRequest& r : sim.Requests()) {
            QString s = QString::asprintf("%02X", r.command);
            if (!r.data.isEmpty()) s += " " + QString::fromLatin1(r.data.toHex(' ').toUpper());
            out << s;
        }
        return out;
    }
};

inline TAttRecord Att(quint64 user, quint32 seconds, quint8 status = 0, quint8 flags = 1, quint32 work = 0)
{
    TAttRecord r;
    r.UserId = user;
    r.Seconds = seconds;
    r.Status = status;
    r.Flags = flags;
    r.WorkCode = work;
    return r;
}

// The old calendar's counter for a date and time of day (searched: the calendar has no inverse).
inline quint32 OldCalendarSeconds(const QDate& date, int secondOfDay)
{
    const QString want = date.toString("yyyy-MM-dd");
    for (quint32 d = 0; d < 40000; ++d)
        if (SecondsToDateText(d * 86400).left(10) == want) return d * 86400 + quint32(secondOfDay);
    return 0;
}

// Readable failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(", ").toStdString() << ']'; }
QT_END_NAMESPACE
