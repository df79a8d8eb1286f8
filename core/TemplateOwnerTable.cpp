#include "core/TemplateOwnerTable.h"

#include <QRandomGenerator>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSet>

namespace {

// The longest staff number a terminal carries, and its largest value (40 bits).
constexpr int TerminalNumberDigits = 13;
constexpr quint64 MaxTerminalNumber = (quint64(1) << 40) - 1;

// Lists of more numbers than this are answered from one reading of every person rather
// than from their spellings (a deletion of a whole site).
constexpr qsizetype NumbersBySpelling = 64;

const char* const KeyTrigger = "UserinfoTemplateKey";
const char* const LegacyTable = "LegacyTemplateOwner";

// A fresh value, never 0 so that it is never mistaken for "none" by a reader.
qint64 DrawnKey() { return qint64(QRandomGenerator::system()->generate64() >> 2) + 1; }

// The engine's own draw, for rows another program makes and for every row at the change.
QString DrawSql(bool server)
{
    return server ? QStringLiteral("(('x' || substr(md5(random()::text || clock_timestamp()::text), 1, 15))::bit(60)::bigint + 1)")
                  : QStringLiteral("random()");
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

TLookup<QHash<quint64, QList<TTemplatePerson>>> PersonsOf(QSqlDatabase db, const std::optional<QList<quint64>>& numbers)
{
    TLookup<QHash<quint64, QList<TTemplatePerson>>> answer;
    QHash<quint64, QList<TTemplatePerson>> persons;
    std::optional<QSet<quint64>> asked;
    if (numbers) asked = QSet<quint64>(numbers->cbegin(), numbers->cend());
    const auto take = [&](const TSqlResult& found) {
        if (!found.Ok) {
            answer.Error = found.Error();
            return false;
        }
        for (const QSqlRecord& row : found.Rows) {
            const QString userid = row.value(0).toString();
            const std::optional<quint64> number = TerminalNumberOf(userid);
            if (!number || (asked && !asked->contains(*number))) continue;
            TTemplatePerson person{userid, {}};
            if (!row.value(1).isNull()) person.Key = row.value(1).toLongLong();
            persons[*number] << person;
        }
        return true;
    };
    if (!numbers || numbers->size() > NumbersBySpelling) {
        if (!take(RunSql(db, QStringLiteral("Select Userid, TemplateKey From Userinfo")))) return answer;
    } else {
        // Each number's spellings through the key: its rows only, however many persons there are.
        QVariantList spellings;
        for (quint64 number : *numbers) spellings << SpellingsOf(number);
        for (qsizetype first = 0; first < spellings.size(); first += PersonsPerStatement) {
            const QVariantList part = spellings.mid(first, PersonsPerStatement);
            const QString sql = QStringLiteral("Select Userid, TemplateKey From Userinfo Where Userid in (%1)")
                                    .arg(SqlMarks("?", part.size()));
            if (!take(RunSql(db, sql, part))) return answer;
        }
    }
    answer.Value = persons;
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
    const auto take = [&](const TSqlResult& found) {
        if (!found.Ok) {
            answer.Error = found.Error();
            return false;
        }
        for (const QSqlRecord& row : found.Rows) {
            const std::optional<quint64> number = TerminalNumberOf(row.value(0).toString());
            if (!number) continue;
            TLegacyOwner owner{row.value(1).toLongLong(), row.value(2).toInt(), {}};
            if (!row.value(3).isNull()) owner.Holder = row.value(3).toLongLong();
            owners.Numbers.insert(*number, owner);
        }
        return true;
    };
    const QString select = QStringLiteral("Select Number, Generation, Holders, Holder From %1").arg(LegacyTable);
    if (owners.Known && !numbers) {
        if (!take(RunSql(db, select))) return answer;
    } else if (owners.Known) {
        for (qsizetype first = 0; first < numbers->size(); first += PersonsPerStatement) {
            QVariantList keys;
            for (quint64 number : numbers->mid(first, PersonsPerStatement)) keys << QString::number(number);
            if (!take(RunSql(db, select + QStringLiteral(" Where Number in (%1)").arg(SqlMarks("?", keys.size())), keys)))
                return answer;
        }
    }
    answer.Value = owners;
    return answer;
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

TTemplateOwners TemplateOwnersOf(QSqlDatabase db)
{
    TTemplateOwners owners;
    owners.Persons = [db](const std::optional<QList<quint64>>& numbers, QString* error) {
        return Answer(PersonsOf(db, numbers), error);
    };
    owners.Claim = [db](const QString& userid, QString* error) { return Answer(ClaimKey(db, userid), error); };
    owners.Legacy = [db](const std::optional<QList<quint64>>& numbers, QString* error) {
        return Answer(LegacyOf(db, numbers), error);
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
        const TLookup<bool> column = dm_.HasColumn("Userinfo", "TemplateKey");
        const TLookup<bool> trigger = server_ ? TLookup<bool>{true, {}} : dm_.HasTrigger(KeyTrigger);
        const TLookup<bool> legacy = dm_.HasTable(LegacyTable);
        for (const auto& [found, name] : {std::pair{&column, "Userinfo.TemplateKey"}, {&trigger, KeyTrigger}, {&legacy, LegacyTable}})
            if (found->Failed()) return {QStringLiteral("%1: %2").arg(QString::fromLatin1(name), found->Error)};
        // Nothing is written, and no write lock waited for, where nothing is missing.
        if (*column.Value && *trigger.Value && *legacy.Value) return {};
        if (checkFirst)
            if (const QString problem = dm_.CheckDatabase(false); !problem.isEmpty()) return {problem};
        QString error;
        if (!dm_.BeginTrans(&error)) return {QStringLiteral("%1: %2").arg(QString::fromLatin1(LegacyTable), error)};
        const bool done = Change() && dm_.CommitTrans(&error);
        if (!done) {
            if (problems_.isEmpty()) problems_ << QStringLiteral("%1: %2").arg(QString::fromLatin1(LegacyTable), error);
            dm_.RollbackTrans();
        }
        return problems_;
    }

private:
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

    bool Change()
    {
        // On the server, no person is added, deleted or renumbered while the holders are
        // read, and a second PC's change waits here, then finds it done.
        if (server_ && !Exec(QStringLiteral("LOCK TABLE Userinfo IN SHARE ROW EXCLUSIVE MODE"))) return false;
        const std::optional<bool> column = Has(dm_.HasColumn("Userinfo", "TemplateKey"), "Userinfo.TemplateKey");
        if (!column) return false;
        if (!*column) {
            // On the server the column's default draws a value for every row there and to come.
            if (!Exec(QStringLiteral("ALTER TABLE Userinfo ADD COLUMN TemplateKey bigint")
                      + (server_ ? QStringLiteral(" DEFAULT ") + DrawSql(true) : QString())))
                return false;
        }
        if (!server_) {
            const std::optional<bool> trigger = Has(dm_.HasTrigger(KeyTrigger), KeyTrigger);
            if (!trigger) return false;
            if (!*trigger
                && !Exec(QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON Userinfo WHEN NEW.TemplateKey IS NULL BEGIN "
                                        "UPDATE Userinfo SET TemplateKey = random() WHERE Userid = NEW.Userid; END")
                             .arg(KeyTrigger)))
                return false;
        }
        const std::optional<bool> legacy = Has(dm_.HasTable(LegacyTable), LegacyTable);
        if (!legacy) return false;
        if (*legacy) return true;
        // Every person holds a value from here on: the holders kept below are values.
        if (!Exec(QStringLiteral("UPDATE Userinfo SET TemplateKey = %1 WHERE TemplateKey IS NULL").arg(DrawSql(server_))))
            return false;
        return KeepLegacy() && DropEarlierBinding();
    }

    bool KeepLegacy()
    {
        QHash<quint64, TLegacyOwner> owners;
        const std::optional<bool> generations = Has(dm_.HasTable("StaffNumberGeneration"), "StaffNumberGeneration");
        if (!generations) return false;
        if (*generations) {
            const TSqlResult found = RunSql(db_, QStringLiteral("Select Number, Generation From StaffNumberGeneration"));
            if (!found.Ok) {
                problems_ << QStringLiteral("StaffNumberGeneration: %1").arg(found.Error());
                return false;
            }
            // The earlier trigger keyed "0123" as "123" (number 0 as ""); a key that is
            // no terminal number ("+123") named no template file.
            for (const QSqlRecord& row : found.Rows) {
                const QString key = row.value(0).toString();
                if (const std::optional<quint64> number = key.isEmpty() ? quint64(0) : TerminalNumberOf(key))
                    owners[*number].Generation = row.value(1).toLongLong();
            }
        }
        const TLookup<QHash<quint64, QList<TTemplatePerson>>> persons = PersonsOf(db_, std::nullopt);
        if (persons.Failed()) {
            problems_ << QStringLiteral("Userinfo: %1").arg(persons.Error);
            return false;
        }
        for (auto it = persons.Value->cbegin(); it != persons.Value->cend(); ++it) {
            TLegacyOwner& owner = owners[it.key()];
            owner.Holders = int(it.value().size());
            if (owner.Holders == 1) owner.Holder = it.value().first().Key;
        }
        if (!Exec(QStringLiteral("CREATE TABLE %1 (Number varchar(20) NOT NULL PRIMARY KEY, Generation bigint NOT NULL, "
                                 "Holders integer NOT NULL, Holder bigint NULL)")
                      .arg(LegacyTable)))
            return false;
        constexpr qsizetype RowsPerStatement = 200;
        const QList<quint64> numbers = owners.keys();
        for (qsizetype first = 0; first < numbers.size(); first += RowsPerStatement) {
            const QList<quint64> part = numbers.mid(first, RowsPerStatement);
            QVariantList values;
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

    bool DropEarlierBinding()
    {
        if (server_)
            return Exec(QStringLiteral("DROP TRIGGER IF EXISTS StaffNumberRenewed ON Userinfo"))
                   && Exec(QStringLiteral("DROP TRIGGER IF EXISTS StaffNumberReleased ON Userinfo"))
                   && Exec(QStringLiteral("DROP FUNCTION IF EXISTS staff_number_renewed()"))
                   && Exec(QStringLiteral("DROP FUNCTION IF EXISTS staff_number_released()"))
                   && Exec(QStringLiteral("DROP TABLE IF EXISTS StaffNumberGeneration"));
        for (const char* trigger : {"StaffNumberRenewed", "StaffNumberRenewed_Renumbered", "StaffNumberReleased",
                                    "StaffNumberReleased_Renumbered"})
            if (!Exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QString::fromLatin1(trigger)))) return false;
        return Exec(QStringLiteral("DROP TABLE IF EXISTS StaffNumberGeneration"));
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
