#include "core/TemplateOwnerTable.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSet>
#include <type_traits>

namespace {

// The longest staff number a terminal carries, and its largest value (40 bits).
constexpr int TerminalNumberDigits = 13;
constexpr quint64 MaxTerminalNumber = (quint64(1) << 40) - 1;

// Lists of more numbers than this are answered from one reading of every person rather
// than from their spellings (a deletion of a whole site).
constexpr qsizetype NumbersBySpelling = 64;

// The trigger that gives a person row a value of its own as it is made, and the number's
// waiting value when one is kept; and the one that gives the waiting value to a person
// renumbered into the number.
const char* const KeyTrigger = "UserinfoTemplateKeyTaken";
const char* const RenumberTrigger = "UserinfoTemplateWaitRenumbered";
const char* const KeyFunction = "userinfo_template_key_taken";
const char* const KeyIndex = "Userinfo_TemplateKey";
const char* const TakenIndex = "Userinfo_TakenTemplateKey";
const char* const GenerationTable = "StaffNumberGeneration";
const char* const LegacyTable = "LegacyTemplateOwner";
const char* const PendingTable = "TemplatePending";

// What earlier versions' layouts add to a database: the generation table of the numbers
// and its triggers (StaffNumberReleased counted generations, StaffNumberRenewed drew
// them), the trigger that gave fresh values only (UserinfoTemplateKey; on the server the
// column's default did), and the one that gave a person the number's waiting value in
// place of one of their own (UserinfoTemplateKeyGiven), with the server's functions. A PC
// still on an earlier version puts its own back at its start: each start of this one
// removes them, whatever put them back.
const char* const EarlierFileTriggers[] = {"StaffNumberReleased", "StaffNumberReleased_Renumbered", "StaffNumberRenewed",
                                           "StaffNumberRenewed_Renumbered", "UserinfoTemplateKey", "UserinfoTemplateKeyGiven"};
const char* const EarlierServerTriggers[] = {"StaffNumberReleased", "StaffNumberRenewed", "UserinfoTemplateKeyGiven"};
const char* const EarlierServerFunctions[] = {"staff_number_released", "staff_number_renewed", "userinfo_template_key_given"};

// A fresh value, never 0 so that it is never mistaken for "none" by a reader.
qint64 DrawnKey() { return qint64(QRandomGenerator::system()->generate64() >> 2) + 1; }

// The server's own draw, for rows another program makes (SQLite's is random()).
const char* const ServerDrawSql = "(('x' || substr(md5(random()::text || clock_timestamp()::text), 1, 15))::bit(60)::bigint + 1)";

// The value the change gives a person: worked out from what the earlier version kept of
// them (their stored number, and the generation of the number, which that version drew
// anew whenever the number lost its last person), so that the change, run again on a
// copy of that database put back, gives every person the value their files were bound to.
qint64 DerivedKey(const QString& userid, qint64 generation)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayLiteral("template-key"));
    hash.addData(QByteArray(1, '\0'));
    hash.addData(userid.toUtf8());
    hash.addData(QByteArray(1, '\0'));
    hash.addData(QByteArray::number(generation));
    const QByteArray digest = hash.result();
    quint64 bits = 0;
    for (int i = 0; i < 8; ++i) bits = bits << 8 | quint8(digest[i]);
    return qint64(bits >> 4) + 1;
}

// Every stored spelling of the number: its digits with up to all leading zeros that fit.
QVariantList SpellingsOf(quint64 number)
{
    QVariantList spellings;
    for (QString text = QString::number(number); text.size() <= TerminalNumberDigits; text.prepend(u'0')) spellings << text;
    return spellings;
}

template <typename T> std::optional<T> Answer(const TLookup<T>& found, QString* error)
{
    if (found.Failed() && error) *error = found.Error;
    return found.Value;
}

// Runs select, handing each row to take: for every row where no keys are given, else for
// the keys, with where (whose %1 takes the marks) added, PersonsPerStatement keys to a
// statement. The failure's text, empty when every statement ran.
QString SelectRows(QSqlDatabase db, const QString& select, const std::optional<QVariantList>& keys, const QString& where,
                   const std::function<void(const QSqlRecord&)>& take)
{
    const auto run = [&](const QString& sql, const QVariantList& values) {
        const TSqlResult found = RunSql(db, sql, values);
        for (const QSqlRecord& row : found.Rows) take(row);
        return found.Ok ? QString() : found.Error();
    };
    if (!keys) return run(select, {});
    for (qsizetype first = 0; first < keys->size(); first += PersonsPerStatement) {
        const QVariantList part = keys->mid(first, PersonsPerStatement);
        if (const QString failed = run(select + where.arg(SqlMarks("?", part.size())), part); !failed.isEmpty()) return failed;
    }
    return QString();
}

