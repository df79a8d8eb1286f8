#pragma once
// The window of EB8222_U: three pages over one gauge. The first imports what a
// terminal wrote to a USB stick, the second corrects the names inside a staff file
// from the database, the third exports a terminal's staff and fingerprints for the
// terminal to read back.
#include "core/StatusTable.h"
#include "usbtool/PageSink.h"
#include "usbtool/StaffFiles.h"

#include <QMainWindow>
#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSortFilterProxyModel;
class QTabWidget;
class QTableView;
class QToolButton;

namespace usbtool {

class TDM;
class TGridColumns;

class TFrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFrmMain(TDM& dm, QWidget* parent = nullptr);
    ~TFrmMain() override;

    // Settings, language, folders and the database; false when the database cannot
    // be opened (the box was shown and the program ends).
    bool FormCreate();
    // Captions from the language file, the terminals' status rules, the status cache.
    void FormShow();

    // Shared controls.
    QProgressBar* Gauge1 = nullptr;
    QPushButton* SP_Stop = nullptr;   // beside the gauge: stops a running import
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QWidget* TabSheet3 = nullptr;

    // Import page.
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr;
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr;
    QToolButton *SpeedButton1 = nullptr, *SpeedButton2 = nullptr, *SpeedButton3 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr;
    QCheckBox *CB1 = nullptr, *CB2 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

    // Name editor page.
    QLabel* Label4 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QToolButton* SpeedButton4 = nullptr;
    QPushButton *Button4 = nullptr, *Button5 = nullptr, *Button6 = nullptr, *Button7 = nullptr;
    QTableView* cxGrid2DBTableView1 = nullptr;
    QPlainTextEdit* Memo2 = nullptr;

    // Export page.
    QLabel* Label5 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QPushButton *Button9 = nullptr, *Button10 = nullptr, *Button11 = nullptr, *Button12 = nullptr;
    QRadioButton *RB1 = nullptr, *RB2 = nullptr;
    QTableView* cxGridDBTableView1 = nullptr;
    QPlainTextEdit* Memo3 = nullptr;

    // Handlers.
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void SpeedButton4Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button9Click();
    void Button10Click();
    void Button11Click();
    void Button12Click();
    void SP_StopClick();
    // A stop signal (SIGTERM, SIGINT, SIGHUP): a running import stops as Stop stops
    // it, and the window closes once no operation runs.
    void EndBySignal();

    void TranslateMainForm();
    bool CacheStatusTable(QString* error = nullptr);

    int FSuccessCount = 0;
    int FTotalCount = 0;
    QString FDBConnection;
    QString FMsgCaption1;
    qint64 FClientNumber = 0;
    std::array<TStatusItem, 16> FStatus;
    bool Running() const { return running_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class PageOperation;
    class MemoSink;
    void BuildImportPage();
    void BuildEditorPage();
    void BuildExportPage();
    QTableView* MakeGrid(QWidget* page, const QString& name, TGridColumns* columns);
    void LoadLanguageAndConnection();
    void CreateTemplateAndLogFolders();
    void Notice(const QString& text);
    void PickInto(QLineEdit* edit, const char* filterKey, const char* filterDefault);
    bool SerialOrRefuse(const QString& path, qint64* serial);
    // As each command starts: the database, a lost server connection opened again,
    // and (with a serial) the terminal's machine number into FClientNumber. False with
    // the reason in *error.
    bool DatabaseReady(QString* error, const qint64* serial = nullptr);
    void RefuseFile(const QString& path, int check, const QString& fileError);
    void RunImport(QLineEdit* edit, QPlainTextEdit* memo, const char* startKey, const char* startDefault,
                   const char* summaryKey, const char* summaryDefault, const char* endKey, const char* endDefault,
                   bool blankBeforeSummary, int kind);
    QList<int> SelectedRowsInViewOrder(QTableView* view) const;

    TDM& dm_;
    QList<QObject*> components_;   // in creation order, for the translation
    TGridColumns* editorColumns_ = nullptr;
    TGridColumns* exportColumns_ = nullptr;
    QSortFilterProxyModel* editorView_ = nullptr;
    QSortFilterProxyModel* exportView_ = nullptr;
    TAnalysedFile analysed_;        // the file the editor's list was read from
    bool running_ = false;
    bool stopRequested_ = false;
    bool endBySignal_ = false;
    void CloseBySignal();
};

} // namespace usbtool
