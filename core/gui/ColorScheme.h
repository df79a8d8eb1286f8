#pragma once
// The ribbon colour schemes Blue, Black and Silver. The main window applies one;
// the login dialog and anything else that follows the skin reads the active one.
#include <QColor>
#include <QString>

struct TColorScheme {
    QString Name;            // "Blue", "Black" or "Silver"
    QColor Panel3;           // status-bar panel that holds the stop button
    QColor GroupHeaderFont;  // ribbon group captions; also the stop button's text
    QColor Frame;            // window frame and tab strip
    QColor TabText;          // captions of the tabs that are not selected
    QColor RibbonTop;        // ribbon body, top of the gradient
    QColor RibbonBottom;     // ribbon body, bottom of the gradient
    QColor GroupBand;        // band under each group that holds its caption
    QColor GroupBorder;
    QColor Hover;            // button under the mouse
    QColor Pressed;          // button pressed or checked
    QColor StatusTop;
    QColor StatusBottom;
    QColor Text;             // ordinary text on the ribbon body
};

// The scheme for a [System] Style value: "Black" and "Silver" exactly, anything else Blue.
const TColorScheme& ColorSchemeByStyle(const QString& style);

// The scheme the main window shows; Blue until the window sets another.
const TColorScheme& ActiveColorScheme();
void SetActiveColorScheme(const QString& style);
