#pragma once
// The data module: the database connection and the shared queries.
#include <QSqlDatabase>
#include <QString>

class TDM {
public:
    // Opens the connection from an ADO-form string ("Provider=QSQLITE;Data Source=<file>").
    // Returns false with a message in *error when it cannot be opened.
    bool Open(const QString& connStr, QString* error = nullptr);
    void Close();
    bool IsOpen() const;
    QSqlDatabase Database() const;
};

extern TDM* DM;

// Brings the schema of an open database up to date; runs at every start.
void UpgradeDatabase();
