/*
 * Two independent editors that follow the same path. Picking an entry by hand loads it from the
 * cache into the controls. The half's button then snapshots the controls, runs its batch kind with
 * a routine holding the snapshot, and stores the snapshot in the cache when the batch ran. A zone
 * number is the cbbSect index plus 1, and a group number is the cbbGroup index plus
 * FirstAccessGroup. The four zone lists of a group have a blank item at index 0, so index and zone
 * number match and 0 means no zone.
 */
#include "ui/dialogs/terminal/UnitSetgroup.h"

#include "core/Language.h"
#include "core/MachineInfoCache.h"
#include "core/SysParam.h"
#include "platform/LangFormat.h"
#include "platform/gui/MessageBox.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Without emptyFirst, index i shows first+i. With it, index 0 is blank and index i shows
// first+i-1, so a list starting at 1 has index equal to number. rows caps how many items the
// drop-down shows at once, and no item starts selected.
QComboBox* List(QWidget* parent, const QString& name, int first, int last, bool emptyFirst, int rows)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    if (emptyFirst) c->addItem(QString());
    for (int n = first; n <= last; ++n) c->addItem(QString::number(n));
    c->setMaxVisibleItems(rows);
    c->setCurrentIndex(-1);
    c->setMinimumWidth(70);
    return c;
}

// The controls that could start a second run, or change what runs, are off meanwhile.
void DisableWhile(std::initializer_list<QWidget*> widgets, const std::function<void()>& work)
{
    for (QWidget* w : widgets) w->setEnabled(false);
    // work runs to completion here, so the widgets are re-enabled only after it returns.
    work();
    for (QWidget* w : widgets) w->setEnabled(true);
}

}   // namespace

