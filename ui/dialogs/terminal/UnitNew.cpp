/*
 * Builds the terminal editor and saves its terminal to the FingerClient table. The left group
 * holds the machine number, serial, name, group and status, and the right group holds the five
 * link-mode radios with their IP and COM inputs. The caller fills the form with Propose for add
 * mode or ShowTerminal for modify mode, and FormShow then enables only the link modes the current
 * device profile offers. S_OKClick checks completeness and uniqueness through TFingerClientTable,
 * SaveTerminal inserts or updates the row, and the dialog is accepted only after that write
 * succeeds.
 */
#include "ui/dialogs/terminal/UnitNew.h"

#include "core/DeviceProfile.h"
#include "core/FingerClientTable.h"
#include "core/Language.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "core/gui/UnitTranslate.h"
#include "platform/SerialPort.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>

// Set by the constructor and cleared by the destructor only while it still points at that
// instance, so destroying an older dialog cannot clear a newer one.
TFrmNew* FrmNew = nullptr;


TFrmNew::TFrmNew(QWidget* parent) : TDialogBase("FrmNew", "终端管理", parent)
{
    FrmNew = this;

    auto label = [this](const char* name, const char* text, QWidget* parent) {
        auto* l = new QLabel(U(text), parent);
        l->setObjectName(name);
        return l;
    };
    // maxLength caps typed and pasted text alike; with digits set, only 0-9 pass.
    auto edit = [](const char* name, int maxLength, bool digits, QWidget* parent) {
        auto* e = new QLineEdit(parent);
        e->setObjectName(name);
        e->setMaxLength(maxLength);
        // A validator also keeps pasted text to digits (a key filter would not).
        if (digits) e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
        return e;
    };
    auto list = [](const char* name, const QStringList& items, QWidget* parent) {
        auto* c = new QComboBox(parent);
        c->setObjectName(name);
        c->addItems(items);
        return c;
    };

    GroupBox1 = new QGroupBox(U("终端信息"), this);
    GroupBox1->setObjectName("GroupBox1");
    auto* info = new QGridLayout(GroupBox1);
    Label1 = label("Label1", "编号", GroupBox1);
    E_ID = edit("E_ID", 8, true, GroupBox1);
    Label2 = label("Label2", "机器号", GroupBox1);
    E_SID = edit("E_SID", 8, true, GroupBox1);
    Label6 = label("Label6", "(机器号必须和设备中的机器号相同)", GroupBox1);
    Label6->setStyleSheet("color: red;");
    Label3 = label("Label3", "机器名称", GroupBox1);
    E_Name = edit("E_Name", 50, false, GroupBox1);
    Label4 = label("Label4", "设备组", GroupBox1);
    // The index of the chosen entry is stored as FloorID, and Propose and ShowTerminal select it
    // back by the same index.
    E_Group = list("E_Group", {U("第1组"), U("第2组"), U("第3组"), U("第4组"), U("第5组")}, GroupBox1);
    Label5 = label("Label5", "考勤状态", GroupBox1);
    // The index of the chosen entry is stored as RecStatus.
    E_ZT = list("E_ZT", {U("实际状态"), U("上班"), U("下班")}, GroupBox1);
    info->addWidget(Label1, 0, 0);
    info->addWidget(E_ID, 0, 1);
    info->addWidget(Label2, 1, 0);
    info->addWidget(E_SID, 1, 1);
    info->addWidget(Label6, 2, 1);
    info->addWidget(Label3, 3, 0);
    info->addWidget(E_Name, 3, 1);
    info->addWidget(Label4, 4, 0);
    info->addWidget(E_Group, 4, 1);
    info->addWidget(Label5, 5, 0);
    info->addWidget(E_ZT, 5, 1);
    info->setColumnMinimumWidth(1, 200);

    GroupBox2 = new QGroupBox(U("通讯方式"), this);
    GroupBox2->setObjectName("GroupBox2");
    auto* link = new QGridLayout(GroupBox2);
    auto radio = [this](const char* name, const char* text) {
        auto* r = new QRadioButton(U(text), GroupBox2);
        r->setObjectName(name);
        return r;
    };
    RB4 = radio("RB4", "USB(无驱)");
    RB2 = radio("RB2", "网络");
    E_IP = edit("E_IP", 50, false, GroupBox2);
    RB5 = radio("RB5", "网络（客户端）");
    RB1 = radio("RB1", "USB(有驱)");
    RB3 = radio("RB3", "RS485");
    E_Com2 = list("E_Com2", {}, GroupBox2);
    FillComPorts();
    // The preselected mode: CheckLinkMode leaves it checked when a stored link mode is outside
    // 0..4.
    RB4->setChecked(true);
    auto* group = new QButtonGroup(this);
    // All five radios in one group, whatever their grid cell.
    for (QRadioButton* r : {RB1, RB2, RB3, RB4, RB5}) group->addButton(r);
    link->addWidget(RB4, 0, 0);
    link->addWidget(RB2, 1, 0);
    link->addWidget(E_IP, 1, 1);
    link->addWidget(RB5, 2, 0);
    link->addWidget(RB1, 3, 0);
    link->addWidget(RB3, 4, 0);
    link->addWidget(E_Com2, 4, 1);
    link->setColumnMinimumWidth(1, 170);
    link->setRowStretch(5, 1);

    auto* boxes = new QHBoxLayout;
    boxes->addWidget(GroupBox1);
    boxes->addWidget(GroupBox2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(boxes);
    AddOkExitRow(layout, S_OK, S_Exit);
    // The dialog takes its layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(S_OK, &QPushButton::clicked, this, &TFrmNew::S_OKClick);
    connect(S_Exit, &QPushButton::clicked, this, &TFrmNew::S_ExitClick);
    connect(RB2, &QRadioButton::clicked, this, &TFrmNew::RB2Click);
}

TFrmNew::~TFrmNew()
{
    if (FrmNew == this) FrmNew = nullptr;
}

void TFrmNew::FillComPorts()
{
    // COM n is port n of the platform's list; the device name beside it tells the
    // user which adapter that is. At least COM1 to COM8, as terminals were set up.
    const QStringList devices = serialPortList().devices();
    E_Com2->clear();
    // With two devices listed, this gives eight items: COM1 and COM2 each followed by its device
    // name, then COM3 to COM8 bare. Every item's data is its number as text ("1".."8"), and that
    // is what SaveTerminal stores.
    for (int n = 1; n <= std::max<int>(8, int(devices.size())); ++n) {
        const QString device = n <= devices.size() ? QFileInfo(devices[n - 1]).fileName() : QString();
        E_Com2->addItem(device.isEmpty() ? QString("COM%1").arg(n) : QString("COM%1  (%2)").arg(n).arg(device),
                        QString::number(n));
    }
    E_Com2->setCurrentIndex(0);
}

void TFrmNew::SelectComAddress(const QString& address)
{
    bool isNumber = false;
    int port = address.toInt(&isNumber);
    // A device path is turned into its port number; a string the platform cannot resolve falls
    // through to the else branch.
    if (!isNumber) port = SerialPortNumber(address);
    // Item n-1 is COM n, so "3" selects index 2. A number past the list, such as "12" with eight
    // items, changes nothing and COM1 stays selected.
    if (port >= 1 && port <= E_Com2->count()) {
        E_Com2->setCurrentIndex(port - 1);
    } else if (!isNumber && !address.isEmpty()) {
        // An adapter that is unplugged now must not turn into COM1 when the
        // terminal is saved for another change.
        E_Com2->addItem(address, address);
        E_Com2->setCurrentIndex(E_Com2->count() - 1);
    }
}

// The item lists in the active language, the design texts as default.
static void TranslateItems(QComboBox* list, const char* key)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
    // The current items joined by newlines are the default, so a missing key leaves the list as
    // designed.
    const QString text = ReadLangString("FrmNew", QString::fromLatin1(key), items.join('\n'));
    QStringList translated = text.split('\n');
    while (!translated.isEmpty() && translated.last().isEmpty()) translated.removeLast();
    // clear() drops the current index, so each caller selects an entry only after this call.
    list->clear();
    list->addItems(translated);
}

