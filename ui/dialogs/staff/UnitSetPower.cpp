/*
 * Edits the terminal rights of the staff selected in the grid through a checkable tree of five
 * areas, then writes them. LoadPowerTree fills each area with its terminals and checks those one
 * person holds, with m_applying set so the area rules in NodeChanged stay off while loading. After
 * that, each check change runs those rules. S_OKClick collects CheckedTerminals and passes them to
 * ReplaceRights inside WriteRightsTold, which disables the controls, serves the window at most
 * about every 15 ms and reports how many persons were saved.
 */
#include "ui/dialogs/staff/UnitSetPower.h"

#include "core/Language.h"
#include "core/StaffRightsTable.h"
#include "core/UnitDM.h"
#include "core/SysParam.h"
#include "platform/EventPump.h"
#include "platform/LangFormat.h"
#include "platform/gui/MessageBox.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const char* const kSection = "FrmSetPower";
constexpr int kAreaCount = 5;
// Terminal nodes hold their machine number in this role. Area nodes hold an empty string, so they
// never match a number.
constexpr int kNumberRole = Qt::UserRole;

bool IsChecked(const QTreeWidgetItem* node) { return node->checkState(0) == Qt::Checked; }

// How often a long write serves the window, in milliseconds of real time: well within the
// window's 50 ms.
constexpr int PassEveryMs = 15;

}   // namespace

bool WriteRightsTold(TDialogBase& dialog, std::initializer_list<QWidget*> controls, qsizetype persons,
                     const std::function<bool(const TRightsProgress&, QString* error)>& write, QString* error,
                     const std::function<void(qsizetype done)>& step)
{
    TDialogBase::TBusyWork busy(dialog, controls);
    const QString count = QString::number(persons);
    busy.Say(FormatLangText(Msg("MsgRightsWriting", "正在写入 %d 名人员的权限..."), {count}));
    // The bar starts at zero of persons, so with 2000 persons each step moves it by one 2000th.
    busy.Progress(0, persons);
    // Shown before the first statement: a database that another program holds locked
    // is waited for with the bar and the line in view.
    ProcessMessages();
    TRightsProgress progress;
    // The window is served a few times a frame, not once a person: a pass of its events
    // (the bar drawn again) cost about as much as a person's rights.
    QElapsedTimer sincePass;
    sincePass.start();
    progress.Step = [&](qsizetype done, qsizetype total) {
        // A step is skipped unless 15 ms have passed since the last pass, except the final one
        // (done == total), so the bar always reaches the end.
        if (sincePass.elapsed() < PassEveryMs && done < total) return;
        busy.Progress(done, total);
        if (step) step(done);
        ProcessMessages();
        sincePass.restart();
    };
    qsizetype saved = 0;
    // This records how many persons the database has committed so far. When the write then fails,
    // that number separates a partial save from none.
    progress.Committed = [&](qsizetype savedSoFar) { saved = savedSoFar; };
    const bool ok = write(progress, error);
    // Called whenever any person was saved, even when the write failed later.
    if (saved > 0) busy.Saved();
    if (ok)
        busy.Say(FormatLangText(Msg("MsgRightsSaved", "已保存 %d 名人员的权限"), {count}));
    else if (saved > 0)
        busy.Say(FormatLangText(Msg("MsgRightsPartlySaved", "已保存 %d 名人员的权限，其余 %d 名人员的权限未改变"),
                                {QString::number(saved), QString::number(persons - saved)}));
    else
        busy.Say(Msg("MsgRightsNotSaved", "权限未保存，所选人员的权限均未改变"));
    // The bar ends full whether or not the write succeeded, and the message line tells the
    // outcome.
    busy.Progress(persons, persons);
    return ok;
}

TFrmSetPower::TFrmSetPower(TDM& dm, QStringList userids, QWidget* parent)
    : TDialogBase(kSection, "设置权限", parent), m_dm(dm), m_userids(std::move(userids))
{
    cxTreeView1 = new QTreeWidget(this);
    cxTreeView1->setObjectName("cxTreeView1");
    cxTreeView1->setHeaderHidden(true);
    cxTreeView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxTreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxTreeView1->setMinimumSize(300, 360);
    for (int k = 0; k < kAreaCount; ++k) {
        auto* area = new QTreeWidgetItem(cxTreeView1);
        const QString key = QString("cxTreeView1.Items[%1].Text").arg(k);
        // The caption comes from the language file under cxTreeView1.Items[k].Text, falling back
        // to a numbered group name starting at 1.
        area->setText(0, ReadLangString(kSection, key, U("第%1组").arg(k + 1)));
        area->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        area->setCheckState(0, Qt::Unchecked);
        area->setData(0, kNumberRole, QString());
    }
    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Panel1->setLayout(AddOkExitRow(nullptr, S_OK, S_Exit));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cxTreeView1);
    layout->addWidget(Panel1);

    // A click on the check mark or the space key changes a node; the area rules follow.
    connect(cxTreeView1, &QTreeWidget::itemChanged, this, &TFrmSetPower::NodeChanged);
    connect(S_OK, &QPushButton::clicked, this, &TFrmSetPower::S_OKClick);
    connect(S_Exit, &QPushButton::clicked, this, &TFrmSetPower::S_ExitClick);
}

