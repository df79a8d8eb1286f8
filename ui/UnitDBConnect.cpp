/*
 * Lets the user choose the database connection either as an SQLite file or as a free connection
 * string, and reads key=value pairs out of such strings. PromptDataSource shows the dialog, or
 * calls the hook set by SetPromptDataSourceHook instead. It returns the caller's own string when
 * the user cancels or leaves the chosen string empty, so callers can detect "no change" by
 * comparing for equality.
 */
#include "ui/UnitDBConnect.h"
#include "core/gui/UnitTranslate.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

static std::function<QString(const QString&)> promptHook;

void SetPromptDataSourceHook(std::function<QString(const QString&)> hook) { promptHook = std::move(hook); }

// Walks the semicolon-separated parts and returns the trimmed text after the first '=' of the
// first part whose trimmed key matches case-insensitively. Parts without a key or an '=' are
// skipped, and a missing key gives an empty string. Example: "Provider=QSQLITE; Data Source =
// /d/a.db" with key "data source" gives "/d/a.db", and "Password=a=b" gives "a=b".
QString ConnStrValue(const QString& connStr, const QString& key)
{
    for (const QString& part : connStr.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const int eq = part.indexOf(QLatin1Char('='));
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
    RB_String = new QRadioButton(QString::fromUtf8("连接字符串"), this);
    RB_String->setObjectName("RB_String");
    E_ConnStr = new QLineEdit(this);
    E_ConnStr->setObjectName("E_ConnStr");
    E_ConnStr->setPlaceholderText("Provider=QPSQL;Host=...;Port=5432;Database=...;User ID=...;Password=...");
    S_OK = new QPushButton(QString::fromUtf8("确定(&O)"), this);
    S_OK->setObjectName("S_OK");
    S_OK->setDefault(true);
    S_Exit = new QPushButton(QString::fromUtf8("取消(&C)"), this);
    S_Exit->setObjectName("S_Exit");

    auto* grid = new QGridLayout;
    grid->addWidget(RB_File, 0, 0, 1, 2);
    grid->addWidget(E_File, 1, 0);
    grid->addWidget(S_Browse, 1, 1);
    grid->addWidget(RB_String, 2, 0, 1, 2);
    grid->addWidget(E_ConnStr, 3, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(S_OK);
    buttons->addWidget(S_Exit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    // An empty string opens in file mode. The file field is filled only in that mode, but the
    // string field always holds the full string, so switching to it shows what was passed in.
    const bool sqlite = connStr.isEmpty() || ConnStrValue(connStr, "Provider").compare("QSQLITE", Qt::CaseInsensitive) == 0;
    (sqlite ? RB_File : RB_String)->setChecked(true);
    E_File->setText(sqlite ? ConnStrValue(connStr, "Data Source") : QString());
    E_ConnStr->setText(connStr);

    // Both radio buttons share a parent and are exclusive, so RB_File toggles whenever either one
    // is chosen; this single connection covers both.
    connect(RB_File, &QRadioButton::toggled, this, &TFrmDBConnect::UpdateEnabled);
    connect(S_Browse, &QPushButton::clicked, this, &TFrmDBConnect::S_BrowseClick);
    connect(S_OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(S_Exit, &QPushButton::clicked, this, &QDialog::reject);
    UpdateEnabled();
    ApplyLanguage(this);
}

void TFrmDBConnect::UpdateEnabled()
{
    E_File->setEnabled(RB_File->isChecked());
    S_Browse->setEnabled(RB_File->isChecked());
    E_ConnStr->setEnabled(RB_String->isChecked());
}

void TFrmDBConnect::S_BrowseClick()
{
    // DontConfirmOverwrite lets the user pick an existing database without an overwrite prompt, or
    // type a new file name. A cancelled dialog returns an empty name and leaves the field
    // unchanged.
    const QString file = QFileDialog::getSaveFileName(this, windowTitle(), E_File->text(),
        QString::fromUtf8("SQLite 数据库 (*.db *.sqlite *.sqlite3);;所有文件 (*)"), nullptr,
        QFileDialog::DontConfirmOverwrite);
    if (!file.isEmpty()) E_File->setText(QFileInfo(file).absoluteFilePath());
}

QString TFrmDBConnect::ConnectionString() const
{
    // An empty path still yields a non-empty string here, so PromptDataSource returns it rather
    // than the old one.
    if (RB_File->isChecked()) return "Provider=QSQLITE;Data Source=" + E_File->text().trimmed();
    return E_ConnStr->text().trimmed();
}

QString PromptDataSource(QWidget* parent, const QString& connStr)
{
    if (promptHook) return promptHook(connStr);
    TFrmDBConnect dlg(connStr, parent);
    if (dlg.exec() != QDialog::Accepted) return connStr;
    const QString chosen = dlg.ConnectionString();
    return chosen.isEmpty() ? connStr : chosen;
}
