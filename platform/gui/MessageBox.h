#pragma once
// Every message box goes through here, with the Windows flags the programs use:
// 0x20 notice (OK), 0x21 confirmation (OK/Cancel), 0x121 the same with Cancel as
// default, 0x24 question (Yes/No), 0x30 warning (OK). Tests install a hook that
// records the box and answers it.
#include <QString>
#include <functional>

class QWidget;

enum MessageBoxResult { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

int AppMessageBox(const QString& text, const QString& caption, unsigned flags, QWidget* parent = nullptr);

using MessageBoxHook = std::function<int(const QString& text, const QString& caption, unsigned flags)>;
// Installs the hook (an empty function removes it).
void SetMessageBoxHook(MessageBoxHook hook);
