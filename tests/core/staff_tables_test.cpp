// The staff register's table modules: departments, the staff list and its search,
// moving and deleting persons, and the terminals of each person; what a change of
// many persons costs the database.
#include "core/DeptTable.h"
#include "core/StaffRightsTable.h"
#include "core/UserPowerTable.h"
#include "core/UserinfoTable.h"
#include "core/TemplateRemovalTable.h"
#include "StatementTrace.h"
#include "dm_test_support.h"

namespace {

struct StaffTables : ::testing::Test {
    TempDatabase db;
    StaffTables()
    {
        EXPECT_TRUE(db.Open());
        EXPECT_TRUE(UpgradeDatabase(db.dm).isEmpty());
    }
    QStringList Ids(const TStaffFilter& filter)
    {
        QList<TStaffGridRow> rows;
        QString error;
        EXPECT_TRUE(SelectStaff(db.dm.Database(), filter, &rows, &error)) << error.toStdString();
        QStringList ids;
        for (const TStaffGridRow& r : rows) ids << r[0];
        return ids;
    }
    int Count(const QString& sql) { return db.Scalar(sql).toInt(); }
};

TEST_F(StaffTables, AnEmptyTableGetsItsCompanyAndChildrenComeByParent)
{
    TDeptTable table(db.dm);
    QList<TDeptRow> rows;
    ASSERT_TRUE(table.TopLevel("Head office", &rows));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].DeptName, "Head office");
    ASSERT_TRUE(table.TopLevel("again", &rows));
    EXPECT_EQ(rows.size(), 1);   // created once
    const int company = rows[0].Deptid;
    int sales = 0, north = 0, dup = 0;
    ASSERT_EQ(table.Add("Sales", company, &sales), TDeptTable::TWrite::Done);
    ASSERT_EQ(table.Add(" North ", sales, &north), TDeptTable::TWrite::Done);
    // The name is unique without regard to case, on add and on rename.
    EXPECT_EQ(table.Add("sales", company, &dup), TDeptTable::TWrite::Duplicate);
    EXPECT_EQ(table.Rename(north, "SALES"), TDeptTable::TWrite::Duplicate);
    EXPECT_EQ(table.Rename(north, "North"), TDeptTable::TWrite::Done);
    ASSERT_TRUE(table.Children(&rows));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].Deptid, sales);
    EXPECT_EQ(rows[1].DeptName, "North");
    EXPECT_EQ(rows[1].SupDeptid, sales);
}

TEST_F(StaffTables, ARemovedDepartmentHandsItsStaffToTheParentOrNothingChanges)
{
    db.Exec("Insert into Dept (Deptid, DeptName, SupDeptid) values (1, 'Co', 0), (2, 'A', 1), (3, 'B', 1)");
    db.Exec("Insert into Userinfo (Userid, Deptid) values ('1', 2), ('2', 2), ('3', 3)");
    TDeptTable table(db.dm);
    ASSERT_TRUE(table.Remove(2, 1));
    EXPECT_EQ(Count("Select count(*) from Dept where Deptid=2"), 0);
    EXPECT_EQ(Count("Select count(*) from Userinfo where Deptid=1"), 2);
    db.Exec("Create trigger NoMove before update on Userinfo begin select raise(abort, 'locked'); end");
    EXPECT_FALSE(table.Remove(3, 1));
    EXPECT_TRUE(table.LastError().text().contains("locked"));
    EXPECT_EQ(Count("Select count(*) from Dept where Deptid=3"), 1);   // the delete went back too
    EXPECT_EQ(Count("Select count(*) from Userinfo where Deptid=3"), 1);
}

