/*
 * Builds the terminal parameter dialog, fills it from a terminal or from the parameter cache, and
 * hands the values to a batch writer. Its edits and lists come from a table of member pointers,
 * and ApplyDeviceType then shapes them for the terminal family. FormShow must run three steps in
 * order: translate the lists, apply the family, load the values, because each step clears items or
 * selects among them. Loading records what each field showed (m_asRead, m_listsAsRead), so Values
 * can tell typed values from read ones and give back the read value of a list the user left alone.
 * OK checks the typed ranges and passes Routine to the batch runner, which writes Values() to each
 * terminal and saves the cache.
 */
#include "ui/dialogs/terminal/UnitSet.h"

#include "core/Language.h"
#include "core/SysParam.h"
#include "platform/LangFormat.h"
#include "terminal/Management.h"
#include "terminal/ParamRead.h"
#include "ui/dialogs/staff/UnitVerifyMode.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The language-file section for this dialog's captions, item lists and messages.
const char* const kSection = "FrmSet";

// Digits only, typed or pasted. No length limit on the edit itself: a value read from
// a terminal is shown whole (an alarm threshold of 16777215), the writer clamps it.
void DigitsOnly(QLineEdit* edit, int digits)
{
    // With digits 3, "250" is accepted and a fourth digit is refused. The empty string also
    // matches, so the field can be cleared.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QString("\\d{0,%1}").arg(digits)), edit));
}

// The byte code of the verification-mode editor: 0..254 (255 would read as "not set").
void ByteField(QLineEdit* edit)
{
    // The leading empty alternative lets the field be empty.
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression("|\\d{1,2}|1\\d\\d|2[0-4]\\d|25[0-4]"), edit));
}

// A label's text without its closing colon, to name its field in a message.
QString FieldName(const QLabel* label)
{
    QString text = label->text();
    while (text.endsWith(u':') || text.endsWith(u'\uFF1A') || text.endsWith(u' ')) text.chop(1);
    return text;
}

// The design item lists separate entries with '|', so a two-entry string gives two items in order.
QStringList Items(const char* utf8) { return QString::fromUtf8(utf8).split('|'); }

}   // namespace

