/*
 * Base for the program's dialogs. The constructor fixes the object name, translated title, window
 * flags and font. On the first show the code triggers, it applies the language and calls FormShow,
 * once. Refuse reports an input error.
 */
#include "ui/DialogBase.h"

#include "core/Language.h"
#include "core/SysParam.h"
#include "core/gui/UnitTranslate.h"
#include "platform/gui/MessageBox.h"

#include <QShowEvent>

TDialogBase::TDialogBase(const char* name, const char* caption, QWidget* parent) : QDialog(parent)
{
    setObjectName(name);
    setWindowTitle(U(caption));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(QFont(U("宋体"), 9));
    ApplyFontSet(this);
}

void TDialogBase::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Spontaneous shows, such as restoring from minimized, are skipped, and m_shown keeps the
    // first-show work to one run.
    if (!m_shown && !e->spontaneous()) {
        m_shown = true;
        ApplyLanguage(this);
        FormShow();
    }
}

bool TDialogBase::Refuse(const QString& text, QWidget* field)
{
    AppMessageBox(text, MsgCaption1, MbNotice, this);
    if (field) field->setFocus();
    return false;
}