TEST_F(StaffTables, StaffAreListedByDepartmentAndSearchedWithBoundValues)
{
    db.Exec("Insert into Userinfo (Userid, Name, Deptid, MgFlag) values ('10', 'O''Brien', 2, 3), "
            "('9', 'Li', 3, 0), ('2', 'Li', 99, 0), ('3', 'Wang', NULL, 0)");
    db.Exec("Insert into UserPower (Userid, ClientNumber, PowerFlag) values ('9', '10', 0), ('9', '2', 0), "
            "('2', '10', 0), ('3', '1', 0)");
    struct Case {
        const char* what;
        TStaffFilter filter;
        QStringList ids;
    };
    const Case cases[] = {
        {"everybody, missing departments too, in text order", {}, {"10", "2", "3", "9"}},
        {"departments", {QList<int>{2, 3}, {}, {}, {}}, {"10", "9"}},
        {"no department", {QList<int>{}, {}, {}, {}}, {}},
        {"number", {std::nullopt, "9", {}, {}}, {"9"}},
        {"apostrophe name", {std::nullopt, {}, "O'Brien", {}}, {"10"}},
        {"name is whole", {std::nullopt, {}, "L", {}}, {}},
        {"terminal", {std::nullopt, {}, {}, "10"}, {"2", "9"}},
        {"name and terminal", {std::nullopt, {}, "Li", "10"}, {"2", "9"}},
        {"number, name and terminal", {std::nullopt, "9", "Li", "2"}, {"9"}},
        {"terminal and department", {QList<int>{3}, {}, {}, "10"}, {"9"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Ids(c.filter), c.ids) << c.what;
    QList<TStaffGridRow> rows;
    ASSERT_TRUE(SelectStaff(db.dm.Database(), {std::nullopt, "10", {}, {}}, &rows));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].size(), StaffGridFields.size());
    EXPECT_EQ(rows[0][StaffGridFields.indexOf("MgFlag")], "3");
    EXPECT_EQ(rows[0][StaffGridFields.indexOf("Cardnum")], "");   // NULL as empty text

    const auto terminals = UserTerminals(db.dm.Database(), {"9", "10"});
    ASSERT_TRUE(terminals);
    EXPECT_EQ(terminals->value("9"), "10,2");   // text order of the machine numbers
    EXPECT_EQ(terminals->value("10"), "");
    EXPECT_FALSE(terminals->contains("2"));   // only the persons asked about
}

TEST_F(StaffTables, AMoveChangesEveryPersonOrNone)
{
    db.Exec("Insert into Userinfo (Userid, Deptid) values ('1', 1), ('2', 1), ('3', 1)");
    ASSERT_TRUE(MoveStaff(db.dm, {"1", "3", "404"}, 5));
    EXPECT_EQ(Count("Select count(*) from Userinfo where Deptid=5"), 2);
    db.Exec("Create trigger NoMove before update on Userinfo when old.Userid='2' "
            "begin select raise(abort, 'refused'); end");
    QString error;
    EXPECT_FALSE(MoveStaff(db.dm, {"1", "2"}, 7, &error));
    EXPECT_TRUE(error.contains("refused"));
    EXPECT_EQ(Count("Select count(*) from Userinfo where Deptid=7"), 0);
}

TEST_F(StaffTables, APersonGoesWithEveryRowOrNotAtAll)
{
    db.Exec("Insert into Userinfo (Userid) values ('1'), ('2')");
    for (const char* table : {"CheckLog", "Usershift", "UserTempshift", "UserLeave"})
        db.Exec(QString("Insert into %1 (Userid) values ('1'), ('2')").arg(table));
    db.Exec("Insert into Checkinout (Userid, CheckTime) values ('1', '2024-01-01 08:00:00'), "
            "('2', '2024-01-01 08:00:00')");
    db.Exec("Insert into UserPower (Userid, ClientNumber, PowerFlag) values ('1', '1', 0), ('2', '1', 0)");
    ASSERT_TRUE(DeletePerson(db.dm, "1"));
    for (const char* table : {"Userinfo", "Checkinout", "CheckLog", "Usershift", "UserTempshift", "UserLeave",
                              "UserPower"}) {
        EXPECT_EQ(Count(QString("Select count(*) from %1 where Userid='1'").arg(table)), 0) << table;
        EXPECT_EQ(Count(QString("Select count(*) from %1 where Userid='2'").arg(table)), 1) << table;
    }
    // A refusal in the middle leaves the person whole: no orphan rights, no lost records.
    db.Exec("Create trigger NoShift before delete on Usershift begin select raise(abort, 'in use'); end");
    QString error;
    EXPECT_FALSE(DeletePerson(db.dm, "2", &error));
    EXPECT_TRUE(error.contains("in use"));
    for (const char* table : {"Userinfo", "Checkinout", "CheckLog", "UserPower"})
        EXPECT_EQ(Count(QString("Select count(*) from %1 where Userid='2'").arg(table)), 1) << table;
    // An old database without the other programs' tables still lets persons go.
    db.Exec("Drop trigger NoShift");
    db.Exec("Drop table UserLeave");
    EXPECT_TRUE(DeletePerson(db.dm, "2", &error)) << error.toStdString();
    EXPECT_EQ(Count("Select count(*) from UserPower"), 0);
}

// The persons "1000".."(1000+count-1)", in one statement on either engine.
QStringList AddPersons(TempDatabase& db, int count)
{
    db.Exec(QString("Insert into Userinfo (Userid, Deptid) Select CAST(i AS varchar(20)), 1 from "
                    "(WITH RECURSIVE n(i) AS (SELECT 1000 UNION ALL SELECT i+1 FROM n WHERE i < %1) SELECT i FROM n) AS s")
                .arg(1000 + count - 1));
    QStringList ids;
    for (int i = 0; i < count; ++i) ids << QString::number(1000 + i);
    return ids;
}