// m_form is held as a reference, so the WindowLink must outlive the dialog.
TFrmSet::TFrmSet(WindowLink& form, int row, BatchRunner batchSetParams, QWidget* parent)
    : TDialogBase(kSection, "终端参数设置", parent), m_form(form), m_row(row), m_batchSetParams(std::move(batchSetParams))
{
    auto label = [this](const char* name, const char* text) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setObjectName(name);
        return l;
    };
    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setFixedWidth(140);
        return e;
    };
    // The fields that share a shape, in the form's order: a label, then a digits-only
    // edit of at most Digits digits or a list of Items.
    struct TField {
        QLabel* TFrmSet::*Label;
        const char* LabelName;
        const char* Text;
        const char* Name;
        QLineEdit* TFrmSet::*Edit = nullptr;
        int Digits = 0;
        QComboBox* TFrmSet::*List = nullptr;
        const char* Items = nullptr;
    };
    // An entry with Edit set becomes a digits-only edit of Digits digits, and any other entry
    // becomes a list of its Items. Label9 and Label10 start with no design text.
    const TField fields[] = {
        {&TFrmSet::Label1, "Label1", "管理密码(0-999999)：", "E_pass", &TFrmSet::E_pass, 6},
        {&TFrmSet::Label2, "Label2", "休眠时间(0-250 分钟)：", "E_Sleep", &TFrmSet::E_Sleep, 3},
        {&TFrmSet::Label3, "Label3", "音量(0-5)：", "E_vol", &TFrmSet::E_vol, 1},
        {&TFrmSet::Label5, "Label5", "日期显示格式：", "E_DTFormat", nullptr, 0, &TFrmSet::E_DTFormat,
         "yy-mm-dd|mm/dd/yy|dd/mm/yy"},
        {&TFrmSet::Label15, "Label15", "时间显示格式：", "E_TTFormat", nullptr, 0, &TFrmSet::E_TTFormat,
         "24 小时制|12 小时制"},
        {&TFrmSet::Label6, "Label6", "比对精度：", "E_ver", nullptr, 0, &TFrmSet::E_ver, "普通|良好|精确"},
        {&TFrmSet::Label7, "Label7", "记录报警阈值(0-5000)：", "E_Record", &TFrmSet::E_Record, 4},
        {&TFrmSet::Label8, "Label8", "重复考勤的时间间隔(0-250 分钟)：", "E_Space", &TFrmSet::E_Space, 3},
        {&TFrmSet::Label16, "Label16", "智能更新指纹模板：", "E_Update", nullptr, 0, &TFrmSet::E_Update, "禁用|启用"},
        {&TFrmSet::Label9, "Label9", "", "E_Workcode", nullptr, 0, &TFrmSet::E_Workcode, "禁用|启用"},
        {&TFrmSet::Label10, "Label10", "", "E_RealTime", nullptr, 0, &TFrmSet::E_RealTime, "禁用|启用"},
        {&TFrmSet::Label11, "Label11", "打铃功能(适用于KM718)：", "E_Ring", nullptr, 0, &TFrmSet::E_Ring, "禁用|启用"},
        {&TFrmSet::Label12, "Label12", "韦根模式：", "E_Wiegand", nullptr, 0, &TFrmSet::E_Wiegand,
         "韦根26|阔维克 韦根|固定韦根区号 韦根"},
        {&TFrmSet::Label13, "Label13", "固定韦根区号(0-254)：", "E_wghead", &TFrmSet::E_wghead, 3},
        {&TFrmSet::Label14, "Label14", "锁控延时(0-15 秒)：", "E_Locktime", &TFrmSet::E_Locktime, 3},
        {&TFrmSet::Label17, "Label17", "门磁报警时延(0-250)：", "EdtMagnetic", &TFrmSet::EdtMagnetic, 3},
    };
    for (const TField& f : fields) {
        // Each entry assigns through its member pointers into this dialog's own fields, so each
        // field is named once.
        this->*f.Label = label(f.LabelName, f.Text);
        if (f.Edit) {
            this->*f.Edit = edit(f.Name);
            DigitsOnly(this->*f.Edit, f.Digits);
        } else {
            auto* list = new QComboBox(this);
            list->setObjectName(f.Name);
            list->addItems(Items(f.Items));
            list->setFixedWidth(140);
            this->*f.List = list;
        }
    }
    Label18 = label("Label18", "机器默认的比对方式：");
    // The verification-mode byte is chosen in its own editor, opened by a click.
    L_bdfs2 = edit("L_bdfs2");
    L_bdfs2->setReadOnly(true);
    ByteField(L_bdfs2);
    OpenVerifyModeOnClick(L_bdfs2, false);
    Label19 = label("Label19", "添加卡号：");
    Edit1 = edit("Edit1");
    // Ten characters: 4294967295, the largest card number the check allows, has ten digits.
    Edit1->setMaxLength(10);
    Label20 = label("Label20", "删除卡号：");
    Edit2 = edit("Edit2");
    Edit2->setMaxLength(10);
    // Hidden until ApplyDeviceType shows them: the password for families 5, 6, 8 and 9, and the
    // verification mode for 5 and 6.
    for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(E_pass), static_cast<QWidget*>(Label18),
                       static_cast<QWidget*>(L_bdfs2), static_cast<QWidget*>(Label9), static_cast<QWidget*>(E_Workcode),
                       static_cast<QWidget*>(Label10), static_cast<QWidget*>(E_RealTime)})
        w->setVisible(false);
    // Only family 9 enables the card edits.
    for (QWidget* w : {static_cast<QWidget*>(Label19), static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Label20),
                       static_cast<QWidget*>(Edit2)})
        w->setEnabled(false);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    const std::pair<QLabel*, QWidget*> left[] = {{Label1, E_pass},   {Label2, E_Sleep},   {Label3, E_vol},
                                                 {Label5, E_DTFormat}, {Label15, E_TTFormat}, {Label6, E_ver},
                                                 {Label7, E_Record}, {Label8, E_Space},   {Label16, E_Update},
                                                 {Label9, E_Workcode}};
    const std::pair<QLabel*, QWidget*> right[] = {{Label11, E_Ring},    {Label12, E_Wiegand}, {Label13, E_wghead},
                                                  {Label14, E_Locktime}, {Label17, EdtMagnetic}, {Label18, L_bdfs2},
                                                  {Label19, Edit1},      {Label20, Edit2},      {Label10, E_RealTime}};
    // Left pairs take columns 0-1 and right pairs take columns 3-4, one row per pair; the empty
    // column 2 is the gap.
    int r = 0;
    for (const auto& [l, c] : left) {
        grid->addWidget(l, r, 0, Qt::AlignRight);
        grid->addWidget(c, r++, 1);
    }
    r = 0;
    for (const auto& [l, c] : right) {
        grid->addWidget(l, r, 3, Qt::AlignRight);
        grid->addWidget(c, r++, 4);
    }
    grid->setColumnMinimumWidth(2, 16);

    S_default = new QPushButton(U("显示默认设置"), this);
    S_default->setObjectName("S_default");
    // Keeps Enter from going to this button after it had focus.
    S_default->setAutoDefault(false);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    // The returned OK/Exit row gets S_default as its first widget.
    AddOkExitRow(layout, S_OK, S_Exit)->insertWidget(0, S_default);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(S_OK, &QPushButton::clicked, this, &TFrmSet::S_OKClick);
    connect(S_Exit, &QPushButton::clicked, this, &TFrmSet::S_ExitClick);
    connect(S_default, &QPushButton::clicked, this, &TFrmSet::S_defaultClick);
    // Only the user's choice: loading a value sets the list without this rule.
    connect(E_Wiegand, &QComboBox::activated, this, &TFrmSet::E_WiegandChange);
}

