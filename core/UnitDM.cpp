#include "core/UnitDM.h"
#include "core/SysParam.h"
#include "core/Language.h"
#include "platform/LangFormat.h"
#include "platform/FileNames.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlRecord>

static TDM theDM;
TDM* DM = &theDM;

const char* const TDM::QryUserSql = "Select * from Userinfo order by Userid";
// The upper bound is the day after the last day and excluded, so a record at
// midnight of that day is not listed.
const char* const TDM::QryRecordSql = "Select * from V_Record Where Checktime>=:Rq1 and Checktime<:Rq2";
const char* const TDM::QryStatusSql = "Select * from Status order by Statusid";
const char* const TDM::QryRecStatusSql = "Select Clientid,ClientName,RecStatus,Clientnumber from FingerClient";
const char* const TDM::QryMachineSql = "Select * from UserPower order by Userid,clientnumber";

// ---- insert results -------------------------------------------------------------

bool IsDuplicateKeyError(const QSqlError& error)
{
    if (error.type() == QSqlError::NoError) return false;
    const QString code = error.nativeErrorCode();
    // SQLite extended codes: UNIQUE 2067, PRIMARYKEY 1555, ROWID 2579; PostgreSQL 23505.
    if (code == "2067" || code == "1555" || code == "2579" || code == "23505") return true;
    // A driver that gives only the primary code 19 (any constraint): tell by the text.
    if (code == "19") {
        const QString text = error.databaseText();
        return text.contains("UNIQUE constraint failed", Qt::CaseInsensitive)
            || text.contains("PRIMARY KEY must be unique", Qt::CaseInsensitive)
            || text.contains("is not unique", Qt::CaseInsensitive);
    }
    return false;
}

InsertResult ClassifyInsert(const QSqlError& error)
{
    if (error.type() == QSqlError::NoError) return InsertResult::Inserted;
    return IsDuplicateKeyError(error) ? InsertResult::Duplicate : InsertResult::Error;
}

InsertResult ExecInsert(QSqlQuery& query, QString* error)
{
    if (query.exec()) return InsertResult::Inserted;
    const InsertResult r = ClassifyInsert(query.lastError());
    if (r == InsertResult::Error && error) *error = query.lastError().text();
    return r;
}

// ---- connection string ----------------------------------------------------------

namespace {
QString Unquote(QString v)
{
    v = v.trimmed();
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

// Splits "a=1;b="x;y";c=3" at the semicolons outside quotes.
QStringList SplitPairs(const QString& s)
{
    QStringList out;
    QString cur;
    QChar quote;
    for (QChar c : s) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            out << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    out << cur;
    return out;
}

bool IsAccessFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(32);
    return head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB";
}

QSet<TDM*>& OpenModules()
{
    // Never destroyed: the global DM closes in its destructor at exit, which may
    // come after a destroyed set's turn.
    static auto* open = new QSet<TDM*>;
    return *open;
}

// Connections must be gone before Qt unloads its drivers at exit.
void CloseOpenModules()
{
    const auto modules = OpenModules();
    for (TDM* dm : modules) dm->Close();
}
}

bool ParseConnectionString(const QString& connStr, TConnectionParams* params, QString* error)
{
    auto fail = [&](const QString& msg) { if (error) *error = msg; return false; };
    TConnectionParams p;
    const QString text = connStr.trimmed();
    if (text.isEmpty()) return fail(QStringLiteral("The connection string is empty."));
    if (!text.contains('=')) {
        p.Provider = "QSQLITE";   // a plain file name
        p.DataSource = text;
    } else {
        for (const QString& pair : SplitPairs(text)) {
            const int eq = pair.indexOf('=');
            if (eq < 0) continue;
            const QString key = pair.left(eq).trimmed().toLower().remove(' ');
            const QString value = Unquote(pair.mid(eq + 1));
            if (key == "provider") p.Provider = value;
            else if (key == "datasource") p.DataSource = value;
            else if (key == "mode") p.ReadOnly = value.trimmed().compare("Read", Qt::CaseInsensitive) == 0;
        }
        if (p.Provider.isEmpty()) p.Provider = "QSQLITE";
    }
    if (p.Provider.compare("QSQLITE", Qt::CaseInsensitive) != 0) {
        if (p.Provider.contains("Jet", Qt::CaseInsensitive) || p.Provider.contains("ACE", Qt::CaseInsensitive))
            return fail(QStringLiteral("Access databases (provider %1) cannot be opened here; "
                                       "use Provider=QSQLITE;Data Source=<file>.").arg(p.Provider));
        return fail(QStringLiteral("Unknown database provider \"%1\"; use Provider=QSQLITE.").arg(p.Provider));
    }
    p.Provider = "QSQLITE";
    if (p.DataSource.isEmpty()) return fail(QStringLiteral("The connection string names no Data Source."));
    QString path = QDir::fromNativeSeparators(p.DataSource);
    if (QDir::isRelativePath(path)) path = QDir(AppPath.isEmpty() ? QDir::currentPath() : AppPath).filePath(path);
    p.DataSource = QDir::cleanPath(path);
    if (params) *params = p;
    return true;
}