// A deletion names a group of persons to each statement: the record table, which no
// index of persons serves (one would slow every download), is read once a group and
// not once a person.
TEST_F(StaffTables, DeletingManyPersonsReadsEachTableOnceAGroup)
{
    const QStringList ids = AddPersons(db, 1200);
    for (const QString& id : ids) {
        for (const char* table : {"CheckLog", "Usershift"})
            db.Exec(QString("Insert into %1 (Userid) values ('%2')").arg(table, id));
        db.Exec(QString("Insert into UserPower (Userid, ClientNumber, PowerFlag) values ('%1', '1', 0)").arg(id));
        db.Exec(QString("Insert into Checkinout (Userid, CheckTime) values ('%1', '2024-01-01 08:00:00'), "
                        "('%1', '2024-01-02 08:00:00')").arg(id));
    }
    db.Exec("Insert into Userinfo (Userid) values ('kept')");
    db.Exec("Insert into Checkinout (Userid, CheckTime) values ('kept', '2024-01-01 08:00:00')");
    TPersonDeletion deletion(db.dm);
    struct Cost {
        int statements, recordScans;
    };
    auto deleteAll = [&](const QStringList& persons) {
        TStatementTrace trace(db.dm.Database());
        EXPECT_TRUE(trace.Active());
        for (qsizetype first = 0; first < persons.size(); first += TPersonDeletion::GroupSize)
            EXPECT_TRUE(deletion.Delete(persons.mid(first, TPersonDeletion::GroupSize)));
        return Cost{trace.Statements, int(trace.ScanningData().filter("Checkinout").size())};
    };
    ASSERT_TRUE(deletion.Delete(ids[0]));   // learns which tables there are
    const Cost few = deleteAll(ids.mid(1, 9));
    const Cost many = deleteAll(ids.mid(10));
    EXPECT_EQ(few.recordScans, 1);
    EXPECT_EQ(many.recordScans, 3);   // 1,190 persons in groups of 500
    EXPECT_EQ(many.statements, 3 * few.statements);
    for (const char* table : {"Userinfo", "Checkinout", "CheckLog", "Usershift", "UserPower"})
        EXPECT_EQ(Count(QString("Select count(*) from %1 where Userid <> 'kept'").arg(table)), 0) << table;
    EXPECT_EQ(Count("Select count(*) from Checkinout where Userid='kept'"), 1);
}

// With their records found first, the groups delete them by key and look only at the
// records stored since: no group reads the record table while it holds the database,
// and a record stored after the reading goes with its person all the same.
TEST_F(StaffTables, RecordsFoundBeforeTheGroupsGoByKeyWithThoseStoredSince)
{
    const QStringList ids = AddPersons(db, 1200);
    db.Exec("Insert into Checkinout (Userid, CheckTime) Select Userid, '2024-01-01 08:00:00' from Userinfo");
    db.Exec("Insert into Checkinout (Userid, CheckTime) Select Userid, '2024-01-02 08:00:00' from Userinfo");
    db.Exec("Insert into Userinfo (Userid) values ('kept')");
    db.Exec("Insert into Checkinout (Userid, CheckTime) values ('kept', '2024-01-01 08:00:00')");
    TPersonDeletion deletion(db.dm);
    int slices = 0;
    deletion.FindRecords(ids, [&] { return ++slices > 0; });
    // Stored after the reading: one of a person deleted, one of the person kept.
    db.Exec("Insert into Checkinout (Userid, CheckTime) values ('1005', '2024-01-03 08:00:00'), "
            "('kept', '2024-01-03 08:00:00')");
    TStatementTrace trace(db.dm.Database());
    ASSERT_TRUE(trace.Active());
    for (qsizetype first = 0; first < ids.size(); first += TPersonDeletion::GroupSize)
        EXPECT_TRUE(deletion.Delete(ids.mid(first, TPersonDeletion::GroupSize)));
    EXPECT_EQ(trace.ScanningData().filter("Checkinout"), QStringList());
    EXPECT_EQ(Count("Select count(*) from Checkinout where Userid <> 'kept'"), 0);
    EXPECT_EQ(Count("Select count(*) from Userinfo where Userid <> 'kept'"), 0);
    EXPECT_EQ(Count("Select count(*) from Checkinout where Userid = 'kept'"), 2);
}

