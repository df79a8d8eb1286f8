// The schema upgrade and the operation-log table. Each object of the current layout
// is checked at every start and created when missing, so a database whose upgrade
// stopped halfway (locked by the USB tool, disk full) is completed the next time.
#include "core/UnitDM.h"
#include "core/Language.h"
#include "core/TemplateOwnerTable.h"
#include "platform/LangFormat.h"
#include <QSet>
#include <QSqlRecord>
#include <functional>

namespace {

const QStringList UserClientColumns = {"Logid", "Userid", "ClientNumber", "PowerFlag", "Name",
                                       "Pwd", "Cardnum", "Groupid", "UserFlag", "MGFlag"};
const QStringList RecordColumns = {"Logid", "Userid", "CheckTime", "CheckType", "Sensorid",
                                   "Name", "Deptid", "Duty", "DeptName", "Clientid",
                                   "ClientName", "StatusText", "WorkType", "AttFlag"};

const char* const CreateVUserClient =
    "CREATE VIEW V_UserClient AS "
    "SELECT UserPower.Logid AS Logid, UserPower.Userid AS Userid, UserPower.ClientNumber AS ClientNumber, "
    "UserPower.PowerFlag AS PowerFlag, Userinfo.Name AS Name, Userinfo.Pwd AS Pwd, "
    "Userinfo.Cardnum AS Cardnum, Userinfo.Groupid AS Groupid, Userinfo.UserFlag AS UserFlag, "
    "Userinfo.MGFlag AS MGFlag\n"
    "FROM UserPower LEFT JOIN Userinfo ON UserPower.Userid = Userinfo.Userid";

const char* const CreateVRecord =
    "CREATE VIEW V_Record AS "
    "SELECT Checkinout.Logid AS Logid, Checkinout.Userid AS Userid, Checkinout.CheckTime AS CheckTime, "
    "Checkinout.CheckType AS CheckType, Checkinout.Sensorid AS Sensorid, Userinfo.Name AS Name, "
    "Userinfo.Deptid AS Deptid, Userinfo.Duty AS Duty, Dept.DeptName AS DeptName, "
    "FingerClient.Clientid AS Clientid, FingerClient.ClientName AS ClientName, "
    "Status.StatusText AS StatusText, Checkinout.WorkType AS WorkType, Checkinout.AttFlag AS AttFlag\n"
    "FROM (((Checkinout LEFT JOIN Userinfo ON Checkinout.Userid = Userinfo.Userid) "
    "LEFT JOIN Dept ON Userinfo.Deptid = Dept.Deptid)\n"
    "LEFT JOIN FingerClient ON Checkinout.Sensorid = FingerClient.ClientNumber) "
    "LEFT JOIN Status ON Checkinout.CheckType = Status.StatusChar";

// The record columns of the current layout, added to an old table that lacks them
// when it is rebuilt.
const std::pair<const char*, const char*> CurrentCheckinoutColumns[] = {
    {"Userid", "Userid varchar(20)"},
    {"CheckTime", "CheckTime text DEFAULT (datetime('now','localtime'))"},
    {"CheckType", "CheckType varchar(2) COLLATE NOCASE"},
    {"Sensorid", "Sensorid varchar(10)"},
    {"Checked", "Checked integer NOT NULL DEFAULT 0"},
    {"WorkType", "WorkType integer NOT NULL DEFAULT 0"},
    {"AttFlag", "AttFlag integer NOT NULL DEFAULT 0"},
};
// Where the upgrade keeps records that repeat a stored person and time.
const char* const DuplicatesTable = "Checkinout_Duplicates";

QString Quoted(const QString& name) { return '"' + QString(name).replace('"', "\"\"") + '"'; }

// A line of the start-up report, in the user's language.
QString UpgradeText(const char* key, const char* def, const QStringList& args)
{
    return FormatLangText(ReadLangString("Resource", QString::fromLatin1(key), QString::fromUtf8(def)), args);
}
// The unique key of a record, time first: a terminal's records arrive in time order, so
// a batch lands on the last page or two of the index instead of one page per person,
// and a commit writes a few pages rather than one per record; the record views, which
// select a time range, use it too. The uniqueness is that of (Userid, CheckTime).
const char* const CheckinoutKeySql =
    "CREATE UNIQUE INDEX IF NOT EXISTS Checkinout_TimeUser ON Checkinout (CheckTime, Userid)";
// The key of earlier databases, person first; dropped once the new key stands.
const char* const OldCheckinoutKey = "Checkinout_UserTime";

struct Runner {
    TDM& dm;
    QStringList problems;
    bool catalogueUnread = false;

