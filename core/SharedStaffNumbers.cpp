/*
 * Groups a terminal's persons by the number the terminal knows them as and keeps only numbers held
 * by two or more. Sharing builds that index from the database on its first call; TellOnce reads
 * the index as it stands and reports each number once.
 */
#include "core/SharedStaffNumbers.h"
#include "core/Language.h"
#include "core/TemplateOwnerTable.h"
#include "core/UserPowerTable.h"
#include "platform/LangFormat.h"

void TSharedNumbers::Index(const QStringList& persons)
{
    QHash<quint64, QStringList> byNumber;
    for (const QString& userid : persons) {
        const std::optional<quint64> number = TerminalNumberOf(userid);
        // The table has no key on the pair: a person assigned twice is still one person.
        if (number && !byNumber[*number].contains(userid)) byNumber[*number] << userid;
    }
    shared_.clear();
    for (auto it = byNumber.cbegin(); it != byNumber.cend(); ++it)
        if (it.value().size() > 1) shared_.insert(it.key(), it.value());
    read_ = true;
}

std::optional<QStringList> TSharedNumbers::Sharing(const QString& userid, QString* error)
{
    if (!read_) {
        const std::optional<QStringList> assigned = AssignedPersons(db_, clientNumber_, error);
        // read_ stays false on failure, so the next call reads the assignments again.
        if (!assigned) return std::nullopt;
        Index(*assigned);
    }
    const std::optional<quint64> number = TerminalNumberOf(userid);
    if (!number) return QStringList();
    const QStringList persons = shared_.value(*number);
    // With "042" and "42" assigned, an unassigned "0042" still gets an empty list.
    return persons.contains(userid) ? persons : QStringList();
}

QString TSharedNumbers::TellOnce(const QString& userid, const char* key, const QString& def)
{
    const std::optional<quint64> number = TerminalNumberOf(userid);
    // Before any Sharing call on a database-built object the index is empty, so nothing is told.
    if (!number || !shared_.contains(*number) || told_.contains(*number)) return {};
    told_.insert(*number);
    return FormatLangText(MessageText(key, def), {shared_.value(*number).join(QStringLiteral(", ")), QString::number(*number)});
}
