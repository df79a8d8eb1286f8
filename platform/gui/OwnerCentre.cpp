/*
 * Centres a window on its parent's top-level window, or on the available area of its own screen
 * when it has no parent, then pulls it back inside that area; when no screen is found, the pulling
 * back is skipped.
 */
#include "platform/gui/OwnerCentre.h"

#include <QScreen>
#include <algorithm>
#include <QWidget>

void CentreOnParent(QWidget& window)
{
    QWidget* owner = window.parentWidget() ? window.parentWidget()->window() : nullptr;
    QScreen* screen = owner ? owner->screen() : window.screen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const QPoint centre = owner ? owner->frameGeometry().center() : area.center();
    QRect frame = window.frameGeometry();
    frame.moveCenter(centre);
    if (area.isValid()) {
        // Kept on the screen, its title bar first.
        frame.moveRight(std::min(frame.right(), area.right()));
        frame.moveBottom(std::min(frame.bottom(), area.bottom()));
        frame.moveLeft(std::max(frame.left(), area.left()));
        frame.moveTop(std::max(frame.top(), area.top()));
    }
    window.move(frame.topLeft());
}