// ---- the data module ------------------------------------------------------------

TDM::TDM()
{
    static int instances = 0;
    connectionName_ = instances++ == 0 ? QStringLiteral("ADOConnection1")
                                       : QStringLiteral("ADOConnection1#%1").arg(instances);
    DataModuleCreate();
}

TDM::~TDM() { Close(); }

void TDM::DataModuleCreate()
{
    using F = TMemFieldType;
    MemUser.SetDefinitions({{"Lsh", F::AutoInc, 0}, {"Ucode", F::Text, 20}, {"Uname", F::Text, 64},
                            {"Upwd", F::Text, 10}, {"UCardNo", F::Text, 10}, {"UAuth", F::Integer, 0},
                            {"Udept", F::Integer, 0}, {"Ugroup", F::Integer, 0}, {"Uattmode", F::Integer, 0},
                            {"UFP1", F::Integer, 0}, {"UFP2", F::Integer, 0}},
                           {{"PKey", {"Lsh"}}, {"PrimaryKey", {"Ucode"}}});
    MemRecord.SetDefinitions({{"Lsh", F::AutoInc, 0}, {"Ucode", F::Text, 20}, {"Uname", F::Text, 64},
                              {"Udept", F::Text, 50}, {"Uduty", F::Text, 50}, {"Udate", F::Text, 19},
                              {"UStatusChar", F::Text, 2}, {"UStatusText", F::Text, 50},
                              {"UAttFlag", F::Integer, 0}, {"UAttFlagName", F::Text, 50},
                              {"UWorktype", F::Integer, 0}, {"Sensorid", F::Text, 10},
                              {"SensorNumber", F::Text, 20}, {"SensorName", F::Text, 50}},
                             {{"PKey", {"Lsh"}}, {"PrimaryKey", {"Ucode"}}});
    MemMessage.SetDefinitions({{"Lsh", F::AutoInc, 0}, {"Udept", F::Text, 50}, {"Ucode", F::Text, 20},
                               {"Uname", F::Text, 64}, {"Message_id", F::Integer, 0},
                               {"Message_Flag", F::Text, 20}, {"Message_SDate", F::Text, 10},
                               {"Message_EDate", F::Text, 10}, {"Message_Text", F::Text, 48}},
                              {{"PKey", {"Lsh"}}, {"PrimaryKey", {"Message_id"}}});
    MemAttPic.SetDefinitions({{"Lsh", F::AutoInc, 0}, {"Udept", F::Text, 50}, {"Ucode", F::Text, 20},
                              {"Uname", F::Text, 64}, {"Utime", F::Text, 19}, {"USecond", F::Text, 10}},
                             {{"PKey", {"Lsh"}}});
}

