/*
 * Shows the failed-settings-save warning, its text built by SettingsSaveFailedText from the error.
 */
#include "core/gui/SaveFailedBox.h"
#include "core/SysParam.h"
#include "platform/gui/MessageBox.h"

void SettingsSaveFailedBox(QWidget* owner, const QString& error)
{
    AppMessageBox(SettingsSaveFailedText(error), MsgCaption1, MbWarning, owner);
}
