// The popup windows of the notifier, headless: placement, slide, clicks and
// the count kept when they close.
#include "core/gui/Unt_Popup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

// Each test gets a fresh notifier whose screen is fixed at 1280×1024, with a work area ending at
// 994 and 250×150 popups, so placements match the geometry tests with the corner at (1030, 844).
class PopupWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        notifier = std::make_unique<TPopUp>();
        notifier->ScreenSource = [] {
            return TPopUp::ScreenAreas{QRect(0, 0, 1280, 1024), QRect(0, 0, 1280, 994)};
        };
        notifier->Width = 250;
        notifier->Height = 150;
    }
    // Destroying the notifier and then running deferred deletions destroys the popups it closed
    // before the next test starts.
    void TearDown() override
    {
        notifier.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // ShowPopUp must succeed, and the newest window is the last one in LivePopups.
    TfrmPopUp* Show()
    {
        EXPECT_TRUE(notifier->ShowPopUp());
        return notifier->LivePopups().last();
    }
    // A press and then a release at (2, 2) are sent at once rather than posted, so any click
    // handler has already run when this returns. The release carries no buttons still held.
    static void Release(QWidget* w, Qt::MouseButton button)
    {
        const QPointF at(2, 2);
        QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), button, button, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), button, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &release);
    }
    static void Flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    std::unique_ptr<TPopUp> notifier;
};

TEST_F(PopupWindowTest, DefaultsOfTheNotifier)
{
    TPopUp fresh;
    EXPECT_EQ(fresh.Text, "text");
    EXPECT_EQ(fresh.Title, "title");
    EXPECT_EQ(fresh.Width, 148);
    EXPECT_EQ(fresh.Height, 121);
    EXPECT_EQ(fresh.GradientColor1, QColor(153, 204, 255));
    EXPECT_EQ(int(fresh.ScrollSpeed), 20);
    EXPECT_EQ(fresh.Options, CascadePopups | AllowScroll | AllowHyperlink);
    EXPECT_TRUE(fresh.HoverFont.Font.underline());
    EXPECT_EQ(fresh.HoverFont.Color, QColor(0, 0, 255));
    EXPECT_TRUE(fresh.TitleFont.Font.bold());
    EXPECT_EQ(fresh.PopupMarge, 2);
    EXPECT_EQ(fresh.PopupCount(), 0);

    // ScrollSpeed is kept within 1 to 50: 0 reads back as 1 and 400 as 50.
    fresh.ScrollSpeed = 0;
    EXPECT_EQ(int(fresh.ScrollSpeed), 1);
    fresh.ScrollSpeed = 400;
    EXPECT_EQ(int(fresh.ScrollSpeed), 50);
}

// The timers' slots are called directly instead of waiting. Eight 20-pixel ticks take the height
// from 1 to 150 as in the geometry test, and then the exit timer's slot starts the slide out.
TEST_F(PopupWindowTest, SlidesInWaitsSlidesOutAndFrees)
{
    TfrmPopUp* form = Show();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(form->testAttribute(Qt::WA_ShowWithoutActivating));
    // The popup is shown collapsed to one row on the work area's bottom edge, y 994.
    EXPECT_EQ(form->geometry(), QRect(1030, 994, 250, 1));
    EXPECT_TRUE(form->tmrScroll->isActive());
    EXPECT_EQ(form->tmrScroll->interval(), 25);

    for (int i = 0; i < 8; ++i)
        form->tmrScrollTimer();
    EXPECT_EQ(form->geometry(), QRect(1030, 844, 250, 150));
    EXPECT_FALSE(form->tmrScroll->isActive());
    EXPECT_TRUE(form->tmrExit->isActive());
    EXPECT_EQ(form->tmrExit->interval(), 1500);

    form->tmrExitTimer();
    EXPECT_TRUE(form->tmrScrollDown->isActive());
    QPointer<TfrmPopUp> watch(form);
    for (int i = 0; i < 7; ++i)
        form->tmrscrollDownTimer();
    // Seven 20-pixel steps leave a height of 10 with the bottom at 984 + 10 − 1 = 993. The eighth
    // tick closes the popup and lowers the count, and after deferred deletions the window is gone.
    EXPECT_EQ(form->geometry(), QRect(1030, 984, 250, 10));
    EXPECT_EQ(notifier->PopupCount(), 1);
    form->tmrscrollDownTimer();
    EXPECT_EQ(notifier->PopupCount(), 0);
    Flush();
    EXPECT_TRUE(watch.isNull());
}

// Without AllowScroll the popup appears at full size and goes straight to the exit wait, but
// leaving still runs the slide-out timer.
TEST_F(PopupWindowTest, WithoutScrollShownAtFullSizeAndStillLeaves)
{
    notifier->Options = CascadePopups;
    TfrmPopUp* form = Show();
    EXPECT_EQ(form->geometry(), QRect(1030, 844, 250, 150));
    EXPECT_TRUE(form->tmrExit->isActive());
    form->tmrExitTimer();
    EXPECT_TRUE(form->tmrScrollDown->isActive());
}

