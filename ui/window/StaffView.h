#pragma once
// The view of ribbon tab "人员管理": the department tree cxTreeView1 with its menu, the
// staff grid cxGrid2 with its menu, the search group and the database commands on
// departments and persons, made and handled here (the tab places them in its groups).
// Nothing here talks to a terminal (the staff transfers are the batch commands of the
// tab's controller).
//
// Dialogs of other units plug in through the factories the view is made with: a
// command whose factory is empty stays disabled.
#include "core/DeptTable.h"
#include "core/UserinfoTable.h"
#include "ui/window/StaffBatches.h"

#include <QObject>
#include <functional>
#include <memory>

class QAction;
class QDialog;
class QLineEdit;
class QMenu;
class QProgressBar;
class QTableView;
class QTreeWidget;
class QWidget;
class TDM;
class TPersonDeletion;
class TStaffGridModel;
class TMainRibbonBuilder;
class WindowLink;

// The one notice of a database error inside a handler: the database's own text; the
// handler ends there.
void ShowDatabaseError(QWidget* owner, const QString& error);

// Deletes a group of persons with everything of theirs (through the deletion that the
// persons of one command share). The database releases each number that no remaining
// person names (Template/123_*.fqt is also the files of "0123") with the rows, so from the
// commit on their files are no one's; the numbers are added to *released for
// RemoveReleasedTemplates. False with why the group was not deleted; then nothing is.
// between, when given, runs between the group's statements (the window may answer).
bool DeleteUserData(TPersonDeletion& deletion, const QStringList& userids, TDeletionFailure* failure,
                    QList<quint64>* released, const std::function<void()>& between = {});
// Removes the files of the released numbers, after the deletion's commits. An end before
// it leaves them, read by no one, for FinishTemplateRemovalsOf. False when they are not
// all gone yet; *notes gets the memo's lines. progress, when given, is told how far it
// has come (as the sweep tells it) each time the window answers.
bool RemoveReleasedTemplates(TDM& dm, const QList<quint64>& numbers, QStringList* notes,
                             const std::function<void(qsizetype done, qsizetype all)>& progress = {});
// Removes the template files whose number changed hands since they were taken (a kill
// after a deletion's commit, a deletion on another PC or by another program), with the
// temporaries of killed writes, and judges the removal lists that earlier versions left:
// at start-up and before each deletion, keeping the window alive. False when something
// could not be judged or let go; it stays, read by no one, and *notes gets the memo's
// lines: what the next time retries, and what only the user can clear. With links (the
// start's), the previous version's link markers are left as they are and listed there,
// for RewriteMarkerLinks once the window shows. go, when given, is asked as the window
// answers: false (the program is ending) ends the sweep there, the rest left for the next.
bool FinishTemplateRemovalsOf(TDM& dm, QStringList* notes, QList<quint64>* links = nullptr,
                              const std::function<bool()>& go = {});
// Makes those link markers files (TTemplateFolder::RewriteLinks; go is asked between
// markers and ends the rewrite when false). False when some are left; they are read
// alike, the next start takes them again, and *notes gets the memo's line.
bool RewriteMarkerLinks(TDM& dm, const QList<quint64>& numbers, QStringList* notes,
                        const std::function<bool(qsizetype done, qsizetype all)>& go);
// For tests of an end between a group's commit and its files: called after each group's
// commit; when it answers true, that group's files are left as a killed program leaves
// them. Empty: no hook.
void SetDeletionCommittedHook(std::function<bool()> hook);

// The dialogs of other units that the view opens.
struct TStaffViewDialogs {
    // The person editor (TFrmEditUser). editMode 0 adds a person (deptId: the department
    // selected in the tree), 1 edits userid. Accepted = saved: the grid is reloaded.
    std::function<std::unique_ptr<QDialog>(QWidget* owner, int editMode, const QString& userid, int deptId)> EditUser;
    // The rights of the selected persons (TFrmSetPower): it shows those of the one selected
    // person (nothing checked when several are) and gives its checks to all of them.
    std::function<std::unique_ptr<QDialog>(QWidget* owner, const QStringList& userids)> SetPower;
    // Copying rights (TFrmCopyPower) for the selected persons.
    std::function<std::unique_ptr<QDialog>(QWidget* owner, const QStringList& userids)> CopyPower;
};

