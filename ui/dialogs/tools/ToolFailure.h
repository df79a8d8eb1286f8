#pragma once
// How a single-terminal tool tells a failure that leaves the user waiting (a dialog that
// does not open, a list that is not read): besides the memo's lines, its failure text in
// the status line and a notice box with that text and the memo's lines that say why.
// Made before the step, so that it keeps the lines the step writes for the terminal.
#include "terminal/WindowLink.h"

class QWidget;

class TToolFailure {
public:
    TToolFailure(WindowLink& form, const QString& caption);
    // Tells failure in the status line and, with an owner, in a box over it. When the
    // terminal ended the connection, that is told first (in the memo, after the step's
    // own lines, and in the box).
    void Tell(const QString& failure, QWidget* boxOwner);

private:
    WindowLink& m_form;
    QString m_caption;
    TToldLines m_told;
};
