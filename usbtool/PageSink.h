#pragma once
// What a page operation reports to the window while it runs: lines for the page's
// memo, the gauge, and one pass of the event loop where the operation pumps.
#include <QString>

namespace usbtool {

class TPageSink {
public:
    virtual ~TPageSink() = default;
    virtual void Log(const QString& line) = 0;
    virtual void SetProgress(int position, int maximum) = 0;
    virtual void Pump() {}
};

// Memo lines of a page operation's start and end: "[HH:mm:ss] " + the text.
QString TimedLine(const QString& text);

} // namespace usbtool