template <typename T> QVariantList KeysOf(const QList<T>& items)
{
    QVariantList keys;
    for (const T& item : items) {
        if constexpr (std::is_same_v<T, quint64>) keys << QString::number(item);   // numbers are kept as text
        else keys << item;
    }
    return keys;
}

const QString PersonSelect = QStringLiteral("Select Userid, TemplateKey, TakenTemplateKey From Userinfo");

TTemplatePerson PersonOf(const QSqlRecord& row)
{
    const auto value = [&](int column) {
        return row.value(column).isNull() ? std::optional<qint64>() : row.value(column).toLongLong();
    };
    return {row.value(0).toString(), value(1), value(2)};
}

TLookup<QHash<quint64, QList<TTemplatePerson>>> PersonsOf(QSqlDatabase db, const std::optional<QList<quint64>>& numbers)
{
    TLookup<QHash<quint64, QList<TTemplatePerson>>> answer;
    QHash<quint64, QList<TTemplatePerson>> persons;
    std::optional<QSet<quint64>> asked;
    if (numbers) asked = QSet<quint64>(numbers->cbegin(), numbers->cend());
    // Each number's spellings through the key: its rows only, however many persons there
    // are; a long list of numbers is answered from one reading of every person.
    std::optional<QVariantList> spellings;
    if (numbers && numbers->size() <= NumbersBySpelling) {
        spellings.emplace();
        for (quint64 number : *numbers) *spellings << SpellingsOf(number);
    }
    answer.Error = SelectRows(db, PersonSelect, spellings, QStringLiteral(" Where Userid in (%1)"), [&](const QSqlRecord& row) {
        const TTemplatePerson person = PersonOf(row);
        const std::optional<quint64> number = TerminalNumberOf(person.Userid);
        if (number && (!asked || asked->contains(*number))) persons[*number] << person;
    });
    if (!answer.Failed()) answer.Value = persons;
    return answer;
}

TLookup<std::optional<qint64>> ClaimKey(QSqlDatabase db, const QString& userid)
{
    TLookup<std::optional<qint64>> answer;
    const auto read = [&] {
        const TSqlResult found = RunSql(db, QStringLiteral("Select TemplateKey From Userinfo Where Userid=?"), {userid});
        if (!found.Ok) answer.Error = found.Error();
        return found;
    };
    TSqlResult found = read();
    if (!found.Ok) return answer;
    if (found.Rows.isEmpty()) {
        answer.Value = std::optional<qint64>();
        return answer;
    }
    if (found.Value().isNull()) {
        // A row made by a program that gave none (or with the trigger gone): the first
        // value given stands, whoever gives it.
        const TSqlResult given = RunSql(db, QStringLiteral("Update Userinfo Set TemplateKey=? Where Userid=? And TemplateKey Is Null"),
                                        {DrawnKey(), userid});
        if (!given.Ok) {
            answer.Error = given.Error();
            return answer;
        }
        found = read();
        if (!found.Ok) return answer;
    }
    answer.Value = found.Rows.isEmpty() || found.Value().isNull() ? std::optional<qint64>() : found.Value().toLongLong();
    return answer;
}

TLookup<QList<TTemplatePerson>> CarriersOf(QSqlDatabase db, const QList<qint64>& values)
{
    TLookup<QList<TTemplatePerson>> answer;
    QList<TTemplatePerson> carriers;
    QSet<QString> seen;
    // Along each value's index in turn: a person carrying two of them is listed once.
    for (const char* where : {" Where TemplateKey in (%1)", " Where TakenTemplateKey in (%1)"}) {
        answer.Error = SelectRows(db, PersonSelect, KeysOf(values), QString::fromLatin1(where), [&](const QSqlRecord& row) {
            const TTemplatePerson person = PersonOf(row);
            if (!seen.contains(person.Userid)) carriers << person;
            seen.insert(person.Userid);
        });
        if (answer.Failed()) return answer;
    }
    answer.Value = carriers;
    return answer;
}

