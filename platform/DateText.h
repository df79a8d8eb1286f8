#pragma once
// Date-times are stored as text "yyyy-MM-dd HH:mm:ss", which sorts and compares
// as time and keeps the unique key on (Userid, CheckTime) exact.
#include <QDateTime>
#include <QString>

QString DbDateTimeText(const QDateTime& dt);   // "yyyy-MM-dd HH:mm:ss"
QString DbDateText(const QDate& d);            // "yyyy-MM-dd"
QDateTime ParseDbDateTime(const QString& text); // invalid when malformed
// Formats with a Delphi date pattern as users type them (yyyy, mm, dd, hh, nn, ss;
// "mm" right after "hh" means minutes).
QString FormatDelphiDateTime(const QString& pattern, const QDateTime& dt);
