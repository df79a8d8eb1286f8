#pragma once
// The data module of EB8222_U: its database connection, the queries of the three
// pages and the two in-memory tables behind the name editor's and the export's grids.
// The connection is the main program's database layer (same connection string,
// busy time-out and journal), so both programs can work on one database at once.
#include "core/MemTable.h"
#include "core/UnitDM.h"


namespace usbtool {

class TDM {
public:
    TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    // Opens the database of the connection string; the tool never creates one
    // (a missing file is an error, the main program makes and upgrades databases).
    bool Open(const QString& connStr, QString* error = nullptr);
    bool IsOpen() const { return Connection.IsOpen(); }

    ::TDM Connection;                 // ADOConnection1 and its transactions
    QSqlDatabase& ADOConnection1;

    TMemTable MemTab{"MemTab"};       // rows of the name editor
    TMemTable MemTab2{"MemTab2"};     // rows of the export page
    TMemTableModel DSTab{&MemTab};
    TMemTableModel DSTab2{&MemTab2};

    // Fields and indexes of the two in-memory tables; both stay closed.
    void DataModuleCreate();
};

} // namespace usbtool
