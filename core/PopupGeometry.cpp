/*
 * Computes where notifier popups appear and how they slide, as plain functions over rectangles
 * plus one small stack state. PopupStack::Place hands out each popup's full-size position and
 * advances a shared cascade offset. CollapsedRect gives the one-pixel sliver to start from, and
 * SlideInStep, called once per tick, grows it until it snaps to the place Place chose.
 * SlideOutStep shrinks it back toward the taskbar, after which Closed lowers the count.
 */
#include "core/PopupGeometry.h"

#include <cstdint>
#include <cstdlib>

int TaskbarEdgeFromScreen(const QRect& screen, const QRect& available)
{
    const struct { int edge; int inset; } insets[] = {
        {tbBottom, screen.bottom() - available.bottom()},
        {tbTop, available.top() - screen.top()},
        {tbLeft, available.left() - screen.left()},
        {tbRight, screen.right() - available.right()},
    };
    int edge = tbBottom;
    int deepest = 0;
    for (const auto& side : insets) {
        if (side.inset > deepest) {
            deepest = side.inset;
            edge = side.edge;
        }
    }
    return edge;
}

int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;  // as Windows does
    // MulDiv(1, 3, 2): product 3, quotient 1, rest 1; twice the rest reaches 2, so 2 is returned.
    // MulDiv(-3, 1, 2) truncates to -1 and rounds away from zero to -2.
    const std::int64_t product = std::int64_t(a) * b;
    std::int64_t q = product / c;
    const std::int64_t rest = product % c;
    if (2 * std::llabs(rest) >= std::llabs(c))
        q += ((product < 0) != (c < 0)) ? -1 : 1;
    return int(q);
}

PopupRgb GradientColorAt(PopupRgb c1, PopupRgb c2, int count, int index)
{
    const auto channel = [&](int a, int b) {
        // Index 1 gives c1 and index count gives c2; with channels 0 and 100, GradientRow over 4
        // rows gives 0, 25, 50 and 75.
        return (a + MulDiv(index - 1, b - a, count - 1)) & 0xFF;
    };
    return {channel(c1.r, c2.r), channel(c1.g, c2.g), channel(c1.b, c2.b)};
}

std::optional<PopupPlacement> PopupStack::Place(int edge, const QRect& workArea, const PopupLayout& layout)
{
    if (edge != LastTaskbarEdge) {
        LastTaskbarEdge = edge;
        PopupCount = 0;
    }
    const int L = workArea.left(), T = workArea.top();
    // R and B lie one past the last pixel, so R - W is the x at which a popup of width W ends at
    // the edge.
    const int R = workArea.left() + workArea.width(), B = workArea.top() + workArea.height();
    const int W = layout.size.width(), H = layout.size.height();
    const bool known = edge >= tbLeft && edge <= tbBottom;
    // Only popups after the first are checked, so a lone popup is placed even if taller than the
    // work area. With height 1040, H 100, startY 10 and marge 2, offsets run 0, 102, …, 918; the
    // eleventh at 1020 needs 1130 and is refused.
    if (PopupCount > 0) {
        // The next popup must fit inside the work area, whichever corner it grows from.
        if (known && CascadeOffset + H + layout.startY > B - T)
            return std::nullopt;
    } else {
        // Closed lowers the count but not the offset, so the offset returns to 0 only once every
        // counted popup has closed.
        CascadeOffset = 0;
    }
    ++PopupCount;

    const int O = CascadeOffset;
    PopupPlacement placement;
    placement.edge = edge;
    placement.startOffset = O;
    switch (edge) {
    // Left and bottom stacks grow upward from the bottom corner; a top stack grows downward from
    // the top right.
    case tbLeft: placement.topLeft = {L + layout.startX, B - layout.startY - H - O}; break;
    case tbTop: placement.topLeft = {R - W - layout.startX, T + layout.startY + O}; break;
    case tbRight:
    case tbBottom: placement.topLeft = {R - W - layout.startX, B - layout.startY - H - O}; break;
    default: placement.topLeft = {0, 0}; break;
    }
    if (!layout.cascade)
        CascadeOffset = 0;
    else if (known)
        CascadeOffset = O + H + layout.marge;
    return placement;
}

void PopupStack::Closed()
{
    if (PopupCount > 0)
        --PopupCount;
}

QRect CollapsedRect(int edge, const QRect& full)
{
    QRect r = full;
    switch (edge) {
    case tbLeft: r.setWidth(1); break;
    case tbTop: r.setHeight(1); break;
    // Right and bottom slivers lie just outside the full rectangle, so growing moves their origin
    // back into it.
    case tbRight: r = QRect(full.left() + full.width(), full.top(), 1, full.height()); break;
    case tbBottom: r = QRect(full.left(), full.top() + full.height(), full.width(), 1); break;
    default: break;
    }
    return r;
}

SlideStep SlideInStep(int edge, const QRect& current, const QSize& full, int speed,
                      const QRect& workArea, int startX, int startY, int startOffset)
{
    QRect r = current;
    const int R = workArea.left() + workArea.width(), B = workArea.top() + workArea.height();
    switch (edge) {
    case tbLeft:
    case tbRight:
        // Bottom example: full height 100, speed 30, from the 1-pixel sliver: 31, 61, 91, then 121
        // is not below 100, so the fourth tick snaps to 100.
        if (r.width() + speed < full.width()) {
            if (edge == tbRight)
                r.moveLeft(r.left() - speed);
            r.setWidth(r.width() + speed);
            return {r, false};
        }
        r.setWidth(full.width());
        if (edge == tbRight)
            r.moveLeft(R - startX - r.width());
        return {r, true};
    case tbTop:
    case tbBottom:
        if (r.height() + speed < full.height()) {
            if (edge == tbBottom)
                r.moveTop(r.top() - speed);
            r.setHeight(r.height() + speed);
            return {r, false};
        }
        r.setHeight(full.height());
        if (edge == tbBottom)
            r.moveTop(B - startY - r.height() - startOffset);
        return {r, true};
    default:
        return {r, false};
    }
}

SlideStep SlideOutStep(int edge, const QRect& current, int speed)
{
    QRect r = current;
    switch (edge) {
    case tbLeft:
    case tbRight:
        // A tick that would leave nothing returns the rect unchanged with done set: height 100 at
        // speed 30 goes 70, 40, 10, then done.
        if (r.width() - speed <= 0)
            return {r, true};
        if (edge == tbRight)
            r.moveLeft(r.left() + speed);
        r.setWidth(r.width() - speed);
        return {r, false};
    case tbTop:
    case tbBottom:
        if (r.height() - speed <= 0)
            return {r, true};
        if (edge == tbBottom)
            r.moveTop(r.top() + speed);
        r.setHeight(r.height() - speed);
        return {r, false};
    default:
        // An unknown edge never reports done.
        return {r, false};
    }
}
