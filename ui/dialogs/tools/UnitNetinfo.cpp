/*
 * Builds a dialog that lets the user tick which network settings of one terminal to change,
 * starting from the record the tool already read. Each tick enables its field, except the MAC
 * address, which can never be ticked. S_OKClick parses every ticked address, merges the changes
 * into the read record with the program's network port, and writes it over a connection it opens
 * and always closes. After a successful write the terminal's address is saved in the database and
 * in the list row, unless the link mode is RS485.
 */
#include "ui/dialogs/tools/UnitNetinfo.h"

#include "core/DeviceProfile.h"
#include "core/FingerClientTable.h"
#include "core/Language.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "platform/LangFormat.h"
#include "platform/gui/MessageBox.h"
#include "terminal/LinkLayer.h"
#include "terminal/NetworkSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFrmNetinfo::TFrmNetinfo(WindowLink& form, int row, const TNetParams& read, QWidget* parent)
    : TDialogBase("FrmNetinfo", "设置终端网络参数", parent), m_form(form), m_row(row), m_read(read)
{
    GroupBox1 = new QGroupBox(U("终端网络参数"), this);
    GroupBox1->setObjectName("GroupBox1");
    auto check = [this](const char* name, const char* text) {
        auto* c = new QCheckBox(U(text), GroupBox1);
        c->setObjectName(name);
        return c;
    };
    auto edit = [this](const char* name, int length, const QString& text) {
        auto* e = new QLineEdit(text, GroupBox1);
        e->setObjectName(name);
        e->setMaxLength(length);
        e->setFixedWidth(150);
        e->setEnabled(false);
        return e;
    };
    CB1 = check("CB1", "IP地址：");
    CB2 = check("CB2", "默认网关：");
    CB3 = check("CB3", "子网掩码：");
    CB4 = check("CB4", "MAC 地址：");
    CB4->setEnabled(false);   // the MAC address goes back as read
    CB5 = check("CB5", "服务器IP：");
    CB6 = check("CB6", "工作方式：");
    Edit1 = edit("Edit1", 15, DottedQuadText(read.IpAddress));
    Edit2 = edit("Edit2", 15, DottedQuadText(read.Gateway));
    Edit3 = edit("Edit3", 15, DottedQuadText(read.SubnetMask));
    Edit4 = edit("Edit4", 17, MacAddressText(read.MacAddress));
    Edit5 = edit("Edit5", 15, DottedQuadText(read.ServerIp));
    CB6_Flag = new QComboBox(GroupBox1);
    CB6_Flag->setObjectName("CB6_Flag");
    CB6_Flag->setFixedWidth(150);
    CB6_Flag->setEnabled(false);

    auto* grid = new QGridLayout(GroupBox1);
    const std::pair<QCheckBox*, QWidget*> rows[] = {{CB1, Edit1}, {CB2, Edit2}, {CB3, Edit3},
                                                    {CB4, Edit4}, {CB5, Edit5}, {CB6, CB6_Flag}};
    int r = 0;
    for (const auto& [box, field] : rows) {
        grid->addWidget(box, r, 0);
        grid->addWidget(field, r++, 1);
        QWidget* target = field;
        // CB4 is not connected, so Edit4 stays disabled. Every other box enables its field only
        // while ticked.
        if (box != CB4) connect(box, &QCheckBox::toggled, target, &QWidget::setEnabled);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1);
    AddOkExitRow(layout, S_OK, S_Exit);
    // Enter on the focused OK writes, as a plain push button does.
    S_OK->setAutoDefault(true);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(S_OK, &QPushButton::clicked, this, &TFrmNetinfo::S_OKClick);
    connect(S_Exit, &QPushButton::clicked, this, &TFrmNetinfo::S_ExitClick);
}

