/*
 * Edits the status rows (status value, mark, description) in a three-column grid and stores them
 * with SaveStatusRows. The send button first saves the grid, then hands SetStatusListFromTable to
 * the batch runner, so each terminal gets the texts as they now stand in the table. FormShow fills
 * the grid from ReadStatusRows and sets the localized headers. done saves the grid on any close
 * other than a send, then FormClose refills StatusItems through LoadStatusTable; m_closed limits
 * that refill to one per showing.
 */
#include "ui/dialogs/terminal/UnitStatus.h"

#include "core/Language.h"
#include "core/StatusTable.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "core/gui/UnitTranslate.h"
#include "platform/LangFormat.h"
#include "platform/gui/MessageBox.h"
#include "terminal/StatusSwitch.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Language section for the column captions, also passed to the dialog base.
const char* const kSection = "FrmStatus";
// Caption keys in column order; FormShow appends ".Caption" to each and falls back to the header's
// current text.
const char* const kColumns[] = {"cxGrid1DBTableView1Column1", "cxGrid1DBTableView1Column2",
                                "cxGrid1DBTableView1Column3"};

// The cell editors hold no more than the table's columns take.
class TLengthDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // Column 1 holds the mark, so it takes 2 characters; the other columns take 50. Column 0
        // never opens an editor because its items are not editable.
        if (auto* edit = qobject_cast<QLineEdit*>(editor)) edit->setMaxLength(index.column() == 1 ? 2 : 50);
        return editor;
    }
};

// Shared by the load, the save and the cache refill, so every database failure reaches the user
// with the same text and its error.
void DatabaseError(QWidget* parent, const QString& error)
{
    AppMessageBox(FormatLangText(MessageText("MsgStatusSaveFailed", QString::fromUtf8("保存状态设置失败：%s")), {error}),
                  MsgCaption1, 0x20, parent);
}

}   // namespace

// Reads all StatusCount texts again on each call, so each terminal gets what the table holds at
// that moment. When the read fails, the terminal's log gets Msg170 and the error, nothing is sent
// and the result is false.
bool SetStatusListFromTable(WindowLink& form, const QString& name, qint64 deviceId)
{
    std::array<QString, StatusCount> texts;
    QString error;
    if (!StatusTextsFromTable(*DM, texts, &error)) {
        LogLine(form, name, MessageText("Msg170", QString::fromUtf8("设置终端状态列表失败")) + " " + error);
        return false;
    }
    return SetStatusList(form, name, deviceId, texts);
}

TFrmStatus::TFrmStatus(TDM& dm, BatchRunner batchSetStatusList, QWidget* parent)
    : TDialogBase(kSection, "状态设置", parent), m_dm(dm), m_batchSetStatusList(std::move(batchSetStatusList))
{

    Label1 = new QLabel(QString::fromUtf8("必须由小到大按顺序进行设置！"), this);
    Label1->setObjectName("Label1");
    Label1->setStyleSheet("color: blue");
    // Starts with no rows; FormShow sets the row count from the table each time the dialog is
    // shown.
    cxGrid1 = new QTableWidget(0, 3, this);
    cxGrid1->setObjectName("cxGrid1");
    cxGrid1->setHorizontalHeaderLabels(
        {QString::fromUtf8("状态值"), QString::fromUtf8("表示字符"), QString::fromUtf8("状态描述说明")});
    cxGrid1->setColumnWidth(0, 80);
    cxGrid1->setColumnWidth(1, 100);
    cxGrid1->setColumnWidth(2, 182);
    cxGrid1->horizontalHeader()->setSectionsMovable(false);
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    cxGrid1->setItemDelegate(new TLengthDelegate(cxGrid1));
    cxGrid1->setFixedSize(400, 420);
    S_Set = new QPushButton(QString::fromUtf8("更新到选择的终端"), this);
    S_Set->setObjectName("S_Set");
    // Keeps Enter, for example when it ends a cell edit, from pressing this button and sending to
    // the terminals.
    S_Set->setAutoDefault(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(cxGrid1);
    layout->addWidget(S_Set);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(S_Set, &QPushButton::clicked, this, &TFrmStatus::S_SetClick);
}

void TFrmStatus::FormShow()
{
    // Cleared on each showing, so the next close refills the status cache again.
    m_closed = false;
    ApplyFontSet(Label1);   // the label's own font is not reached by the form's
    for (int c = 0; c < 3; ++c) {
        QTableWidgetItem* header = cxGrid1->horizontalHeaderItem(c);
        header->setText(ReadLangString(kSection, QString(kColumns[c]) + ".Caption", header->text()));
    }
    QList<TStatusRow> rows;
    QString error;
    // A failed read is reported but does not stop the fill; the grid shows whatever rows came
    // back.
    if (!ReadStatusRows(m_dm, rows, &error)) DatabaseError(this, error);
    cxGrid1->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        auto* id = new QTableWidgetItem(QString::number(rows[r].Statusid));
        // The status value is the row's key and SaveGrid reads it back with toInt, so it is locked
        // against editing.
        id->setFlags(id->flags() & ~Qt::ItemIsEditable);
        cxGrid1->setItem(r, 0, id);
        cxGrid1->setItem(r, 1, new QTableWidgetItem(rows[r].StatusChar));
        cxGrid1->setItem(r, 2, new QTableWidgetItem(rows[r].StatusText));
    }
}

