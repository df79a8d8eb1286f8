/*
 * Converts the two parameter blocks between their fixed program records and the wire layouts, and
 * runs the read and write commands. Readers go byte by byte through at(), so a short reply leaves
 * zeros rather than reading past its end. Reading the basic block also sets
 * CurMachine.NewTimeFormat from the firmware text, which EnsureFirmwareVersion can take from the
 * row's cache instead of asking the terminal.
 */
#include "terminal/TerminalParams.h"
#include "terminal/CommandRoutine.h"
#include "terminal/LinkLayer.h"
#include "terminal/ModelFeatures.h"
#include "core/SysParam.h"

namespace {
// Byte i of data, or 0 when data is shorter, so missing wire bytes become zero fields.
quint8 at(const QByteArray& data, int i) { return i < data.size() ? quint8(data[i]) : 0; }
// The records are plain byte layouts (sizes asserted in the header).
quint8* bytesOf(void* record) { return static_cast<quint8*>(record); }
const char* bytesOf(const void* record) { return static_cast<const char*>(record); }
}

QByteArray TTerminalParams::FirmwareIdentity() const
{
    QByteArray out(reinterpret_cast<const char*>(Firmware), 8);
    out.append(reinterpret_cast<const char*>(Version), 2);
    return out;
}

// Only Firmware and Version change; an identity shorter than ten bytes leaves zeros in the missing
// places.
void TTerminalParams::SetFirmwareIdentity(const QByteArray& identity10)
{
    for (int i = 0; i < 8; ++i) Firmware[i] = at(identity10, i);
    Version[0] = at(identity10, 8);
    Version[1] = at(identity10, 9);
}

TTerminalParams TerminalParamsFromWire(const QByteArray& d)
{
    TTerminalParams p;
    for (int i = 0; i < 8; ++i) p.Firmware[i] = at(d, i);
    // Wire byte 17 becomes its two upper-case hex digits, e.g. 0x1a gives "1A" and 0x05 gives
    // "05"; wire byte 16 is never read.
    const QByteArray version = QByteArray::number(at(d, 17), 16).rightJustified(2, '0').toUpper();
    p.Version[0] = quint8(version[0]);
    p.Version[1] = quint8(version[1]);
    for (int i = 0; i < 8; ++i) bytesOf(&p)[10 + i] = at(d, 8 + i);   // program 10-17 = wire 8-15
    return p;
}

QByteArray TerminalParamsToWire(const TTerminalParams& p)
{
    // Program bytes 10-17 (Password through Unused17) are the wire's first eight; the unused
    // offsets are forced to FF whatever the record holds, and two more FF bytes make ten.
    QByteArray out(bytesOf(&p) + 10, 8);
    out[5] = char(0xFF);   // offsets 15 and 17 are not used by the PC
    out[7] = char(0xFF);
    out.append(char(0xFF)).append(char(0xFF));
    return out;
}

TAdvancedParams AdvancedParamsFromWire(const QByteArray& d)
{
    TAdvancedParams a;
    for (int i = 0; i < 12; ++i) bytesOf(&a)[i] = at(d, i);
    a.DoorSensorDelay = at(d, 12);
    // Wire byte 12 fills both fields; as a verification mode, a zero is read as 0xFC.
    a.DefaultVerifyMode = at(d, 12) ? at(d, 12) : 0xFC;
    return a;
}

QByteArray AdvancedParamsToWire(const TAdvancedParams& a, int deviceType)
{
    QByteArray out(bytesOf(&a), 12);
    // Byte 12 holds only one of the two fields, chosen by the family's profile.
    out.append(char(DeviceProfile(deviceType).VerifyModeParam ? a.DefaultVerifyMode : a.DoorSensorDelay));
    out.append(char(0xFF)).append(char(0xFF));
    return out;
}

bool FirmwareHasNewTimeFormat(const QString& model, const quint8 firmware[8])
{
    if (ModelHasFeature(model, mfNewTimeFormat)) return true;
    // Index 6 above '8' qualifies and below '8' does not; only when it equals '8' does index 7
    // decide.
    if (firmware[6] != '8') return firmware[6] > '8';
    return firmware[7] >= '0';
}

void ApplyFirmwareRule(const TTerminalParams& params)
{
    CurMachine.NewTimeFormat = FirmwareHasNewTimeFormat(CurMachine.Model, params.Firmware);
}

bool GetTerminalParams(WindowLink& form, const QString& name, TTerminalParams& params, qint64 deviceId)
{
    TReplyFrame reply;
    if (!RunCommand(form, CmdGetParams, {}, deviceId, reply)) {
        LogMessage(form, name, "Msg46", "获取终端参数失败");
        return false;
    }
    params = TerminalParamsFromWire(reply.DataBytes());
    ApplyFirmwareRule(params);
    return true;
}

bool GetAdvancedParams(WindowLink& form, const QString& name, TAdvancedParams& adv, qint64 deviceId)
{
    TReplyFrame reply;
    if (!RunCommand(form, CmdGetAdvParams, {}, deviceId, reply)) {
        LogMessage(form, name, "Msg46", "获取终端参数失败");
        return false;
    }
    adv = AdvancedParamsFromWire(reply.DataBytes());
    return true;
}

bool SetTerminalParams(WindowLink& form, const QString&, const TTerminalParams& params, qint64 deviceId)
{
    TReplyFrame reply;
    return RunCommand(form, CmdSetParams, TerminalParamsToWire(params), deviceId, reply);
}

bool SetAdvancedParams(WindowLink& form, const QString&, const TAdvancedParams& adv, qint64 deviceId, int deviceType)
{
    TReplyFrame reply;
    return RunCommand(form, CmdSetAdvParams, AdvancedParamsToWire(adv, deviceType), deviceId, reply);
}

bool EnsureFirmwareVersion(WindowLink& form, int row, const QString& name, TTerminalParams& params, qint64 deviceId)
{
    const QByteArray cached = RowFirmware(form, row);
    // A cached identity skips the exchange: only Firmware and Version of params are filled, and
    // its other fields stay as passed in.
    if (!cached.isEmpty()) {
        params.SetFirmwareIdentity(cached);
        ApplyFirmwareRule(params);
        return true;
    }
    if (!GetTerminalParams(form, name, params, deviceId)) return false;
    // Only a successful read is cached, so after a failure the terminal is asked again next time.
    SetRowFirmware(form, row, params.FirmwareIdentity());
    return true;
}