TEST_F(StaffTables, MovingOrGivingRightsToManyPersonsTakesAFewStatements)
{
    db.Exec("Insert into FingerClient (ClientNumber, Floorid) values ('1', 0), ('2', 0)");
    struct Cost {
        int move, rights;
    };
    auto costOf = [&](const QStringList& ids) {
        Cost cost{};
        {
            TStatementTrace trace(db.dm.Database());
            EXPECT_TRUE(MoveStaff(db.dm, ids, 5));
            cost.move = trace.Statements;
            EXPECT_EQ(trace.Scanning, QStringList());
        }
        TStatementTrace trace(db.dm.Database());
        EXPECT_TRUE(ReplaceRights(db.dm, ids, {"1", "2"}));
        cost.rights = trace.Statements;
        return cost;
    };
    const QStringList ids = AddPersons(db, 1200);
    const Cost few = costOf(ids.mid(0, 10));
    const Cost many = costOf(ids);
    // 120 times the persons: a statement for hundreds of them, not one for each (the
    // rights of so many are written in a few transactions, each with its begin and commit).
    EXPECT_LE(many.move, few.move + 2);
    EXPECT_LE(many.rights, few.rights + 16);
    EXPECT_EQ(Count("Select count(*) from Userinfo where Deptid=5"), 1200);
    EXPECT_EQ(Count("Select count(*) from UserPower"), 2400);
}

// The statements that handle many persons at once, on both engines.
struct StaffChangesOn : ::testing::TestWithParam<DbEngine> {
    TempDatabase db{GetParam()};
    void SetUp() override
    {
        SKIP_WITHOUT_ENGINE(db);
        ASSERT_TRUE(db.Open());
        ASSERT_TRUE(UpgradeDatabase(db.dm).isEmpty());
    }
    int Count(const QString& sql) { return db.Scalar(sql).toInt(); }
};

