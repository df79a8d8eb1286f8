#pragma once
// Staff numbers that are one number on a terminal. The database keeps a staff number as
// text, so "0042", "042" and "42" are three persons there, while a terminal knows each of
// them only as 42: whatever is sent under that number for one of them is the terminal's
// 42 for all. Every path that gives a terminal persons by number (the staff commands over
// the link, the USB stick's export) asks this one check before it gives a person, and
// serves no such number as if it were one person's.
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QStringList>
#include <optional>

class TSharedNumbers {
public:
    // What the terminal's assignments (UserPower rows of the machine number) say, read
    // from the database at the first question (once per run: the answers of one run agree
    // with each other). Only persons present share a number: a right left behind by a
    // person deleted elsewhere is no one.
    TSharedNumbers(QSqlDatabase db, const QString& clientNumber) : db_(db), clientNumber_(clientNumber) {}
    // From the staff numbers that go to the terminal together, as the database keeps them.
    explicit TSharedNumbers(const QStringList& persons) { Index(persons); }

    // The persons of the terminal whose number there is userid's, userid among them, in
    // the order given (or the database's); empty when userid shares the number with no
    // one (or is no number a terminal holds). nullopt, the database's reason in *error,
    // when the assignments cannot be read.
    std::optional<QStringList> Sharing(const QString& userid, QString* error = nullptr);

    // The line naming the persons of userid's number and what the command did about it
    // ([Message] key with %s for the persons and %s for the number), the first time a
    // number is told; empty for a number told already.
    QString TellOnce(const QString& userid, const char* key, const QString& def);

private:
    void Index(const QStringList& persons);

    QSqlDatabase db_;
    QString clientNumber_;
    bool read_ = false;
    QHash<quint64, QStringList> shared_;   // only the numbers of more than one person
    QSet<quint64> told_;
};