TFrmSetGroup::TFrmSetGroup(BatchRunner runBatch, QWidget* parent)
    : TDialogBase("FrmSetGroup", "设置开门时间段/组", parent), m_runBatch(std::move(runBatch))
{
    auto label = [](const QString& name, const QString& text, QWidget* parent) {
        auto* l = new QLabel(text, parent);
        l->setObjectName(name);
        return l;
    };
    auto button = [](const char* name, const char* text, QWidget* parent) {
        auto* b = new QPushButton(U(text), parent);
        b->setObjectName(name);
        b->setAutoDefault(false);
        return b;
    };

    gbSect = new QGroupBox(U("开门时间段设置"), this);
    gbSect->setObjectName("gbSect");
    Label11 = label("Label11", U("时间段编号："), gbSect);
    cbbSect = List(gbSect, "cbbSect", 1, DoorZoneCount, false, 32);
    S_ApplySect = button("S_ApplySect", "设置", gbSect);
    auto* sectGrid = new QGridLayout(gbSect);
    sectGrid->addWidget(Label11, 0, 0, Qt::AlignRight);
    sectGrid->addWidget(cbbSect, 0, 1);
    sectGrid->addWidget(S_ApplySect, 0, 2);
    Week = AddWeekTimePickers(sectGrid, gbSect, 1);

    gbGroup = new QGroupBox(U("组设置"), this);
    gbGroup->setObjectName("gbGroup");
    Label01 = label("Label01", U("组编号："), gbGroup);
    cbbGroup = List(gbGroup, "cbbGroup", FirstAccessGroup, LastAccessGroup, false, 15);
    S_ApplyGrp = button("S_ApplyGrp", "设置", gbGroup);
    auto* groupGrid = new QGridLayout(gbGroup);
    groupGrid->addWidget(Label01, 0, 0, Qt::AlignRight);
    groupGrid->addWidget(cbbGroup, 0, 1);
    groupGrid->addWidget(S_ApplyGrp, 0, 2);
    QLabel** zoneLabels[4] = {&Label02, &Label03, &Label04, &Label05};
    QComboBox** zoneLists[4] = {&cbbGroup1, &cbbGroup2, &cbbGroup3, &cbbGroup4};
    // k counts the four zone slots, two to a row, each with its label in column 0 or 2 and its
    // list beside it. For example, k=2 sits at row 2, columns 0 and 1.
    for (int k = 0; k < 4; ++k) {
        *zoneLabels[k] = label(QString("Label0%1").arg(k + 2), U("时间段%1：").arg(k + 1), gbGroup);
        *zoneLists[k] = List(gbGroup, QString("cbbGroup%1").arg(k + 1), 1, DoorZoneCount, true, 16);
        groupGrid->addWidget(*zoneLabels[k], 1 + k / 2, (k % 2) * 2, Qt::AlignRight);
        groupGrid->addWidget(*zoneLists[k], 1 + k / 2, (k % 2) * 2 + 1);
    }

    S_Exit = button("S_Exit", "退出", this);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(S_Exit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(gbSect);
    layout->addWidget(gbGroup);
    layout->addLayout(bottom);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Only the user's pick loads an entry, never setting the index from code.
    connect(cbbSect, &QComboBox::activated, this, &TFrmSetGroup::cbbSectChange);
    connect(cbbGroup, &QComboBox::activated, this, &TFrmSetGroup::cbbGroupChange);
    connect(S_ApplySect, &QPushButton::clicked, this, &TFrmSetGroup::S_ApplySectClick);
    connect(S_ApplyGrp, &QPushButton::clicked, this, &TFrmSetGroup::S_ApplyGrpClick);
    connect(S_Exit, &QPushButton::clicked, this, &TFrmSetGroup::S_ExitClick);
}

TDoorDays TFrmSetGroup::ShownDays() const
{
    TDoorDays days;
    for (int d = 0; d < 7; ++d) {
        days.Start[d] = Week.Start(d);
        days.End[d] = Week.End(d);
    }
    return days;
}

std::array<QComboBox*, 4> TFrmSetGroup::GroupZones() const { return {cbbGroup1, cbbGroup2, cbbGroup3, cbbGroup4}; }

void TFrmSetGroup::cbbSectChange()
{
    if (cbbSect->currentIndex() < 0) return;
    TDoorDays days = ShownDays();
    // LoadDoorTime fills days in place, starting from what the pickers show now.
    LoadDoorTime(cbbSect->currentIndex() + 1, days);
    for (int d = 0; d < 7; ++d) Week.Set(d, days.Start[d], days.End[d]);
}

void TFrmSetGroup::cbbGroupChange()
{
    if (cbbGroup->currentIndex() < 0) return;
    // The group number is the index plus FirstAccessGroup, so index 0 is the first group.
    const std::array<int, 4> zones = LoadDoorGroup(cbbGroup->currentIndex() + FirstAccessGroup);
    const auto lists = GroupZones();
    for (int k = 0; k < 4; ++k) lists[k]->setCurrentIndex(zones[k]);   // item k shows zone k, item 0 none
}

TDoorZoneInput TFrmSetGroup::ZoneInput() const
{
    TDoorZoneInput input;
    // cbbSect index 0 is zone 1.
    input.Zone = cbbSect->currentIndex() + 1;
    for (int d = 0; d < 7; ++d) input.Days[d] = Week.Window(d);
    return input;
}

TAccessGroupInput TFrmSetGroup::GroupInput() const
{
    TAccessGroupInput input;
    input.Group = cbbGroup->currentIndex() + FirstAccessGroup;
    const auto lists = GroupZones();
    // A list with nothing selected (-1) goes out as 0, the same as the blank item: no zone.
    for (int k = 0; k < 4; ++k) input.Zones[k] = std::max(lists[k]->currentIndex(), 0);
    return input;
}

void TFrmSetGroup::CacheFailed(const QString& error)
{
    // The message names the cache file and adds the writer's reason on a second line.
    AppMessageBox(FormatLangText(Msg("MsgParamCacheFailed", "保存参数缓存文件%s失败"), {MachineInfoPath()}) + "\n" + error,
                  MsgCaption1, MbNotice, this);
}

void TFrmSetGroup::S_ApplySectClick()
{
    if (cbbSect->currentIndex() < 0 || !m_runBatch) return;
    // Every terminal gets the zone as it stands now, and the cache keeps that zone.
    const TDoorZoneInput zone = ZoneInput();
    // The days are captured before the batch as well, so the cache gets exactly what the terminals
    // got.
    const TDoorDays days = ShownDays();
    bool ran = false;
    // The zone list is disabled along with both buttons, so the zone number cannot change during
    // the run.
    DisableWhile({S_ApplySect, S_ApplyGrp, cbbSect}, [&] {
        ran = m_runBatch(bkDoorTimeZones, [zone](WindowLink& form, const QString& name, qint64 id) {
            return SetDoorTimeZone(form, name, id, zone);
        });
    });
    // A cancelled batch wrote nothing: the cache keeps what the terminals hold.
    QString error;
    // A failed cache write is reported but does not undo the writes to the terminals.
    if (ran && !SaveDoorTime(zone.Zone, days, &error)) CacheFailed(error);
}

void TFrmSetGroup::S_ApplyGrpClick()
{
    if (cbbGroup->currentIndex() < 0 || !m_runBatch) return;
    const TAccessGroupInput group = GroupInput();
    bool ran = false;
    // Here the group list is disabled instead of the zone list. The snapshot is already taken, so
    // changes to the zone lists during the run do not affect it.
    DisableWhile({S_ApplySect, S_ApplyGrp, cbbGroup}, [&] {
        ran = m_runBatch(bkAccessGroups, [group](WindowLink& form, const QString& name, qint64 id) {
            return SetAccessGroup(form, name, id, group);
        });
    });
    QString error;
    // Cached under the group number, with the zone numbers as sent (0 for none).
    if (ran && !SaveDoorGroup(group.Group, group.Zones, &error)) CacheFailed(error);
}

// Closes with reject, and anything not applied is dropped.
void TFrmSetGroup::S_ExitClick() { reject(); }
