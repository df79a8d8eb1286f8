#pragma once
// What a page operation reports to the window while it runs: lines for the page's
// memo, the gauge, one pass of the event loop where the operation pumps, and the
// user's request to stop.
#include <QHash>
#include <QList>
#include <QString>

namespace usbtool {

class TPageSink {
public:
    virtual ~TPageSink() = default;
    virtual void Log(const QString& line) = 0;
    virtual void SetProgress(int position, int maximum) = 0;
    virtual void Pump() {}
    // The user asked to stop the running operation.
    virtual bool Stopped() const { return false; }
};

// Memo lines of a page operation's start and end: "[HH:mm:ss] " + the text.
QString TimedLine(const QString& text);

// Lines of problems that repeat (a staff number the database does not know, a
// duplicate): the first Shown lines of each kind go to the memo, the rest are only
// counted, and Finish adds one line per kind with that count. So a file of millions
// of such records keeps the memo small.
class TRepeatedLines {
public:
    static constexpr int Shown = 100;
    explicit TRepeatedLines(TPageSink& sink) : sink_(sink) {}
    // kind: the line's leading text (the language text of the problem).
    void Log(const QString& kind, const QString& rest);
    void Finish();

private:
    TPageSink& sink_;
    QHash<QString, qint64> counts_;
    QList<QString> kinds_;   // in the order they first came
};

} // namespace usbtool