TLookup<QSet<qint64>> RepeatedOf(QSqlDatabase db, const QList<qint64>& values)
{
    TLookup<QSet<qint64>> answer;
    QSet<qint64> repeated;
    if (values.size() > PersonsPerStatement) {
        // Many values (a site's grid): one pass along each value's index costs less than
        // looking each one up, and answers only values carried twice, which are few: a
        // person's own or taken value carried by another as theirs, or as taken.
        answer.Error = SelectRows(
            db,
            QStringLiteral("Select TemplateKey From Userinfo Where TemplateKey Is Not Null Group By TemplateKey Having count(*) > 1 "
                           "Union Select TakenTemplateKey From Userinfo Where TakenTemplateKey Is Not Null "
                           "Group By TakenTemplateKey Having count(*) > 1 "
                           "Union Select Taker.TakenTemplateKey From Userinfo Taker Join Userinfo Owner "
                           "On Owner.TemplateKey = Taker.TakenTemplateKey"),
            std::nullopt, QString(), [&](const QSqlRecord& row) { repeated.insert(row.value(0).toLongLong()); });
    } else {
        QHash<qint64, int> carried;
        for (const char* column : {"TemplateKey", "TakenTemplateKey"}) {
            answer.Error = SelectRows(db, QStringLiteral("Select %1 From Userinfo").arg(QString::fromLatin1(column)), KeysOf(values),
                                      QStringLiteral(" Where %1 in (%2)").arg(QString::fromLatin1(column), QStringLiteral("%1")),
                                      [&](const QSqlRecord& row) { ++carried[row.value(0).toLongLong()]; });
            if (answer.Failed()) return answer;
        }
        for (auto it = carried.cbegin(); it != carried.cend(); ++it)
            if (it.value() > 1) repeated.insert(it.key());
    }
    if (!answer.Failed()) answer.Value = repeated;
    return answer;
}

TLookup<QHash<quint64, qint64>> WaitingOf(QSqlDatabase db, const std::optional<QList<quint64>>& numbers)
{
    TLookup<QHash<quint64, qint64>> answer;
    QHash<quint64, qint64> waiting;
    answer.Error = SelectRows(db, QStringLiteral("Select Number, TemplateKey From %1").arg(PendingTable),
                              numbers ? std::optional(KeysOf(*numbers)) : std::nullopt, QStringLiteral(" Where Number in (%1)"),
                              [&](const QSqlRecord& row) {
                                  if (const std::optional<quint64> number = TerminalNumberOf(row.value(0).toString()))
                                      waiting.insert(*number, row.value(1).toLongLong());
                              });
    if (!answer.Failed()) answer.Value = waiting;
    return answer;
}

TLookup<qint64> WaitFor(QSqlDatabase db, quint64 number)
{
    TLookup<qint64> answer;
    const QString key = QString::number(number);
    const auto read = [&]() -> std::optional<bool> {
        const TSqlResult found = RunSql(db, QStringLiteral("Select TemplateKey From %1 Where Number=?").arg(PendingTable), {key});
        if (!found.Ok) {
            answer.Error = found.Error();
            return std::nullopt;
        }
        if (!found.Rows.isEmpty()) answer.Value = found.Value().toLongLong();
        return !found.Rows.isEmpty();
    };
    const std::optional<bool> kept = read();
    if (!kept || *kept) return answer;
    // The first value kept stands: another PC's import of the same stick waits for it too.
    const TSqlResult put = RunSql(
        db, QStringLiteral("Insert Into %1 (Number, TemplateKey) Values (?, ?) On Conflict Do Nothing").arg(PendingTable),
        {key, DrawnKey()});
    if (!put.Ok) {
        answer.Error = put.Error();
        return answer;
    }
    if (read() == false) answer.Error = QStringLiteral("%1: %2").arg(QString::fromLatin1(PendingTable), key);
    return answer;
}

