/*
 * Builds the records ribbon tab, shows a date-range record query in the grid cxGrid3 through
 * TRecordGridModel, and exports the queried rows to a text, CSV or Excel file. Both constructors
 * end in Wire, which puts Model in place of the grid's designed model and connects the commands.
 * S_SearchClick opens Query and reloads Model. S_Export is enabled only after a query that opened
 * with rows; CloseQuery and a row read failure disable it again. S_ExportClick reads Options, asks
 * for a file name, opens a cursor over Query and writes the rows with the window locked, pumping
 * events every RowsPerPump rows so the stop button can clear Busy.
 */
#include "ui/window/MainQuery.h"
#include "ui/window/BusyGuard.h"
#include "ui/window/MainController.h"
#include "ui/widgets/RecordGridModel.h"
#include "ui/widgets/RibbonBar.h"
#include "ui/window/MainShell.h"

#include "core/Language.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "platform/LangFormat.h"
#include "platform/TextCodec.h"
#include "platform/gui/MessageBox.h"

#include "platform/gui/FileDialogs.h"
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStyle>
#include <QTableView>
#include <QToolButton>

// The default dialog starts in the current directory with no caption. Being a static
// std::function, it can be replaced before S_ExportClick runs.
TMainQuery::SaveFileNameFn TMainQuery::SaveFileName = [](QWidget* owner, const QString& filter) {
    // The overwrite question is the program's own, asked after the extension is fixed.
    return ChooseSaveFile(owner, QString(), QStringLiteral("."), filter);
};

// Every widget that Wire and Options use must already be set in widgets: the grid, both commands,
// and the export boxes.
TMainQuery::TMainQuery(const TMainQueryWidgets& widgets, std::function<bool()> refuseWhileBusy,
                       std::function<void(bool)> lockWindow, QObject* parent)
    : QObject(parent), w_(widgets), refuseWhileBusy_(std::move(refuseWhileBusy)), lockWindow_(std::move(lockWindow))
{
    Wire();
}

// Both callbacks capture window by reference; the window is also this object's QObject parent, so
// it outlives the callbacks.
TMainQuery::TMainQuery(TMainShell& window, QTableView* grid, QProgressBar* progress, QToolButton* stop)
    : QObject(&window),
      refuseWhileBusy_([&window] { return window.Batches().RefuseWhileBusy(); }),
      lockWindow_([&window](bool locked) { window.Batches().LockWindow(locked); })
{
    // BuildTab fills the ribbon widgets of w_ first and the window's grid, progress bar and stop
    // button follow, because Wire needs all of them.
    BuildTab(window);
    w_.Owner = &window;
    w_.cxGrid3 = grid;
    w_.PB_ = progress;
    w_.SP_Stop = stop;
    Wire();
}

void TMainQuery::BuildTab(TMainShell& window)
{
    TMainRibbonBuilder build(window);
    TRibbonTab* tab = build.Tab(TMainShell::TabRecords, "dxRibbon1Tab4", "记录管理");
    TRibbonGroup* bar9 = build.Group(tab, "dxBarManager1Bar9", "记录查询");
    w_.E_From = build.Date("E_From", "开始日期");
    w_.E_To = build.Date("E_To", "结束日期");
    bar9->AddItemColumn({w_.E_From, w_.E_To});
    bar9->AddSeparator();
    w_.S_Search = build.Large(bar9, "S_Search", "查询记录");
    w_.S_Search->setEnabled(true);
    TRibbonGroup* bar10 = build.Group(tab, "dxBarManager1Bar10", "导出记录");
    auto texts = [](std::initializer_list<const char*> list) {
        QStringList out;
        for (const char* s : list) out << U(s);
        return out;
    };
    w_.E_Format = build.Combo("E_Format", "导出格式", 200,
                              texts({"文本文件(*.txt)", "CSV 文件(*.csv)", "Excel 文件(*.xlsx)"}));
    auto* fields = new TCheckComboBox(&window);
    fields->setObjectName("E_Field");
    fields->setProperty("barKind", "CheckCombo");
    fields->setProperty("caption", U("导出字段"));
    fields->setToolTip(U("导出字段"));
    fields->setFixedWidth(200);
    fields->setMaxVisibleItems(10);
    for (const QString& d : texts({"编号", "姓名", "日期/时间", "机器号", "机器名称", "状态", "状态名称", "部门", "职务"}))
        fields->AddCheckItem(d, false);
    // The value set here is what Options later returns as o.Fields; an export with Fields equal to
    // 0 is refused.
    fields->SetValue(45);
    window.Register(fields);
    w_.E_Field = fields;
    w_.E_DTFormat = build.Combo("E_DTFormat", "日期格式", 200,
                                {"yyyy-mm-dd hh:mm:ss", "yyyy-m-d hh:mm:ss", "yy-mm-dd hh:mm:ss", "yyyymmddhhmmss"}, true);
    w_.E_ULength = build.Edit("E_ULength", "人员编号位数", 60);
    TMainRibbonBuilder::Digits(w_.E_ULength, 2);
    w_.E_ULength->setText("6");
    w_.E_Space = build.Combo("E_Space", "间隔符号", 60, {",", ";", "_", "/", "-", "Tab", "Space"});
    // Index 5 of the list above is "Tab", the default separator.
    w_.E_Space->setCurrentIndex(5);
    w_.E_SLength = build.Edit("E_SLength", "间隔符号位数", 60);
    TMainRibbonBuilder::Digits(w_.E_SLength, 1);
    w_.E_SLength->setText("1");
    bar10->AddItemColumn({w_.E_Format, w_.E_Field, w_.E_DTFormat});
    bar10->AddItemColumn({w_.E_ULength, w_.E_Space, w_.E_SLength});
    bar10->AddSeparator();
    w_.S_Export = build.Large(bar10, "S_Export", "导出记录");
}

