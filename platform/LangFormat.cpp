/*
 * Walks the text once, swapping each %d or %s for the next argument in order; once the arguments
 * run out, any later markers are copied unchanged.
 */
#include "platform/LangFormat.h"

QString FormatLangText(const QString& text, const QStringList& args)
{
    QString out;
    out.reserve(text.size());
    int next = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('%') && i + 1 < text.size()
            && (text[i + 1] == QLatin1Char('d') || text[i + 1] == QLatin1Char('s')) && next < args.size()) {
            out += args[next++];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}
