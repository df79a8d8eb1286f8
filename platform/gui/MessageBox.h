#pragma once
// Every message box goes through here, with the Windows flags the programs use:
// 0x20 notice (OK), 0x21 confirmation (OK/Cancel), 0x121 the same with Cancel as
// default, 0x24 question (Yes/No), 0x30 warning (OK). Tests install a hook that
// records the box and answers it.
#include <QString>
#include <functional>
#include <memory>

class QDialog;
class QMessageBox;
class QWidget;

enum MessageBoxResult { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// The flags the programs pass, with their Windows values (stored nowhere, but the
// hook and its tests speak them): the low digit picks the buttons, the second the
// icon, 0x100 makes the second button the default.
enum MessageBoxFlags : unsigned {
    MbNotice = 0x20,           // question icon, OK
    MbConfirm = 0x21,          // question icon, OK and Cancel
    MbConfirmNoDefault = 0x121, // the same with Cancel as the default
    MbYesNo = 0x24,            // question icon, Yes and No
    MbWarning = 0x30,          // warning icon, OK
};

// Shows the box modally (over the active window when parent is null) and returns
// the button pressed; Escape or closing the box gives IDCANCEL, IDNO or IDOK.
int AppMessageBox(const QString& text, const QString& caption, unsigned flags, QWidget* parent = nullptr);
// Gives box the caption, text, icon, buttons, default and escape button of the
// flags: what AppMessageBox shows when the text fits the screen.
void SetupAppMessageBox(QMessageBox& box, const QString& text, const QString& caption, unsigned flags);

// The box AppMessageBox shows over parent (null: no owner, the primary screen). A text
// that fits the screen gets the QMessageBox of SetupAppMessageBox. A taller one (a list
// of hundreds of terminals or persons) gets a box of the same caption, icon and buttons
// that fits the screen's available area: its first line (what the box is about) and its
// last line (the question) stay in view above and below the lines between them, which
// scroll; the buttons are always seen, so the default one is never chosen blindly.
std::unique_ptr<QDialog> BuildAppMessageBox(const QString& text, const QString& caption, unsigned flags,
                                            QWidget* parent);

using MessageBoxHook = std::function<int(const QString& text, const QString& caption, unsigned flags)>;
// Installs the hook (an empty function removes it).
void SetMessageBoxHook(MessageBoxHook hook);

// Called with the real box once it is shown and before anyone answers it, which the
// function then does (closing it, or clicking a button); for tests that look at the box
// itself. An answering hook shows no box, so this is not called then.
using MessageBoxShownHook = std::function<void(QDialog& box)>;
void SetMessageBoxShownHook(MessageBoxShownHook hook);
