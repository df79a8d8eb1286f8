#pragma once
// Our connection dialog in place of the data-link dialog: an SQLite database file
// chosen with a file picker, a PostgreSQL server that several PCs share (host, port,
// database, user and password), or any connection string in the form
// "Provider=<Qt SQL driver>;Key=Value;...".
#include <QDialog>
#include <functional>

class QLineEdit;
class QSpinBox;
class QRadioButton;
class QPushButton;

class TFrmDBConnect : public QDialog {
    Q_OBJECT
public:
    TFrmDBConnect(const QString& connStr, QWidget* parent = nullptr);
    // The string the dialog stands on now.
    QString ConnectionString() const;

    QRadioButton* RB_File;
    QRadioButton* RB_String;
    QLineEdit* E_File;
    QPushButton* S_Browse;
    QRadioButton* RB_Server;
    QLineEdit* E_Host;
    QSpinBox* E_Port;
    QLineEdit* E_Database;
    QLineEdit* E_User;
    QLineEdit* E_Password;   // shown as dots; the settings file never keeps it
    QLineEdit* E_ConnStr;
    QPushButton* S_OK;
    QPushButton* S_Exit;

private:
    void S_BrowseClick();
    void UpdateEnabled();
};

// Shows the dialog with connStr; returns the chosen string (connStr itself when OK was
// pressed on it unchanged), or an empty string when the dialog was cancelled.
QString PromptDataSource(QWidget* parent, const QString& connStr);
// Tests answer the prompt without a dialog (an empty function restores it).
void SetPromptDataSourceHook(std::function<QString(const QString&)> hook);

// The value of one key ("Data Source") of a "Key=Value;..." string, keys without case.
QString ConnStrValue(const QString& connStr, const QString& key);