TLookup<TLegacyOwners> LegacyOf(QSqlDatabase db, const std::optional<QList<quint64>>& numbers)
{
    TLookup<TLegacyOwners> answer;
    TLegacyOwners owners;
    const TLookup<bool> table = HasTableOn(db, QString::fromLatin1(LegacyTable));
    if (table.Failed()) {
        answer.Error = table.Error;
        return answer;
    }
    owners.Known = *table.Value;
    if (owners.Known)
        answer.Error = SelectRows(db, QStringLiteral("Select Number, Generation, Holders, Holder From %1").arg(LegacyTable),
                                  numbers ? std::optional(KeysOf(*numbers)) : std::nullopt,
                                  QStringLiteral(" Where Number in (%1)"), [&](const QSqlRecord& row) {
                                      const std::optional<quint64> number = TerminalNumberOf(row.value(0).toString());
                                      if (!number) return;
                                      TLegacyOwner owner{row.value(1).toLongLong(), row.value(2).toInt(), {}};
                                      if (!row.value(3).isNull()) owner.Holder = row.value(3).toLongLong();
                                      owners.Numbers.insert(*number, owner);
                                  });
    if (answer.Failed()) return answer;
    answer.Value = owners;
    return answer;
}

// The generation the earlier version gave each number, by the key it gave them ("0123"
// as "123"): from its own table while it is there (a copy of that version put back),
// else from what the change kept of it.
TLookup<QHash<QString, qint64>> GenerationsOf(QSqlDatabase db)
{
    TLookup<QHash<QString, qint64>> answer;
    QHash<QString, qint64> generations;
    for (const char* table : {GenerationTable, LegacyTable}) {
        const TLookup<bool> has = HasTableOn(db, QString::fromLatin1(table));
        if (has.Failed()) {
            answer.Error = has.Error;
            return answer;
        }
        if (!*has.Value) continue;
        const bool earlier = table == GenerationTable;
        answer.Error = SelectRows(db, QStringLiteral("Select Number, Generation From %1").arg(QString::fromLatin1(table)), std::nullopt,
                                  QString(), [&](const QSqlRecord& row) {
                                      const QString number = row.value(0).toString();
                                      generations.insert(earlier || number != u'0' ? number : QString(), row.value(1).toLongLong());
                                  });
        if (!answer.Failed()) answer.Value = generations;
        return answer;
    }
    answer.Value = generations;
    return answer;
}

qint64 GenerationOf(const QHash<QString, qint64>& generations, const QString& userid)
{
    qsizetype zeros = 0;
    while (zeros < userid.size() && userid[zeros] == u'0') ++zeros;
    return generations.value(userid.mid(zeros), 0);
}

// Gives each person without a value the one worked out from what the earlier version
// kept (DerivedKey), in statements of many persons each: the same value whenever it is
// given, so files bound to it stay theirs. The failure's text, empty when done.
QString GiveMissingKeys(QSqlDatabase db)
{
    const TSqlResult found = RunSql(db, QStringLiteral("Select Userid From Userinfo Where TemplateKey Is Null"));
    if (!found.Ok) return QStringLiteral("Userinfo: %1").arg(found.Error());
    if (found.Rows.isEmpty()) return QString();
    const TLookup<QHash<QString, qint64>> generations = GenerationsOf(db);
    if (generations.Failed()) return generations.Error;
    constexpr qsizetype RowsPerStatement = 200;
    for (qsizetype first = 0; first < found.Rows.size(); first += RowsPerStatement) {
        const qsizetype count = std::min(RowsPerStatement, found.Rows.size() - first);
        QVariantList cases, userids;
        for (qsizetype i = first; i < first + count; ++i) {
            const QString userid = found.Rows[i].value(0).toString();
            cases << userid << DerivedKey(userid, GenerationOf(*generations.Value, userid));
            userids << userid;
        }
        const TSqlResult given =
            RunSql(db,
                   QStringLiteral("UPDATE Userinfo SET TemplateKey = CASE Userid %1 END WHERE TemplateKey IS NULL AND Userid IN (%2)")
                       .arg(SqlMarks("WHEN ? THEN CAST(? AS bigint)", count).replace(u',', u' '), SqlMarks("?", count)),
                   cases + userids);
        if (!given.Ok) return QStringLiteral("Userinfo: %1").arg(given.Error());
    }
    return QString();
}

} // namespace

std::optional<quint64> TerminalNumberOf(const QString& userid)
{
    if (userid.isEmpty() || userid.size() > TerminalNumberDigits) return std::nullopt;
    quint64 value = 0;
    for (QChar c : userid) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + quint64(c.unicode() - u'0');
    }
    if (value > MaxTerminalNumber) return std::nullopt;
    return value;
}