void TMainQuery::Wire()
{
    // Model reads from the member Query, which lives as long as this object.
    Model = new TRecordGridModel(&Query, this);
    QTableView* grid = w_.cxGrid3;
    // The captions of the grid's designed model are copied into Model->Captions in column order
    // before that model is replaced.
    if (auto* old = grid->model()) {
        for (int c = 0; c < old->columnCount(); ++c)
            Model->Captions << old->headerData(c, Qt::Horizontal).toString();
    }
    QAbstractItemModel* designed = grid->model();
    grid->setModel(Model);
    // The designed model is deleted only when the grid owns it, and later, since the view may
    // still refer to it at this point.
    if (designed && designed->parent() == grid) designed->deleteLater();
    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->setColumnHidden(rcAttFlag, true);
    grid->setColumnWidth(rcUserid, 60);
    grid->setColumnWidth(TRecordGridModel::VerificationColumn, 110);
    grid->setWordWrap(true);
    grid->setStyleSheet(QStringLiteral("QTableView { gridline-color: silver; }"));
    // Rows keep one height, so the view never measures a million of them.
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->horizontalHeader()->setSortIndicatorShown(true);
    grid->horizontalHeader()->setSortIndicator(rcUserid, Qt::AscendingOrder);
    // The sort arrow only shows the ascending user id order; clicks on the header do not re-sort
    // the rows.
    grid->horizontalHeader()->setSectionsClickable(false);
    FitColumns();
    // Captions change with the language.
    connect(Model, &QAbstractItemModel::headerDataChanged, this, &TMainQuery::FitColumns);
    // Rows that cannot be read are not shown as blank records: the query ends, with the reason.
    connect(Model, &TRecordGridModel::ReadFailed, this, [this](const QString& error) {
        // The query is closed before the box is shown, so the grid is already empty and the export
        // disabled while the message waits.
        CloseQuery();
        AppMessageBox(FormatLangText(Msg("RecordsUnreadable", "记录无法读取：%s"), {error}), MsgCaption1, MbWarning,
                      w_.Owner);
    });

    w_.S_Export->setEnabled(false);
    ConnectCommand(w_.S_Search, this, [this] { S_SearchClick(); });
    ConnectCommand(w_.S_Export, this, [this] { S_ExportClick(); });
    connect(w_.E_Format, &QComboBox::currentIndexChanged, this, &TMainQuery::E_FormatChange);
    E_FormatChange();
}

void TMainQuery::FitColumns()
{
    QTableView* grid = w_.cxGrid3;
    QHeaderView* header = grid->horizontalHeader();
    // A whole date and time in the grid's font, and each caption beside the sort arrow.
    const int cellMargin = 2 * grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 8;
    // Widths only grow: std::max keeps a wider current column, so repeated calls after a language
    // change never narrow a column.
    grid->setColumnWidth(rcCheckTime, std::max(grid->columnWidth(rcCheckTime),
                                               grid->fontMetrics().horizontalAdvance("0000-00-00 00:00:00") + cellMargin));
    for (int c = 0; c < Model->columnCount(); ++c)
        if (!grid->isColumnHidden(c)) grid->setColumnWidth(c, std::max(grid->columnWidth(c), header->sectionSizeHint(c)));
}

void TMainQuery::S_SearchClick()
{
    // Read here, so that a language chosen meanwhile shows.
    Model->VerificationNames = {Res("AttFlag1", "指纹1"), Res("AttFlag2", "指纹2"), Res("AttFlag3", "密码"),
                                Res("AttFlag4", "卡")};
    Query.SetDatabase(DM->Database());
    QString error;
    // The range is E_From to E_To; on failure Open puts the reason in error.
    const bool opened = Query.Open(w_.E_From->date(), w_.E_To->date(), &error);
    // The model is reloaded even when Open failed, so rows of an earlier query are not left
    // showing.
    Model->Reload();
    // Export needs an open query with at least one row.
    w_.S_Export->setEnabled(opened && Query.Count() > 0);
    if (!opened) AppMessageBox(error, MsgCaption1, MbNotice, w_.Owner);
}

void TMainQuery::CloseQuery()
{
    Query.Close();
    Model->Reload();
    w_.S_Export->setEnabled(false);
}

void TMainQuery::E_FormatChange()
{
    // Index 0 is the text format; the separator and its count apply only to it.
    const bool text = w_.E_Format->currentIndex() == 0;
    w_.E_Space->setEnabled(text);
    w_.E_SLength->setEnabled(text);
}

