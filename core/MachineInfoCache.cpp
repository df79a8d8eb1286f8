/*
 * Reads and writes the sections of MachineInfo.dat through IniFile, opening the file anew in each
 * call. The loaders start from defaults: LoadKMParam from TKMParam's member values, the bell list
 * up to its first gap, door times parsed leniently, and door-group sections clamped to 1..32. Each
 * saver builds the full key list of its section and passes it to WriteKeys in a single
 * writeStrings call. A section is therefore written whole or not at all, and a failure message
 * goes to the optional error.
 */
#include "core/MachineInfoCache.h"
#include "core/SysParam.h"
#include "platform/IniFile.h"

namespace {

const QString kKMParam = QStringLiteral("KMParam");
const QString kRingTime = QStringLiteral("RingTime");

// Numbered("RingTime", 3) gives "RingTime3".
QString Numbered(const char* prefix, int n) { return QLatin1String(prefix) + QString::number(n); }

// One rewrite of the file with the keys, so that readers (and a crash) see either the
// old file or the whole new section.
bool WriteKeys(const QList<IniEntry>& entries, QString* error)
{
    IniFile ini(MachineInfoPath());
    if (ini.writeStrings(entries)) return true;
    if (error) *error = ini.errorString();
    return false;
}

}   // namespace

QString MachineInfoPath() { return AppPath + QStringLiteral("MachineInfo.dat"); }

TKMParam LoadKMParam()
{
    const IniFile ini(MachineInfoPath());
    const TKMParam d;
    // Numeric text fields round-trip through an integer, so a stored "010" reads back as "10", and
    // a non-number gives the default, for example "10" for SleepTime.
    auto number = [&](const char* key, const QString& def) {
        return QString::number(ini.readInteger(kKMParam, key, def.toLongLong()));
    };
    auto index = [&](const char* key, int def) { return int(ini.readInteger(kKMParam, key, def)); };
    TKMParam v;
    // The password and the Wiegand head are read as stored text, with no number check.
    v.CommPassword = ini.readString(kKMParam, "CommPassword", d.CommPassword);
    v.SleepTime = number("SleepTime", d.SleepTime);
    v.Volume = number("Volume", d.Volume);
    v.DTFormat = index("DTFormat", d.DTFormat);
    v.TTFormat = index("TTFormat", d.TTFormat);
    v.VerPrecision = index("VerPrecision", d.VerPrecision);
    v.RecordAlarm = number("RecordAlarm", d.RecordAlarm);
    v.RepeatAtt = number("RepeatAtt", d.RepeatAtt);
    v.WorkCode = index("WorkCode", d.WorkCode);
    v.RealTime = index("RealTime", d.RealTime);
    v.Ring = index("Ring", d.Ring);
    v.UpdateFP = index("UpdateFP", d.UpdateFP);
    v.WiegandMode = index("WiegandMode", d.WiegandMode);
    v.WiegandHead = ini.readString(kKMParam, "WiegandHead", d.WiegandHead);
    v.LockTime = number("LockTime", d.LockTime);
    return v;
}

bool SaveKMParam(const TKMParam& v, QString* error)
{
    // List indexes are written as decimal numbers; text fields are written as typed, so a
    // non-number typed there reads back as its default.
    const auto number = [](int n) { return QString::number(n); };
    return WriteKeys({{kKMParam, "CommPassword", v.CommPassword},
                      {kKMParam, "SleepTime", v.SleepTime},
                      {kKMParam, "Volume", v.Volume},
                      {kKMParam, "DTFormat", number(v.DTFormat)},
                      {kKMParam, "TTFormat", number(v.TTFormat)},
                      {kKMParam, "VerPrecision", number(v.VerPrecision)},
                      {kKMParam, "RecordAlarm", v.RecordAlarm},
                      {kKMParam, "RepeatAtt", v.RepeatAtt},
                      {kKMParam, "WorkCode", number(v.WorkCode)},
                      {kKMParam, "RealTime", number(v.RealTime)},
                      {kKMParam, "Ring", number(v.Ring)},
                      {kKMParam, "UpdateFP", number(v.UpdateFP)},
                      {kKMParam, "WiegandMode", number(v.WiegandMode)},
                      {kKMParam, "WiegandHead", v.WiegandHead},
                      {kKMParam, "LockTime", v.LockTime}},
                     error);
}

