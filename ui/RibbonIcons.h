#pragma once
// The command icons of the main window, drawn in code so that they stay sharp at
// every size and follow no outside artwork.
#include <QIcon>
#include <QString>

// The icon of a ribbon or menu command by its component name; an empty icon for
// names without one.
QIcon CommandIcon(const QString& name);
// The program's own mark (application menu button, window icon).
QIcon ProgramIcon();
