/*
 * Lays out each settings record field by field as single bytes, decodes the 0x20 state-switch
 * reply and the status list back while refusing values out of range, and reads bell hours and
 * minutes from their list text. Door zones and state-switch entries share the 28-byte week that
 * appendWeek writes.
 */
#include "terminal/formats/SettingsRecords.h"

namespace {
// Four bytes per day, Monday first: 1 + 28 gives the 29-byte door zone, and 1 + 28 + 1 gives the
// 30-byte state-switch record.
void appendWeek(QByteArray& out, const TWeekWindows& days)
{
    for (const TDayWindow& d : days)
        out.append(char(d.StartHour)).append(char(d.StartMinute)).append(char(d.EndHour)).append(char(d.EndMinute));
}

// The cast makes bytes from 0x80 up read as 128-255 rather than negative, which the range checks
// need.
quint8 byteAt(const QByteArray& data, int i) { return quint8(data[i]); }

// Two characters of a bell time as a decimal number; blanks may lead, nothing else.
std::optional<quint8> bellNumber(const QString& part)
{
    qsizetype first = 0;
    while (first < part.size() && part[first] == ' ') ++first;
    const QString digits = part.mid(first);
    if (digits.isEmpty()) return std::nullopt;
    for (QChar c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // Callers pass at most two characters, so the value fits a byte: " 7" gives 7.
    return quint8(digits.toUInt());
}
}

TDayWindow DayWindowFromTimes(const QTime& start, const QTime& end)
{
    return {quint8(start.hour()), quint8(start.minute()), quint8(end.hour()), quint8(end.minute())};
}

QByteArray EncodeBellEntry(const TBellEntry& bell)
{
    QByteArray out;
    out.append(char(bell.Slot)).append(char(bell.Hour)).append(char(bell.Minute)).append(char(bell.WeekdayMask));
    return out;
}

std::optional<TBellTime> ParseBellTime(const QString& time)
{
    // Characters 0-1 are the hour and 3-4 the minute; the separator at 2 is not checked, so
    // "12:30" gives 12 and 30 and " 9:05" gives 9 and 5.
    if (time.size() < 5) return std::nullopt;
    const auto hour = bellNumber(time.mid(0, 2));
    const auto minute = bellNumber(time.mid(3, 2));
    if (!hour || !minute) return std::nullopt;
    return TBellTime{*hour, *minute};
}

QByteArray EncodeDoorTimeZone(const TDoorTimeZone& zone)
{
    QByteArray out(1, char(zone.Zone));
    appendWeek(out, zone.Days);
    return out;
}

QByteArray EncodeAccessGroup(const TAccessGroup& group)
{
    // The group byte and four zone bytes make AccessGroupSize, 5.
    QByteArray out(1, char(group.Group));
    for (quint8 z : group.Zones) out.append(char(z));
    return out;
}

QByteArray EncodeStateSwitch(const TStateSwitch& entry)
{
    QByteArray out(1, char(entry.Entry));
    appendWeek(out, entry.Days);
    out.append(char(entry.Status));
    return out;
}

std::optional<TStateSwitch> DecodeStateSwitchReply(quint8 entry, const QByteArray& data)
{
    if (data.size() < StateSwitchReplySize) return std::nullopt;
    TStateSwitch s;
    s.Entry = entry;
    for (int d = 0; d < 7; ++d) {
        TDayWindow& w = s.Days[size_t(d)];
        // The reply lacks the entry byte, so day d starts at byte 4d and the status sits at byte
        // 28.
        w = {byteAt(data, 4 * d), byteAt(data, 4 * d + 1), byteAt(data, 4 * d + 2), byteAt(data, 4 * d + 3)};
        if (w.StartHour > 23 || w.EndHour > 23 || w.StartMinute > 59 || w.EndMinute > 59) return std::nullopt;
    }
    s.Status = byteAt(data, 28);
    if (s.Status >= StatusCount) return std::nullopt;
    return s;
}

int StatusListCount(const std::array<QString, StatusCount>& texts)
{
    int count = 0;
    // Texts "In", "Out", "2" give 2, and every status after the stopping one is dropped.
    while (count < StatusCount && !texts[size_t(count)].isEmpty() && texts[size_t(count)] != QString::number(count))
        ++count;
    return count;
}

QByteArray EncodeStatusList(const QList<QByteArray>& wireTexts)
{
    QByteArray out(StatusListSize, '\0');
    // Texts beyond the 16th are dropped.
    const int count = int(qMin(wireTexts.size(), qsizetype(StatusCount)));
    out[0] = char(count);
    for (int i = 0; i < count; ++i) {
        const QByteArray text = wireTexts[i].left(StatusTextSize);
        // Slot i starts at 1 + 10i; bytes a short text leaves uncovered keep the zeros the
        // constructor wrote.
        out.replace(1 + StatusTextSize * i, int(text.size()), text);
    }
    return out;
}

std::optional<QList<QByteArray>> DecodeStatusList(const QByteArray& data)
{
    // The count is checked first so the loop's slots stay inside the 161 bytes.
    if (data.size() < StatusListSize || byteAt(data, 0) > StatusCount) return std::nullopt;
    QList<QByteArray> texts;
    for (int i = 0; i < byteAt(data, 0); ++i) {
        const QByteArray slot = data.mid(1 + StatusTextSize * i, StatusTextSize);
        const qsizetype zero = slot.indexOf('\0');
        // A slot with no zero byte keeps all 10 bytes.
        texts << (zero < 0 ? slot : slot.left(zero));
    }
    return texts;
}