QList<TRingSlot> LoadRingList(int* firstFree)
{
    const IniFile ini(MachineInfoPath());
    QList<TRingSlot> rows;
    // Stays 30 when the loop finds no gap, even though slot 30 is then filled.
    int free = RingSlotCount;
    for (int i = 1; i <= RingSlotCount; ++i) {
        TRingSlot slot{ini.readString(kRingTime, Numbered("RingTime", i)),
                       int(ini.readInteger(kRingTime, Numbered("RingWeek", i), 0))};
        // The first gap ends the list: with slot 2 empty and slot 3 filled, only slot 1 is
        // returned and firstFree is 2.
        if (slot.Time.isEmpty() || slot.WeekMask == 0) {
            free = i;
            break;
        }
        rows << slot;
    }
    if (firstFree) *firstFree = free;
    return rows;
}

bool SaveRingList(const QList<TRingSlot>& rows, QString* error)
{
    // Refused before anything is written, so the file keeps its old bells.
    if (rows.size() > RingSlotCount) {
        if (error) *error = QStringLiteral("More than %1 bells").arg(RingSlotCount);
        return false;
    }
    QList<IniEntry> entries;
    for (int i = 1; i <= RingSlotCount; ++i) {
        // Slots past the list get an empty time and mask "0", which clears older bells beyond the
        // new list.
        const TRingSlot slot = i <= rows.size() ? rows[i - 1] : TRingSlot{};
        entries.append({kRingTime, Numbered("RingTime", i), slot.Time});
        entries.append({kRingTime, Numbered("RingWeek", i), QString::number(slot.WeekMask)});
    }
    return WriteKeys(entries, error);
}

// The program's time format, read leniently: "H:m:s" or "H:m".
static QTime ParseTimeOfDay(const QString& text)
{
    // H and m accept one or two digits: "8:05:30" matches the first format and "8:05" the second.
    for (const char* format : {"H:m:s", "H:m"}) {
        const QTime t = QTime::fromString(text.trimmed(), QLatin1String(format));
        if (t.isValid()) return t;
    }
    return {};
}

void LoadDoorTime(int section, TDoorDays& days)
{
    const IniFile ini(MachineInfoPath());
    const QString name = Numbered("DoorTime", section);
    auto load = [&](const QString& key, QTime& time) {
        const QString text = ini.readString(name, key);
        if (text.isEmpty()) {
            // A missing or empty key means midnight rather than leaving the entry unchanged.
            time = QTime(0, 0);
            return;
        }
        const QTime t = ParseTimeOfDay(text);
        // An unparsable text leaves the caller's value, so the caller must fill days before the
        // call.
        if (t.isValid()) time = t;
    };
    for (int d = 1; d <= 7; ++d) {
        load(Numbered("StartTime", d), days.Start[d - 1]);
        load(Numbered("EndTime", d), days.End[d - 1]);
    }
}

bool SaveDoorTime(int section, const TDoorDays& days, QString* error)
{
    const QString name = Numbered("DoorTime", section);
    QList<IniEntry> entries;
    for (int d = 1; d <= 7; ++d) {
        // Two-digit fields, which the first format of ParseTimeOfDay reads back.
        entries.append({name, Numbered("StartTime", d), days.Start[d - 1].toString("HH:mm:ss")});
        entries.append({name, Numbered("EndTime", d), days.End[d - 1].toString("HH:mm:ss")});
    }
    return WriteKeys(entries, error);
}

std::array<int, 4> LoadDoorGroup(int group)
{
    const IniFile ini(MachineInfoPath());
    const QString name = Numbered("DoorGroup", group);
    std::array<int, 4> sections{};
    for (int k = 1; k <= 4; ++k) {
        // Only a hand-edited file holds anything but 1..32: that reads as no section.
        const qint64 n = ini.readInteger(name, Numbered("DoorTimeID", k), 0);
        // For example, 33 or -1 reads as 0, meaning no section.
        sections[k - 1] = n >= 1 && n <= 32 ? int(n) : 0;
    }
    return sections;
}

bool SaveDoorGroup(int group, const std::array<int, 4>& sections, QString* error)
{
    const QString name = Numbered("DoorGroup", group);
    QList<IniEntry> entries;
    for (int k = 1; k <= 4; ++k) {
        const int n = sections[k - 1];
        // Zero or less is written as empty text, which reads back as 0.
        entries.append({name, Numbered("DoorTimeID", k), n > 0 ? QString::number(n) : QString()});
    }
    return WriteKeys(entries, error);
}
