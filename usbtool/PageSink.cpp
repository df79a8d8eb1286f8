#include "usbtool/PageSink.h"
#include "usbtool/UsbLanguage.h"
#include "platform/Clock.h"
#include "platform/LangFormat.h"

namespace usbtool {

QString TimedLine(const QString& text)
{
    return QLatin1Char('[') + currentClock().now().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("] ") + text;
}

void TRepeatedLines::Log(const QString& kind, const QString& rest)
{
    qint64& count = counts_[kind];
    if (count == 0) kinds_ << kind;
    if (++count <= Shown) sink_.Log(kind + rest);
}

void TRepeatedLines::Finish()
{
    const QString more = MessageText("MoreLines", "%s（另有 %d 条未列出）");
    for (const QString& kind : kinds_) {
        const qint64 count = counts_.value(kind);
        // The kind without its closing colon, so that the count does not read as the
        // kind's value (a staff number).
        QString name = kind;
        while (name.endsWith(u':') || name.endsWith(u'\uFF1A') || name.endsWith(u' ')) name.chop(1);
        if (count > Shown) sink_.Log(FormatLangText(more, {name, QString::number(count - Shown)}));
    }
    counts_.clear();
    kinds_.clear();
}

} // namespace usbtool
