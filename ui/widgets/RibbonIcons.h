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
// The images of the department tree and the staff grid (ImageList3): 0 a department,
// 1 the company, 2 a person, 3 an empty check box, 4 a ticked check box.
QIcon StaffImage(int index);
