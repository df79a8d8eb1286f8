#pragma once
// Arithmetic of the popup notifier, kept apart from its windows so that the
// stacking, the slide steps and the gradient can be checked without a screen.
#include <QRect>
#include <QSize>
#include <optional>

// Taskbar edges as the notifier numbers them.
enum TaskbarEdgeNumber { tbLeft = 0, tbTop = 1, tbRight = 2, tbBottom = 3, tbUnknown = -1 };

// The side of the screen that a panel takes, seen from how much the available
// area is inset against the full screen. The deepest inset wins (a top bar beside
// a left dock gives the dock); ties go bottom, top, left, right. With no inset at
// all (no panel) the bottom is taken: an unknown edge would leave the popup at
// (0, 0) and never closing by itself.
int TaskbarEdgeFromScreen(const QRect& screen, const QRect& available);

// Windows' MulDiv: a * b / c in 64 bits, rounded to nearest, halves away from zero.
int MulDiv(int a, int b, int c);

struct PopupRgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const PopupRgb&) const = default;
};
// Colour of step index (1-based) of count steps from c1 towards c2; each channel
// is taken modulo 256.
PopupRgb GradientColorAt(PopupRgb c1, PopupRgb c2, int count, int index);
// Colour of row (or column) i of a gradient painted over `length` rows.
inline PopupRgb GradientRow(PopupRgb c1, PopupRgb c2, int length, int i)
{
    return GradientColorAt(c1, c2, length + 1, i + 1);
}

// Where a popup goes and what the stack looks like after it.
struct PopupPlacement {
    QPoint topLeft;       // full-size position
    int startOffset = 0;  // cascade offset at placement
    int edge = tbBottom;
};

struct PopupLayout {
    QSize size;           // Width x Height of each popup
    int startX = 0;       // PopupStartX
    int startY = 0;       // PopupStartY
    int marge = 2;        // PopupMarge
    bool cascade = true;  // CascadePopups
};

// The stack of counted popups: count, cascade offset and the edge seen last.
class PopupStack {
public:
    // Places the next popup in the work area, or gives nothing when the stack is
    // full (then nothing changes but the edge bookkeeping).
    std::optional<PopupPlacement> Place(int edge, const QRect& workArea, const PopupLayout& layout);
    // A counted popup closed; never goes below zero.
    void Closed();

    int PopupCount = 0;
    int CascadeOffset = 0;
    int LastTaskbarEdge = 0;
};

// The one-pixel sliver on the taskbar's side that a sliding popup starts from.
QRect CollapsedRect(int edge, const QRect& full);

struct SlideStep {
    QRect rect;
    bool done = false;    // slide in: full size reached; slide out: close now
};

// One 25-ms tick of the slide in with `speed` pixels; the last tick snaps to
// the full size and final place in the work area.
SlideStep SlideInStep(int edge, const QRect& current, const QSize& full, int speed,
                      const QRect& workArea, int startX, int startY, int startOffset);
// One tick of the slide out; done when nothing would be left, and the popup closes.
SlideStep SlideOutStep(int edge, const QRect& current, int speed);
