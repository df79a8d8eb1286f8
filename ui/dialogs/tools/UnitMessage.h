#pragma once
// The short messages of one terminal, over the link that the messages tool keeps open
// while the dialog lives: read the list with each text, add a private or public
// message, delete selected messages or all of them. After a deletion that did not
// fully succeed the list is read again, so it shows what the terminal still holds.
#include "ui/dialogs/DialogBase.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class TMemTable;
class WindowLink;

class TFrmMessage : public TDialogBase {
    Q_OBJECT
public:
    // The list lives in memMessage (the data module's MemMessage), emptied on close.
    TFrmMessage(WindowLink& form, int row, TMemTable& memMessage, QWidget* parent = nullptr);

    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6;
    QComboBox* E_Flag;
    QLineEdit *E_Userid, *E_Text;
    QDateEdit *S_Date, *E_Date;
    QPushButton *S_Add, *S_Read, *S_Delall, *S_Delsel;
    QTableView* cxGrid1;
    QProgressBar* PB_;

    void FormShow() override;
    void E_FlagChange();
    void S_ReadClick();
    void S_AddClick();
    void S_DelselClick();
    void S_DelallClick();
    // The end of an addition or a deletion: done, not confirmed (its reason), or failed.
    void ShowEnd(bool done, const QString& unconfirmed, const QString& doneText, const QString& failText);

    // The most bytes E_Text takes, counted in the PC's code page: 32 on terminals with
    // UTF-8 text while the language is Chinese (16 Chinese characters, 48 bytes in
    // UTF-8), else 48.
    int TextLimit() const { return m_textLimit; }

protected:
    void done(int result) override;

private:
    // The terminal's list into the table and the grid; false after Msg103.
    bool ReadList();
    void ShowList();
    WindowLink& m_form;
    int m_row;
    TMemTable& m_table;
    int m_textLimit = 48;
};
