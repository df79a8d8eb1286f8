/*
 * Builds a connection string from one of three choices: an SQLite file, a PostgreSQL server's
 * fields or a free-typed string. It also parses an incoming string back into those choices. The
 * constructor picks the radio button and fills the fields from connStr, UpdateEnabled enables only
 * the chosen group's widgets, and ConnectionString assembles the result from the checked option.
 * PromptDataSource runs the dialog through ExecDialog, or answers through a test hook without any
 * dialog, and turns a cancel into an empty string.
 */
#include "ui/dialogs/settings/UnitDBConnect.h"
#include "core/Language.h"
#include "core/gui/UnitTranslate.h"
#include "core/UnitDM.h"
#include "ui/dialogs/DialogExec.h"

#include <QDialogButtonBox>
#include "platform/gui/FileDialogs.h"
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

// Process-wide; when set, PromptDataSource returns its answer without building the dialog.
static std::function<QString(const QString&)> promptHook;

void SetPromptDataSourceHook(std::function<QString(const QString&)> hook) { promptHook = std::move(hook); }

QString ConnStrValue(const QString& connStr, const QString& key)
{
    // Parts are split on every semicolon, quoted or not, and empty parts are skipped; the first
    // part whose trimmed key matches wins.
    for (const QString& part : connStr.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const int eq = part.indexOf(QLatin1Char('='));
        // eq > 0 skips parts with no key, such as =x. The value is everything after the first '=',
        // trimmed, so " Data Source = a.db " gives a.db.
        if (eq > 0 && part.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0) return part.mid(eq + 1).trimmed();
    }
    return {};
}

