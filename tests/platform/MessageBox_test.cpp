#include "platform/gui/MessageBox.h"
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

TEST(MessageBox, FlagsGiveIconButtonsAndDefault)
{
    using B = QMessageBox::StandardButton;
    struct {
        unsigned flags;
        QMessageBox::Icon icon;
        QList<B> buttons;
        B defaultButton;
        B escapeButton;
    } cases[] = {
        {0x20, QMessageBox::Question, {B::Ok}, B::Ok, B::Ok},
        {0x21, QMessageBox::Question, {B::Ok, B::Cancel}, B::Ok, B::Cancel},
        {0x121, QMessageBox::Question, {B::Ok, B::Cancel}, B::Cancel, B::Cancel},
        {0x24, QMessageBox::Question, {B::Yes, B::No}, B::Yes, B::No},
        {0x30, QMessageBox::Warning, {B::Ok}, B::Ok, B::Ok},
    };
    for (const auto& c : cases) {
        QMessageBox box;
        SetupAppMessageBox(box, "line1\r\nline2", "系统提示", c.flags);
        EXPECT_EQ(box.windowTitle(), "系统提示");
        EXPECT_EQ(box.text(), "line1\nline2");
        EXPECT_EQ(box.icon(), c.icon) << std::hex << c.flags;
        QList<B> shown;
        for (QAbstractButton* b : box.buttons())
            shown << box.standardButton(b);
        std::sort(shown.begin(), shown.end());
        QList<B> expected = c.buttons;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(shown, expected) << std::hex << c.flags;
        EXPECT_EQ(box.standardButton(box.defaultButton()), c.defaultButton) << std::hex << c.flags;
        EXPECT_EQ(box.standardButton(box.escapeButton()), c.escapeButton) << std::hex << c.flags;
    }
}

// Answers the next modal box with a key, as a user at the keyboard would.
static void pressOnNextBox(int key)
{
    QTimer::singleShot(0, [key] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(box, &press);
    });
}

TEST(MessageBox, KeyboardAnswersMapToWindowsResults)
{
    struct { unsigned flags; int key; int expected; } cases[] = {
        {0x20, Qt::Key_Return, IDOK},
        {0x20, Qt::Key_Escape, IDOK},
        {0x21, Qt::Key_Return, IDOK},
        {0x121, Qt::Key_Return, IDCANCEL},   // Cancel is the default before destructive steps
        {0x21, Qt::Key_Escape, IDCANCEL},
        {0x24, Qt::Key_Return, IDYES},
        {0x24, Qt::Key_Escape, IDNO},
    };
    for (const auto& c : cases) {
        pressOnNextBox(c.key);
        EXPECT_EQ(AppMessageBox("text", "caption", c.flags), c.expected) << std::hex << c.flags << " key " << c.key;
    }
}

TEST(MessageBox, HookRecordsAndAnswers)
{
    struct Shown { QString text, caption; unsigned flags; };
    QList<Shown> shown;
    SetMessageBoxHook([&](const QString& text, const QString& caption, unsigned flags) {
        shown << Shown{text, caption, flags};
        return IDCANCEL;
    });
    EXPECT_EQ(AppMessageBox("确定要退出通讯软件吗？", "请确认...", 0x21), IDCANCEL);
    SetMessageBoxHook({});
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, "确定要退出通讯软件吗？");
    EXPECT_EQ(shown[0].caption, "请确认...");
    EXPECT_EQ(shown[0].flags, 0x21u);
}
