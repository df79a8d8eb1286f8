// The database phase of a staff backup on SQLite: a terminal's persons stored as the
// backup stores them (StaffPerCommit to a transaction, each person's row and their
// assignment to the terminal), into a database that holds them already, each assigned
// to 5 terminals. For 20,000 and 40,000 persons, with the index on the assignments and
// without it (a database of an earlier version). Without it every lookup reads the whole
// table, so each person costs the same: that time is measured on the first persons
// (the sample) and multiplied up to all of them.
// Usage: bench_staff_store [sample=1000]   (sample 0: every person, which takes minutes)
#include "BenchFigures.h"
#include "core/UnitDM.h"
#include "core/UserinfoTable.h"
#include "terminal/StaffTransfer.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int Terminals = 5;

bool OpenNewDatabase(const QString& file)
{
    DM->Close();
    DM->SchemaFile = QStringLiteral(HORVANE_SOURCE_DIR "/resources/schema.sql");
    QString error;
    if (!DM->Open("Provider=QSQLITE;Data Source=" + file, &error) || !UpgradeDatabase(*DM).isEmpty()) {
        std::fprintf(stderr, "database: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

TUserinfoFromTerminal Person(int i)
{
    TUserinfoFromTerminal p;
    p.Userid = QString::number(100000 + i);
    p.Name = QStringLiteral("Person %1").arg(i);
    p.Cardnum = QString::number(7000000 + i);
    p.Pwd = QString::number(i % 10000);
    p.Groupid = 1;
    p.MgFlag = i % 10 == 0 ? 3 : 0;
    return p;
}

// The persons, each assigned to terminals 1 to 5.
bool Fill(int persons)
{
    if (!DM->BeginTrans()) return false;
    QSqlQuery person(DM->Database()), power(DM->Database());
    person.prepare("Insert into Userinfo (Userid, Name, Cardnum) values (?, ?, ?)");
    power.prepare("Insert into UserPower (Userid, ClientNumber, PowerFlag) values (?, ?, 0)");
    for (int i = 0; i < persons; ++i) {
        const TUserinfoFromTerminal p = Person(i);
        person.addBindValue(p.Userid);
        person.addBindValue(p.Name);
        person.addBindValue(p.Cardnum);
        if (!person.exec()) return false;
        for (int t = 1; t <= Terminals; ++t) {
            power.addBindValue(p.Userid);
            power.addBindValue(QString::number(t));
            if (!power.exec()) return false;
        }
    }
    return DM->CommitTrans();
}

struct TSeconds {
    double wall = -1, cpu = -1;
};

// The time to store the first count persons for terminal 1, as the backup does; wall < 0 on a failure.
TSeconds StoreSeconds(int count)
{
    QElapsedTimer timer;
    timer.start();
    const double cpu = ThreadCpuSeconds();
    for (int first = 0; first < count; first += StaffPerCommit) {
        QList<TUserinfoFromTerminal> batch;
        for (int i = first; i < std::min(count, first + StaffPerCommit); ++i) batch << Person(i);
        const TStaffBatchResult stored = StoreUsersFromTerminal(*DM, batch, "1", false);
        if (!stored.Error.isEmpty() || stored.Stored != batch.size()) {
            std::fprintf(stderr, "store: %s\n", qPrintable(stored.Error));
            return {};
        }
    }
    return {timer.nsecsElapsed() / 1e9, ThreadCpuSeconds() - cpu};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int sample = argc > 1 ? std::atoi(argv[1]) : 1000;
    constexpr int Rounds = 3;
    QTemporaryDir dir;
    std::printf("staff backup, database phase on SQLite: persons stored already, each assigned to %d terminals\n"
                "(with the index: median of %d rounds, wall and processor time)\n",
                Terminals, Rounds);
    double withIndex[2] = {0, 0};
    const int sizes[2] = {20000, 40000};
    for (int s = 0; s < 2; ++s) {
        const int persons = sizes[s];
        if (!OpenNewDatabase(dir.filePath(QStringLiteral("staff%1.db").arg(persons))) || !Fill(persons)) return 1;
        std::vector<double> wall, cpu;
        for (int round = 0; round < Rounds; ++round) {
            const TSeconds t = StoreSeconds(persons);
            if (t.wall < 0) return 1;
            wall.push_back(t.wall);
            cpu.push_back(t.cpu);
        }
        withIndex[s] = Median(wall);
        QSqlQuery drop(DM->Database());
        if (!drop.exec("DROP INDEX UserPower_UserClient")) return 1;
        const int measured = sample > 0 && sample < persons ? sample : persons;
        const TSeconds without = StoreSeconds(measured);
        if (without.wall < 0) return 1;
        std::printf("  %d persons: with the index %.2f s (%.2f s CPU); without it %.1f s (%s)\n", persons,
                    withIndex[s], Median(cpu), without.wall * persons / measured,
                    measured == persons ? "measured"
                                        : qPrintable(QStringLiteral("%1 persons measured in %2 s, times %3")
                                                         .arg(measured)
                                                         .arg(without.wall, 0, 'f', 2)
                                                         .arg(double(persons) / measured)));
    }
    DM->Close();
    std::printf("with the index: 20000 persons in %.2f s (target <= 2 s); 40000 take %.2fx the time of 20000 "
                "(target <= 2.2x)\n",
                withIndex[0], withIndex[1] / withIndex[0]);
    return 0;
}
