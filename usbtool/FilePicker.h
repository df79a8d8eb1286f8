#pragma once
// The file and folder pickers of the pages, behind an interface so that tests
// answer them. Pickers start on the first USB stick plugged in, when there is one,
// and list every stick beside the usual places.
#include <QString>

class QWidget;

namespace usbtool {

class IFilePicker {
public:
    virtual ~IFilePicker() = default;
    // filter in the language files' form: "description|*.A;*.B". Empty = cancelled.
    virtual QString OpenFile(QWidget* parent, const QString& filter) = 0;
    virtual QString SelectDirectory(QWidget* parent, const QString& title) = 0;
};

IFilePicker& filePicker();
// Tests install their own; nullptr restores the dialogs.
void setFilePicker(IFilePicker* picker);

// "description|*.A;*.B" as a Qt name filter that matches both cases of the
// patterns (sticks written by terminals may use either): "description (*.A *.B *.a *.b)".
QString QtNameFilter(const QString& filter);
// Where the pickers start: the first removable volume, else the current folder.
QString PickerStartFolder();

} // namespace usbtool