// What the view shares with the window's other commands (the batch runner's), empty for
// a view tested alone. The grid's and the tree's menus stay reachable while a batch
// runs, so the view's commands that change persons or departments refuse as the
// batches do; the deletion, which keeps the window alive, holds the window as they do.
struct TStaffViewRun {
    std::function<bool()> RefuseWhileBusy;          // told the user when true
    std::function<void(bool locked)> LockWindow;    // the ribbon, the terminal list, the area tree
    QWidget* Stop = nullptr;                         // SP_Stop
    WindowLink* Form = nullptr;                      // the memo cx_info and the status bar
};

class TStaffView : public QObject {
    Q_OBJECT
public:
    // build makes the view's commands (their owner is the parent of its boxes and
    // dialogs); departments: cxTreeView1, staff: cxGrid2, progress: PB_ (the window
    // owns them).
    TStaffView(TMainRibbonBuilder& build, QTreeWidget* departments, QTableView* staff, QProgressBar* progress, TDM& dm,
               TStaffViewDialogs dialogs = {}, TStaffViewRun run = {}, QObject* parent = nullptr);

    // The commands on persons (group "数据库人员管理") and the search (group "人员查询").
    QAction *S_AddU, *S_ModifyU, *S_DelU, *S_Move, *S_SetPower, *S_Copypower;
    QLineEdit *E_Uid, *E_Uname, *E_Umachine;
    QAction* S_SearchU;
    // dxPopupMenu2 of the department tree and dxPopupMenu3 of the staff grid.
    QMenu *dxPopupMenu2, *dxPopupMenu3;
    QAction *S_AddD, *S_ModifyD, *S_DelD, *S_AllU, *S_NoneU;

    const TStaffViewDialogs& Dialogs() const { return dialogs_; }

    TStaffGridModel* Model;

    // Fills the tree (the window's first showing); false after telling the user.
    bool LoadDeptTree();
    // Lists the staff of the selected department (and the departments below it).
    void cxTreeView1Click();
    // Runs the grid's last query again (after a transfer changed persons, assignments or
    // templates); the selected persons stay selected.
    void Reload();

    void dxPopupMenu2Popup();
    void S_AddDClick();
    void S_ModifyDClick();
    void S_DelDClick();

    void cxGrid2DBTableView1SelectionChanged();
    void cxGrid2DBTableView1DblClick();
    void S_AllUClick();
    void S_NoneUClick();
    void S_AddUClick();
    void S_ModifyUClick();
    void S_DelUClick();
    void S_MoveClick();
    void S_SetPowerClick();
    void S_CopyPowerClick();
    void S_SearchUClick();

    // The persons selected in the grid, in selection order.
    TStaffSelection Selection() const;
    QStringList SelectedUserids() const;
    // E_Uid takes staff numbers of the terminal family (at least the design's 8 digits).
    void SetStaffIdDigits(int digits);

private:
    // Lists the staff of the filter; false when it failed (told) or a later listing took
    // its place while it pumped.
    bool Query(const TStaffFilter& filter);
    // The box of a view's load that failed (none for the damage the notice tells).
    void ShowLoadError(const QString& error);
    QString AskDeptName(const QString& current);
    bool DeptWritten(TDeptTable::TWrite result, const TDeptTable& table);
    // Runs the dialog with its busy work told on the window (the window's other runs held
    // off meanwhile) and lists the staff again when it was accepted.
    void ReloadAfter(QDialog* dialog);
    // The same without the listing: whether it was accepted; *relisted, whether its work
    // listed the staff again already.
    bool ExecTold(QDialog* dialog, bool* relisted = nullptr);
    // Reload under the busy cursor, with its line in the status bar when line is given:
    // the staff of a whole company take a moment to list.
    void ReloadShown(const QString& line = {});
    QWidget* owner_;
    QTreeWidget* tree_;
    QTableView* grid_;
    QProgressBar* progress_;
    TDM& dm_;
    TStaffViewDialogs dialogs_;
    TStaffViewRun run_;
    TStaffFilter filter_;
    bool loaded_ = false;
    quint64 listings_ = 0;   // the listings begun: the last one begun is shown
};