qint64 NewTemplateKey() { return DrawnKey(); }

TTemplateOwners TemplateOwnersOf(QSqlDatabase db)
{
    TTemplateOwners owners;
    owners.Persons = [db](const std::optional<QList<quint64>>& numbers, QString* error) {
        return Answer(PersonsOf(db, numbers), error);
    };
    owners.Carriers = [db](const QList<qint64>& values, QString* error) { return Answer(CarriersOf(db, values), error); };
    owners.Repeated = [db](const QList<qint64>& values, QString* error) { return Answer(RepeatedOf(db, values), error); };
    owners.Waiting = [db](const std::optional<QList<quint64>>& numbers, QString* error) {
        return Answer(WaitingOf(db, numbers), error);
    };
    owners.Wait = [db](quint64 number, QString* error) { return Answer(WaitFor(db, number), error); };
    owners.Claim = [db](const QString& userid, QString* error) { return Answer(ClaimKey(db, userid), error); };
    owners.Legacy = [db](const std::optional<QList<quint64>>& numbers, QString* error) {
        return Answer(LegacyOf(db, numbers), error);
    };
    owners.GiveMissing = [db](QString* error) {
        const QString failed = GiveMissingKeys(db);
        if (error && !failed.isEmpty()) *error = failed;
        return failed.isEmpty();
    };
    return owners;
}

namespace {

// The change to person-bound values, in one transaction: what the earlier binding held
// is read, kept and dropped together, so no moment is judged by neither.
class TOwnerUpgrade {
public:
    explicit TOwnerUpgrade(TDM& dm) : dm_(dm), db_(dm.Database()), server_(dm.IsServer()) {}

    QStringList Run(bool checkFirst)
    {
        // Nothing is written, and no write lock waited for, where nothing is missing.
        const std::optional<bool> done = Complete();
        if (!done) return problems_;
        if (*done) return {};
        if (checkFirst)
            if (const QString problem = dm_.CheckDatabase(false); !problem.isEmpty()) return {problem};
        QString error;
        if (!dm_.BeginTrans(&error)) return {QStringLiteral("%1: %2").arg(QString::fromLatin1(LegacyTable), error)};
        const bool changed = Change() && dm_.CommitTrans(&error);
        if (!changed) {
            if (problems_.isEmpty()) problems_ << QStringLiteral("%1: %2").arg(QString::fromLatin1(LegacyTable), error);
            dm_.RollbackTrans();
        }
        return problems_;
    }

private:
    // Whether every part of the binding is there and nothing of an earlier layout is;
    // nullopt when the catalogue cannot tell.
    std::optional<bool> Complete()
    {
        const std::pair<TLookup<bool>, const char*> parts[] = {
            {dm_.HasColumn("Userinfo", "TemplateKey"), "Userinfo.TemplateKey"},
            {dm_.HasColumn("Userinfo", "TakenTemplateKey"), "Userinfo.TakenTemplateKey"},
            {dm_.HasTable(LegacyTable), LegacyTable},
            {dm_.HasTable(PendingTable), PendingTable},
            {dm_.HasTrigger(KeyTrigger), KeyTrigger},
            {dm_.HasTrigger(RenumberTrigger), RenumberTrigger},
            {dm_.HasIndex(KeyIndex), KeyIndex},
            {dm_.HasIndex(TakenIndex), TakenIndex}};
        bool complete = true;
        for (const auto& [found, name] : parts) {
            const std::optional<bool> has = Has(found, QString::fromLatin1(name));
            if (!has) return std::nullopt;
            complete = complete && *has;
        }
        const std::optional<bool> earlier = EarlierLeft();
        if (!earlier) return std::nullopt;
        return complete && !*earlier;
    }

