#pragma once
// The terminals table FingerClient: what the terminal list and the terminal editor
// read and write. Every value is bound; a failed statement leaves its error in
// LastError and changes nothing.
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <optional>
#include "core/UnitDM.h"

class TDM;
struct TSqlResult;

// One FingerClient row as text (NULL reads as empty).
struct TFingerClient {
    QString ClientNumber;
    QString ClientName;
    QString Clientid;
    QString Linkmode;
    QString IPAddress;
    QString Baudrate;
    QString RecStatus;
    QString FloorID;
};

// The order of the terminal list: machine numbers that are whole numbers by their value
// (9 before 10, 10 before 100), before any other machine number, those in text order;
// equal values ("7", "07") in text order.
bool MachineNumberBefore(const QString& a, const QString& b);
// Whether a machine number is digits alone: one of those ordered by their value.
bool IsWholeMachineNumber(const QString& number);

// What the terminal editor writes. The address and the baud rate are written only
// when given: a modify leaves the others' columns as they were.
struct TFingerClientWrite {
    QString ClientNumber;
    qint64 Clientid = 0;
    QString ClientName;
    int RecStatus = 0;
    int FloorID = 0;
    int MachineType = 0;
    int Linkmode = 0;
    std::optional<QString> IPAddress;
    std::optional<QString> Baudrate;
};

class TFingerClientTable {
public:
    explicit TFingerClientTable(TDM& dm) : m_dm(dm) {}

    // All terminals (floor < 0) or those of one area, in the order of their machine
    // numbers (MachineNumberBefore).
    bool Select(int floor, QList<TFingerClient>* rows);
    // The rows of one machine number.
    bool SelectNumber(const QString& clientNumber, QList<TFingerClient>* rows);
    // The machine numbers of the rows that have the serial or the machine number.
    bool NumbersWith(qint64 clientid, const QString& clientNumber, QStringList* numbers);
    // The machine number of the one terminal with this serial; not found when no
    // terminal or several have it.
    TLookup<qint64> ClientNumberOfSerial(qint64 clientid);
    // FingerClient.RecStatus of the terminal with this serial: how the statuses of its
    // records are stored (ApplyRecStatusRule); not found when there is no such terminal
    // (its records keep their statuses, as with rule 0).
    TLookup<int> RecStatusOfSerial(qint64 clientid);
    bool Insert(const TFingerClientWrite& row);
    // Writes the row of row.ClientNumber (the machine number never changes).
    bool Update(const TFingerClientWrite& row);
    // The terminal and its staff rights (UserPower) go together or not at all.
    bool Remove(const QString& clientNumber);
    // The address of the terminal with this serial (after its network settings changed).
    bool UpdateAddress(qint64 clientid, const QString& address);

    QSqlError LastError() const { return m_error; }

private:
    // Runs one statement, keeping its error in m_error (cleared when it ran).
    bool Run(const QString& sql, const QVariantList& values, TSqlResult* result = nullptr);
    bool Rows(const QString& sql, const QVariantList& values, QList<TFingerClient>* rows);
    TDM& m_dm;
    QSqlError m_error;
};