bool TDM::Open(const QString& connStr, QString* error)
{
    auto fail = [&](const QString& msg) {
        if (error) *error = msg;
        Close();
        return false;
    };
    Close();
    CreatedNew = false;
    TConnectionParams p;
    QString msg;
    if (!ParseConnectionString(connStr, &p, &msg)) return fail(msg);
    if (!QSqlDatabase::isDriverAvailable(p.Provider))
        return fail(QStringLiteral("The Qt SQL driver %1 is not installed.").arg(p.Provider));

    // Linux compares names with case; the file may have come from a system that does not.
    const QFileInfo given(p.DataSource);
    const QString file = ResolveFileNameCase(given.path() + QLatin1Char('/'), given.fileName());
    const QFileInfo fi(file);
    if (!fi.dir().exists())
        return fail(QStringLiteral("The database folder %1 does not exist.").arg(QDir::toNativeSeparators(fi.absolutePath())));
    if (fi.exists() && fi.isDir())
        return fail(QStringLiteral("%1 is a folder, not a database file.").arg(file));
    if (fi.exists() && IsAccessFile(file))
        return fail(QStringLiteral("%1 is an Access database; this program uses SQLite databases.").arg(file));
    // An empty file (made by hand or by a tool) is a database without tables: set it up.
    const bool existed = fi.exists();
    const bool isNew = !existed || fi.size() == 0;
    if (isNew && (p.ReadOnly || !CreateWhenMissing))
        return fail(QStringLiteral("The database file %1 does not exist.").arg(file));

    ADOConnection1 = QSqlDatabase::addDatabase(p.Provider, connectionName_);
    ADOConnection1.setDatabaseName(file);
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs);
    if (p.ReadOnly) options += ";QSQLITE_OPEN_READONLY";
    ADOConnection1.setConnectOptions(options);
    if (!ADOConnection1.open()) return fail(ADOConnection1.lastError().text());
    OpenModules().insert(this);
    static bool postRoutine = false;
    if (!postRoutine && QCoreApplication::instance()) {
        qAddPostRoutine(CloseOpenModules);
        postRoutine = true;
    }

    QSqlQuery q(ADOConnection1);
    // SQLite opens any file lazily; reading the catalogue tells a database from other files.
    if (!q.exec("select count(*) from sqlite_master"))
        return fail(QStringLiteral("%1 is not a usable database: %2").arg(file, q.lastError().text()));
    q.finish();
    if (!p.ReadOnly) {
        // WAL lets Horvane and EB8222_U read and write the one file at once; with
        // synchronous=NORMAL a commit is cheap and MakeDurable syncs before records
        // are cleared on a terminal. A file where WAL is impossible keeps its journal.
        if (q.exec("PRAGMA journal_mode=WAL")) q.finish();
        q.exec("PRAGMA synchronous=NORMAL");
        q.finish();
    }
    ResetQueries();
    if (isNew) {
        if (!CreateNewDatabase(&msg)) {
            Close();
            if (!existed) QFile::remove(file);
            for (const char* suffix : {"-wal", "-shm", "-journal"}) QFile::remove(file + suffix);
            return fail(msg);
        }
        CreatedNew = true;
    }
    PrepareDesignedQueries();
    return true;
}

std::array<QSqlQuery*, 10> TDM::NamedQueries()
{
    return {&Qry, &QryUser, &QryRecord, &Qry2, &QryStatus, &QryRecStatus, &QryPower, &QryMachine, &AdoQry,
            &AQDownLoadLog};
}

void TDM::ResetQueries()
{
    for (QSqlQuery* q : NamedQueries()) *q = ADOConnection1.isOpen() ? QSqlQuery(ADOConnection1) : QSqlQuery();
}

void TDM::PrepareDesignedQueries()
{
    if (!IsOpen()) return;
    // A query whose table is not there yet fails at its first exec with the database's message.
    QryUser.prepare(QryUserSql);
    QryRecord.prepare(QryRecordSql);
    QryStatus.prepare(QryStatusSql);
    QryRecStatus.prepare(QryRecStatusSql);
    QryMachine.prepare(QryMachineSql);
}

void TDM::FinishQueries()
{
    for (QSqlQuery* q : NamedQueries()) q->finish();
}

