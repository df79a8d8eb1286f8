#pragma once
// Staff numbers that are one number on a terminal. The database keeps a staff number as
// text, so "0042", "042" and "42" are three persons there, while a terminal knows each of
// them only as 42: whatever is sent under that number for one of them is the terminal's
// 42 for all. Every staff command that sends persons by number asks this one check before
// it sends a person assigned to the terminal, and serves no such number as if it were one
// person's.
#include "terminal/StaffTransfer.h"
#include <QHash>
#include <QSet>
#include <QStringList>
#include <optional>

class TSharedNumbers {
public:
    // What the terminal's assignments say, read from the job's database at the first
    // question (once per run: the answers of one run agree with each other). Only persons
    // present share a number: a right left behind by a person deleted elsewhere is no one.
    explicit TSharedNumbers(const TStaffJob& job) : job_(&job) {}
    // From the staff numbers of the persons assigned to the terminal, as the database keeps them.
    explicit TSharedNumbers(const QStringList& assigned) { Index(assigned); }

    // The persons assigned to the terminal whose number there is userid's, userid among
    // them, in the database's order; empty when userid shares the number with no one
    // (or is no number a terminal holds). nullopt, the database's reason in *error, when
    // the assignments cannot be read.
    std::optional<QStringList> Sharing(const QString& userid, QString* error = nullptr);

    // The memo line naming the persons of userid's number and what the command did about
    // it ([Message] key), the first time a number is told; empty for a number told already.
    QString TellOnce(const QString& userid, const char* key, const QString& def);

private:
    void Index(const QStringList& assigned);

    const TStaffJob* job_ = nullptr;
    bool read_ = false;
    QHash<quint64, QStringList> shared_;   // only the numbers of more than one person
    QSet<quint64> told_;
};