TFrmDBConnect::TFrmDBConnect(const QString& connStr, QWidget* parent) : QDialog(parent)
{
    setObjectName("FrmDBConnect");
    setWindowTitle(QString::fromUtf8("设置数据库连接"));
    setMinimumWidth(520);

    RB_File = new QRadioButton(QString::fromUtf8("SQLite 数据库文件"), this);
    RB_File->setObjectName("RB_File");
    E_File = new QLineEdit(this);
    E_File->setObjectName("E_File");
    S_Browse = new QPushButton(QString::fromUtf8("浏览..."), this);
    S_Browse->setObjectName("S_Browse");
    RB_Server = new QRadioButton(QString::fromUtf8("PostgreSQL 数据库服务器（多台电脑共用）"), this);
    RB_Server->setObjectName("RB_Server");
    auto field = [this](const char* name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        return edit;
    };
    E_Host = field("E_Host");
    E_Database = field("E_Database");
    E_User = field("E_User");
    E_Password = field("E_Password");
    E_Password->setEchoMode(QLineEdit::Password);
    E_Port = new QSpinBox(this);
    E_Port->setObjectName("E_Port");
    E_Port->setRange(1, 65535);
    E_Port->setValue(5432);
    auto label = [this](const char* name, const char* text) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setObjectName(name);
        return l;
    };
    RB_String = new QRadioButton(QString::fromUtf8("连接字符串"), this);
    RB_String->setObjectName("RB_String");
    E_ConnStr = new QLineEdit(this);
    E_ConnStr->setObjectName("E_ConnStr");
    E_ConnStr->setPlaceholderText("Provider=QPSQL;Data Source=host:5432/database;User ID=...;Password=...");
    S_OK = new QPushButton(QString::fromUtf8("确定(&O)"), this);
    S_OK->setObjectName("S_OK");
    S_OK->setDefault(true);
    S_Exit = new QPushButton(QString::fromUtf8("取消(&C)"), this);
    S_Exit->setObjectName("S_Exit");

    auto* grid = new QGridLayout;
    grid->addWidget(RB_File, 0, 0, 1, 2);
    grid->addWidget(E_File, 1, 0);
    grid->addWidget(S_Browse, 1, 1);
    grid->addWidget(RB_Server, 2, 0, 1, 2);
    auto* serverGrid = new QGridLayout;
    serverGrid->addWidget(label("L_Host", "服务器"), 0, 0);
    serverGrid->addWidget(E_Host, 0, 1);
    serverGrid->addWidget(label("L_Port", "端口"), 0, 2);
    serverGrid->addWidget(E_Port, 0, 3);
    serverGrid->addWidget(label("L_Database", "数据库"), 1, 0);
    serverGrid->addWidget(E_Database, 1, 1, 1, 3);
    serverGrid->addWidget(label("L_User", "用户名"), 2, 0);
    serverGrid->addWidget(E_User, 2, 1);
    serverGrid->addWidget(label("L_Password", "密码"), 2, 2);
    serverGrid->addWidget(E_Password, 2, 3);
    grid->addLayout(serverGrid, 3, 0, 1, 2);
    grid->addWidget(RB_String, 4, 0, 1, 2);
    grid->addWidget(E_ConnStr, 5, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(S_OK);
    buttons->addWidget(S_Exit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    const QString provider = ConnStrValue(connStr, "Provider");
    // An empty string counts as SQLite, so a fresh setup opens on the file option.
    const bool sqlite = connStr.isEmpty() || provider.compare("QSQLITE", Qt::CaseInsensitive) == 0;
    TConnectionParams server;
    const bool isServer = ParseConnectionString(connStr, &server) && server.IsServer();
    (sqlite ? RB_File : isServer ? RB_Server : RB_String)->setChecked(true);
    E_File->setText(sqlite ? ConnStrValue(connStr, "Data Source") : QString());
    if (isServer) {
        E_Host->setText(server.Host);
        // A string without a port (0) leaves the spin box on 5432, the PostgreSQL default.
        if (server.Port) E_Port->setValue(server.Port);
        E_Database->setText(server.Database);
        E_User->setText(server.UserName);
        E_Password->setText(server.Password);
    }
    E_ConnStr->setText(isServer ? ConnectionStringWithoutPassword(connStr) : connStr);

    // The three radio buttons share a parent and so are exclusive. Checking RB_String unchecks one
    // of these two, whose toggled signal then runs UpdateEnabled, so RB_String needs no connection
    // of its own.
    connect(RB_File, &QRadioButton::toggled, this, &TFrmDBConnect::UpdateEnabled);
    connect(RB_Server, &QRadioButton::toggled, this, &TFrmDBConnect::UpdateEnabled);
    connect(S_Browse, &QPushButton::clicked, this, &TFrmDBConnect::S_BrowseClick);
    connect(S_OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(S_Exit, &QPushButton::clicked, this, &QDialog::reject);
    // Sets the enabled state once for the option chosen above, since setChecked ran before these
    // connections existed.
    UpdateEnabled();
    ApplyLanguage(this);
}

void TFrmDBConnect::UpdateEnabled()
{
    E_File->setEnabled(RB_File->isChecked());
    S_Browse->setEnabled(RB_File->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{E_Host, E_Port, E_Database, E_User, E_Password})
        w->setEnabled(RB_Server->isChecked());
    E_ConnStr->setEnabled(RB_String->isChecked());
}

void TFrmDBConnect::S_BrowseClick()
{
    const QString file = ChooseSaveFile(this, windowTitle(), E_File->text(),
        Res("DBFileFilter", "SQLite 数据库 (*.db *.sqlite *.sqlite3);;所有文件 (*)"));
    // A cancelled picker returns an empty string and leaves the field as it was.
    if (!file.isEmpty()) E_File->setText(QFileInfo(file).absoluteFilePath());
}

// A value that holds a separator or a quote goes in the quotes it does not hold.
static QString ConnStrField(const QString& value)
{
    // A value with no separator, no quote and no edge spaces stays bare. Otherwise it is wrapped
    // in double quotes, or in single quotes when it holds a double quote, e.g. a;b becomes "a;b".
    if (!value.contains(';') && !value.contains('"') && !value.contains('\'') && value.trimmed() == value) return value;
    return value.contains('"') ? '\'' + value + '\'' : '"' + value + '"';
}

QString TFrmDBConnect::ConnectionString() const
{
    // The file option always yields a non-empty string, even with a blank path.
    if (RB_File->isChecked()) return "Provider=QSQLITE;Data Source=" + E_File->text().trimmed();
    if (RB_Server->isChecked()) {
        QString host = E_Host->text().trimmed();
        // For example, ::1 becomes [::1], which keeps the colon before the port unambiguous:
        // [::1]:5432/att.
        if (host.contains(':')) host = '[' + host + ']';   // an IPv6 address
        QString s = "Provider=QPSQL;Data Source="
            + ConnStrField(QStringLiteral("%1:%2/%3").arg(host).arg(E_Port->value()).arg(E_Database->text().trimmed()));
        // A blank user is left out; the password is taken untrimmed and left out only when it is
        // empty.
        if (!E_User->text().trimmed().isEmpty()) s += ";User ID=" + ConnStrField(E_User->text().trimmed());
        if (!E_Password->text().isEmpty()) s += ";Password=" + ConnStrField(E_Password->text());
        return s;
    }
    return E_ConnStr->text().trimmed();
}

QString PromptDataSource(QWidget* parent, const QString& connStr)
{
    if (promptHook) return promptHook(connStr);
    TFrmDBConnect dlg(connStr, parent);
    // Any result other than Accepted, including a hook's own result, maps to an empty string.
    if (ExecDialog(dlg) != QDialog::Accepted) return QString();
    const QString chosen = dlg.ConnectionString();
    // Only the string option with a blank edit gives an empty choice; in that case connStr is
    // handed back as if unchanged.
    return chosen.isEmpty() ? connStr : chosen;
}
