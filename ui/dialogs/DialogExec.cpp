/*
 * Runs a dialog modally, or hands it to the installed hook and returns the hook's result instead.
 */
#include "ui/dialogs/DialogExec.h"

#include <QDialog>

namespace {
DialogExecHook& hook()
{
    static DialogExecHook h;
    return h;
}
}

int ExecDialog(QDialog& dialog)
{
    if (hook()) return hook()(dialog);
    return dialog.exec();
}

void SetDialogExecHook(DialogExecHook h) { hook() = std::move(h); }