void TFrmNetinfo::FormShow()
{
    const QString items = ReadLangString("FrmNetinfo", "CB6_Flag.Items.Text", U("服务器\n客户端"));
    CB6_Flag->clear();
    CB6_Flag->addItems(items.split('\n'));
    // A work mode beyond the listed items selects nothing (-1). In that case, unless the user
    // picks an item, S_OKClick sends no work mode even when CB6 is ticked.
    CB6_Flag->setCurrentIndex(m_read.WorkMode < CB6_Flag->count() ? m_read.WorkMode : -1);
}

void TFrmNetinfo::S_OKClick()
{
    // CB4 is left out because it can never be ticked. With nothing ticked, the dialog closes as
    // rejected without contacting the terminal.
    if (!CB1->isChecked() && !CB2->isChecked() && !CB3->isChecked() && !CB5->isChecked() && !CB6->isChecked()) {
        reject();
        return;
    }
    // Every ticked address is checked before the terminal is disturbed.
    TNetParamsEdit edit;
    struct Field {
        QCheckBox* box;
        QLineEdit* edit;
        // Points into edit, so a parsed address is stored directly in the setting it belongs to.
        std::optional<std::array<quint8, 4>>* value;
        const char* key;
        const char* text;
    };
    const Field fields[] = {{CB1, Edit1, &edit.IpAddress, "Msg124", "输入的IP不合法！"},
                            {CB2, Edit2, &edit.Gateway, "Msg127", "输入的默认网关不合法！"},
                            {CB3, Edit3, &edit.SubnetMask, "Msg130", "输入的子网掩码不合法！"},
                            {CB5, Edit5, &edit.ServerIp, "Msg136", "输入的服务器IP不合法！"}};
    // Parsed in order: IP, gateway, mask, server IP. The first one that does not parse is refused,
    // and the earlier parsed values are discarded along with edit.
    for (const Field& f : fields) {
        if (!f.box->isChecked()) continue;
        *f.value = ParseDottedQuad(f.edit->text());
        if (!*f.value) {
            Refuse(Msg(f.key, f.text), f.edit);
            return;
        }
    }
    if (CB6->isChecked() && CB6_Flag->currentIndex() >= 0) edit.WorkMode = quint8(CB6_Flag->currentIndex());

    const QString caption = RowCaption(m_form, m_row);
    // If the connection fails, the method returns with the dialog still open and nothing written.
    if (!ConnectRow(m_form, m_row, caption)) return;
    S_OK->setEnabled(false);
    const TMachineInfo terminal = CurMachine;
    const bool written = SetNetParams(m_form, caption, NetParamsToWrite(m_read, edit, quint16(SysParam.NETPort)),
                                      terminal.DeviceId);
    // The link is closed, and CurMachine is marked disconnected, whether or not the write
    // succeeded.
    LogLinkLoss(m_form, caption);
    DisconnectTerminal();
    CurMachine.Connected = false;
    S_OK->setEnabled(true);
    if (!written) {
        AppMessageBox(Msg("Msg57", "设置网络参数失败！"), MsgCaption1, MbNotice, this);
        // A failed write marks the row offline and leaves the dialog open for another try.
        MarkRowOnline(m_form, m_row, false);
        return;
    }
    // Over RS485 the address is the COM port, which the new IP address does not change.
    if (terminal.LinkMode != lmRs485) {
        // When CB1 was not ticked, Edit1 still holds the IP that was read, so the saved address is
        // the unchanged one.
        const QString address = Edit1->text();
        TFingerClientTable table(*DM);
        // A failed database save only adds a notice; the success notice follows and the dialog
        // still closes.
        if (table.UpdateAddress(terminal.DeviceId, address))
            UpdateRow(m_form, m_row, [&](TTerminalRow& r) { r.Address = address; });
        else
            AppMessageBox(FormatLangText(Msg("MsgAddressNotSaved", "终端的新地址未能保存到数据库：%s"),
                                         {DbErrorText(table.LastError())}),
                          MsgCaption1, MbNotice, this);
    }
    AppMessageBox(Msg("Msg58", "设置网络参数成功，需要重新启动考勤机！"), MsgCaption1, MbNotice, this);
    accept();
}

void TFrmNetinfo::S_ExitClick() { reject(); }
