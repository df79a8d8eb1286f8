/*
 * Checks the application's message box. SetupAppMessageBox turns a flags word into a QMessageBox's
 * icon, buttons, default and escape buttons, and changes CRLF to LF in the text. AppMessageBox
 * shows a modal box and maps the answer to IDOK, IDCANCEL, IDYES or IDNO. SetMessageBoxHook
 * replaces the box with a function whose result is returned. SetMessageBoxShownHook gets each box
 * once it is shown; here it checks that very long texts fit the screen, with a scrolling list
 * between a head line and the question.
 */
#include "platform/gui/MessageBox.h"
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTextEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

TEST(MessageBox, FlagsGiveIconButtonsAndDefault)
{
    using B = QMessageBox::StandardButton;
    // 0x21 and 0x121 differ only in 0x100, which moves the default from Ok to Cancel. Escape gives
    // Cancel or No where the box has one, and Ok otherwise.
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
        // buttons() follows the box's layout order, so both lists are sorted before they are
        // compared.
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
    // A zero-delay timer runs inside the modal box's own event loop, after the box is up. The
    // ASSERT inside it ends only this lambda.
    QTimer::singleShot(0, [key] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(box, &press);
    });
}

TEST(MessageBox, KeyboardAnswersMapToWindowsResults)
{
    // Return gives the default button and Escape the escape button; a box with only Ok answers
    // IDOK to both.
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
    // No key is posted in this test: the hook's IDCANCEL is what AppMessageBox returns. The empty
    // hook set afterwards restores real boxes for later tests.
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

namespace {

// What a box shows of its text: a QMessageBox its text; a scrolling box the line above
// its list, the list and the question under it.
QStringList ShownParts(QDialog& box)
{
    // A plain QMessageBox gives its text whole. A scrolling box is read through three children
    // found by object name, and empty parts are skipped so that joining them can equal the text.
    if (auto* message = qobject_cast<QMessageBox*>(&box)) return {message->text()};
    QStringList parts;
    auto add = [&](const QString& part) {
        if (!part.isEmpty()) parts << part;
    };
    auto* head = box.findChild<QLabel*>("qt_msgbox_label");
    auto* list = box.findChild<QTextEdit*>("qt_msgbox_list");
    auto* question = box.findChild<QLabel*>("qt_msgbox_question");
    add(head ? head->text() : QString());
    add(list ? list->toPlainText() : QString());
    add(question ? question->text() : QString());
    return parts;
}

// mapToGlobal gives the widget's top-left in screen coordinates, so the rectangle can be compared
// with the screen's available area.
QRect GlobalRect(const QWidget& w) { return QRect(w.mapToGlobal(QPoint(0, 0)), w.size()); }

} // namespace

// However long its text, a box fits the screen's available area, with the line that
// says what it is about, the question and every button in view, and all of the text
// reachable; Return gives the default button of the flags.
TEST(MessageBox, EveryBoxFitsTheScreenWithItsQuestionAndButtonsInView)
{
    // names(3) gives a head line, then "1[Terminal 1]" through "3[Terminal 3]" on lines of their
    // own, then the question, all joined by CRLF.
    auto names = [](int count) {
        QString list = "\r\n";
        for (int i = 1; i <= count; ++i) list += QString("%1[Terminal %1]\r\n").arg(i);
        return "This will process every checked terminal:" + list + "Do you want to go on?";
    };
    const QString paragraph = QString("The database refused the operation: ") +
                              QString("constraint failed on a long statement ").repeated(600);
    const QString path = "/media/stick/" + QString("a").repeated(4000) + "/1.KQ";
    // scrolls says which texts get the scrolling list. Three terminals fit in a plain box; 300 or
    // 3000 lines, a 600-fold repeated sentence and a path of over 4000 letters with no spaces all
    // scroll.
    struct {
        const char* what;
        QString text;
        unsigned flags;
        int onReturn;
        bool scrolls;
    } cases[] = {
        {"three terminals", names(3), 0x121, IDCANCEL, false},
        {"300 terminals", names(300), 0x121, IDCANCEL, true},
        {"300 terminals, OK the default", names(300), 0x21, IDOK, true},
        {"3000 persons, a question", names(3000), 0x24, IDYES, true},
        {"one long paragraph", paragraph, 0x30, IDOK, true},
        {"a path of no words", path, 0x20, IDOK, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool looked = false;
        SetMessageBoxShownHook([&](QDialog& box) {
            looked = true;
            // Answered with Return once looked at, also after a failed check.
            QTimer::singleShot(0, &box, [&box] {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(&box, &press);
            });
            const QRect area = box.screen()->availableGeometry();
            EXPECT_TRUE(area.contains(box.frameGeometry())) << box.width() << "x" << box.height();
            EXPECT_EQ(box.findChild<QTextEdit*>("qt_msgbox_list") != nullptr, c.scrolls);
            const QList<QAbstractButton*> buttons = box.findChildren<QAbstractButton*>();
            // Flags whose low four bits are zero give a single button; any other value in these
            // cases gives two.
            EXPECT_EQ(buttons.size(), (c.flags & 0x0F) ? 2 : 1);
            for (QAbstractButton* b : buttons) {
                EXPECT_TRUE(b->isVisible());
                EXPECT_TRUE(area.contains(GlobalRect(*b))) << b->text().toStdString();
            }
            QString shown = c.text;
            // CRLF becomes LF and both sides are trimmed, matching the line ends and edges the box
            // shows.
            shown.replace("\r\n", "\n");
            const QStringList parts = ShownParts(box);
            EXPECT_EQ(parts.join('\n').trimmed(), shown.trimmed());
            // Only the name lists have more than two line breaks; the paragraph and the path have
            // none, so there is no head or question line to check for them.
            if (c.scrolls && shown.count('\n') > 2) {
                // The first and last lines stand outside the scrolling list.
                ASSERT_EQ(parts.size(), 3);
                for (const char* name : {"qt_msgbox_label", "qt_msgbox_question"}) {
                    auto* label = box.findChild<QLabel*>(QLatin1String(name));
                    EXPECT_TRUE(label->isVisible());
                    EXPECT_TRUE(area.contains(GlobalRect(*label))) << name;
                }
            }
        });
        // The result is the flags' default button, which shows that the Return posted in the hook
        // reached the box.
        EXPECT_EQ(AppMessageBox(c.text, "caption", c.flags), c.onReturn);
        SetMessageBoxShownHook({});
        EXPECT_TRUE(looked);
    }
}