    // Whether the catalogue says the object is there. One that cannot be read is
    // reported once, and nothing more is created or changed: an object taken for
    // missing would be created over one that exists.
    bool Present(const TLookup<bool>& found, const QString& object)
    {
        if (found.Failed() && !catalogueUnread) {
            catalogueUnread = true;
            problems << QStringLiteral("%1: %2").arg(object, found.Error);
        }
        return found.Value.value_or(false);
    }
    bool Missing(const TLookup<bool>& found, const QString& object)
    {
        return !Present(found, object) && !catalogueUnread;
    }

    bool Exec(const QString& sql)
    {
        QSqlQuery q(dm.ADOConnection1);
        if (q.exec(dm.SchemaSql(sql))) return true;
        problems << QStringLiteral("%1: %2").arg(sql.section('\n', 0, 0).left(80), DbErrorText(q.lastError()));
        return false;
    }
    void Table(const QString& name, const QString& columnsSql)
    {
        if (Missing(dm.HasTable(name), name)) Exec("CREATE TABLE " + name + " " + columnsSql);
    }
    void Column(const QString& table, const QString& column, const QString& type)
    {
        // A missing table is reported by the ALTER itself.
        if (Missing(dm.HasColumn(table, column), table + '.' + column)) Exec("ALTER TABLE " + table + " ADD COLUMN " + column + " " + type);
    }
    void Index(const QString& name, const QString& createSql)
    {
        if (Missing(dm.HasIndex(name), name)) Exec(createSql);
    }
    // The statements go in one transaction: a trigger that replaces another leaves no
    // moment without either.
    void Trigger(const QString& name, const QStringList& createSql)
    {
        if (!Missing(dm.HasTrigger(name), name)) return;
        QString error;
        if (!dm.BeginTrans(&error)) {
            problems << QStringLiteral("%1: %2").arg(name, error);
            return;
        }
        bool ok = true;
        for (const QString& sql : createSql) ok = ok && Exec(sql);
        if (!ok || !dm.CommitTrans(&error)) {
            if (ok) problems << QStringLiteral("%1: %2").arg(name, error);
            dm.RollbackTrans();
        }
    }
    void View(const QString& name, const QStringList& columns, const char* createSql)
    {
        if (Present(dm.HasView(name), name)) {
            const QSqlRecord rec = dm.Columns(name);
            bool whole = rec.count() == columns.size();
            for (const QString& c : columns) whole = whole && rec.indexOf(c) >= 0;
            if (whole) return;
            // A view holds no data: one of an older layout is replaced.
            if (!Exec("DROP VIEW " + name)) return;
        }
        if (!catalogueUnread) Exec(createSql);
    }
    // SQLite cannot add an autonumber key to a table; the table is rebuilt in one
    // transaction with every row in its order, or left as it was. Every column the
    // old table has keeps its declaration and its values, NULLs included (a row
    // without a time is kept too: the rebuilt table allows what the old one held);
    // the columns of the current layout that it lacks are added.
    void CheckinoutLogid()
    {
        if (!Present(dm.HasTable("Checkinout"), "Checkinout") || !Missing(dm.HasColumn("Checkinout", "Logid"), "Checkinout.Logid"))
            return;
        QSqlQuery info(dm.ADOConnection1);
        if (!info.exec("PRAGMA table_info(Checkinout)")) {
            problems << "Checkinout.Logid: " + DbErrorText(info.lastError());
            return;
        }
        QStringList defs{QStringLiteral("Logid integer PRIMARY KEY AUTOINCREMENT")}, cols;
        QSet<QString> present;   // lower case: SQLite's names are case-blind
        while (info.next()) {
            const QString name = info.value("name").toString();
            present.insert(name.toLower());
            QString def = Quoted(name) + ' ' + info.value("type").toString();
            if (name.compare("CheckType", Qt::CaseInsensitive) == 0) def += " COLLATE NOCASE";
            if (info.value("notnull").toInt() != 0) def += " NOT NULL";
            if (!info.value("dflt_value").isNull()) def += " DEFAULT " + info.value("dflt_value").toString();
            defs << def;
            cols << Quoted(name);
        }
        info.finish();
        for (const auto& [name, def] : CurrentCheckinoutColumns)
            if (!present.contains(QString::fromLatin1(name).toLower())) defs << QString::fromLatin1(def);
        if (!dm.BeginTrans()) {
            problems << "Checkinout.Logid: " + dm.LastErrorText();
            return;
        }
        // The views name Checkinout; they are created again below.
        const bool ok = Exec("DROP VIEW IF EXISTS V_Record")
            && Exec("CREATE TABLE Checkinout_Rebuild (" + defs.join(", ") + ")")
            && Exec(QStringLiteral("INSERT INTO Checkinout_Rebuild (%1) SELECT %1 FROM Checkinout ORDER BY rowid")
                        .arg(cols.join(',')))
            && Exec("DROP TABLE Checkinout")
            && Exec("ALTER TABLE Checkinout_Rebuild RENAME TO Checkinout");
        if (!ok || !dm.CommitTrans()) {
            dm.RollbackTrans();
            problems << UpgradeText("UpgradeUndone", "表 %s 未能升级（%s），数据保持原样。",
                                    {"Checkinout", "Logid"});
        }
    }

