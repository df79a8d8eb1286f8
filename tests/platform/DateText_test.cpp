/*
 * Tests the text forms of dates and messages: the database date-time text and its strict parser,
 * Delphi-style date patterns with their context-dependent letters, and the language-text
 * placeholder substitution. Each table-driven case reports its own pattern or text on failure.
 */
#include "platform/DateText.h"
#include "platform/LangFormat.h"
#include <gtest/gtest.h>

TEST(DateText, DatabaseTextRoundTrip)
{
    const QDateTime dt(QDate(2024, 2, 29), QTime(13, 5, 9));
    EXPECT_EQ(DbDateTimeText(dt), "2024-02-29 13:05:09");
    EXPECT_EQ(DbDateText(dt.date()), "2024-02-29");
    // Parsing accepts only the exact form written; the loop rejects a day past the month, a T
    // separator, milliseconds, an unpadded month and hour 24.
    EXPECT_EQ(ParseDbDateTime("2024-02-29 13:05:09"), dt);
    for (const char* bad : {"", "2024-02-30 13:05:09", "2024-02-29T13:05:09", "2024-02-29 13:05:09.000",
                            "2024-2-29 13:05:09", "2024-02-29 24:00:00"})
        EXPECT_FALSE(ParseDbDateTime(bad).isValid()) << bad;
}

TEST(DateText, DelphiPatterns)
{
    // The 45 milliseconds show up as 045 under zzz, and hour 17 reads 05 or 5 under the am/pm
    // forms.
    const QDateTime dt(QDate(2012, 3, 5), QTime(17, 8, 9, 45));
    struct { const char* pattern; const char* expected; } cases[] = {
        {"yyyy-mm-dd hh:mm:ss", "2012-03-05 17:08:09"},   // mm after hh is minutes
        {"YYYY-MM-DD HH:NN:SS", "2012-03-05 17:08:09"},
        {"yy/m/d", "12-3-5"},                             // "/" is the date separator "-"
        {"hh:nn mm", "17:08 03"},                         // only right after an hour specifier
        {"hh mm ss", "17 08 09"},
        {"h:n:s.zzz", "17:8:9.045"},
        {"hh:nn am/pm", "05:08 pm"},
        {"h A/P", "5 P"},
        {"yyyymmddhhnnss", "20120305170809"},
        {"'at' hh 'o''clock'", "at 17 oclock"},
        {"\"yyyy\" yyyy", "yyyy 2012"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDelphiDateTime(c.pattern, dt), QString::fromUtf8(c.expected)) << c.pattern;
}

TEST(LangFormat, SubstitutesOnlyDAndSInOrder)
{
    // Only %d and %s are filled, each by the next argument in turn; other sequences and places
    // left without an argument stay as written.
    struct { const char* text; QStringList args; const char* expected; } cases[] = {
        {"还有 %d 次机会，%s", {"2", "请重试"}, "还有 2 次机会，请重试"},
        {"%s%s", {"%d", "x"}, "%dx"},                 // an argument is never read as a format
        {"%n %x %5d %%", {"1"}, "%n %x %5d %%"},      // anything else stays as it stands
        {"%d and %d", {"1"}, "1 and %d"},             // more places than values
        {"no places", {"1"}, "no places"},
        {"trailing %", {"1"}, "trailing %"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatLangText(QString::fromUtf8(c.text), c.args), QString::fromUtf8(c.expected)) << c.text;
}
