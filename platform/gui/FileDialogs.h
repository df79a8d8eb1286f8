#pragma once
// The file and folder dialogs of both programs. They never open a file to learn its
// type or icon: the platform's own dialog and the default icon provider read the
// first bytes of each listed file, and closing that descriptor drops every POSIX lock
// the process holds on it. Listed beside the database, that is SQLite's locks on the
// database file (and its -wal/-shm); another program closing its connection would
// then think it is the last one and delete a log that is still in use.
#include <QString>
#include <memory>

class QFileDialog;
class QWidget;

// A dialog that only reads names and file status: Qt's own widgets (never the
// desktop's dialog) with icons and types told by the name alone. Give it its folder
// with setDirectory before it is shown.
std::unique_ptr<QFileDialog> NewFileDialog(QWidget* parent, const QString& caption = {}, const QString& filter = {});
// Shows it modally: the chosen file or folder, empty when cancelled.
QString ExecFileDialog(QFileDialog& dialog);

// The same dialogs as QFileDialog's static functions, kept closed as above. Empty = cancelled.
QString ChooseOpenFile(QWidget* parent, const QString& caption, const QString& folder, const QString& filter);
// No overwrite question: the callers ask their own after fixing the extension.
QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& start, const QString& filter);
