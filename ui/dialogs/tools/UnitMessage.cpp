/*
 * Builds and runs a dialog that keeps one terminal's short messages in a shared in-memory table
 * and shows that table in a grid. FormShow resets the form, picks the byte limit for message text
 * and empties the table. S_Read then fills the table from the terminal's message index, and
 * fetches each message's text and its staff member's name. Additions and deletions go to the
 * terminal first. Only a fully confirmed deletion is applied to the table directly; after any
 * other outcome the list is read again. Every addition and deletion ends in ShowEnd, and closing
 * the dialog closes the table.
 */
#include "ui/dialogs/tools/UnitMessage.h"

#include "core/Language.h"
#include "core/MemTable.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "core/UserinfoTable.h"
#include "platform/Clock.h"
#include "platform/LangFormat.h"
#include "platform/gui/MessageBox.h"
#include "terminal/LinkLayer.h"
#include "terminal/Messages.h"
#include "terminal/ModelFeatures.h"
#include "terminal/formats/WireText.h"
#include "terminal/formats/MessageRecord.h"
#include "ui/dialogs/tools/ToolFailure.h"
#include "ui/widgets/MemGrid.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableView>
#include <QVBoxLayout>
#include <QValidator>

namespace {

// The table fields shown in the grid, in the same order as the seven column captions given in the
// constructor; ShowList passes them to FillMemGrid.
const QStringList GridFields{"Message_id", "Message_Flag", "Ucode", "Uname", "Message_SDate", "Message_EDate",
                             "Message_Text"};

// Holds the text to a number of bytes in the PC's code page, as typed or pasted.
class TByteLimitValidator : public QValidator {
public:
    // Keeps a reference to the limit, not a copy, so a later change of the referenced int
    // (FormShow sets m_textLimit) takes effect without a new validator; the referenced int must
    // stay valid as long as the validator does.
    TByteLimitValidator(const int& limit, QObject* parent) : QValidator(parent), m_limit(limit) {}
    State validate(QString& input, int&) const override
    {
        // Converts with both flags off and counts the bytes. Text over the limit is Invalid rather
        // than Intermediate, so the edit rejects the keystroke or paste as a whole; with a limit
        // of 48, a paste that converts to 50 bytes is refused entirely.
        return TextToWire(input, false, false).size() <= m_limit ? Acceptable : Invalid;
    }

private:
    const int& m_limit;
};

// The staff number as the terminal keeps it: without leading zeros ("007" is 7).
QString NormalisedUserid(const QString& text)
{
    // Only leading zeros are stripped, and a string of only zeros becomes empty and maps to "0":
    // "000" gives "0", "0070" gives "70".
    const QString stripped = QString(text).remove(QRegularExpression("^0+"));
    return stripped.isEmpty() ? QStringLiteral("0") : stripped;
}

}   // namespace

