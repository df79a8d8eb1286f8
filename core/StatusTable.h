#pragma once
// The 16 attendance statuses of the table Status, cached for the record store.
#include <QList>
#include <QString>
#include <array>

class TDM;

struct TStatusItem {
    QString StatusChar;
    QString StatusText;
    QString Statusid;   // "0".."15"
};

extern std::array<TStatusItem, 16> StatusItems;

// Reads (and seeds when missing) the Status table into StatusItems.
// A missing row i gets StatusChar "I" (0), "O" (1) or the number, StatusText the
// number; existing rows are never changed. Failures are logged; the entries before
// the failing status are refreshed, the others keep their values.
void LoadStatusTable();
// How a missing row is seeded: Horvane gives statuses 0 and 1 the letters "I" and
// "O"; EB8222_U gives every status its number.
enum class TStatusSeed { Letters, Numbers };
// The same on a given data module and cache; false with the database's message on
// the first error (the loop stops there, as above).
bool LoadStatusTable(TDM& dm, std::array<TStatusItem, 16>& items, QString* error = nullptr,
                     TStatusSeed seed = TStatusSeed::Letters);

// FingerClient.RecStatus of a terminal applied to a record's status: 1 makes every
// record status 0, 2 status 1, anything else keeps the record's own.
int ApplyRecStatusRule(int recStatus, int status);
// The longest status mark a record stores.
constexpr int StatusCharMax = 2;
// A status above 15 has no entry in the cache: its number stands for both texts. A
// cached mark is cut to StatusCharMax characters.
QString StatusCharOf(const std::array<TStatusItem, 16>& items, int status);
QString StatusTextOf(const std::array<TStatusItem, 16>& items, int status);

// One row of the table Status as the status list dialog edits it.
struct TStatusRow {
    int Statusid = 0;
    QString StatusChar;
    QString StatusText;
};
// Every row, by Statusid; false with the database's message.
bool ReadStatusRows(TDM& dm, QList<TStatusRow>& rows, QString* error = nullptr);
// Writes the marks and descriptions of the given rows (by Statusid) in one transaction;
// nothing is written when one fails.
bool SaveStatusRows(TDM& dm, const QList<TStatusRow>& rows, QString* error = nullptr);
// The row whose mark is empty, longer than StatusCharMax (another program may have
// stored one) or used by an earlier row (marks compare without case, as the records'
// join does); -1 when every mark is sound.
int FindBadStatusChar(const QList<TStatusRow>& rows);
// The descriptions of statuses 0-15 as the status list command sends them (a missing
// row as an empty text); false with the database's message.
bool StatusTextsFromTable(TDM& dm, std::array<QString, 16>& texts, QString* error = nullptr);
