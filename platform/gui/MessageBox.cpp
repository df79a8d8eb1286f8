#include "platform/gui/MessageBox.h"
#include <QApplication>
#include <QMessageBox>

static MessageBoxHook theHook;

void SetMessageBoxHook(MessageBoxHook hook) { theHook = std::move(hook); }

void SetupAppMessageBox(QMessageBox& box, const QString& text, const QString& caption, unsigned flags)
{
    box.setWindowTitle(caption);
    QString shown = text;
    box.setText(shown.replace(QLatin1String("\r\n"), QLatin1String("\n")));
    switch (flags & 0xF0) {
    case 0x10: box.setIcon(QMessageBox::Critical); break;
    case 0x20: box.setIcon(QMessageBox::Question); break;
    case 0x30: box.setIcon(QMessageBox::Warning); break;
    case 0x40: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
    }
    // Buttons in the Windows order; the second is the default with 0x100.
    QList<QMessageBox::StandardButton> buttons;
    QMessageBox::StandardButton escape;
    switch (flags & 0x0F) {
    case 1: buttons = {QMessageBox::Ok, QMessageBox::Cancel}; escape = QMessageBox::Cancel; break;
    case 4: buttons = {QMessageBox::Yes, QMessageBox::No}; escape = QMessageBox::No; break;
    default: buttons = {QMessageBox::Ok}; escape = QMessageBox::Ok; break;
    }
    for (QMessageBox::StandardButton b : buttons)
        box.addButton(b);
    box.setDefaultButton(buttons[(flags & 0x100) && buttons.size() > 1 ? 1 : 0]);
    box.setEscapeButton(box.button(escape));
}

int AppMessageBox(const QString& text, const QString& caption, unsigned flags, QWidget* parent)
{
    if (theHook)
        return theHook(text, caption, flags);

    QMessageBox box(parent ? parent : QApplication::activeWindow());
    SetupAppMessageBox(box, text, caption, flags);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    switch (box.standardButton(clicked ? clicked : box.escapeButton())) {
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDOK;
    }
}
