#pragma once
#include "core/UnitDM.h"
// The settings table BasePara. Only its first row is ever read: the table has no key
// to name a row by.
#include <QString>

class TDM;

// The scheduled record download: switched on or off, and up to five "HH:MM" times.
struct TDownloadSchedule {
    bool On = false;
    QString Times;   // DownRecTime
};

class TBaseParaTable {
public:
    explicit TBaseParaTable(TDM& dm) : m_dm(dm) {}

    // The schedule of the first row; not found without a row.
    TLookup<TDownloadSchedule> ReadSchedule();
    // Writes the schedule into the row; a table without one gets a row named company.
    bool SaveSchedule(const TDownloadSchedule& schedule, const QString& company);

    // Why the last SaveSchedule failed (ReadSchedule answers with its own error).
    QString LastError() const { return m_error; }

private:
    TDM& m_dm;
    QString m_error;
};
