/*
 * These tests check how the sixteen-entry status cache is loaded from the Status table and how
 * status marks are checked. An empty table is seeded with defaults, and existing rows are kept,
 * with only missing ids inserted. A missing table fails and leaves the caller's array untouched,
 * and the argument-free overload fills the global StatusItems through DM. The last two tests cover
 * StatusCharOf, which trims marks for records, and FindBadStatusChar, which flags empty, long or
 * repeated marks.
 */
#include "core/StatusTable.h"
#include "dm_test_support.h"

namespace {
// Joins each item as "id:char:text", separated by spaces, so a whole array compares as one string
// and a failure prints every entry.
QString Entries(const std::array<TStatusItem, 16>& items)
{
    QStringList out;
    for (const TStatusItem& i : items) out << i.Statusid + ":" + i.StatusChar + ":" + i.StatusText;
    return out.join(' ');
}
}

TEST(StatusTable, EmptyTableIsSeededWithTheDefaults)
{
    TempDatabase t;
    ASSERT_TRUE(t.Open());
    std::array<TStatusItem, 16> items;
    QString error;
    ASSERT_TRUE(LoadStatusTable(t.dm, items, &error)) << error.toStdString();
    EXPECT_EQ(Entries(items).toStdString(),
              "0:I:0 1:O:1 2:2:2 3:3:3 4:4:4 5:5:5 6:6:6 7:7:7 8:8:8 9:9:9 10:10:10 11:11:11 "
              "12:12:12 13:13:13 14:14:14 15:15:15");
    EXPECT_EQ(t.Scalar("select count(*) from Status").toInt(), 16);
    EXPECT_EQ(t.Scalar("select StatusText from Status where Statusid=15").toString(), "15");
}

TEST(StatusTable, ExistingRowsAreKeptAndOnlyMissingOnesInserted)
{
    TempDatabase t;
    ASSERT_TRUE(t.Open());
    // Row 0 edited by the user, 1 seeded by the USB tool, 7 missing, 20 extra.
    t.Exec("insert into Status values(0,'A','Arrive')");
    t.Exec("insert into Status values(1,'1','1')");
    for (int i = 2; i < 16; ++i)
        if (i != 7) t.Exec(QStringLiteral("insert into Status values(%1,'x%1','t%1')").arg(i));
    t.Exec("insert into Status values(20,'Q','extra')");
    std::array<TStatusItem, 16> items;
    ASSERT_TRUE(LoadStatusTable(t.dm, items));
    EXPECT_EQ(Entries(items).toStdString(),
              "0:A:Arrive 1:1:1 2:x2:t2 3:x3:t3 4:x4:t4 5:x5:t5 6:x6:t6 7:7:7 8:x8:t8 9:x9:t9 "
              "10:x10:t10 11:x11:t11 12:x12:t12 13:x13:t13 14:x14:t14 15:x15:t15");
    // The setup holds ids 0 to 15 except 7, which is 15 rows, plus extra row 20, making 16.
    // Seeding adds only id 7, giving 17, and row 20 stays in the table although no cache slot
    // holds it.
    EXPECT_EQ(t.Scalar("select count(*) from Status").toInt(), 17);
}

TEST(StatusTable, MissingTableFailsAndKeepsTheCache)
{
    TempDatabase t;
    ASSERT_TRUE(t.Open());
    // V_Record is dropped before Status, whose StatusText it shows.
    t.Exec("drop view V_Record");
    t.Exec("drop table Status");
    std::array<TStatusItem, 16> items;
    items[3].StatusChar = "kept";
    QString error;
    EXPECT_FALSE(LoadStatusTable(t.dm, items, &error));
    EXPECT_FALSE(error.isEmpty());
    // On failure the array is not touched: slot 3 keeps its value and slot 0 is not given a
    // default.
    EXPECT_EQ(items[3].StatusChar, "kept");
    EXPECT_TRUE(items[0].StatusChar.isEmpty());
}

TEST(StatusTable, GlobalCacheIsFilledThroughTheDataModule)
{
    QTemporaryDir dir;
    DM->SchemaFile = SourceSchemaFile();
    ASSERT_TRUE(DM->Open(ConnStr(dir.filePath("Att2003.db"))));
    UpgradeDatabase();
    EXPECT_TRUE(DM->UpgradeErrors.isEmpty());
    // Runs after UpgradeDatabase has built the schema in the file that DM opened.
    LoadStatusTable();
    EXPECT_EQ(StatusItems[0].StatusChar, "I");
    EXPECT_EQ(StatusItems[15].StatusText, "15");
    DM->Close();
    DM->SchemaFile.clear();
}

// Seeding a new database on a server sends no statement the server refuses: the
// server's log gains no error of the connection.
TEST(StatusTable, SeedingOnAServerSendsNothingItRefuses)
{
    TempDatabase t(DbEngine::PostgreSQL);
    SKIP_WITHOUT_ENGINE(t);
    QFile log(TestServerLogFile());
    if (!log.open(QIODevice::ReadOnly)) GTEST_SKIP() << "the test server's log cannot be read";
    ASSERT_TRUE(t.Open());
    // The backend process id, in brackets, picks out this connection's lines in a log that other
    // connections also write to.
    const QByteArray connection = "[" + t.Scalar("select pg_backend_pid()").toByteArray() + "]";
    // Starting at the end means only entries written during seeding are read.
    log.seek(log.size());
    std::array<TStatusItem, 16> items;
    ASSERT_TRUE(LoadStatusTable(t.dm, items));
    EXPECT_EQ(t.Scalar("select count(*) from Status").toInt(), 16);
    // The server writes an error to its log before it answers the statement.
    for (const QByteArray& line : log.readAll().split('\n'))
        EXPECT_FALSE(line.contains(connection) && line.contains("ERROR")) << line.toStdString();
}

TEST(StatusTable, RecordsGetAtMostTwoCharactersOfAMark)
{
    std::array<TStatusItem, 16> items;
    items[0].StatusChar = "I";
    items[1].StatusChar = "ABC";   // stored whole by another program
    items[2].StatusChar = QString::fromUtf8("上班了");
    const struct {
        int status;
        const char* mark;
    } cases[] = {{0, "I"}, {1, "AB"}, {2, "上班"}, {21, "21"}, {255, "255"}};   // no mark: the number
    // Ids 21 and 255 have no item, so the number itself comes back. "ABC" is cut to "AB", and 上班了
    // becomes 上班, because the limit counts characters, not bytes.
    for (const auto& c : cases) EXPECT_EQ(StatusCharOf(items, c.status), QString::fromUtf8(c.mark)) << c.status;
}

TEST(StatusTable, EmptyLongOrRepeatedMarksAreFound)
{
    const struct {
        QStringList marks;
        int bad;
    } cases[] = {{{"I", "O", "2"}, -1}, {{"I", "", "2"}, 1}, {{"I", "o", "O"}, 2},
                 {{"I", "ABC", "2"}, 1}, {{"I", QString::fromUtf8("上班"), "2"}, -1}};
    for (const auto& c : cases) {
        QList<TStatusRow> rows;
        // Each mark becomes a row with id i. The expected result is the index of the first
        // offending row, or of the later row of a pair that differs only in case, and -1 when none
        // is bad.
        for (int i = 0; i < c.marks.size(); ++i) rows.push_back({i, c.marks[i], QString::number(i)});
        EXPECT_EQ(FindBadStatusChar(rows), c.bad) << c.marks.join(',').toStdString();
    }
}
