// Stacking, slide steps, gradient and taskbar edge of the popup notifier,
// without any window.
#include "core/PopupGeometry.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// The work area ends at y 994, so a 250×150 popup in its corner has its top-left at (1280 − 250,
// 994 − 150) = (1030, 844).
const QRect kBottomWork(0, 0, 1280, 994);   // taskbar at the bottom, work area ends at 994
// Size 250×150, both start offsets zero, a 2-pixel margin and cascading on, so each popup sits 150
// + 2 = 152 above the one before.
const PopupLayout kLayout{QSize(250, 150), 0, 0, 2, true};

// Tops fall by 152 from 844 to 84; a seventh at 84 − 152 = −68 would start above the work area, so
// it is refused.
TEST(PopupStackTest, SixStackUpwardsThenFullThenCornerAgain)
{
    PopupStack stack;
    std::vector<int> tops;
    for (int i = 0; i < 6; ++i) {
        auto placed = stack.Place(tbBottom, kBottomWork, kLayout);
        ASSERT_TRUE(placed) << i;
        EXPECT_EQ(placed->topLeft.x(), 1280 - 250);
        EXPECT_EQ(placed->startOffset, i * 152);
        tops.push_back(placed->topLeft.y());
    }
    EXPECT_EQ(tops, (std::vector<int>{844, 692, 540, 388, 236, 84}));

    // The seventh does not fit and changes nothing.
    EXPECT_FALSE(stack.Place(tbBottom, kBottomWork, kLayout));
    EXPECT_EQ(stack.PopupCount, 6);
    // The offset is 6 × 152, the place the next popup would take. Closing popups does not lower
    // it, so the stack stays full until the count is zero.
    EXPECT_EQ(stack.CascadeOffset, 912);

    // A closed popup's place is not reused while others remain.
    for (int i = 0; i < 5; ++i)
        stack.Closed();
    EXPECT_FALSE(stack.Place(tbBottom, kBottomWork, kLayout));
    stack.Closed();
    stack.Closed();   // never below zero
    EXPECT_EQ(stack.PopupCount, 0);
    auto again = stack.Place(tbBottom, kBottomWork, kLayout);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->topLeft.y(), 844);
}

// Closing one of two popups leaves the offset at 304, so the third goes to 844 − 304 = 540 and not
// into the freed row.
TEST(PopupStackTest, NewPopupGoesAboveHighestPlaceWhileAnyRemains)
{
    PopupStack stack;
    stack.Place(tbBottom, kBottomWork, kLayout);
    stack.Place(tbBottom, kBottomWork, kLayout);
    stack.Closed();   // the lower one closed
    auto third = stack.Place(tbBottom, kBottomWork, kLayout);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->topLeft.y(), 540);
}

// The step is 100 + 2 = 102. A left taskbar stacks upward from x 60 + 5 = 65, a top taskbar stacks
// downward from y 30 + 7 = 37 at x 855, and right or bottom ones stack upward from (855, 623).
TEST(PopupStackTest, CornerPerEdgeWithStartOffsets)
{
    const QRect work(60, 30, 1000, 700);   // right 1060, bottom 730
    const PopupLayout layout{QSize(200, 100), 5, 7, 2, true};
    struct Case { int edge; QPoint first; QPoint second; };
    const Case cases[] = {
        {tbLeft, {65, 730 - 7 - 100}, {65, 730 - 7 - 100 - 102}},
        {tbTop, {1060 - 200 - 5, 30 + 7}, {1060 - 200 - 5, 30 + 7 + 102}},
        {tbRight, {1060 - 200 - 5, 623}, {855, 521}},
        {tbBottom, {855, 623}, {855, 521}},
    };
    for (const Case& c : cases) {
        PopupStack stack;
        EXPECT_EQ(stack.Place(c.edge, work, layout)->topLeft, c.first) << c.edge;
        EXPECT_EQ(stack.Place(c.edge, work, layout)->topLeft, c.second) << c.edge;
    }
}

// Tops run 100, 252, 404, 556 and 708; a sixth at 860 would end at 1010, past 994.
TEST(PopupStackTest, StackLimitKeepsTopTaskbarStackOnScreen)
{
    // Work area below a 100-pixel top panel: rows at 100, 252, ..., the last must end by 994.
    const QRect work(0, 100, 1280, 894);
    PopupStack stack;
    int last = 0;
    while (auto placed = stack.Place(tbTop, work, kLayout))
        last = placed->topLeft.y() + 150;
    EXPECT_LE(last, 994);
    EXPECT_EQ(stack.PopupCount, 5);
}

// Without cascading the offset stays 0, so even ten popups are all placed.
TEST(PopupStackTest, WithoutCascadeEveryPopupSitsAtTheCorner)
{
    PopupStack stack;
    PopupLayout layout = kLayout;
    layout.cascade = false;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(stack.Place(tbBottom, kBottomWork, layout)->topLeft.y(), 844);
    EXPECT_EQ(stack.CascadeOffset, 0);
}

// A new edge resets the count to 1 and places the popup at that edge's corner, (0, 844) for the
// left. The earlier popups' closings then stop the count at 0.
TEST(PopupStackTest, EdgeChangeRestartsTheCount)
{
    PopupStack stack;
    stack.Place(tbBottom, kBottomWork, kLayout);
    stack.Place(tbBottom, kBottomWork, kLayout);
    auto moved = stack.Place(tbLeft, kBottomWork, kLayout);
    EXPECT_EQ(moved->topLeft, QPoint(0, 844));
    EXPECT_EQ(stack.PopupCount, 1);
    // The popups from before still close and never take the count below zero.
    stack.Closed();
    stack.Closed();
    stack.Closed();
    EXPECT_EQ(stack.PopupCount, 0);
}