    // The unique key of a record. A database that already holds the same person and
    // time twice cannot get it, and every download would then store its records
    // again: the later copies move to a side table (kept, and named in the report),
    // the first of each pair stays, and the key is created, all in one transaction.
    void CheckinoutKey()
    {
        if (!Present(dm.HasTable("Checkinout"), "Checkinout")
            || !Missing(dm.HasIndex("Checkinout_TimeUser"), "Checkinout_TimeUser"))
            return;
        {
            QSqlQuery q(dm.ADOConnection1);
            if (q.exec(CheckinoutKeySql)) return;
            if (!IsDuplicateKeyError(q.lastError())) {
                problems << "Checkinout: " + DbErrorText(q.lastError());
                return;
            }
        }
        const QString rowKey = Present(dm.HasColumn("Checkinout", "Logid"), "Checkinout.Logid") ? "Logid" : "rowid";
        if (catalogueUnread) return;
        const QString later = QStringLiteral(
            "Userid IS NOT NULL AND CheckTime IS NOT NULL AND %1 NOT IN (SELECT MIN(%1) FROM Checkinout "
            "WHERE Userid IS NOT NULL AND CheckTime IS NOT NULL GROUP BY Userid, CheckTime)").arg(rowKey);
        if (!dm.BeginTrans()) {
            problems << "Checkinout: " + dm.LastErrorText();
            return;
        }
        QSqlQuery count(dm.ADOConnection1);
        const bool counted = count.exec("SELECT COUNT(*) FROM Checkinout WHERE " + later) && count.next();
        const int moved = counted ? count.value(0).toInt() : 0;
        count.finish();
        const QString side = QString::fromLatin1(DuplicatesTable);
        bool ok = counted;
        const TLookup<bool> sideTable = dm.HasTable(side);
        if (sideTable.Failed()) problems << side + ": " + sideTable.Error;
        ok = ok && !sideTable.Failed();
        if (ok && !*sideTable.Value)
            ok = Exec("CREATE TABLE " + side + " AS SELECT * FROM Checkinout WHERE 1=0");
        ok = ok && Exec("INSERT INTO " + side + " SELECT * FROM Checkinout WHERE " + later)
            && Exec("DELETE FROM Checkinout WHERE " + later)
            && Exec(CheckinoutKeySql);
        if (!ok || !dm.CommitTrans()) {
            dm.RollbackTrans();
            problems << UpgradeText("UpgradeUndone", "表 %s 未能升级（%s），数据保持原样。",
                                    {"Checkinout", "Checkinout_TimeUser"});
            return;
        }
        problems << UpgradeText("UpgradeDuplicates", "考勤记录中有 %d 条与已有记录的人员和时间相同，已移到表 %s 保存。",
                                {QString::number(moved), side});
    }
};

}

