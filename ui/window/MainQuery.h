#pragma once
// Ribbon tab "记录管理": the record query over a date range, the record grid and
// the export of the queried records to a text, CSV or Excel file.
#include "core/RecordExport.h"
#include "core/RecordQuery.h"

#include <QObject>
#include <functional>

class QAction;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QProgressBar;
class QTableView;
class QToolButton;
class QWidget;
class TCheckComboBox;
class TRecordGridModel;
class TMainShell;

// What the tab works on; the window owns every one of them.
struct TMainQueryWidgets {
    QWidget* Owner = nullptr;   // parent of the boxes and the save dialog
    QDateEdit* E_From = nullptr;
    QDateEdit* E_To = nullptr;
    QAction* S_Search = nullptr;
    QComboBox* E_Format = nullptr;
    TCheckComboBox* E_Field = nullptr;
    QComboBox* E_DTFormat = nullptr;
    QLineEdit* E_ULength = nullptr;
    QComboBox* E_Space = nullptr;
    QLineEdit* E_SLength = nullptr;
    QAction* S_Export = nullptr;
    QTableView* cxGrid3 = nullptr;
    QProgressBar* PB_ = nullptr;
    QToolButton* SP_Stop = nullptr;
};

class TMainQuery : public QObject {
    Q_OBJECT
public:
    // refuseWhileBusy tells the user and returns true while another run holds the
    // link; lockWindow(true) disables the ribbon, the terminal list and its tree.
    TMainQuery(const TMainQueryWidgets& widgets, std::function<bool()> refuseWhileBusy,
               std::function<void(bool)> lockWindow, QObject* parent = nullptr);
    // Ribbon tab 4 of the window, built here; grid: cxGrid3, with the window's
    // progress bar and stop button.
    TMainQuery(TMainShell& window, QTableView* grid, QProgressBar* progress, QToolButton* stop);

    const TMainQueryWidgets& Widgets() const { return w_; }

    void S_SearchClick();
    void S_ExportClick();
    void E_FormatChange();
    // Drops the queried rows (another tab took the view); the export waits for the next query.
    void CloseQuery();
    // The export options as the ribbon shows them.
    TExportOptions Options() const;

    TRecordQuery Query;
    TRecordGridModel* Model;

    // The save dialog: returns the chosen name, empty when cancelled. Tests replace it.
    using SaveFileNameFn = std::function<QString(QWidget* owner, const QString& filter)>;
    static SaveFileNameFn SaveFileName;

    // Rows between two event pumps during an export: often enough for the stop
    // button and the progress bar, rarely enough not to cost the export its speed.
    static constexpr int RowsPerPump = 256;

private:
    void BuildTab(TMainShell& window);
    void Wire();
    // Widens the columns whose text would be cut: the date and time, and captions.
    void FitColumns();
    TMainQueryWidgets w_;
    std::function<bool()> refuseWhileBusy_;
    std::function<void(bool)> lockWindow_;
};
