/*
 * Converts date-times to and from the stored text form and renders Delphi-style patterns.
 * FormatDelphiDateTime scans the pattern once and turns each run of one letter, of any case, into
 * a date or time part; quoted text and unknown characters are copied as they are. The last
 * specifier seen decides whether m means minutes or months.
 */
#include "platform/DateText.h"
#include <QLocale>

static const QString DbFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString DbDateTimeText(const QDateTime& dt) { return dt.toString(DbFormat); }
QString DbDateText(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

QDateTime ParseDbDateTime(const QString& text)
{
    // Only the exact length of the stored form is accepted, so shorter or longer text gives an
    // invalid value before any parsing.
    if (text.size() != 19)
        return {};
    return QDateTime::fromString(text, DbFormat);
}

// The process runs with "-" as date separator and ":" as time separator, so
// "/" and ":" in a pattern give those.
QString FormatDelphiDateTime(const QString& pattern, const QDateTime& dt)
{
    const QDate date = dt.date();
    const QTime time = dt.time();
    // 12-hour clock when the pattern holds an AM/PM marker anywhere.
    const QString lowerText = pattern.toLower();
    const QStringView lower(lowerText);   // views: no allocation per character (exports format millions)
    // The whole pattern is searched, so a marker even inside quotes switches hours to the 12-hour
    // clock.
    const bool twelveHour = lower.contains(u"am/pm") || lower.contains(u"a/p") || lower.contains(u"ampm");
    auto pad = [](int v, int width) { return QString::number(v).rightJustified(width, QLatin1Char('0')); };

    QString out;
    QChar lastSpec;   // last date/time specifier, to tell minutes from months
    const int n = pattern.size();
    int i = 0;
    while (i < n) {
        const QChar c = pattern[i];
        const QChar u = c.toUpper();
        int run = 1;
        // Counts repeats case-insensitively: in "yyyy" run is 4, and the whole group is consumed
        // below.
        while (i + run < n && pattern[i + run].toUpper() == u)
            ++run;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // An unclosed quote copies the rest of the pattern and ends the loop, because i then
            // passes n.
            const int end = pattern.indexOf(c, i + 1);
            const int stop = end < 0 ? n : end;
            out += pattern.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        if (lower.mid(i).startsWith(u"am/pm")) {
            // Keeps the user's letter case: "AM/PM" gives "AM" before noon and "PM" from noon on.
            out += time.hour() < 12 ? pattern.mid(i, 2) : pattern.mid(i + 3, 2);
            i += 5;
            continue;
        }
        if (lower.mid(i).startsWith(u"a/p")) {
            out += time.hour() < 12 ? pattern[i] : pattern[i + 2];
            i += 3;
            continue;
        }
        if (lower.mid(i).startsWith(u"ampm")) {
            out += time.hour() < 12 ? QLocale::system().amText() : QLocale::system().pmText();
            i += 4;
            continue;
        }
        switch (u.unicode()) {
        case 'Y':
            out += run <= 2 ? pad(date.year() % 100, 2) : pad(date.year(), 4);
            break;
        case 'M':
            // "hh:mm" at 15:07 gives "15:07", because the colon is not a letter and H stays the
            // last specifier; at most two m are read as minutes.
            if (lastSpec == QLatin1Char('H')) {
                out += run == 1 ? QString::number(time.minute()) : pad(time.minute(), 2);
                run = qMin(run, 2);
            } else if (run == 1) out += QString::number(date.month());
            else if (run == 2) out += pad(date.month(), 2);
            else if (run == 3) out += QLocale::system().monthName(date.month(), QLocale::ShortFormat);
            else { out += QLocale::system().monthName(date.month(), QLocale::LongFormat); run = 4; }
            break;
        case 'D':
            if (run == 1) out += QString::number(date.day());
            else if (run == 2) out += pad(date.day(), 2);
            else if (run == 3) out += QLocale::system().dayName(date.dayOfWeek(), QLocale::ShortFormat);
            else if (run == 4) out += QLocale::system().dayName(date.dayOfWeek(), QLocale::LongFormat);
            else { out += DbDateText(date); run = qMin(run, 6); }
            break;
        case 'H': {
            int h = time.hour();
            // Hour 0 shows as 12, and 15 shows as 3.
            if (twelveHour) h = h % 12 == 0 ? 12 : h % 12;
            run = qMin(run, 2);
            out += run == 1 ? QString::number(h) : pad(h, 2);
            break;
        }
        case 'N':
            run = qMin(run, 2);
            out += run == 1 ? QString::number(time.minute()) : pad(time.minute(), 2);
            break;
        case 'S':
            run = qMin(run, 2);
            out += run == 1 ? QString::number(time.second()) : pad(time.second(), 2);
            break;
        case 'Z':
            // One or two z consume one letter each and give unpadded milliseconds; three or more
            // consume three and pad, so 5 becomes 005.
            run = run >= 3 ? 3 : 1;
            out += run == 1 ? QString::number(time.msec()) : pad(time.msec(), 3);
            break;
        case 'C':
            out += DbDateTimeText(dt);
            run = 1;
            break;
        case '/':
            out += QLatin1Char('-');
            run = 1;
            break;
        default:
            // Any other letter becomes the last specifier, so an unknown letter between hh and mm
            // makes mm a month.
            if (c.isLetter())
                lastSpec = u;
            out += pattern.mid(i, run);
            i += run;
            continue;
        }
        if (u != QLatin1Char('/'))
            lastSpec = u;
        i += run;
    }
    return out;
}
