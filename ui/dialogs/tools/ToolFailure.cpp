#include "ui/dialogs/tools/ToolFailure.h"

#include "core/SysParam.h"
#include "platform/gui/MessageBox.h"
#include "terminal/LinkLayer.h"

TToolFailure::TToolFailure(WindowLink& form, const QString& caption)
    : m_form(form), m_caption(caption), m_told(caption)
{
}

void TToolFailure::Tell(const QString& failure, QWidget* boxOwner)
{
    LogLinkLoss(m_form, m_caption);
    // The step's own failure line says no more than the box's first line.
    QStringList why = m_told.Take();
    why.removeAll(failure);
    // A connection that ended is the reason of every failure after it, told in the memo once.
    if (const QString loss = LinkLossText(); !loss.isEmpty() && !why.contains(loss)) why << loss;
    // An earlier command's text must not stand there as this tool's outcome.
    m_form.SetStatusText(failure);
    why.prepend(failure);
    if (boxOwner) AppMessageBox(why.join(u'\n'), MsgCaption1, MbNotice, boxOwner);
}