    // Whether anything of an earlier layout is in the database, in one look at the catalogue.
    std::optional<bool> EarlierLeft()
    {
        QVariantList names;
        const auto add = [&names](const auto& list) {
            for (const char* name : list) names << QString::fromLatin1(name).toLower();
        };
        QString sql;
        if (server_) {
            add(EarlierServerTriggers);
            add(EarlierServerFunctions);
            names << QString::fromLatin1(GenerationTable).toLower();
            sql = QStringLiteral(
                      "select 1 from pg_trigger t join pg_class c on c.oid=t.tgrelid join pg_namespace n on n.oid=c.relnamespace "
                      "where n.nspname=current_schema() and not t.tgisinternal and lower(t.tgname) in (%1) "
                      "union all select 1 from pg_proc p join pg_namespace n on n.oid=p.pronamespace "
                      "where n.nspname=current_schema() and lower(p.proname) in (%2) "
                      "union all select 1 from information_schema.tables where table_schema=current_schema() "
                      "and lower(table_name)=? "
                      // The default with which the first person-bound layout drew values.
                      "union all select 1 from information_schema.columns where table_schema=current_schema() "
                      "and lower(table_name)='userinfo' and lower(column_name)='templatekey' and column_default is not null")
                      .arg(SqlMarks("?", std::size(EarlierServerTriggers)), SqlMarks("?", std::size(EarlierServerFunctions)));
        } else {
            add(EarlierFileTriggers);
            names << QString::fromLatin1(GenerationTable).toLower();
            sql = QStringLiteral("select 1 from sqlite_master where (type='trigger' and lower(name) in (%1)) "
                                 "or (type='table' and lower(name)=?)")
                      .arg(SqlMarks("?", std::size(EarlierFileTriggers)));
        }
        const TSqlResult found = RunSql(db_, sql, names);
        if (!found.Ok) {
            problems_ << QStringLiteral("%1: %2").arg(QString::fromLatin1(GenerationTable), found.Error());
            return std::nullopt;
        }
        return !found.Rows.isEmpty();
    }

    bool Exec(const QString& sql, const QVariantList& values = {})
    {
        if (values.isEmpty()) {
            // Run as it stands: the server prepares no LOCK or definition.
            QSqlQuery q(db_);
            if (q.exec(dm_.SchemaSql(sql))) return true;
            problems_ << QStringLiteral("%1: %2").arg(sql.left(80), DbErrorText(q.lastError()));
            return false;
        }
        const TSqlResult done = RunSql(db_, dm_.SchemaSql(sql), values);
        if (!done.Ok) problems_ << QStringLiteral("%1: %2").arg(sql.left(80), done.Error());
        return done.Ok;
    }
    std::optional<bool> Has(const TLookup<bool>& found, const QString& name)
    {
        if (found.Failed()) problems_ << QStringLiteral("%1: %2").arg(name, found.Error);
        return found.Value;
    }
    // Creates what is missing: the object's lookup, then its statements in order.
    bool Ensure(const TLookup<bool>& found, const char* name, const QStringList& statements)
    {
        const std::optional<bool> has = Has(found, QString::fromLatin1(name));
        if (!has) return false;
        if (*has) return true;
        for (const QString& sql : statements)
            if (!Exec(sql)) return false;
        return true;
    }

    bool Change()
    {
        // On the server, no person is added, deleted or renumbered while the holders are
        // read, and a second PC's change waits here, then finds it done.
        if (server_ && !Exec(QStringLiteral("LOCK TABLE Userinfo IN SHARE ROW EXCLUSIVE MODE"))) return false;
        if (!Ensure(dm_.HasColumn("Userinfo", "TemplateKey"), "Userinfo.TemplateKey",
                    {QStringLiteral("ALTER TABLE Userinfo ADD COLUMN TemplateKey bigint")})
            || !Ensure(dm_.HasColumn("Userinfo", "TakenTemplateKey"), "Userinfo.TakenTemplateKey",
                       {QStringLiteral("ALTER TABLE Userinfo ADD COLUMN TakenTemplateKey bigint")}))
            return false;
        const std::optional<bool> legacy = Has(dm_.HasTable(LegacyTable), LegacyTable);
        if (!legacy) return false;
        // Every person holds a value from here on: the holders kept below are values. An
        // earlier layout put back into this database (the tables this version added
        // stay) gives its persons the same values again.
        if (const QString failed = GiveMissingKeys(db_); !failed.isEmpty()) {
            problems_ << failed;
            return false;
        }
        // What an earlier layout kept is read before it goes, whenever it is found: a copy
        // of that layout put back after the change holds the generations its files were
        // written under since.
        const std::optional<bool> generations = Has(dm_.HasTable(GenerationTable), GenerationTable);
        if (!generations) return false;
        if ((!*legacy || *generations) && !KeepLegacy(*legacy)) return false;
        if (!DropEarlierLayouts()) return false;
        return Ensure(dm_.HasTable(PendingTable), PendingTable,
                      {QStringLiteral("CREATE TABLE %1 (Number varchar(20) NOT NULL PRIMARY KEY, TemplateKey bigint NOT NULL)")
                           .arg(PendingTable)})
               && Ensure(dm_.HasTrigger(KeyTrigger), KeyTrigger, server_ ? ServerTrigger(KeyTrigger) : QStringList{FileTrigger()})
               && Ensure(dm_.HasTrigger(RenumberTrigger), RenumberTrigger,
                         server_ ? ServerTrigger(RenumberTrigger) : QStringList{FileRenumberTrigger()})
               && Ensure(dm_.HasIndex(KeyIndex), KeyIndex,
                         {QStringLiteral("CREATE INDEX %1 ON Userinfo (TemplateKey)").arg(KeyIndex)})
               && Ensure(dm_.HasIndex(TakenIndex), TakenIndex,
                         {QStringLiteral("CREATE INDEX %1 ON Userinfo (TakenTemplateKey)").arg(TakenIndex)});
    }

