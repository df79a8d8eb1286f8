#include "platform/gui/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>

namespace {

// Icons and type names from what a directory listing already holds: the name and
// whether it is a folder. The default provider sniffs file contents for both.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo& info) const override
    {
        return QFileIconProvider::icon(info.isDir() ? QFileIconProvider::Folder : QFileIconProvider::File);
    }
    QString type(const QFileInfo& info) const override
    {
        if (info.isDir()) return QFileIconProvider::type(info);   // decided by the file status
        const QMimeType mime = QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    }
};

// Qt's dialog starts listing a folder as it is made, on a thread of its own, before a
// provider could be set: the folder it is made on, then the last one any dialog of the
// process (or, for the first, of the user) visited. The last one visited is therefore
// set back to the root folder, where no database lies, when a dialog ends; otherwise
// the next dialog would list the database's folder with the default provider for as
// long as the thread is quicker than our provider.
class RootRememberingDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    ~RootRememberingDialog() override { setDirectory(QDir::rootPath()); }
};

} // namespace

std::unique_ptr<QFileDialog> NewFileDialog(QWidget* parent, const QString& caption, const QString& filter)
{
    // Made on the root folder and moved on by the caller.
    auto dialog = std::make_unique<RootRememberingDialog>(parent, caption, QDir::rootPath(), filter);
    static NameOnlyIconProvider provider;   // the dialog does not own it
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setIconProvider(&provider);
    return dialog;
}

QString ExecFileDialog(QFileDialog& dialog)
{
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

QString ChooseOpenFile(QWidget* parent, const QString& caption, const QString& folder, const QString& filter)
{
    const auto dialog = NewFileDialog(parent, caption, filter);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setDirectory(folder.isEmpty() ? QDir::currentPath() : folder);
    return ExecFileDialog(*dialog);
}

QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& start, const QString& filter)
{
    const auto dialog = NewFileDialog(parent, caption, filter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    // A start that names a file opens its folder with the name filled in.
    const QFileInfo at(start.isEmpty() ? QDir::currentPath() : start);
    if (at.isDir()) {
        dialog->setDirectory(at.absoluteFilePath());
    } else {
        dialog->setDirectory(at.absolutePath());
        dialog->selectFile(at.fileName());
    }
    return ExecFileDialog(*dialog);
}