void TFrmNew::TranslateLists()
{
    TranslateItems(E_Group, "E_Group.Items.Text");
    TranslateItems(E_ZT, "E_ZT.Items.Text");
}

void TFrmNew::Propose(const QString& number, int floor)
{
    // One proposed number fills the machine number, the name and the serial alike.
    for (QLineEdit* e : {E_ID, E_Name, E_SID}) e->setText(number);
    TranslateLists();
    E_Group->setCurrentIndex(floor);
    E_ZT->setCurrentIndex(0);
}

void TFrmNew::ShowTerminal(const TTerminalRow& terminal)
{
    // Disabling E_ID is what switches the dialog to modify mode (IsModifyMode), so the machine
    // number is kept as stored.
    E_ID->setEnabled(false);
    E_ID->setText(terminal.ClientNumber);
    E_Name->setText(terminal.Name);
    E_SID->setText(QString::number(terminal.Serial));
    TranslateLists();
    E_Group->setCurrentIndex(terminal.Floor);
    E_ZT->setCurrentIndex(terminal.RecStatus);
    CheckLinkMode(terminal.LinkMode);
    // Only these two modes store an address: for any other mode the stored text is neither an IP
    // nor a port.
    if (terminal.LinkMode == lmNetwork) E_IP->setText(terminal.Address);
    if (terminal.LinkMode == lmRs485) SelectComAddress(terminal.Address);
}

void TFrmNew::FormShow()
{
    // The red note takes FontSet's family and size when they are set, and the widget's own font
    // otherwise.
    QFont note = Label6->font();
    note.setFamily(FontSet.FontName.isEmpty() ? note.family() : FontSet.FontName);
    if (FontSet.FontSize > 0) note.setPointSize(FontSet.FontSize);
    Label6->setFont(note);
    ApplyFontSet(Label6);
    SetupLinkModes();
}