TFrmSet::~TFrmSet() = default;

void TFrmSet::FormShow()
{
    const std::pair<QComboBox*, const char*> lists[] = {
        {E_DTFormat, "E_DTFormat.Items.Text"}, {E_TTFormat, "E_TTFormat.Items.Text"},
        {E_ver, "E_Ver.Items.Text"},           {E_Workcode, "E_Workcode.Items.Text"},
        {E_RealTime, "E_RealTime.Items.Text"}, {E_Ring, "E_Ring.Items.Text"},
        {E_Update, "E_Update.Items.Text"},     {E_Wiegand, "E_Wiegand.Items.Text"}};
    for (const auto& [list, key] : lists) {
        QStringList current;
        for (int i = 0; i < list->count(); ++i) current << list->itemText(i);
        // Each list's current texts are the default when the language file lacks the key.
        const QString text = ReadLangString(kSection, key, current.join('\n'));
        list->clear();
        list->addItems(text.split('\n'));
        // No entry shows until a value is loaded, so a value outside the list stays blank.
        list->setCurrentIndex(-1);
        // Runs after the texts change, so a longer translation widens the list.
        FitItems(list);
    }
    ApplyDeviceType();
    LoadParamsToForm();
}

void TFrmSet::ApplyDeviceType()
{
    auto enable = [](std::initializer_list<QWidget*> ws, bool on) {
        for (QWidget* w : ws) w->setEnabled(on);
    };
    auto show = [](std::initializer_list<QWidget*> ws, bool on) {
        for (QWidget* w : ws) w->setVisible(on);
    };
    // A family not listed keeps the constructor's shown and enabled state.
    const int family = SysParam.DeviceType;
    switch (family) {
    case 0:
    case 1:
        enable({Label11, E_Ring, Label12, E_Wiegand, Label13, E_wghead, Label14, E_Locktime}, false);
        break;
    case 2:
        enable({Label12, E_Wiegand, Label13, E_wghead}, false);
        break;
    case 4:
        enable({Label16, E_Update}, false);
        break;
    case 6: {
        // Family 6 replaces E_Ring's label and items with its second set, then takes family 5's
        // changes as well.
        Label11->setText(ReadLangString(kSection, "Label11.Caption2", QString::fromUtf8("继电器设置")));
        QStringList current;
        for (int i = 0; i < E_Ring->count(); ++i) current << E_Ring->itemText(i);
        const QString items = ReadLangString(kSection, "E_Ring.Items.Text2", current.join('\n'));
        E_Ring->clear();
        E_Ring->addItems(items.split('\n'));
        E_Ring->setCurrentIndex(-1);
        FitItems(E_Ring);
        enable({Label16, E_Update}, false);
    }
        [[fallthrough]];
    case 5:
        show({Label18, L_bdfs2, Label1, E_pass}, true);
        show({Label17, EdtMagnetic}, false);
        break;
    case 7:
        enable({Label11, E_Ring, Label16, E_Update}, false);
        break;
    case 8:
    case 9:
        enable({E_vol, E_DTFormat, E_TTFormat, E_ver, E_Record, E_Space, E_Update, E_Workcode, E_RealTime, E_Ring,
                Label3, Label5, Label15, Label6, Label7, Label8, Label16, Label11},
               false);
        // LoadParamsToForm runs later and disables it again unless Wiegand entry 2 is shown.
        enable({E_wghead}, true);
        show({Label1, E_pass, E_Wiegand, E_wghead, E_Locktime, EdtMagnetic}, true);
        if (family == 9) {
            enable({E_Sleep, Label2, Label1, E_pass}, false);
            enable({Label19, Edit1, Label20, Edit2}, true);
        }
        break;
    default:
        break;
    }
}