void TDM::Close()
{
    DSUser.clear();
    DSRecord.clear();
    DSStatus.clear();
    if (ADOConnection1.isValid()) {
        ADOConnection1 = QSqlDatabase();   // drop our handle first
        ResetQueries();
        {
            QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(connectionName_);
    }
    OpenModules().remove(this);
}

bool TDM::IsOpen() const { return ADOConnection1.isValid() && ADOConnection1.isOpen(); }

QSqlDatabase TDM::Database() const { return ADOConnection1; }

bool TDM::BeginTrans() { return IsOpen() && ADOConnection1.transaction(); }
bool TDM::CommitTrans() { return IsOpen() && ADOConnection1.commit(); }
bool TDM::RollbackTrans() { return IsOpen() && ADOConnection1.rollback(); }

bool TDM::MakeDurable(QString* error)
{
    auto fail = [&](const QString& msg) { if (error) *error = msg; return false; };
    if (!IsOpen()) return fail(QStringLiteral("The database is not connected."));
    FinishQueries();
    QSqlQuery q(ADOConnection1);
    // FULL waits (busy time-out) for the other program's writer, copies the log into
    // the database file and syncs it. In rollback-journal mode every commit was synced already.
    if (!q.exec("PRAGMA wal_checkpoint(FULL)") || !q.next())
        return fail(q.lastError().text());
    if (q.value(0).toInt() != 0)
        return fail(QStringLiteral("The database is busy; the records could not be synced to disk."));
    return true;
}

QString TDM::CheckDatabase()
{
    if (!IsOpen()) return QStringLiteral("The database is not connected.");
    if (ADOConnection1.driverName() != "QSQLITE") return {};
    FinishQueries();
    const auto locked = [](const QSqlError& e) {
        return e.nativeErrorCode() == "5" || e.nativeErrorCode() == "6"
            || e.databaseText().contains("locked", Qt::CaseInsensitive);
    };
    const QString lockedText = ReadLangString("Resource", "DBLocked",
        QStringLiteral("数据库被其他程序锁定，记录无法保存。请关闭占用数据库的程序后重新启动本软件。"));
    const auto damaged = [](const QString& detail) {
        return FormatLangText(ReadLangString("Resource", "DBDamaged",
            QStringLiteral("数据库文件已损坏（%s），记录可能无法保存。请先备份并修复数据库。")), {detail});
    };
    QSqlQuery q(ADOConnection1);
    // quick_check reads every page once without the costly index cross-checks.
    if (!q.exec("PRAGMA quick_check(5)")) return locked(q.lastError()) ? lockedText : damaged(q.lastError().text());
    QStringList faults;
    while (q.next())
        if (q.value(0).toString() != "ok") faults << q.value(0).toString();
    q.finish();
    if (!faults.isEmpty()) return damaged(faults.join("; "));
    // A write lock held by another process (a program that keeps a transaction open).
    if (!q.exec("BEGIN IMMEDIATE")) return locked(q.lastError()) ? lockedText : damaged(q.lastError().text());
    q.exec("ROLLBACK");
    return {};
}

// ---- schema checks ----------------------------------------------------------------

static bool ContainsName(const QStringList& names, const QString& name)
{
    return names.contains(name, Qt::CaseInsensitive);
}

bool TDM::HasTable(const QString& name) const
{
    return IsOpen() && ContainsName(ADOConnection1.tables(QSql::Tables), name);
}

bool TDM::HasView(const QString& name) const
{
    return IsOpen() && ContainsName(ADOConnection1.tables(QSql::Views), name);
}

bool TDM::HasColumn(const QString& table, const QString& column) const
{
    return IsOpen() && ADOConnection1.record(table).indexOf(column) >= 0;
}

bool TDM::HasIndex(const QString& name) const
{
    if (!IsOpen()) return false;
    QSqlQuery q(ADOConnection1);
    q.prepare("select 1 from sqlite_master where type='index' and name=:name collate nocase");
    q.bindValue(":name", name);
    return q.exec() && q.next();
}

// ---- a new database -------------------------------------------------------------

// Statements of a schema file: separated by ";" at the end of a line, "--" comments dropped.
static QStringList SchemaStatements(const QString& text)
{
    QStringList out;
    QString cur;
    for (QString line : text.split('\n')) {
        line = line.trimmed();
        if (line.startsWith("--") || line.isEmpty()) continue;
        cur += line + '\n';
        if (line.endsWith(';')) {
            cur.chop(2);
            if (!cur.trimmed().isEmpty()) out << cur.trimmed();
            cur.clear();
        }
    }
    if (!cur.trimmed().isEmpty()) out << cur.trimmed();
    return out;
}

bool TDM::CreateNewDatabase(QString* error)
{
    const QString schemaPath = SchemaFile.isEmpty() ? AppPath + "schema.sql" : SchemaFile;
    QFile f(schemaPath);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error) *error = QStringLiteral("The schema of a new database (%1) cannot be read.").arg(schemaPath);
        return false;
    }
    const QStringList statements = SchemaStatements(QString::fromUtf8(f.readAll()));
    if (!BeginTrans()) {
        if (error) *error = ADOConnection1.lastError().text();
        return false;
    }
    QSqlQuery q(ADOConnection1);
    for (const QString& s : statements) {
        if (!q.exec(s)) {
            if (error) *error = QStringLiteral("%1: %2").arg(s.section('\n', 0, 0), q.lastError().text());
            q.finish();
            RollbackTrans();
            return false;
        }
    }
    q.finish();
    if (!CommitTrans()) {
        if (error) *error = ADOConnection1.lastError().text();
        return false;
    }
    // The objects that the upgrade adds come from the upgrade itself, as on any database.
    const QStringList problems = UpgradeDatabase(*this);
    if (!problems.isEmpty()) {
        if (error) *error = problems.join('\n');
        return false;
    }
    return true;
}
