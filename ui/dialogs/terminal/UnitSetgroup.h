#pragma once
// Door time zones and access groups. The upper half edits one of the 32 zones (a
// window per weekday), the lower half one of the groups 2-16 (its four zones); each
// half's button writes what it shows to the checked terminals and, when the batch ran,
// keeps it in MachineInfo.dat, from which an entry is shown when it is picked.
#include "core/MachineInfoCache.h"
#include "terminal/DoorAccess.h"
#include "ui/dialogs/BatchRoutine.h"
#include "ui/dialogs/DialogBase.h"
#include "ui/widgets/WeekTimePickers.h"

#include <array>
#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

class TFrmSetGroup : public TDialogBase {
    Q_OBJECT
public:
    // Runs a batch (bkDoorTimeZones or bkAccessGroups) with the routine; false when it
    // did not run (cancelled, busy).
    using BatchRunner = std::function<bool(TBatchKind kind, const TBatchRoutine& routine)>;
    explicit TFrmSetGroup(BatchRunner runBatch, QWidget* parent = nullptr);

    QGroupBox *gbSect, *gbGroup;
    QComboBox* cbbSect;
    QPushButton* S_ApplySect;
    TWeekTimePickers Week;
    QLabel* Label11;
    QComboBox *cbbGroup, *cbbGroup1, *cbbGroup2, *cbbGroup3, *cbbGroup4;
    QPushButton* S_ApplyGrp;
    QLabel *Label01, *Label02, *Label03, *Label04, *Label05;
    QPushButton* S_Exit;

    void cbbSectChange();
    void cbbGroupChange();
    void S_ApplySectClick();
    void S_ApplyGrpClick();
    void S_ExitClick();

    // What the two writers take; valid while a zone / a group is selected.
    TDoorZoneInput ZoneInput() const;
    TAccessGroupInput GroupInput() const;

private:
    TDoorDays ShownDays() const;
    std::array<QComboBox*, 4> GroupZones() const;
    void CacheFailed(const QString& error);
    BatchRunner m_runBatch;
};
