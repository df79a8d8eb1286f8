#pragma once
// The 16 attendance statuses of the table Status, cached for the record store.
#include <QString>
#include <array>

struct TStatusItem {
    QString StatusChar;
    QString StatusText;
};

extern std::array<TStatusItem, 16> StatusItems;

// Reads (and seeds when missing) the Status table into StatusItems.
void LoadStatusTable();