    // The number a row's stored staff number names, as text, or NULL: the same rule as
    // TerminalNumberOf (the waiting table holds only numbers that fit 40 bits).
    static QString FileNumberSql()
    {
        return QStringLiteral("(CASE WHEN NEW.Userid GLOB '[0-9]*' AND NOT NEW.Userid GLOB '*[^0-9]*' AND length(NEW.Userid) <= 13 "
                              "THEN CAST(CAST(NEW.Userid AS INTEGER) AS TEXT) END)");
    }
    static QString FileTrigger()
    {
        // A row made with a value of its own (a backup's person) lets the wait go untaken.
        return QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON Userinfo BEGIN "
                              "UPDATE Userinfo SET TakenTemplateKey = (SELECT TemplateKey FROM %2 WHERE Number = %3), "
                              "TemplateKey = random() WHERE rowid = NEW.rowid AND TemplateKey IS NULL; "
                              "DELETE FROM %2 WHERE Number = %3; END")
            .arg(KeyTrigger, PendingTable, FileNumberSql());
    }
    static QString FileRenumberTrigger()
    {
        return QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF Userid ON Userinfo "
                              "WHEN NEW.Userid IS NOT OLD.Userid AND EXISTS (SELECT 1 FROM %2 WHERE Number = %3) BEGIN "
                              "UPDATE Userinfo SET TakenTemplateKey = (SELECT TemplateKey FROM %2 WHERE Number = %3) "
                              "WHERE rowid = NEW.rowid; "
                              "DELETE FROM %2 WHERE Number = %3; END")
            .arg(RenumberTrigger, PendingTable, FileNumberSql());
    }

    // Before the row is written: a default could not tell a value given from none. One
    // function serves both triggers.
    static QStringList ServerTrigger(const char* trigger)
    {
        const bool renumber = trigger == RenumberTrigger;
        return {QStringLiteral("CREATE OR REPLACE FUNCTION %1() RETURNS trigger AS $$ "
                               "DECLARE taken bigint; "
                               "BEGIN "
                               "IF TG_OP = 'UPDATE' THEN "
                               "IF NEW.Userid IS NOT DISTINCT FROM OLD.Userid THEN RETURN NEW; END IF; "
                               "END IF; "
                               "IF NEW.Userid ~ '^[0-9]{1,13}$' THEN "
                               // A row lock: of two persons of the number added at once,
                               // the second finds the value gone.
                               "DELETE FROM %2 WHERE Number = NEW.Userid::bigint::text RETURNING TemplateKey INTO taken; "
                               "END IF; "
                               "IF TG_OP = 'UPDATE' THEN "
                               "IF taken IS NOT NULL THEN NEW.TakenTemplateKey := taken; END IF; "
                               "ELSIF NEW.TemplateKey IS NULL THEN "
                               "NEW.TemplateKey := %3; NEW.TakenTemplateKey := coalesce(NEW.TakenTemplateKey, taken); "
                               "END IF; "
                               "RETURN NEW; "
                               "END $$ LANGUAGE plpgsql")
                    .arg(KeyFunction, PendingTable, ServerDrawSql),
                QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON Userinfo FOR EACH ROW EXECUTE PROCEDURE %3()")
                    .arg(trigger, renumber ? QStringLiteral("UPDATE OF Userid") : QStringLiteral("INSERT"), KeyFunction)};
    }

    // kept: the table of what the change kept is there already, and only the numbers of
    // the generation table found take its generations and their holders now.
    bool KeepLegacy(bool kept)
    {
        const TLookup<QHash<QString, qint64>> generations = GenerationsOf(db_);
        if (generations.Failed()) {
            problems_ << generations.Error;
            return false;
        }
        QHash<quint64, TLegacyOwner> owners;
        // The earlier trigger keyed "0123" as "123" (number 0 as ""); a key that is no
        // terminal number ("+123") named no template file.
        for (auto it = generations.Value->cbegin(); it != generations.Value->cend(); ++it)
            if (const std::optional<quint64> number = it.key().isEmpty() ? quint64(0) : TerminalNumberOf(it.key()))
                owners[*number].Generation = it.value();
        const TLookup<QHash<quint64, QList<TTemplatePerson>>> persons = PersonsOf(db_, std::nullopt);
        if (persons.Failed()) {
            problems_ << QStringLiteral("Userinfo: %1").arg(persons.Error);
            return false;
        }
        for (auto it = persons.Value->cbegin(); it != persons.Value->cend(); ++it) {
            if (kept && !owners.contains(it.key())) continue;
            TLegacyOwner& owner = owners[it.key()];
            owner.Holders = int(it.value().size());
            if (owner.Holders == 1) owner.Holder = it.value().first().Key;
        }
        if (!kept
            && !Exec(QStringLiteral("CREATE TABLE %1 (Number varchar(20) NOT NULL PRIMARY KEY, Generation bigint NOT NULL, "
                                    "Holders integer NOT NULL, Holder bigint NULL)")
                         .arg(LegacyTable)))
            return false;
        constexpr qsizetype RowsPerStatement = 200;
        const QList<quint64> numbers = owners.keys();
        for (qsizetype first = 0; first < numbers.size(); first += RowsPerStatement) {
            const QList<quint64> part = numbers.mid(first, RowsPerStatement);
            QVariantList values, replaced;
            for (quint64 number : part) replaced << QString::number(number);
            if (kept
                && !Exec(QStringLiteral("DELETE FROM %1 WHERE Number IN (%2)").arg(LegacyTable, SqlMarks("?", part.size())),
                         replaced))
                return false;
            for (quint64 number : part) {
                const TLegacyOwner& owner = owners[number];
                values << QString::number(number) << owner.Generation << owner.Holders
                       << (owner.Holder ? QVariant(*owner.Holder) : QVariant(QMetaType(QMetaType::LongLong)));
            }
            if (!Exec(QStringLiteral("INSERT INTO %1 (Number, Generation, Holders, Holder) VALUES %2")
                          .arg(LegacyTable, SqlMarks("(?, ?, ?, ?)", part.size())),
                      values))
                return false;
        }
        return true;
    }

    // Everything an earlier layout adds goes (what there is of it: each statement finds
    // its object or passes).
    bool DropEarlierLayouts()
    {
        QStringList statements;
        if (server_) {
            for (const char* trigger : EarlierServerTriggers)
                statements << QStringLiteral("DROP TRIGGER IF EXISTS %1 ON Userinfo").arg(QString::fromLatin1(trigger));
            for (const char* function : EarlierServerFunctions)
                statements << QStringLiteral("DROP FUNCTION IF EXISTS %1()").arg(QString::fromLatin1(function));
            statements << QStringLiteral("ALTER TABLE Userinfo ALTER COLUMN TemplateKey DROP DEFAULT");
        } else {
            for (const char* trigger : EarlierFileTriggers)
                statements << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QString::fromLatin1(trigger));
        }
        statements << QStringLiteral("DROP TABLE IF EXISTS %1").arg(QString::fromLatin1(GenerationTable));
        for (const QString& sql : statements)
            if (!Exec(sql)) return false;
        return true;
    }

    TDM& dm_;
    QSqlDatabase db_;
    bool server_;
    QStringList problems_;
};

} // namespace

QStringList UpgradeTemplateOwners(TDM& dm, bool checkFirst)
{
    if (!dm.IsOpen()) return {dm.LastErrorText()};
    return TOwnerUpgrade(dm).Run(checkFirst);
}
