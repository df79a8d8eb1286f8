/*
 * Supplies the pages' file and folder dialogs behind IFilePicker, with one process-wide switch
 * that lets another picker answer instead. filePicker returns the picker passed to setFilePicker
 * while one is set, and otherwise a DialogPicker built on first use. Both dialogs open in
 * PickerStartFolder and list the home folder and every mount point in the sidebar. QtNameFilter
 * turns the "description|patterns" form into the filter the open dialog shows.
 */
#include "usbtool/FilePicker.h"
#include "platform/RemovableDrives.h"
#include "platform/gui/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QUrl>

namespace usbtool {

namespace {

QList<QUrl> SidebarUrls()
{
    QList<QUrl> urls{QUrl::fromLocalFile(QDir::homePath())};
    // The home folder comes first, then each mount point in the order removableDrives gives them.
    for (const QString& point : removableDrives().mountPoints()) urls << QUrl::fromLocalFile(point);
    return urls;
}

class DialogPicker : public IFilePicker {
public:
    QString OpenFile(QWidget* parent, const QString& filter) override
    {
        const auto dialog = NewFileDialog(parent, QString(), QtNameFilter(filter));
        dialog->setOption(QFileDialog::ReadOnly);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setDirectory(PickerStartFolder());
        dialog->setSidebarUrls(SidebarUrls());
        return ExecFileDialog(*dialog);
    }
    QString SelectDirectory(QWidget* parent, const QString& title) override
    {
        const auto dialog = NewFileDialog(parent, title);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setDirectory(PickerStartFolder());
        dialog->setSidebarUrls(SidebarUrls());
        return ExecFileDialog(*dialog);
    }
};

IFilePicker* installed = nullptr;

} // namespace

IFilePicker& filePicker()
{
    static DialogPicker dialogs;
    // setFilePicker stores only the raw pointer and never deletes it, so an installed picker must
    // outlive its installation.
    return installed ? *installed : dialogs;
}

void setFilePicker(IFilePicker* picker) { installed = picker; }

QString QtNameFilter(const QString& filter)
{
    const int bar = filter.indexOf(QLatin1Char('|'));
    // Without a bar, the text is passed on to Qt unchanged.
    if (bar < 0) return filter;
    QString description = filter.left(bar).trimmed();
    // The description usually repeats the patterns in brackets; Qt reads patterns from those.
    const int bracket = description.indexOf(QLatin1Char('('));
    if (bracket >= 0) description = description.left(bracket).trimmed();
    QStringList patterns;
    for (const QString& p : filter.mid(bar + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Each pattern is added as written, then upper-cased, then lower-cased, and duplicates are
        // dropped while order is kept. For example, "Staff (*.yg)|*.YG;*.yg2" gives "Staff (*.YG
        // *.yg *.yg2 *.YG2)".
        for (const QString& form : {p.trimmed(), p.trimmed().toUpper(), p.trimmed().toLower()})
            if (!patterns.contains(form)) patterns << form;
    }
    return description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QString PickerStartFolder()
{
    const QStringList points = removableDrives().mountPoints();
    // The first mount point in the listed order is used. When none exist, the process's current
    // directory is used.
    return points.isEmpty() ? QDir::currentPath() : points.first();
}

} // namespace usbtool
