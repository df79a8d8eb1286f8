// Temporary definitions until the data module lands.
#include "core/UnitDM.h"
#include "core/StatusTable.h"

std::array<TStatusItem, 16> StatusItems;
// DM points at this one static TDM, shared by every user of the pointer.
static TDM theDM;
TDM* DM = &theDM;
// Open always fails and writes its reason into *error when a pointer is given; IsOpen stays false.
bool TDM::Open(const QString&, QString* error) { if (error) *error = "no database layer yet"; return false; }
void TDM::Close() {}
bool TDM::IsOpen() const { return false; }
QSqlDatabase TDM::Database() const { return {}; }
void UpgradeDatabase() {}
void LoadStatusTable() {}