TFrmMessage::TFrmMessage(WindowLink& form, int row, TMemTable& memMessage, QWidget* parent)
    : TDialogBase("FrmMessage", "消息管理(适应于KM718)", parent), m_form(form), m_row(row), m_table(memMessage)
{
    resize(760, 560);
    auto label = [this](const char* name, const char* text) {
        auto* l = new QLabel(U(text), this);
        l->setObjectName(name);
        return l;
    };
    auto button = [this](const char* name, const char* text) {
        auto* b = new QPushButton(U(text), this);
        b->setObjectName(name);
        // No button becomes the dialog's default, so Enter pressed in an edit does not start an
        // addition or a deletion.
        b->setAutoDefault(false);
        return b;
    };
    auto date = [this](const char* name) {
        auto* d = new QDateEdit(this);
        d->setObjectName(name);
        d->setDisplayFormat("yyyy-MM-dd");
        d->setCalendarPopup(true);
        d->setDateRange(QDate(2000, 1, 1), QDate(2099, 12, 31));
        return d;
    };
    Label1 = label("Label1", "消息类型：");
    E_Flag = new QComboBox(this);
    E_Flag->setObjectName("E_Flag");
    E_Flag->addItems({U("私人消息"), U("公共消息")});
    Label2 = label("Label2", "员工编号：");
    E_Userid = new QLineEdit(this);
    E_Userid->setObjectName("E_Userid");
    // At most six digits. The validator accepts empty input, which S_AddClick refuses, and leading
    // zeros, which NormalisedUserid strips.
    E_Userid->setMaxLength(6);
    E_Userid->setValidator(new QRegularExpressionValidator(QRegularExpression("\\d{0,6}"), E_Userid));
    Label3 = label("Label3", "开始日期：");
    S_Date = date("S_Date");
    Label4 = label("Label4", "结束日期：");
    E_Date = date("E_Date");
    Label5 = label("Label5", "消息内容：");
    E_Text = new QLineEdit(this);
    E_Text->setObjectName("E_Text");
    // The limit starts at the member's initial value, and FormShow may lower it; the validator
    // reads it live through its reference.
    E_Text->setValidator(new TByteLimitValidator(m_textLimit, E_Text));
    S_Add = button("S_Add", "增加消息");
    S_Read = button("S_Read", "读取消息");
    Label6 = label("Label6", "消息列表：");
    cxGrid1 = MakeMemGrid(this, "cxGrid1", "cxGrid1DBTableView1",
                          {U("序号"), U("类型"), U("编号"), U("姓名"), U("开始日期"), U("结束日期"), U("消息内容")});
    cxGrid1->setColumnWidth(0, 50);
    cxGrid1->setColumnWidth(1, 110);
    cxGrid1->horizontalHeader()->setStretchLastSection(true);
    PB_ = new QProgressBar(this);
    PB_->setObjectName("PB_");
    PB_->setTextVisible(false);
    PB_->setValue(0);
    S_Delall = button("S_Delall", "删除全部消息");
    S_Delsel = button("S_Delsel", "删除选择的消息");

    auto* fields = new QGridLayout;
    fields->addWidget(Label1, 0, 0, Qt::AlignRight);
    fields->addWidget(E_Flag, 0, 1);
    fields->addWidget(Label2, 0, 2, Qt::AlignRight);
    fields->addWidget(E_Userid, 0, 3);
    fields->addWidget(Label3, 1, 0, Qt::AlignRight);
    fields->addWidget(S_Date, 1, 1);
    fields->addWidget(Label4, 1, 2, Qt::AlignRight);
    fields->addWidget(E_Date, 1, 3);
    fields->addWidget(Label5, 2, 0, Qt::AlignRight);
    fields->addWidget(E_Text, 2, 1, 1, 3);
    fields->addWidget(S_Add, 0, 4);
    fields->addWidget(S_Read, 1, 4);
    fields->setColumnStretch(5, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(PB_, 1);
    bottom->addWidget(S_Delall);
    bottom->addWidget(S_Delsel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(Label6);
    layout->addWidget(cxGrid1, 1);
    layout->addLayout(bottom);

    // activated is emitted only on the user's choice, not on setCurrentIndex. FormShow's reset to
    // index 0 therefore does not call E_FlagChange, which is why FormShow enables E_Userid itself.
    connect(E_Flag, &QComboBox::activated, this, &TFrmMessage::E_FlagChange);
    connect(S_Read, &QPushButton::clicked, this, &TFrmMessage::S_ReadClick);
    connect(S_Add, &QPushButton::clicked, this, &TFrmMessage::S_AddClick);
    connect(S_Delsel, &QPushButton::clicked, this, &TFrmMessage::S_DelselClick);
    connect(S_Delall, &QPushButton::clicked, this, &TFrmMessage::S_DelallClick);
}

void TFrmMessage::FormShow()
{
    // The default joins the two built-in items with a newline, and the result is split on
    // newlines. The language text must list the private item first, because index 1 means public
    // in E_FlagChange.
    const QString items = ReadLangString("FrmMessage", "E_Flag.Items.Text", E_Flag->itemText(0) + "\n" + E_Flag->itemText(1));
    E_Flag->clear();
    E_Flag->addItems(items.split('\n'));
    E_Flag->setCurrentIndex(0);
    E_Userid->setEnabled(true);
    const QDate today = currentClock().now().date();
    S_Date->setDate(today);
    E_Date->setDate(today);
    const bool utf8 = ModelHasFeature(CurMachine.Model, mfUtf8Text);
    // 32 bytes when the model has UTF-8 text and the language is Chinese, otherwise
    // MessageTextSize. S_AddClick still checks the converted text against MessageTextSize.
    m_textLimit = utf8 && CurrentLanguageName.toUpper() == "CHINESE" ? 32 : MessageTextSize;
    // Each showing starts with an empty, sorted table, so the grid stays blank until S_Read.
    m_table.Empty();
    m_table.SortOn("Message_id");
    ShowList();
}

void TFrmMessage::E_FlagChange()
{
    const bool isPublic = E_Flag->currentIndex() == 1;
    if (isPublic) E_Userid->setText("0");
    E_Userid->setEnabled(!isPublic);
}

void TFrmMessage::ShowList() { FillMemGrid(cxGrid1, m_table, GridFields); }

bool TFrmMessage::ReadList()
{
    const QString caption = RowCaption(m_form, m_row);
    const qint64 serial = CurMachine.DeviceId;
    m_table.Empty();
    TToolFailure failure(m_form, caption);
    // On an index failure the emptied table is shown before the notice, so the grid no longer
    // shows the previous list.
    if (!ReadMessageIndex(m_form, caption, serial, m_table)) {
        ShowList();
        failure.Tell(Msg("Msg103", "读取消息索引失败"), this);
        return false;
    }
    // max(1, ...) keeps the maximum above zero for an empty index; a minimum and maximum of 0
    // would turn the QProgressBar into a busy indicator.
    PB_->setMaximum(std::max(1, m_table.RecordCount()));
    PB_->setValue(0);
    for (int r = 0; r < m_table.RecordCount(); ++r) {
        QString text;
        // The id is cast to quint8 as the slot to read. A message whose text cannot be read keeps
        // what the index gave it, and the loop continues with the next row.
        if (ReadTerminalMessage(m_form, caption, quint8(m_table.Value(r, "Message_id").toInt()), text, serial)) {
            QString name, dept;
            const QString ucode = m_table.Value(r, "Ucode").toString();
            QString error;
            // Ucode 0 (also any non-numeric Ucode) skips the staff lookup, since public messages
            // are sent with 0. A database error ends the whole reading, with the rows filled so
            // far shown.
            if (ucode.toULongLong() != 0 && !StaffNameAndDept(DM->Database(), ucode, &name, &dept, &error)) {
                ShowList();
                AppMessageBox(DatabaseErrorText(error), MsgCaption1,
                              MbWarning, this);
                return false;
            }
            m_table.SetValue(r, "Message_Text", text);
            m_table.SetValue(r, "Udept", dept);
            m_table.SetValue(r, "Uname", name);
        }
        // Advances once per row, whether that row's text was read or not.
        PB_->setValue(r + 1);
    }
    // Sorted again so the grid lists by Message_id in whatever order the index came.
    m_table.SortOn("Message_id");
    ShowList();
    return true;
}

void TFrmMessage::S_ReadClick()
{
    // The button stays off for the whole reading. ReadList's result is not needed here, because
    // each of its failure paths shows its own notice.
    S_Read->setEnabled(false);
    {
        TWaitCursor wait;
        ReadList();
    }
    S_Read->setEnabled(true);
}

void TFrmMessage::S_AddClick()
{
    const QString incomplete = Msg("Msg142", "消息资料输入不完整！");
    // The checks run in order: empty number, empty text, converted text too long, unknown staff.
    // Only the first problem found is refused.
    if (E_Userid->text().isEmpty()) return void(Refuse(incomplete, E_Userid));
    if (E_Text->text().isEmpty()) return void(Refuse(incomplete, E_Text));
    const QString model = CurMachine.Model;
    // This count uses the model's own conversion flags. It can differ from the validator's count,
    // which converts with both flags off, so this is the check that holds for the terminal.
    const QByteArray wire =
        TextToWire(E_Text->text(), ModelHasFeature(model, mfUtf8Text), ModelHasFeature(model, mfNoBig5Conversion));
    if (wire.size() > MessageTextSize) return void(Refuse(Msg("Msg188", "消息内容超过允许的范围！"), E_Text));
    const QString userid = NormalisedUserid(E_Userid->text());
    // A public message (number "0") skips the staff check. For a private one, a database error is
    // refused with its own text and an unknown number with Msg115.
    if (userid != "0") {
        bool exists = false;
        QString error;
        if (!StaffExists(DM->Database(), userid, &exists, &error)) return void(Refuse(error, E_Userid));
        if (!exists) return void(Refuse(Msg("Msg115", "输入的人员编号不存在，请检查！"), E_Userid));
    }
    S_Add->setEnabled(false);
    bool added = false;
    QString unconfirmed;   // the terminal may have added it: its answer did not come
    {
        TWaitCursor wait;
        // The staff number is sent as a number, so "007" and "7" both send 7.
        added = AddTerminalMessage(m_form, RowCaption(m_form, m_row),
                                   {userid.toULongLong(), S_Date->date(), E_Date->date(), E_Text->text()},
                                   CurMachine.DeviceId);
        // The unconfirmed reason is taken right after the failed request it describes.
        if (!added && LastRequestUnanswered()) unconfirmed = RequestUnconfirmedText();
    }
    S_Add->setEnabled(true);
    // The table is not changed after an addition, so the new message appears only after the next
    // S_Read.
    ShowEnd(added, unconfirmed, Msg("Msg141", "增加消息成功！"), Msg("Msg140", "增加消息失败！"));
}

void TFrmMessage::S_DelselClick()
{
    const QList<int> rows = SelectedMemGridRows(cxGrid1);
    if (rows.isEmpty()) return;
    if (AppMessageBox(Msg("Msg145", " 确定要删除选中的消息吗？"), MsgCaption2, MbConfirm, this) != IDOK) return;
    QList<int> slotNumbers;
    // The ids are collected before anything is deleted, because deleting table rows shifts the row
    // numbers.
    for (int r : rows) slotNumbers << m_table.Value(r, "Message_id").toInt();
    PB_->setMaximum(int(slotNumbers.size()));
    PB_->setValue(0);
    S_Delsel->setEnabled(false);
    bool deleted = true;
    QString unconfirmed;   // the terminal may have deleted it: its answer did not come
    {
        TWaitCursor wait;
        const QString caption = RowCaption(m_form, m_row);
        for (int slot : slotNumbers) {
            // Stops at the first failure. Messages already deleted stay deleted on the terminal,
            // which is why the list is read again below.
            if (!DeleteTerminalMessage(m_form, caption, quint8(slot), CurMachine.DeviceId)) {
                deleted = false;
                if (LastRequestUnanswered()) unconfirmed = RequestUnconfirmedText();
                break;
            }
            PB_->setValue(PB_->value() + 1);
        }
        if (deleted) {
            // Rows are located by Message_id rather than by their old row numbers, which shift as
            // each row goes.
            for (int slot : slotNumbers) m_table.Delete(m_table.Locate("Message_id", slot));
            ShowList();
        } else {
            // Some may be gone, the rest not: show what the terminal still holds.
            ReadList();
        }
    }
    S_Delsel->setEnabled(true);
    ShowEnd(deleted, unconfirmed, Msg("Msg147", "删除消息完成！"), Msg("Msg146", "删除消息失败！"));
}

void TFrmMessage::S_DelallClick()
{
    if (AppMessageBox(Msg("Msg148", " 确定要删除所有的消息吗？"), MsgCaption2, MbConfirm, this) != IDOK) return;
    S_Delall->setEnabled(false);
    bool deleted = false;
    QString unconfirmed;
    {
        TWaitCursor wait;
        // One request with AllMessagesSlot as the slot, instead of one per message as in
        // S_DelselClick.
        deleted = DeleteTerminalMessage(m_form, RowCaption(m_form, m_row), AllMessagesSlot, CurMachine.DeviceId);
        if (!deleted && LastRequestUnanswered()) unconfirmed = RequestUnconfirmedText();
        if (deleted) {
            m_table.Empty();
            ShowList();
        } else {
            ReadList();
        }
    }
    S_Delall->setEnabled(true);
    ShowEnd(deleted, unconfirmed, Msg("Msg147", "删除消息完成！"), Msg("Msg146", "删除消息失败！"));
}

void TFrmMessage::ShowEnd(bool done, const QString& unconfirmed, const QString& doneText, const QString& failText)
{
    // Chooses the success text, else the unconfirmed reason when there is one, else the failure
    // text. For example, a failed addition whose answer never came shows the unconfirmed reason
    // instead of Msg140.
    AppMessageBox(done ? doneText : !unconfirmed.isEmpty() ? unconfirmed : failText, MsgCaption1, MbNotice, this);
}

void TFrmMessage::done(int result)
{
    // Runs for every way the dialog ends, accepted or rejected, and closes the table before the
    // base class finishes.
    m_table.Close();
    TDialogBase::done(result);
}
