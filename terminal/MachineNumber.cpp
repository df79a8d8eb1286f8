/*
 * Reads and writes a terminal's machine number and reads its serial. The four public number
 * routines only pick a command and pass it to ReadNumber or WriteNumber. A read sends no data and
 * decodes the reply into a local string. That string is copied to the caller only when both steps
 * succeed, so a failed read leaves number as it was. The last two helpers turn dialog text into a
 * number and compare a version code.
 */
#include "terminal/MachineNumber.h"
#include "terminal/CommandRoutine.h"
#include "terminal/formats/MachineIdentity.h"

namespace {
void LogReadFailure(WindowLink& form, const QString& name)
{
    LogMessage(form, name, "Msg139", QStringLiteral("获取终端信息失败！"));
}

bool ReadNumber(WindowLink& form, const QString& name, quint8 command, QString& number, qint64 deviceId)
{
    TReplyFrame reply;
    QString read;
    // A failed exchange and a reply that cannot be decoded both end in the same read-failure line.
    if (!RunCommand(form, command, {}, deviceId, reply) || !DecodeMachineNumber(reply.DataBytes(), &read)) {
        LogReadFailure(form, name);
        return false;
    }
    number = read;
    return true;
}

bool WriteNumber(WindowLink& form, const QString& name, quint8 command, qint64 deviceId, qint64 number)
{
    QByteArray data;
    TReplyFrame reply;
    // The && stops at a failed encoding, so RunCommand is never called and the outcome is logged
    // as a failed write.
    const bool ok = EncodeMachineNumber(number, &data) && RunCommand(form, command, data, deviceId, reply);
    if (ok)
        LogMessage(form, name, "Msg192", QStringLiteral("设置机器号成功！"));
    else
        LogWriteFailure(form, name, "Msg191", QStringLiteral("设置机器号失败！"));
    return ok;
}
}

bool GetMachineNumber(WindowLink& form, const QString& name, QString& number, qint64 deviceId)
{
    return ReadNumber(form, name, CmdGetMachineNumber, number, deviceId);
}

bool GetMachineNumberEx(WindowLink& form, const QString& name, QString& number, qint64 deviceId)
{
    return ReadNumber(form, name, CmdGetMachineNumberEx, number, deviceId);
}

bool SetMachineNumber(WindowLink& form, const QString& name, qint64 deviceId, qint64 number)
{
    return WriteNumber(form, name, CmdSetMachineNumber, deviceId, number);
}

bool SetMachineNumberEx(WindowLink& form, const QString& name, qint64 deviceId, qint64 number)
{
    return WriteNumber(form, name, CmdSetMachineNumberEx, deviceId, number);
}

bool GetDeviceSerial(WindowLink& form, const QString& name, QString& serial, qint64 deviceId)
{
    TReplyFrame reply;
    if (!RunCommand(form, CmdGetSerial, {}, deviceId, reply)) {
        LogReadFailure(form, name);
        return false;
    }
    serial = DecodeSerial(reply.DataBytes());
    return true;
}

qint64 MachineNumberFromText(const QString& text)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    // Example: "12" gives 12. "-3" parses but is negative, so it gives 1. Empty text or "abc"
    // fails to parse and also gives 1.
    return ok && n >= 0 ? n : 1;
}

bool SerialFromMachineNumberEx(const QString& versionCode)
{
    // QString comparison goes character by character: "01" is below "02" and gives true, while
    // "02" or "10" gives false.
    return versionCode < QLatin1String("02");
}