void TFrmSet::LoadParamsToForm()
{
    TParamReading reading;
    // The walk to the first checked row pumps events, as every walk of the list does.
    m_form.PumpEvents();
    // A negative m_row means no terminal was chosen. That case, and a failed read, both fall back
    // to the cache, and either path ends in NoteAsRead.
    if (m_row < 0 || !ReadParamsFromRow(m_form, m_row, SysParam.DeviceType, reading)) {
        LoadFromCache();
        return;
    }
    const TTerminalParams& basic = reading.Basic;
    const TAdvancedParams& adv = reading.Advanced;
    E_pass->setText(reading.Password);
    if (SysParam.DeviceType == 9) {
        Edit1->setText(reading.AddCard);
        Edit2->setText(reading.DeleteCard);
    }
    E_Sleep->setText(QString::number(basic.SleepTime));
    E_vol->setText(QString::number(basic.Volume));
    // The high nibble holds the date format and the low nibble the time format; 0x21 selects date
    // entry 2 and time entry 1.
    SelectRead(E_DTFormat, basic.DisplayFormats >> 4, NibbleUnset);
    SelectRead(E_TTFormat, basic.DisplayFormats & 0x0F, NibbleUnset);
    SelectRead(E_ver, adv.Precision);
    // Three bytes, high byte first: {0x00, 0x03, 0xE8} gives 1000, and at most 16777215.
    E_Record->setText(QString::number((adv.AlarmThreshold[0] << 16) | (adv.AlarmThreshold[1] << 8) |
                                      adv.AlarmThreshold[2]));
    E_Space->setText(QString::number(adv.RepeatInterval));
    SelectRead(E_Update, adv.SmartUpdate);
    SelectRead(E_Workcode, adv.WorkCodePrompt);
    SelectRead(E_RealTime, adv.RealTime);
    SelectRead(E_Ring, adv.Bell);
    SelectRead(E_Wiegand, adv.WiegandMode);
    E_wghead->setText(QString::number(adv.WiegandArea));
    // Matches E_WiegandChange: only the fixed-area-code entry (index 2) enables the area code.
    if (E_Wiegand->currentIndex() != 2) E_wghead->setEnabled(false);
    E_Locktime->setText(QString::number(adv.LockDelay));
    if (SysParam.DeviceType == 5 || SysParam.DeviceType == 6)
        L_bdfs2->setText(QString::number(adv.DefaultVerifyMode));
    EdtMagnetic->setText(QString::number(adv.DoorSensorDelay));
    // Taken after every field is set, so each text compared later is the text that was loaded.
    NoteAsRead();
}

void TFrmSet::LoadFromCache()
{
    // The cache holds texts for the edits and entry values for the lists.
    const TKMParam v = LoadKMParam();
    E_pass->setText(v.CommPassword);
    E_Sleep->setText(v.SleepTime);
    E_vol->setText(v.Volume);
    SelectRead(E_DTFormat, v.DTFormat, NibbleUnset);
    SelectRead(E_TTFormat, v.TTFormat, NibbleUnset);
    SelectRead(E_ver, v.VerPrecision);
    E_Record->setText(v.RecordAlarm);
    E_Space->setText(v.RepeatAtt);
    SelectRead(E_Workcode, v.WorkCode);
    SelectRead(E_RealTime, v.RealTime);
    SelectRead(E_Ring, v.Ring);
    SelectRead(E_Update, v.UpdateFP);
    SelectRead(E_Wiegand, v.WiegandMode);
    E_wghead->setText(v.WiegandHead);
    if (E_Wiegand->currentIndex() != 2) E_wghead->setEnabled(false);
    E_Locktime->setText(v.LockTime);
    // The verification mode is not cached: the terminals' own default.
    if (SysParam.DeviceType == 5 || SysParam.DeviceType == 6) L_bdfs2->setText("249");
    NoteAsRead();
}

