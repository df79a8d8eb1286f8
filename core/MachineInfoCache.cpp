#include "core/MachineInfoCache.h"
#include "core/SysParam.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cstdio>
#include <functional>

namespace {

const QString kKMParam = QStringLiteral("KMParam");
const QString kRingTime = QStringLiteral("RingTime");

QString Numbered(const char* prefix, int n) { return QLatin1String(prefix) + QString::number(n); }

// Writes a copy of the file through `write` and puts it in place with one rename,
// so that readers (and a crash) see either the old file or the whole new section.
bool WriteAtomically(const std::function<bool(IniFile&)>& write, QString* error)
{
    const QString path = MachineInfoPath();
    auto fail = [&](const QString& message) {
        if (error) *error = message;
        return false;
    };
    QTemporaryFile copy(QFileInfo(path).absolutePath() + "/MachineInfo.XXXXXX");
    copy.setAutoRemove(true);
    if (!copy.open()) return fail(QStringLiteral("Unable to write to %1 (%2)").arg(path, copy.errorString()));
    QFile current(path);
    if (current.exists()) {
        if (!current.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("Unable to read %1 (%2)").arg(path, current.errorString()));
        const QByteArray bytes = current.readAll();
        if (copy.write(bytes) != bytes.size())
            return fail(QStringLiteral("Unable to write to %1 (%2)").arg(path, copy.errorString()));
    }
    copy.close();
    copy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    IniFile ini(copy.fileName());
    if (!write(ini)) return fail(QStringLiteral("Unable to write to %1 (%2)").arg(path, ini.errorString()));
    if (std::rename(QFile::encodeName(copy.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(QStringLiteral("Unable to write to %1").arg(path));
    copy.setAutoRemove(false);   // it is the file now
    return true;
}

}   // namespace

QString MachineInfoPath() { return AppPath + QStringLiteral("MachineInfo.dat"); }

TKMParam LoadKMParam()
{
    const IniFile ini(MachineInfoPath());
    const TKMParam d;
    auto number = [&](const char* key, const QString& def) {
        return QString::number(ini.readInteger(kKMParam, key, def.toLongLong()));
    };
    auto index = [&](const char* key, int def) { return int(ini.readInteger(kKMParam, key, def)); };
    TKMParam v;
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
    return WriteAtomically(
        [&](IniFile& ini) {
            return ini.writeString(kKMParam, "CommPassword", v.CommPassword) &&
                   ini.writeString(kKMParam, "SleepTime", v.SleepTime) &&
                   ini.writeString(kKMParam, "Volume", v.Volume) &&
                   ini.writeInteger(kKMParam, "DTFormat", v.DTFormat) &&
                   ini.writeInteger(kKMParam, "TTFormat", v.TTFormat) &&
                   ini.writeInteger(kKMParam, "VerPrecision", v.VerPrecision) &&
                   ini.writeString(kKMParam, "RecordAlarm", v.RecordAlarm) &&
                   ini.writeString(kKMParam, "RepeatAtt", v.RepeatAtt) &&
                   ini.writeInteger(kKMParam, "WorkCode", v.WorkCode) &&
                   ini.writeInteger(kKMParam, "RealTime", v.RealTime) &&
                   ini.writeInteger(kKMParam, "Ring", v.Ring) &&
                   ini.writeInteger(kKMParam, "UpdateFP", v.UpdateFP) &&
                   ini.writeInteger(kKMParam, "WiegandMode", v.WiegandMode) &&
                   ini.writeString(kKMParam, "WiegandHead", v.WiegandHead) &&
                   ini.writeString(kKMParam, "LockTime", v.LockTime);
        },
        error);
}

QList<TRingSlot> LoadRingList(int* firstFree)
{
    const IniFile ini(MachineInfoPath());
    QList<TRingSlot> rows;
    int free = RingSlotCount;
    for (int i = 1; i <= RingSlotCount; ++i) {
        TRingSlot slot{ini.readString(kRingTime, Numbered("RingTime", i)),
                       int(ini.readInteger(kRingTime, Numbered("RingWeek", i), 0))};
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
    if (rows.size() > RingSlotCount) {
        if (error) *error = QStringLiteral("More than %1 bells").arg(RingSlotCount);
        return false;
    }
    return WriteAtomically(
        [&](IniFile& ini) {
            for (int i = 1; i <= RingSlotCount; ++i) {
                const TRingSlot slot = i <= rows.size() ? rows[i - 1] : TRingSlot{};
                if (!ini.writeString(kRingTime, Numbered("RingTime", i), slot.Time) ||
                    !ini.writeInteger(kRingTime, Numbered("RingWeek", i), slot.WeekMask))
                    return false;
            }
            return true;
        },
        error);
}

// The program's time format, read leniently: "H:m:s" or "H:m".
static QTime ParseTimeOfDay(const QString& text)
{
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
            time = QTime(0, 0);
            return;
        }
        const QTime t = ParseTimeOfDay(text);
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
    return WriteAtomically(
        [&](IniFile& ini) {
            for (int d = 1; d <= 7; ++d)
                if (!ini.writeString(name, Numbered("StartTime", d), days.Start[d - 1].toString("HH:mm:ss")) ||
                    !ini.writeString(name, Numbered("EndTime", d), days.End[d - 1].toString("HH:mm:ss")))
                    return false;
            return true;
        },
        error);
}

std::array<int, 4> LoadDoorGroup(int group)
{
    const IniFile ini(MachineInfoPath());
    const QString name = Numbered("DoorGroup", group);
    std::array<int, 4> sections{};
    for (int k = 1; k <= 4; ++k) {
        // Only a hand-edited file holds anything but 1..32: that reads as no section.
        const qint64 n = ini.readInteger(name, Numbered("DoorTimeID", k), 0);
        sections[k - 1] = n >= 1 && n <= 32 ? int(n) : 0;
    }
    return sections;
}

bool SaveDoorGroup(int group, const std::array<int, 4>& sections, QString* error)
{
    const QString name = Numbered("DoorGroup", group);
    return WriteAtomically(
        [&](IniFile& ini) {
            for (int k = 1; k <= 4; ++k) {
                const int n = sections[k - 1];
                if (!ini.writeString(name, Numbered("DoorTimeID", k), n > 0 ? QString::number(n) : QString()))
                    return false;
            }
            return true;
        },
        error);
}
