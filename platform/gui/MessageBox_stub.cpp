// Temporary definitions until the platform layer lands.
#include "platform/gui/MessageBox.h"
#include <QMessageBox>

static MessageBoxHook theHook;
void SetMessageBoxHook(MessageBoxHook hook) { theHook = std::move(hook); }
int AppMessageBox(const QString& text, const QString& caption, unsigned flags, QWidget* parent)
{
    if (theHook) return theHook(text, caption, flags);
    // Without a hook the flags are not used: an information box with OK is shown, and IDOK is
    // returned whatever the user does.
    QMessageBox::information(parent, caption, text);
    return IDOK;
}