bool TFrmStatus::SaveGrid()
{
    // An edit still open in a cell is what the user last entered: commit it first.
    cxGrid1->setCurrentIndex(QModelIndex());
    QList<TStatusRow> rows;
    for (int r = 0; r < cxGrid1->rowCount(); ++r)
        rows.push_back({cxGrid1->item(r, 0)->text().toInt(), cxGrid1->item(r, 1)->text(), cxGrid1->item(r, 2)->text()});
    // Returns the index of the first rejected row, or a negative value when every mark passes.
    const int bad = FindBadStatusChar(rows);
    if (bad >= 0) {
        // Records are joined to their status by the mark: an empty or shared one would
        // lose or double them in every query.
        AppMessageBox(FormatLangText(MessageText("MsgStatusCharBad",
                                                 QString::fromUtf8("状态值%s的表示字符为空、超过两个字符或与其他状态重复！")),
                                     {QString::number(rows[bad].Statusid)}),
                      MsgCaption1, 0x20, this);
        // Puts the cursor on the mark cell of the rejected row so the user can correct it.
        cxGrid1->setCurrentCell(bad, 1);
        return false;
    }
    QString error;
    if (!SaveStatusRows(m_dm, rows, &error)) {
        DatabaseError(this, error);
        return false;
    }
    return true;
}

void TFrmStatus::S_SetClick()
{
    // When the save fails, nothing is sent and the dialog stays open.
    if (!SaveGrid()) return;
    // Off while the batch runs, so a second click cannot start another run.
    S_Set->setEnabled(false);
    // With no runner, the click only saves and closes.
    if (m_batchSetStatusList) m_batchSetStatusList(SetStatusListFromTable);
    S_Set->setEnabled(true);
    // accept reaches done with Accepted, so the grid is not saved a second time, but FormClose
    // still refills the cache.
    accept();
}

void TFrmStatus::FormClose()
{
    // done can run FormClose after it has already run, and this check keeps the reload to one.
    if (m_closed) return;
    m_closed = true;
    QString error;
    // Refills StatusItems from the table, so the rest of the program sees the saved texts.
    if (!LoadStatusTable(m_dm, StatusItems, &error)) DatabaseError(this, error);
}

void TFrmStatus::done(int result)
{
    // Closed without sending (close box, Escape): the edits are kept when they are
    // sound, like a grid that posts its row.
    if (result != Accepted && !m_closed) SaveGrid();
    // Runs on every close result, accepted or not.
    FormClose();
    TDialogBase::done(result);
}