void TFrmSet::NoteAsRead()
{
    // E_pass, Edit1 and Edit2 are left out, so Typed always counts them as typed and Values never
    // lists them in AsRead.
    m_asRead.clear();
    for (const QLineEdit* e : {E_Sleep, E_vol, E_wghead, E_Locktime, E_Record, E_Space, L_bdfs2, EdtMagnetic})
        m_asRead.insert(e, e->text());
}

void TFrmSet::SelectRead(QComboBox* list, int value, int unset)
{
    // Example: value 5 on a three-entry list shows no entry and records 5 when 5 is below unset,
    // or -1 otherwise. A value inside the list records its own index.
    list->setCurrentIndex(value >= 0 && value < list->count() ? value : -1);
    m_listsAsRead.insert(list, {list->currentIndex(), value >= 0 && value < unset ? value : -1});
}

int TFrmSet::ListValue(const QComboBox* list) const
{
    const auto read = m_listsAsRead.constFind(list);
    // While the list still shows what was loaded, the read value is returned, so the value 5 above
    // goes back to the terminal unchanged. Once the user picks an entry, that entry's index is
    // returned.
    return read != m_listsAsRead.constEnd() && read->Shown == list->currentIndex() ? read->Value
                                                                                    : list->currentIndex();
}

bool TFrmSet::Typed(const QLineEdit* edit) const
{
    const auto read = m_asRead.constFind(edit);
    // An edit with no snapshot counts as typed.
    return read == m_asRead.constEnd() || *read != edit->text();
}

void TFrmSet::FitItems(QComboBox* list)
{
    list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Never narrower than the constructor's 140 pixels.
    list->setFixedWidth(std::max(140, list->sizeHint().width()));
}

bool TFrmSet::CheckValues()
{
    // The two byte fields take any three digits, so that what the user typed stays as
    // typed; the range of its label is checked here, with the dialog still open. A
    // value the terminal holds is not the user's to mend: only typed ones are checked.
    const struct { QLineEdit* edit; const QLabel* label; int max; } ranges[] = {
        {E_wghead, Label13, 254},
        {EdtMagnetic, Label17, 250},
    };
    // Hidden, disabled and untouched fields pass, and an empty text reads as 0. Typing "300" in
    // E_wghead is refused, and the message names the field by its label.
    for (const auto& r : ranges)
        if (r.edit->isEnabled() && !r.edit->isHidden() && Typed(r.edit) && r.edit->text().toInt() > r.max)
            return Refuse(FormatLangText(Msg("MsgParamOutOfRange", "数值超出范围，请重新输入：%s"), {FieldName(r.label)}),
                          r.edit);
    // Only family 9 offers the card edits, so only there are they checked.
    if (SysParam.DeviceType == 9)
        for (QLineEdit* card : {Edit1, Edit2})
            if (!ManageCardNumber(card->text()))
                return Refuse(FormatLangText(Msg("MsgManageCardInvalid", "卡号只能是不大于 4294967295 的数字，或留空：%s"),
                                             {card->text()}),
                              card);
    return true;
}

void TFrmSet::S_OKClick()
{
    if (!CheckValues()) return;
    // The batch runner processes events, so a second click could otherwise start another run.
    S_OK->setEnabled(false);
    // With no runner, the dialog is accepted without writing anything.
    if (m_batchSetParams) m_batchSetParams(Routine());
    S_OK->setEnabled(true);
    accept();
}

void TFrmSet::S_ExitClick() { reject(); }

