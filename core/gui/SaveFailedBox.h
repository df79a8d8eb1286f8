#pragma once
// The one box after a settings save that failed, whichever dialog saved: the language
// file's words around the file and the system's reason, with the warning icon.
#include <QString>

class QWidget;

void SettingsSaveFailedBox(QWidget* owner, const QString& error);
