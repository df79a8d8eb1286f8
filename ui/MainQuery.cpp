/*
 * Record query page: a TRecordGridModel over Query fills cxGrid3, a search opens the date range,
 * and an export writes the records as text, CSV or Excel with a gauge and a stop. The constructor
 * swaps the designed grid model for its own and keeps its captions. S_SearchClick opens the query
 * and enables export only when it found rows. S_ExportClick checks fields, file name and
 * overwrite, opens a cursor and exports while Busy is set and the window is locked.
 */
#include "ui/MainQuery.h"
#include "ui/RecordGridModel.h"
#include "ui/RibbonBar.h"
#include "ui/UnitMain.h"

#include "core/Language.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "platform/LangFormat.h"
#include "platform/TextCodec.h"
#include "platform/gui/MessageBox.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableView>
#include <QToolButton>

// A replaceable static function. By default it opens in the working folder and skips the dialog's
// own overwrite question.
TMainQuery::SaveFileNameFn TMainQuery::SaveFileName = [](QWidget* owner, const QString& filter) {
    // The overwrite question is the program's own, asked after the extension is fixed.
    return QFileDialog::getSaveFileName(owner, QString(), QStringLiteral("."), filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
};

TMainQuery::TMainQuery(const TMainQueryWidgets& widgets, std::function<bool()> refuseWhileBusy,
                       std::function<void(bool)> lockWindow, QObject* parent)
    : QObject(parent), w_(widgets), refuseWhileBusy_(std::move(refuseWhileBusy)), lockWindow_(std::move(lockWindow))
{
    Model = new TRecordGridModel(&Query, this);
    QTableView* grid = w_.cxGrid3;
    // Column captions are copied from the designer's model before it is replaced.
    if (auto* old = grid->model()) {
        for (int c = 0; c < old->columnCount(); ++c)
            Model->Captions << old->headerData(c, Qt::Horizontal).toString();
    }
    QAbstractItemModel* designed = grid->model();
    grid->setModel(Model);
    // The old model is deleted only if the grid owned it.
    if (designed && designed->parent() == grid) designed->deleteLater();
    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->setColumnHidden(rcAttFlag, true);
    grid->setColumnWidth(rcUserid, 60);
    grid->setColumnWidth(rcCheckTime, 120);
    grid->setColumnWidth(TRecordGridModel::VerificationColumn, 110);
    grid->setWordWrap(true);
    grid->setStyleSheet(QStringLiteral("QTableView { gridline-color: silver; }"));
    // Rows keep one height, so the view never measures a million of them.
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->horizontalHeader()->setSortIndicatorShown(true);
    // The indicator shows ascending order by user id, but clicks on the header are off, so it
    // never changes.
    grid->horizontalHeader()->setSortIndicator(rcUserid, Qt::AscendingOrder);
    grid->horizontalHeader()->setSectionsClickable(false);

    w_.S_Export->setEnabled(false);
    connect(w_.S_Search, &QAction::triggered, this, &TMainQuery::S_SearchClick);
    connect(w_.S_Export, &QAction::triggered, this, &TMainQuery::S_ExportClick);
    connect(w_.E_Format, &QComboBox::currentIndexChanged, this, &TMainQuery::E_FormatChange);
    // Called once so that the spacing fields match the format the combo starts with.
    E_FormatChange();
}

void TMainQuery::S_SearchClick()
{
    // Read here, so that a language chosen meanwhile shows.
    Model->VerificationNames = {Res("AttFlag1", "指纹1"), Res("AttFlag2", "指纹2"), Res("AttFlag3", "密码"),
                                Res("AttFlag4", "卡")};
    Query.SetDatabase(DM->Database());
    QString error;
    const bool opened = Query.Open(w_.E_From->date(), w_.E_To->date(), &error);
    Model->Reload();
    // Export is enabled only for an open query with at least one row; the model reloads even when
    // the open failed.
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
    // Index 0 is the text format, the only one that uses spacing.
    const bool text = w_.E_Format->currentIndex() == 0;
    w_.E_Space->setEnabled(text);
    w_.E_SLength->setEnabled(text);
}

TExportOptions TMainQuery::Options() const
{
    TExportOptions o;
    // The clamp keeps the index in 0..2 for the filter tables; no selection (-1) becomes text.
    o.Format = TExportFormat(std::clamp(w_.E_Format->currentIndex(), 0, 2));
    o.Fields = w_.E_Field->Value();
    // Every field name is passed, selected or not; Fields of 0 means none was chosen.
    for (int i = 0; i < w_.E_Field->count(); ++i) o.FieldNames << w_.E_Field->itemText(i);
    o.DateFormat = w_.E_DTFormat->currentText();
    o.UseridLength = w_.E_ULength->text();
    o.SpaceUnit = w_.E_Space->currentText();
    o.SpaceCount = w_.E_SLength->text();
    o.Codec = CodePageCodecName(AnsiCodePage);
    return o;
}

void TMainQuery::S_ExportClick()
{
    // An empty refuse function skips the busy check.
    if (refuseWhileBusy_ && refuseWhileBusy_()) return;
    const TExportOptions options = Options();
    if (options.Fields == 0) {
        AppMessageBox(Msg("Msg82", "请选择导出的字段！"), MsgCaption1, MbNotice, w_.Owner);
        w_.E_Field->setFocus();
        return;
    }
    // A closed query returns without a message, and only after the field check.
    if (!Query.IsOpen()) return;

    static const char* const filterKeys[] = {"Savedialog1.Filter1", "Savedialog1.Filter2", "Savedialog1.Filter3"};
    static const char* const filterDefaults[] = {"文本文件 (*.txt)|*.txt", "CSV文件 (*.csv)|*.csv",
                                                 "Excel文件 (*.xlsx)|*.xlsx"};
    const int f = int(options.Format);
    // The language file keeps the Windows form "description|pattern".
    const QString filter = Res(filterKeys[f], filterDefaults[f]).section('|', 0, 0);
    QString fileName = SaveFileName(w_.Owner, filter);
    if (fileName.isEmpty()) return;
    // The extension is fixed before the existence test, so the question concerns the file that
    // will really be written.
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
    // A maximum of at least 1 keeps the range valid for an empty result.
    w_.PB_->setRange(0, std::max(1, Query.Count()));
    w_.PB_->setValue(0);
    Busy = true;
    w_.SP_Stop->setEnabled(true);
    // Nothing else may start (and end the export by clearing Busy) while it runs.
    if (lockWindow_) lockWindow_(true);
    // The callback stops the export as soon as it returns a cleared Busy; the gauge and the event
    // queue are served only every RowsPerPump rows, capped at the maximum.
    const TExportResult result = ExportRecords(fileName, options, rows, [this](qint64 written) {
        if (written % RowsPerPump == 0) {
            w_.PB_->setValue(int(std::min<qint64>(written, w_.PB_->maximum())));
            QCoreApplication::processEvents();
        }
        return Busy;
    });
    w_.PB_->setValue(int(std::min<qint64>(result.Rows, w_.PB_->maximum())));
    Busy = false;
    w_.SP_Stop->setEnabled(false);
    if (lockWindow_) lockWindow_(false);

    // Failures of an Excel export get their own message; text and CSV share ExportError.
    if (result.Ok)
        AppMessageBox(FormatLangText(Res("OutFile", "记录已成功导出到“ %s ”"), {fileName}), MsgCaption1, MbNotice, w_.Owner);
    else if (options.Format == TExportFormat::Excel)
        AppMessageBox(FormatLangText(Res("NOExcel", "工作簿未能写入：%s"), {result.Error}), MsgCaption1, MbNotice, w_.Owner);
    else
        AppMessageBox(FormatLangText(Res("ExportError", "记录未能导出：%s"), {result.Error}), MsgCaption1, MbNotice, w_.Owner);
}