void TFrmSetPower::LoadPowerTree(const QString& userid)
{
    // setCheckState emits itemChanged, and the flag keeps NodeChanged from applying area rules to
    // the marks being loaded.
    m_applying = true;   // loading sets marks without the area rules
    QString error;
    for (int floor = 0; floor < kAreaCount; ++floor) {
        QTreeWidgetItem* area = cxTreeView1->topLevelItem(floor);
        qDeleteAll(area->takeChildren());
        const auto terminals = RightsTerminals(m_dm, floor, &error);
        // Stops at the first area whose terminals cannot be read. The error is shown once the flag
        // is cleared below.
        if (!terminals) break;
        for (const TRightsTerminal& t : *terminals) {
            auto* node = new QTreeWidgetItem(area, {t.ClientNumber + "[" + t.ClientName + "]"});
            node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            node->setData(0, kNumberRole, t.ClientNumber);
            node->setCheckState(0, Qt::Unchecked);
        }
    }
    cxTreeView1->expandAll();
    if (error.isEmpty() && !userid.isEmpty()) {
        // Rights are read only when every area loaded and a single person was given. A number
        // present under several areas is checked in each.
        if (const auto numbers = RightsOf(m_dm, userid, &error)) {
            for (const QString& number : *numbers) {
                // Terminal nodes only: an area node carries no machine number.
                for (int a = 0; a < kAreaCount; ++a) {
                    QTreeWidgetItem* area = cxTreeView1->topLevelItem(a);
                    for (int i = 0; i < area->childCount(); ++i)
                        if (area->child(i)->data(0, kNumberRole).toString() == number)
                            area->child(i)->setCheckState(0, Qt::Checked);
                }
            }
        }
    }
    m_applying = false;
    // Reported after m_applying is cleared, so the tree answers the area rules again.
    if (!error.isEmpty()) Refuse(error);
}

void TFrmSetPower::LoadForSelection() { LoadPowerTree(m_userids.size() == 1 ? m_userids.first() : QString()); }

void TFrmSetPower::ToggleNodeState(QTreeWidgetItem* node)
{
    if (node) node->setCheckState(0, IsChecked(node) ? Qt::Unchecked : Qt::Checked);
}

void TFrmSetPower::NodeChanged(QTreeWidgetItem* node)
{
    // Guards against re-entry: each setCheckState below emits itemChanged again.
    if (m_applying) return;
    m_applying = true;
    const Qt::CheckState state = node->checkState(0);
    if (QTreeWidgetItem* area = node->parent()) {
        bool anyChecked = false;
        for (int i = 0; i < area->childCount(); ++i) anyChecked |= IsChecked(area->child(i));
        // A checked terminal checks its area. An unchecked one clears the area only when no
        // sibling is still checked.
        if (state == Qt::Checked) area->setCheckState(0, Qt::Checked);
        else if (!anyChecked) area->setCheckState(0, Qt::Unchecked);
    } else {
        // An area node passes its own state to all its terminals.
        for (int i = 0; i < node->childCount(); ++i) node->child(i)->setCheckState(0, state);
    }
    m_applying = false;
}

QStringList TFrmSetPower::CheckedTerminals() const
{
    QStringList numbers;
    for (int a = 0; a < cxTreeView1->topLevelItemCount(); ++a) {
        const QTreeWidgetItem* area = cxTreeView1->topLevelItem(a);
        for (int i = 0; i < area->childCount(); ++i) {
            const QString number = area->child(i)->data(0, kNumberRole).toString();
            // A machine number under more than one area is listed once, at its first place in tree
            // order.
            if (IsChecked(area->child(i)) && !numbers.contains(number)) numbers << number;
        }
    }
    return numbers;
}

void TFrmSetPower::S_OKClick()
{
    // The button is disabled while a write runs, and this return ignores any click that still
    // arrives then.
    if (!S_OK->isEnabled()) return;
    QString error;
    bool ok = true;
    // With no persons selected nothing is written, and the dialog accepts at once.
    if (!m_userids.isEmpty()) {
        // Thousands of persons take a while: the window answers between them.
        const QStringList checked = CheckedTerminals();
        ok = WriteRightsTold(*this, {S_OK, S_Exit, cxTreeView1}, m_userids.size(),
                             [&](const TRightsProgress& progress, QString* failure) {
                                 return ReplaceRights(m_dm, m_userids, checked, failure, progress);
                             },
                             &error);
    }
    if (!ok) {
        Refuse(FormatLangText(Msg("MsgRightsSaveFailed", "保存权限失败：%s"), {error}));
        return;
    }
    accept();
}

void TFrmSetPower::S_ExitClick() { reject(); }