TExportOptions TMainQuery::Options() const
{
    TExportOptions o;
    // The clamp maps an index of -1 (no item chosen) to the text format, and anything past the
    // last index to Excel.
    o.Format = TExportFormat(std::clamp(w_.E_Format->currentIndex(), 0, 2));
    o.Fields = w_.E_Field->Value();
    // Every caption is passed, checked or not, in list order, next to the Fields value.
    for (int i = 0; i < w_.E_Field->count(); ++i) o.FieldNames << w_.E_Field->itemText(i);
    o.DateFormat = w_.E_DTFormat->currentText();
    o.UseridLength = w_.E_ULength->text();
    o.SpaceUnit = w_.E_Space->currentText();
    o.SpaceCount = w_.E_SLength->text();
    // The file's text codec follows the ANSI code page.
    o.Codec = CodePageCodecName(AnsiCodePage);
    return o;
}

void TMainQuery::S_ExportClick()
{
    // An empty callback means the export is never refused here.
    if (refuseWhileBusy_ && refuseWhileBusy_()) return;
    const TExportOptions options = Options();
    // The field check comes before the query check, so no fields checked is reported even without
    // an open query.
    if (options.Fields == 0) {
        AppMessageBox(Msg("Msg82", "请选择导出的字段！"), MsgCaption1, MbNotice, w_.Owner);
        w_.E_Field->setFocus();
        return;
    }
    // Without an open query the click does nothing; S_Export is normally disabled then.
    if (!Query.IsOpen()) return;

    const QString filters[] = {Res("Savedialog1.Filter1", "文本文件 (*.txt)|*.txt"),
                               Res("Savedialog1.Filter2", "CSV文件 (*.csv)|*.csv"),
                               Res("Savedialog1.Filter3", "Excel文件 (*.xlsx)|*.xlsx")};
    // The language file keeps the Windows form "description|pattern".
    const QString filter = filters[int(options.Format)].section('|', 0, 0);
    QString fileName = SaveFileName(w_.Owner, filter);
    if (fileName.isEmpty()) return;
    // A wildcard is a filter to the dialog; as a name it would make a file called "*.txt".
    if (QFileInfo(fileName).fileName().contains(QRegularExpression("[*?]"))) {
        AppMessageBox(FormatLangText(Res("ExportWildcard", "文件名不能含有 * 或 ?：%s"), {QFileInfo(fileName).fileName()}),
                      MsgCaption1, MbNotice, w_.Owner);
        return;
    }
    // The extension is fixed before the existence check, so the overwrite question names the file
    // that will actually be written.
    fileName = ForceExportExtension(fileName, options.Format);
    if (QFileInfo::exists(fileName)) {
        const QString question = FormatLangText(
            Res("FileExist", "此文件夹中已包含一个名为\" %s \"的文件,\n是否替换现有文件?"), {QFileInfo(fileName).fileName()});
        if (AppMessageBox(question, MsgCaption2, MbConfirm, w_.Owner) != IDOK) return;
    }

    TRecordQuery::Cursor rows;
    QString error;
    if (!Query.OpenCursor(&rows, &error)) {
        AppMessageBox(error, MsgCaption1, MbNotice, w_.Owner);
        return;
    }
    // std::max keeps the range at least 0..1, so a count of 0 does not give a 0..0 range.
    w_.PB_->setRange(0, std::max(1, Query.Count()));
    w_.PB_->setValue(0);
    TExportResult result;
    {
        // Nothing else may start (and end the export by clearing Busy) while it runs.
        TBusyGuard hold(lockWindow_);
        hold.EnableStop(w_.SP_Stop);
        // Busy is returned after each row; the stop button can change it during processEvents, and
        // ExportRecords reports such an end through result.Stopped.
        result = ExportRecords(fileName, options, rows, [this](qint64 written) {
            // The bar and the event loop are updated only at written = 256, 512, and so on, capped
            // at the bar's maximum.
            if (written % RowsPerPump == 0) {
                w_.PB_->setValue(int(std::min<qint64>(written, w_.PB_->maximum())));
                QCoreApplication::processEvents();
            }
            return Busy;
        });
        // The last value is set after the run, since a final stretch of fewer than RowsPerPump
        // rows is not shown by the callback.
        w_.PB_->setValue(int(std::min<qint64>(result.Rows, w_.PB_->maximum())));
    }

    // Three outcomes: written, stopped by the user with the row count reached, or failed with the
    // text ExportFailureText builds.
    if (result.Ok)
        AppMessageBox(FormatLangText(Res("OutFile", "记录已成功导出到“ %s ”"), {fileName}), MsgCaption1, MbNotice, w_.Owner);
    else if (result.Stopped)
        AppMessageBox(FormatLangText(Res("ExportStopped", "导出已在写出 %d 条记录后停止，文件“ %s ”未写入。"),
                                     {QString::number(result.Rows), fileName}),
                      MsgCaption1, MbNotice, w_.Owner);
    else
        AppMessageBox(ExportFailureText(fileName, options.Format, result), MsgCaption1, MbNotice, w_.Owner);
}