void TFrmSet::S_defaultClick()
{
    // Defaults count as typed wherever they differ from the loaded text.
    E_pass->clear();
    E_Sleep->setText("10");
    E_vol->setText("3");
    E_DTFormat->setCurrentIndex(0);
    E_TTFormat->setCurrentIndex(0);
    E_ver->setCurrentIndex(1);
    E_Record->setText("1000");
    E_Space->setText("0");
    E_Workcode->setCurrentIndex(0);
    E_RealTime->setCurrentIndex(0);
    E_Ring->setCurrentIndex(0);
    E_Update->setCurrentIndex(1);
    E_Wiegand->setCurrentIndex(1);
    E_wghead->clear();
    E_Locktime->setText("5");
    // The verification-mode byte is shown only for families 5 and 6, so only they get a default.
    if (SysParam.DeviceType == 5 || SysParam.DeviceType == 6) L_bdfs2->setText("252");
    EdtMagnetic->setText("0");
}

// Bound to activated, so it follows the user's choice and not values set by code.
void TFrmSet::E_WiegandChange() { E_wghead->setEnabled(E_Wiegand->currentIndex() == 2); }

// Edits are returned as raw text, lists through ListValue, and AsRead holds the object names of
// edits still showing their loaded text.
TParamFormValues TFrmSet::Values() const
{
    TParamFormValues v;
    v.E_pass = E_pass->text();
    v.E_Sleep = E_Sleep->text();
    v.E_vol = E_vol->text();
    v.E_wghead = E_wghead->text();
    v.E_Locktime = E_Locktime->text();
    v.E_Record = E_Record->text();
    v.E_Space = E_Space->text();
    v.L_bdfs2 = L_bdfs2->text();
    v.EdtMagnetic = EdtMagnetic->text();
    v.Edit1 = Edit1->text();
    v.Edit2 = Edit2->text();
    v.E_DTFormat = ListValue(E_DTFormat);
    v.E_TTFormat = ListValue(E_TTFormat);
    v.E_ver = ListValue(E_ver);
    v.E_Wiegand = ListValue(E_Wiegand);
    v.E_Workcode = ListValue(E_Workcode);
    v.E_RealTime = ListValue(E_RealTime);
    v.E_Update = ListValue(E_Update);
    v.E_Ring = ListValue(E_Ring);
    for (auto it = m_asRead.constBegin(); it != m_asRead.constEnd(); ++it)
        if (!Typed(it.key())) v.AsRead.insert(it.key()->objectName());
    return v;
}

// The cache counterpart of Values, without the verification mode, door-sensor delay and card
// numbers.
TKMParam TFrmSet::KMParamFromForm() const
{
    TKMParam v;
    v.CommPassword = E_pass->text();
    v.SleepTime = E_Sleep->text();
    v.Volume = E_vol->text();
    v.DTFormat = ListValue(E_DTFormat);
    v.TTFormat = ListValue(E_TTFormat);
    v.VerPrecision = ListValue(E_ver);
    v.RecordAlarm = E_Record->text();
    v.RepeatAtt = E_Space->text();
    v.WorkCode = ListValue(E_Workcode);
    v.RealTime = ListValue(E_RealTime);
    v.Ring = ListValue(E_Ring);
    v.UpdateFP = ListValue(E_Update);
    v.WiegandMode = ListValue(E_Wiegand);
    v.WiegandHead = E_wghead->text();
    v.LockTime = E_Locktime->text();
    return v;
}

// The leading :: selects the free function of the same name that writes the cache.
bool TFrmSet::SaveKMParam(QString* error) { return ::SaveKMParam(KMParamFromForm(), error); }

TBatchRoutine TFrmSet::Routine()
{
    // The lambda captures this, so the dialog must stay alive while the batch runner calls it. A
    // failed cache save only logs a line for that terminal; the result returned is that of
    // SetParamsFromForm.
    return [this](WindowLink& form, const QString& name, qint64 deviceId) {
        // Read afresh for every terminal: the controls stay usable while the batch runs.
        return SetParamsFromForm(form, name, deviceId, Values(), SysParam.DeviceType, [&] {
            if (!SaveKMParam())
                LogLine(form, name,
                        FormatLangText(MessageText("MsgParamCacheFailed", QString::fromUtf8("保存参数缓存文件%s失败")),
                                       {MachineInfoPath()}));
        });
    };
}