// Collapsed, the popup is one row at y 994. Each tick adds 20 with the bottom held at 994, and the
// tick that would pass 150 (141 + 20) snaps to the full rectangle, whose bottom is 993.
TEST(PopupSlideTest, BottomEdgeInAndOutInEightTicks)
{
    const QRect full(1030, 844, 250, 150);
    QRect r = CollapsedRect(tbBottom, full);
    EXPECT_EQ(r, QRect(1030, 994, 250, 1));
    std::vector<int> heights;
    SlideStep step;
    do {
        step = SlideInStep(tbBottom, r, full.size(), 20, kBottomWork, 0, 0, 0);
        r = step.rect;
        heights.push_back(r.height());
        EXPECT_EQ(r.bottom(), step.done ? 993 : 994);
    } while (!step.done && heights.size() < 20);
    EXPECT_EQ(heights, (std::vector<int>{21, 41, 61, 81, 101, 121, 141, 150}));
    EXPECT_EQ(r, full);

    // Sliding out, the height drops by 20 with the bottom kept at 993; the eighth tick, below 10,
    // reports done instead of a rectangle.
    heights.clear();
    int ticks = 0;
    for (;;) {
        ++ticks;
        step = SlideOutStep(tbBottom, r, 20);
        if (step.done)
            break;
        r = step.rect;
        heights.push_back(r.height());
        EXPECT_EQ(r.bottom(), 993);
    }
    EXPECT_EQ(heights, (std::vector<int>{130, 110, 90, 70, 50, 30, 10}));
    EXPECT_EQ(ticks, 8);
}

// The full rectangle ends at x 1275, so collapsed it is one column at 1276. At 50 a tick the
// widths run 51, 101, 151 and 201, and the fifth tick snaps to 250.
TEST(PopupSlideTest, SideEdgesSlideHorizontallyAndSnapToPlace)
{
    const QRect work(0, 0, 1280, 994);
    const QRect full(1030 - 4, 844, 250, 150);   // PopupStartX 4
    QRect r = CollapsedRect(tbRight, full);
    EXPECT_EQ(r, QRect(1276, 844, 1, 150));
    SlideStep step;
    int ticks = 0;
    do {
        step = SlideInStep(tbRight, r, full.size(), 50, work, 4, 0, 0);
        r = step.rect;
        ++ticks;
    } while (!step.done);
    EXPECT_EQ(ticks, 5);
    EXPECT_EQ(r, full);
    // The right edge stays at 1275 as the width drops to 200.
    step = SlideOutStep(tbRight, r, 50);
    EXPECT_EQ(step.rect, QRect(1076, 844, 200, 150));

    r = CollapsedRect(tbLeft, QRect(0, 844, 250, 150));
    EXPECT_EQ(r, QRect(0, 844, 1, 150));
    r = SlideInStep(tbLeft, r, QSize(250, 150), 20, work, 0, 0, 0).rect;
    EXPECT_EQ(r, QRect(0, 844, 21, 150));
}

// For each channel, the difference times row over rows is rounded and then added. Green at row 50
// gains 25.5 → 26 to reach 230, and on the way down it loses 25.5 → 26 to reach 229.
TEST(PopupGradientTest, DefaultColoursOverHundredRows)
{
    const PopupRgb c1{153, 204, 255}, c2{255, 255, 255};
    EXPECT_EQ(GradientRow(c1, c2, 100, 0), (PopupRgb{153, 204, 255}));
    EXPECT_EQ(GradientRow(c1, c2, 100, 50), (PopupRgb{204, 230, 255}));
    EXPECT_EQ(GradientRow(c1, c2, 100, 99), (PopupRgb{254, 254, 255}));
    // Falling channels round halves away from zero too.
    EXPECT_EQ(GradientRow(c2, c1, 100, 50), (PopupRgb{204, 229, 255}));
}

// The result is a × b / c rounded half away from zero; 100000 × 100000 = 10^10 does not fit in 32
// bits.
TEST(PopupGradientTest, MulDivRounding)
{
    EXPECT_EQ(MulDiv(1, 3, 2), 2);
    EXPECT_EQ(MulDiv(-1, 3, 2), -2);
    EXPECT_EQ(MulDiv(1, 1, 3), 0);
    EXPECT_EQ(MulDiv(100000, 100000, 100000), 100000);   // no 32-bit overflow
}

// The side where the available area falls short of the screen gives the edge; an area equal to the
// screen gives the bottom.
TEST(PopupEdgeTest, InferredFromAvailableArea)
{
    const QRect screen(0, 0, 1366, 768);
    struct Case { QRect available; int edge; };
    const Case cases[] = {
        {QRect(0, 0, 1366, 728), tbBottom},
        {QRect(0, 27, 1366, 741), tbTop},
        {QRect(64, 0, 1302, 768), tbLeft},
        {QRect(0, 0, 1300, 768), tbRight},
        {screen, tbBottom},                        // no panel
        {QRect(70, 27, 1296, 741), tbLeft},        // top bar and a wider dock
    };
    // With a 27-pixel top gap and a 70-pixel left gap the left is returned; the second screen is
    // measured from its own origin at x 1366.
    for (const Case& c : cases)
        EXPECT_EQ(TaskbarEdgeFromScreen(screen, c.available), c.edge) << c.available.x() << "," << c.available.y();
    // A second screen right of the first.
    EXPECT_EQ(TaskbarEdgeFromScreen(QRect(1366, 0, 1920, 1080), QRect(1366, 0, 1920, 1040)), tbBottom);
}

}  // namespace