// The text is long, with CR LF breaks, and the picture is 40×50. The background is red at 8 + 10
// on both axes, and the title starts at 48, the picture's width past x 8. The text starts at 120
// and ends within the 250-pixel width, and the background's top row holds the first gradient
// colour.
TEST_F(PopupWindowTest, TextStaysInsideThePopupAndPictureIsDrawn)
{
    notifier->Text = QString("编号：1\r\n姓名：张三三三三三三三三三三三三三三三三\r\n部门：办公室\r\n职务：").repeated(2);
    notifier->IconBitmap = QImage(40, 50, QImage::Format_RGB32);
    notifier->IconBitmap.fill(Qt::red);
    TfrmPopUp* form = Show();
    EXPECT_EQ(form->lblText->x(), 120);
    EXPECT_LE(form->lblText->x() + form->lblText->width(), 250);
    EXPECT_EQ(form->lblTitle->pos(), QPoint(48, 8));
    const QImage bg = form->imgGradient->pixmap().toImage();
    EXPECT_EQ(bg.pixelColor(8 + 10, 8 + 10), QColor(Qt::red));
    EXPECT_EQ(bg.pixelColor(200, 0), QColor(153, 204, 255));

    // The next person has no photo (and no stand-in file): no picture from
    // before, and the title moves left.
    const QString photo = QDir::temp().filePath("popup_test_photo.bmp");
    ASSERT_TRUE(notifier->IconBitmap.save(photo));
    // Loading an existing file succeeds. Once the file is removed, the load fails and clears
    // IconBitmap instead of keeping the earlier picture, so the next popup draws none and its
    // title moves back to x 8.
    EXPECT_TRUE(notifier->LoadIconBitmap(photo));
    QFile::remove(photo);
    EXPECT_FALSE(notifier->IconBitmap.isNull());
    EXPECT_FALSE(notifier->LoadIconBitmap(photo));
    EXPECT_TRUE(notifier->IconBitmap.isNull());
    TfrmPopUp* next = Show();
    EXPECT_EQ(next->lblTitle->x(), 8);
    EXPECT_NE(next->imgGradient->pixmap().toImage().pixelColor(18, 18), QColor(Qt::red));
}

// The handler closes its own popup while the click is being handled. Inside the handler the count
// is still 2, and afterwards it is 1, not 0. OnClick receives the notifier as its sender.
TEST_F(PopupWindowTest, HandlerThatClosesItsOwnPopupLowersTheCountOnce)
{
    Show();
    TfrmPopUp* form = Show();
    int calls = 0;
    QObject* sender = nullptr;
    notifier->OnClick = [&](QObject* s) {
        ++calls;
        sender = s;
        form->close();
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(notifier->PopupCount(), 2);
    };
    QPointer<TfrmPopUp> watch(form);
    Release(form->imgGradient, Qt::LeftButton);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sender, notifier.get());
    EXPECT_EQ(notifier->PopupCount(), 1);
    Flush();
    EXPECT_TRUE(watch.isNull());
}

TEST_F(PopupWindowTest, ClicksOnTheText)
{
    int clicks = 0, urls = 0;
    notifier->OnClick = [&](QObject*) { ++clicks; };
    notifier->URL = "u";

    // With hyperlinks and no URL handler, a left click just closes.
    TfrmPopUp* form = Show();
    Release(form->lblText, Qt::LeftButton);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(notifier->PopupCount(), 0);

    // A middle click does nothing.
    form = Show();
    Release(form->lblText, Qt::MiddleButton);
    EXPECT_EQ(notifier->PopupCount(), 1);
    // A right click goes to OnClick and closes.
    Release(form->lblText, Qt::RightButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(notifier->PopupCount(), 0);

    QString got;
    QObject* sender = nullptr;
    // Once OnURLClick is set, a left click hands it the notifier's URL with the popup window as
    // sender, whereas OnClick receives the notifier.
    notifier->OnURLClick = [&](QObject* s, const QString& url) { ++urls; got = url; sender = s; };
    form = Show();
    Release(form->lblText, Qt::LeftButton);
    EXPECT_EQ(urls, 1);
    EXPECT_EQ(got, "u");
    EXPECT_EQ(sender, form);

    // Without AllowHyperlink, a left click on the text goes to OnClick and closes the popup, and
    // OnURLClick is not called.
    notifier->Options = CascadePopups | AllowScroll;
    form = Show();
    Release(form->lblText, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(urls, 1);
    EXPECT_EQ(notifier->PopupCount(), 0);
}

// The text is underlined on hover only when AllowHyperlink is set, and leaving restores the plain
// font.
TEST_F(PopupWindowTest, HoverFontOnlyWithHyperlink)
{
    TfrmPopUp* form = Show();
    form->lblTextMouseEnter();
    EXPECT_TRUE(form->lblText->font().underline());
    form->lblTextMouseLeave();
    EXPECT_FALSE(form->lblText->font().underline());

    notifier->Options = CascadePopups | AllowScroll;
    form = Show();
    form->lblTextMouseEnter();
    EXPECT_FALSE(form->lblText->font().underline());
}

// Six popups fill the stack as in the geometry test, and the seventh returns false without adding
// a window. The sixth was never ticked, so its one row lies at its top 84 plus 150.
TEST_F(PopupWindowTest, FullStackRefusesAndMakesNothing)
{
    for (int i = 0; i < 6; ++i)
        Show();
    EXPECT_FALSE(notifier->ShowPopUp());
    EXPECT_EQ(notifier->LivePopups().size(), 6);
    EXPECT_EQ(notifier->LivePopups().last()->geometry().top(), 84 + 150);   // still collapsed at its bottom
}

// Each QPointer turns null once its window is deleted, which here follows the notifier's
// destruction and the deferred deletions.
TEST_F(PopupWindowTest, DestroyingTheNotifierClosesItsPopups)
{
    QPointer<TfrmPopUp> a = Show();
    QPointer<TfrmPopUp> b = Show();
    notifier.reset();
    Flush();
    EXPECT_TRUE(a.isNull());
    EXPECT_TRUE(b.isNull());
}

}  // namespace
