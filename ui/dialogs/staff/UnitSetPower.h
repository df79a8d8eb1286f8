#pragma once
// A person's rights: the terminals they belong to, checked in a tree of the five
// areas. OK gives every person selected in the staff grid exactly the checked
// terminals (rights on terminals the tree does not show are kept). Accepted means
// saved: the caller refreshes its views.
#include "ui/dialogs/DialogBase.h"

#include <QStringList>
#include <functional>
#include <initializer_list>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TDM;
struct TRightsProgress;

// Writes the rights of `persons` persons as the busy work of dialog (controls disabled
// meanwhile), telling the opener all along: the bar and the line before the database is
// asked anything, a step a person, then, once any person is saved, the list shown again
// (BusyWorkSaved) while the busy cursor still shows; the end leaves the bar full and the
// line of what came of it (how many persons were saved, when not all). step, when
// given, runs with each person (the dialog's own bar). False with the database's
// message in *error.
bool WriteRightsTold(TDialogBase& dialog, std::initializer_list<QWidget*> controls, qsizetype persons,
                     const std::function<bool(const TRightsProgress&, QString* error)>& write, QString* error,
                     const std::function<void(qsizetype done)>& step = {});

class TFrmSetPower : public TDialogBase {
    Q_OBJECT
public:
    // userids: the Userid of each row selected in the staff grid.
    TFrmSetPower(TDM& dm, QStringList userids, QWidget* parent = nullptr);

    QTreeWidget* cxTreeView1;
    QWidget* Panel1;
    QPushButton *S_OK, *S_Exit;

    // The terminals under their areas, with the rights of userid checked (none when
    // empty). Area nodes start unchecked whatever their terminals show.
    void LoadPowerTree(const QString& userid);
    // The tree as S_SetPower opens it: the person's rights when exactly one is selected.
    void LoadForSelection();
    // Checks an unchecked node or unchecks a checked one, with the area rules: a
    // terminal checks its area, and unchecks it when it was the area's last checked
    // one; an area checks or unchecks all its terminals.
    void ToggleNodeState(QTreeWidgetItem* node);
    // The machine numbers of the checked terminals, in tree order.
    QStringList CheckedTerminals() const;
    void S_OKClick();
    void S_ExitClick();

private:
    void NodeChanged(QTreeWidgetItem* node);
    TDM& m_dm;
    QStringList m_userids;
    bool m_applying = false;
};
