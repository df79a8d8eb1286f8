#pragma once
// Every modal dialog of the main window is shown through here, so that tests can
// fill and close it without a running event loop of their own.
#include <functional>

class QDialog;

// Shows the dialog modally (or hands it to the hook) and returns its result.
int ExecDialog(QDialog& dialog);

using DialogExecHook = std::function<int(QDialog& dialog)>;
// Installs the hook (an empty function removes it).
void SetDialogExecHook(DialogExecHook hook);