TEST_P(StaffChangesOn, ManyPersonsAreMovedGivenRightsAndDeletedExactly)
{
    db.Exec("Insert into FingerClient (ClientNumber, Floorid) values ('1', 0), ('2', 4), ('9', 7)");
    const QStringList ids = AddPersons(db, 1100);
    db.Exec("Insert into Userinfo (Userid, Deptid) values ('other', 1)");
    db.Exec("Insert into UserPower (Userid, ClientNumber, PowerFlag) values ('1000', '9', 3), ('1000', '1', 3), "
            "('other', '1', 0)");

    ASSERT_TRUE(MoveStaff(db.dm, ids, 6));
    EXPECT_EQ(Count("Select count(*) from Userinfo where Deptid=6"), 1100);
    EXPECT_EQ(Count("Select Deptid from Userinfo where Userid='other'"), 1);

    // A person named twice still gets each terminal once; a terminal the dialogs do not
    // show keeps its row; persons not named keep theirs.
    QString error;
    ASSERT_TRUE(ReplaceRights(db.dm, ids + QStringList{"1000"}, {"1", "2"}, &error)) << error.toStdString();
    EXPECT_EQ(Count("Select count(*) from UserPower where ClientNumber in ('1', '2') and Userid <> 'other'"), 2200);
    EXPECT_EQ(Count("Select count(*) from UserPower where Userid='1000'"), 3);
    EXPECT_EQ(Count("Select PowerFlag from UserPower where Userid='1000' and ClientNumber='9'"), 3);
    EXPECT_EQ(Count("Select count(*) from UserPower where Userid='other'"), 1);

    db.Exec("Insert into Checkinout (Userid, CheckTime) values ('1000', '2024-01-01 08:00:00'), "
            "('1001', '2024-01-01 08:00:00'), ('1000', '2024-01-02 08:00:00')");
    db.Exec("Insert into CheckLog (Userid) values ('1000'), ('1001')");
    TPersonDeletion deletion(db.dm);
    ASSERT_TRUE(deletion.Delete(QStringList{"1000", "1002"}, &error)) << error.toStdString();
    for (const char* table : {"Userinfo", "Checkinout", "CheckLog", "UserPower"}) {
        EXPECT_EQ(Count(QString("Select count(*) from %1 where Userid in ('1000', '1002')").arg(table)), 0) << table;
        EXPECT_EQ(Count(QString("Select count(*) from %1 where Userid='1001'").arg(table)), 1 + (QString(table) == "UserPower"))
            << table;
    }
}
// A large register is listed a part at a time along the key: every person once and in
// order, the conditions holding in every part; between parts the caller may pump the
// window or end the listing.
TEST_P(StaffChangesOn, ALargeRegisterIsListedInPartsEachPersonOnce)
{
    const QStringList ids = AddPersons(db, 2 * StaffListPart + 1);
    db.Exec("Update Userinfo set Deptid=2 where Userid < '3100'");
    const struct {
        std::optional<QList<int>> departments;
        QStringList ids;
        int pauses;
    } cases[] = {{std::nullopt, ids, 2}, {QList<int>{2}, ids.mid(0, 2100), 1}};
    for (const auto& c : cases) {
        QList<TStaffGridRow> rows;
        QList<TTemplatePerson> persons;
        QString error;
        int pauses = 0;
        ASSERT_TRUE(SelectStaff(db.dm.Database(), {c.departments, {}, {}, {}}, &rows, &error, &persons, [&] {
            ++pauses;
            return true;
        })) << error.toStdString();
        QStringList listed;
        for (const TStaffGridRow& row : rows) listed << row[0];
        EXPECT_EQ(listed, c.ids);
        EXPECT_EQ(persons.size(), rows.size());
        EXPECT_EQ(pauses, c.pauses);
    }
    QList<TStaffGridRow> rows;
    ASSERT_TRUE(SelectStaff(db.dm.Database(), {}, &rows, nullptr, nullptr, [] { return false; }));
    EXPECT_EQ(rows.size(), StaffListPart);   // ended after the first part
}
// The grid's terminal column: the persons asked about, more than one statement holds,
// each with their machine numbers in text order; the others not at all.
TEST_P(StaffChangesOn, TerminalsAreReadForThePersonsAskedAbout)
{
    const QStringList ids = AddPersons(db, int(PersonsPerStatement) + 1);
    db.Exec("Insert into UserPower (Userid, ClientNumber, PowerFlag) select Userid, '2', 0 from Userinfo "
            "union all select Userid, '10', 0 from Userinfo");
    const QStringList asked = ids.mid(1);
    const auto terminals = UserTerminals(db.dm.Database(), asked);
    ASSERT_TRUE(terminals);
    EXPECT_EQ(terminals->size(), asked.size());
    EXPECT_FALSE(terminals->contains(ids.first()));
    for (const QString& id : asked) EXPECT_EQ(terminals->value(id), "10,2") << id.toStdString();
}
// A number names the template files of its value: "0123" and "123" share 123's, and
// "0" or "000" are zero's.
TEST_P(StaffChangesOn, NumbersAreNamedByTheirValue)
{
    db.Exec("Insert into Userinfo (Userid) values ('0123'), ('5'), ('000'), ('abc'), ('0070')");
    const TLookup<QSet<QString>> named = StaffNumbersNamed(db.dm.Database(), {"123", "5", "0", "70", "7", "8"});
    ASSERT_FALSE(named.Failed()) << named.Error.toStdString();
    EXPECT_EQ(*named.Value, QSet<QString>({"123", "5", "0", "70"}));
}
// A removal's mark goes with its deletion's transaction: committed, it is there; rolled
// back, it is not. Asking leaves nothing behind, and a database that cannot answer says so.
TEST_P(StaffChangesOn, ARemovalsMarkIsThereExactlyWhenItsDeletionCommitted)
{
    db.Exec("Insert into Userinfo (Userid) values ('1'), ('2')");
    TPersonDeletion deletion(db.dm);
    QString error;
    ASSERT_TRUE(deletion.Delete(QStringList{"1"}, nullptr, [&](QString* e) { return MarkTemplateRemoval(db.dm.Database(), "removal-committed.list", e); }));
    TDeletionFailure failure;
    EXPECT_FALSE(deletion.Delete(QStringList{"2"}, &failure, [&](QString* e) {
        return MarkTemplateRemoval(db.dm.Database(), "removal-undone.list", e) && false;
    }));
    const struct {
        const char* list;
        bool committed;
    } cases[] = {{"removal-committed.list", true}, {"removal-undone.list", false}, {"removal-never.list", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        const TLookup<bool> asked = TemplateRemovalCommitted(db.dm, c.list);
        ASSERT_FALSE(asked.Failed()) << asked.Error.toStdString();
        EXPECT_EQ(*asked.Value, c.committed);
    }
    EXPECT_EQ(Count("Select count(*) from TemplateRemoval"), 1);
    ASSERT_TRUE(ForgetTemplateRemoval(db.dm.Database(), "removal-committed.list", &error)) << error.toStdString();
    EXPECT_EQ(*TemplateRemovalCommitted(db.dm, "removal-committed.list").Value, false);
    db.dm.Close();
    EXPECT_TRUE(TemplateRemovalCommitted(db.dm, "removal-committed.list").Failed());
}
HORVANE_BOTH_ENGINES(StaffChangesOn);

} // namespace