QRadioButton* TFrmNew::LinkModeRadio(int linkMode) const
{
    QRadioButton* const radios[LinkModeCount] = {RB1, RB2, RB3, RB4, RB5};
    return linkMode >= 0 && linkMode < LinkModeCount ? radios[linkMode] : nullptr;
}

void TFrmNew::SetupLinkModes()
{
    // A disabled radio keeps its check mark: a stored mode stays as it was.
    const TDeviceProfile& profile = CurrentDeviceProfile();
    // Modes the profile does not offer are disabled rather than hidden, so the user still sees
    // which one is stored.
    for (int mode = 0; mode < LinkModeCount; ++mode) LinkModeRadio(mode)->setEnabled(profile.Offers(TLinkMode(mode)));
    E_IP->setEnabled(profile.Offers(lmNetwork));
    E_Com2->setEnabled(profile.Offers(lmRs485));
    if (profile.UsbDriverIsCom) RB1->setText("COM");
}

int TFrmNew::CheckedLinkMode() const
{
    for (int mode = 0; mode < LinkModeCount; ++mode)
        if (LinkModeRadio(mode)->isChecked()) return mode;
    // With no radio checked, the network-client mode is assumed.
    return lmNetworkClient;
}

void TFrmNew::CheckLinkMode(int linkMode)
{
    if (QRadioButton* radio = LinkModeRadio(linkMode)) radio->setChecked(true);
}

bool TFrmNew::IsModifyMode() const { return !E_ID->isEnabled(); }

void TFrmNew::RB2Click()
{
    // Restores the stored IP of this machine number when the user switches back to the network
    // mode.
    if (E_ID->text().isEmpty()) return;
    QList<TFingerClient> rows;
    if (!TFingerClientTable(*DM).SelectNumber(E_ID->text(), &rows)) return;
    // A stored COM port number is no address to restore.
    if (rows.size() == 1 && rows.first().IPAddress.contains('.')) E_IP->setText(rows.first().IPAddress);
}

void TFrmNew::S_OKClick()
{
    if (E_ID->text().isEmpty() || E_SID->text().isEmpty() || E_Name->text().isEmpty()) {
        Refuse(Msg("Msg85", "终端信息输入不完整！"), E_ID);
        return;
    }
    TFingerClientTable table(*DM);
    QStringList numbers;
    // The numbers of the rows that the table reports for this serial and number; a failed query
    // stops the save with the database error.
    if (!table.NumbersWith(E_SID->text().toLongLong(), E_ID->text(), &numbers)) {
        Refuse(DbErrorText(table.LastError()));
        return;
    }
    // Example: adding number "5" with a serial that row "3" already holds gives otherRow and is
    // refused. Modifying "5" with rows ["5"] saves, ["5","3"] is refused on E_SID, and [] means
    // the row is gone.
    const bool ownRow = numbers.contains(E_ID->text());
    const bool otherRow = std::any_of(numbers.begin(), numbers.end(), [&](const QString& n) { return n != E_ID->text(); });
    const QString duplicate = Msg("Msg86", "机器编号或机器序号已经存在！");
    if (!IsModifyMode() && (ownRow || otherRow)) {
        Refuse(duplicate, E_ID);
        return;
    }
    if (IsModifyMode()) {
        // The serial must not be another terminal's, and the terminal's own row is
        // the one written: never a row that only shares the serial.
        if (otherRow) {
            Refuse(duplicate, E_SID);
            return;
        }
        if (!ownRow) {
            Refuse(Msg("MsgTerminalGone", "该终端已被删除，无法修改！"));
            return;
        }
    }
    QString error;
    // The database refused: the user keeps what was typed, the list stays as it is.
    if (!SaveTerminal(&error)) {
        Refuse(error);
        return;
    }
    accept();
}

bool TFrmNew::SaveTerminal(QString* error)
{
    TFingerClientWrite row;
    row.ClientNumber = E_ID->text();
    row.Clientid = E_SID->text().toLongLong();
    row.ClientName = E_Name->text();
    row.RecStatus = E_ZT->currentIndex();
    row.FloorID = E_Group->currentIndex();
    // Each save writes this fixed machine type, whatever the link mode.
    row.MachineType = 2011;
    row.Linkmode = CheckedLinkMode();
    // The address only for the network and RS485, the baud rate for all but the network.
    switch (row.Linkmode) {
    case lmNetwork: row.IPAddress = E_IP->text(); break;
    case lmRs485:
        // An empty port list stores "1"; otherwise the item's data, a COM number or a device path
        // kept by SelectComAddress.
        row.IPAddress = E_Com2->currentIndex() < 0 ? QString("1") : E_Com2->currentData().toString();
        row.Baudrate = QString("1");
        break;
    // Both USB modes and the network client land here; IPAddress keeps the default of
    // TFingerClientWrite.
    default: row.Baudrate = QString("5"); break;
    }
    TFingerClientTable table(*DM);
    // Modify mode updates the row of E_ID and add mode inserts a new one; the caller sees only the
    // table's error text.
    if (IsModifyMode() ? table.Update(row) : table.Insert(row)) return true;
    *error = DbErrorText(table.LastError());
    return false;
}

void TFrmNew::S_ExitClick() { reject(); }
