/*
 * Edits the communication settings held in SysParam: the serial and network reply time-outs, the
 * network listening port and three switches. FormShow fills the edits from SysParam. OK validates
 * all three numbers first and changes nothing when one is bad. It then writes SysParam, calls the
 * hooks only for values that changed, saves the settings file and restarts the server when the
 * port moved. Once validation passes, the dialog always accepts, whether or not the file save or
 * the restart succeeded.
 */
#include "ui/dialogs/settings/UnitBaseSet.h"

#include "core/Language.h"
#include "core/SysParam.h"
#include "core/gui/SaveFailedBox.h"
#include "platform/LangFormat.h"
#include "platform/gui/MessageBox.h"
#include "terminal/WindowLink.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <optional>

namespace {

// An edit's number, its default when empty, nothing when outside low..high.
std::optional<int> Value(const QLineEdit* edit, int empty, int low, int high)
{
    // Empty input means the default, e.g. an empty network time-out gives 5; a typed 15 for the
    // serial time-out fails its 1..10 range and yields nothing.
    if (edit->text().isEmpty()) return empty;
    bool ok = false;
    const int n = edit->text().toInt(&ok);
    if (!ok || n < low || n > high) return std::nullopt;
    return n;
}

}   // namespace

TFrmBaseSet::TFrmBaseSet(TCommSettingsHooks hooks, QWidget* parent)
    : TDialogBase("FrmBaseSet", "基本参数设置", parent), m_hooks(std::move(hooks))
{

    GroupBox1 = new QGroupBox(QString::fromUtf8("基本参数"), this);
    GroupBox1->setObjectName("GroupBox1");
    auto label = [this](const char* name, const char* text) {
        auto* l = new QLabel(QString::fromUtf8(text), GroupBox1);
        l->setObjectName(name);
        return l;
    };
    auto edit = [this](const char* name, int digits) {
        auto* e = new QLineEdit(GroupBox1);
        e->setObjectName(name);
        e->setMaxLength(digits);
        e->setFixedWidth(80);
        // Digits only, up to the field's width, so toInt can fail only on an empty string, which
        // Value handles first; a port such as 99999 still gets through here and is refused by the
        // range check.
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QString("\\d{0,%1}").arg(digits)), e));
        return e;
    };
    auto check = [this](const char* name, const QString& text) {
        auto* c = new QCheckBox(text, GroupBox1);
        c->setObjectName(name);
        return c;
    };
    Label1 = label("Label1", "串口通讯超时时间(1-10)秒：");
    E_ComOut = edit("E_ComOut", 2);
    Label2 = label("Label2", "网络通讯超时时间(1-20)秒：");
    E_NetOut = edit("E_NetOut", 2);
    Label3 = label("Label3", "网络通讯端口：");
    E_Port = edit("E_Port", 5);
    CB1 = check("CB1", QString::fromUtf8("通讯失败时，自动退出当前通讯操作"));
    CB2 = check("CB2", QString::fromUtf8("实时监控时，语音提示\"部门 姓名\""));
    CB3 = check("CB3", QString::fromUtf8("下载记录完成后自动清除"));
    auto* grid = new QGridLayout(GroupBox1);
    grid->addWidget(Label1, 0, 0, Qt::AlignRight);
    grid->addWidget(E_ComOut, 0, 1);
    grid->addWidget(Label2, 1, 0, Qt::AlignRight);
    grid->addWidget(E_NetOut, 1, 1);
    grid->addWidget(Label3, 2, 0, Qt::AlignRight);
    grid->addWidget(E_Port, 2, 1);
    grid->addWidget(CB1, 3, 0, 1, 2);
    grid->addWidget(CB2, 4, 0, 1, 2);
    grid->addWidget(CB3, 5, 0, 1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1);
    AddOkExitRow(layout, S_OK, S_Exit);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(S_OK, &QPushButton::clicked, this, &TFrmBaseSet::S_OKClick);
    connect(S_Exit, &QPushButton::clicked, this, &TFrmBaseSet::S_ExitClick);
}

void TFrmBaseSet::FormShow()
{
    // The values in use, not those of the file.
    E_ComOut->setText(QString::number(SysParam.COM_RespTimeout));
    E_NetOut->setText(QString::number(SysParam.NET_RespTimeout));
    E_Port->setText(QString::number(SysParam.NETPort));
    CB1->setChecked(SysParam.AutoDisconnect);
    CB2->setChecked(SysParam.EnableTTS);
    CB3->setChecked(SysParam.AutoDelRec);
}

void TFrmBaseSet::S_OKClick()
{
    // Shows the range message and puts the cursor on the offending field with its text selected,
    // so the user can retype; each caller returns right after.
    auto refuse = [this](const char* key, const char* def, QLineEdit* edit) {
        AppMessageBox(MessageText(key, QString::fromUtf8(def)), MsgCaption1, 0x20, this);
        edit->setFocus();
        edit->selectAll();
    };
    const std::optional<int> com = Value(E_ComOut, 2, 1, 10);
    if (!com) return refuse("MsgComOutRange", "串口通讯超时时间必须在1到10秒之间！", E_ComOut);
    const std::optional<int> net = Value(E_NetOut, 5, 1, 20);
    if (!net) return refuse("MsgNetOutRange", "网络通讯超时时间必须在1到20秒之间！", E_NetOut);
    const std::optional<int> port = Value(E_Port, 5010, 1, 65535);
    if (!port) return refuse("MsgPortRange", "网络通讯端口必须在1到65535之间！", E_Port);

    // Both time-outs are written together when either one changed, and the read-time-out hook gets
    // only the network one, in milliseconds: 5 s becomes 5000.
    if (quint32(*com) != SysParam.COM_RespTimeout || quint32(*net) != SysParam.NET_RespTimeout) {
        SysParam.COM_RespTimeout = quint32(*com);
        SysParam.NET_RespTimeout = quint32(*net);
        if (m_hooks.SetNetReadTimeout) m_hooks.SetNetReadTimeout(*net * 1000);
    }
    // The speech hook fires only on a real change, compared before SysParam is overwritten on the
    // next line.
    if (CB2->isChecked() != SysParam.EnableTTS && m_hooks.SetSpeech) m_hooks.SetSpeech(CB2->isChecked());
    SysParam.EnableTTS = CB2->isChecked();
    SysParam.AutoDisconnect = CB1->isChecked();
    SysParam.AutoDelRec = CB3->isChecked();
    // The old port is kept so the code below can decide whether the server must be restarted.
    const int oldPort = SysParam.NETPort;
    SysParam.NETPort = *port;

    QString error;
    const bool saved = SaveCommSettings(&error);
    // A failed save is reported, but the values already written to SysParam stay in effect for
    // this session.
    if (!saved)
        SettingsSaveFailedBox(this, error);
    // The server restarts only when the port changed and a hook exists; a listening failure gets
    // its own message in place of the success one.
    if (SysParam.NETPort != oldPort && m_hooks.RestartServer && !m_hooks.RestartServer(SysParam.NETPort)) {
        // The settings stand; the terminals that connect in wait for a port that works.
        AppMessageBox(FormatLangText(MessageText("MsgPortListenFailed", QString::fromUtf8("端口%s无法监听！")),
                                     {QString::number(SysParam.NETPort)}),
                      MsgCaption1, 0x20, this);
    } else if (saved) {
        // Settings that did not reach the file are no completed setting.
        AppMessageBox(MessageText("Msg112", QString::fromUtf8("基本参数设置完成！")), MsgCaption1, 0x20, this);
    }
    accept();
}

void TFrmBaseSet::S_ExitClick() { reject(); }