QStringList UpgradeDatabase(TDM& dm, bool checkWholeFile)
{
    if (!dm.IsOpen()) return {dm.LastErrorText()};
    // A damaged or locked database is not changed; the report says why.
    if (const QString problem = dm.CheckDatabase(checkWholeFile); !problem.isEmpty()) return {problem};
    Runner r{dm, {}};
    if (QString error; !dm.CreateCaseBlindCollation(&error)) r.problems << error;
    r.Table("T_Checkinout",
            "(Logid integer PRIMARY KEY AUTOINCREMENT, Userid varchar(20) NOT NULL, "
            "CheckTime text DEFAULT (datetime('now','localtime')), CheckType varchar(2) NULL, "
            "Sensorid varchar(10) NULL, Checked integer DEFAULT 0 NOT NULL, "
            "WorkType integer DEFAULT 0 NOT NULL, AttFlag integer DEFAULT 0 NOT NULL)");
    r.Table("T_UpdateClient", "(Clientid varchar(10) NOT NULL PRIMARY KEY)");
    // The marks of deletions of persons whose template files were moved aside.
    r.Table("TemplateRemoval", "(ListName varchar(40) NOT NULL PRIMARY KEY)");
    if (!r.catalogueUnread) r.problems << UpgradeTemplateOwners(dm, false);
    r.Table("BasePara", "(Company varchar(100))");
    r.Column("BasePara", "IsAutoDownRec", "integer");
    r.Column("BasePara", "DownRecTime", "varchar(50)");
    r.Table("Status",
            "(Statusid integer NOT NULL PRIMARY KEY, StatusChar varchar(2) COLLATE NOCASE NOT NULL, "
            "StatusText varchar(50) NOT NULL)");
    r.Table("UserPower",
            "(Logid integer PRIMARY KEY AUTOINCREMENT, Userid varchar(20) NOT NULL, "
            "ClientNumber varchar(10) NOT NULL, PowerFlag integer NOT NULL)");
    // A person's assignment to a terminal is looked up for every person a staff command
    // handles (backup, upload, deletion, the person's own terminals): without the index
    // each lookup reads the whole table. Not unique: older databases may hold a pair twice.
    r.Index("UserPower_UserClient", "CREATE INDEX UserPower_UserClient ON UserPower (Userid, ClientNumber)");
    r.Column("Userinfo", "Picture", "blob");
    r.Column("FingerClient", "ClientNumber", "varchar(10)");
    r.Column("FingerClient", "Baudrate", "integer");
    r.Column("FingerClient", "Floorid", "integer");
    r.CheckinoutLogid();
    r.CheckinoutKey();
    // Only after the new key exists: the table is never without one.
    if (r.Present(dm.HasIndex("Checkinout_TimeUser"), "Checkinout_TimeUser")
        && r.Present(dm.HasIndex(OldCheckinoutKey), OldCheckinoutKey))
        r.Exec(QStringLiteral("DROP INDEX ") + OldCheckinoutKey);
    r.Column("FingerClient", "RecStatus", "integer DEFAULT 0");
    r.Column("FingerClient", "MachineType", "integer DEFAULT 0");
    r.View("V_UserClient", UserClientColumns, CreateVUserClient);
    r.View("V_Record", RecordColumns, CreateVRecord);
    // Also made when the main window is shown; here so that every start checks it.
    if (QString error; !r.catalogueUnread && !CreateUserCtrlLog(dm, &error)) r.problems << error;
    return r.problems;
}

void UpgradeDatabase(bool checkWholeFile)
{
    DM->UpgradeErrors = UpgradeDatabase(*DM, checkWholeFile);
    for (const QString& p : DM->UpgradeErrors) qWarning("Schema upgrade: %s", qPrintable(p));
}

bool CreateUserCtrlLog(TDM& dm, QString* error)
{
    if (!dm.IsOpen()) {
        if (error) *error = dm.LastErrorText();
        return false;
    }
    const TLookup<bool> found = dm.HasTable("UserCtrlLog");
    if (found.Failed()) {
        if (error) *error = "UserCtrlLog: " + found.Error;
        return false;
    }
    if (*found.Value) return true;
    QSqlQuery q(dm.ADOConnection1);
    if (q.exec(dm.SchemaSql("CREATE TABLE UserCtrlLog (Logid integer PRIMARY KEY AUTOINCREMENT, "
                            "Clientid varchar(10) NOT NULL, Userid varchar(20) NOT NULL, "
                            "CheckTime text DEFAULT (datetime('now','localtime')), ULog varchar(150) NULL)")))
        return true;
    if (error) *error = "UserCtrlLog: " + DbErrorText(q.lastError());
    return false;
}

void CreateUserCtrlLog()
{
    QString error;
    if (!CreateUserCtrlLog(*DM, &error)) qWarning("%s", qPrintable(error));
}
