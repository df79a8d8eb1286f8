#pragma once
// The verification-mode editor: one byte that says how a person is verified at a
// terminal, edited with ten check boxes. Bits 7-6 are the fingerprint group, bits 2-0
// the staff-number group, bits 5-3 the card group; 6 alone is the terminal's default.
// The person editor and the terminal parameter dialog both open it from their
// read-only field L_bdfs2 (EditVerifyMode) and get the byte back.
#include "ui/dialogs/DialogBase.h"

#include <QtGlobal>
#include <array>

class QCheckBox;
class QLineEdit;
class QPushButton;

constexpr quint8 VerifyModeDefault = 6;

class TFrmVerifyMode : public TDialogBase {
    Q_OBJECT
public:
    // deviceType: with family 6 the boxes of each group exclude each other.
    // withDefaultBox: CB1 ("terminal default") is offered (person editor); without it
    // the default is only reached through a shown byte 6 (parameter dialog).
    TFrmVerifyMode(int deviceType, bool withDefaultBox, QWidget* parent = nullptr);

    std::array<QCheckBox*, 10> CompareChecks{};   // CB1..CB10
    QCheckBox *CB1, *CB2, *CB3, *CB4, *CB5, *CB6, *CB7, *CB8, *CB9, *CB10;
    QPushButton *B_OK, *B_Cancel;

    void ShowVerifyMode(quint8 mode);
    quint8 GetVerifyMode() const;

private:
    // Checking box n (1..10) unchecks the boxes it excludes.
    void CheckedInterlock(int n);
    int m_deviceType;
    bool m_withDefault;
};

// Opens the editor over the number in field (6 when empty); OK writes the new byte
// back as a decimal number. True when it was written.
bool EditVerifyMode(QLineEdit* field, int deviceType, bool withDefaultBox, QWidget* parent);
// A click on the read-only field (L_bdfs2) opens the editor over it, for the terminal
// family in force at the time of the click.
void OpenVerifyModeOnClick(QLineEdit* field, bool withDefaultBox);
