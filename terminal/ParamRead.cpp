/*
 * Reads one terminal's parameters over a single connection for the row, chaining each read so that
 * the first failure skips the rest, then always disconnects and, on failure, reports the row
 * offline and frees the port.
 */
#include "terminal/ParamRead.h"
#include "terminal/LinkLayer.h"
#include "terminal/Management.h"
#include "terminal/ModelFeatures.h"
#include "terminal/formats/PasswordCode.h"

bool ReadParamsFromRow(WindowLink& form, int row, int deviceType, TParamReading& reading)
{
    const QString name = RowCaption(form, row);
    // A failed connect returns at once: nothing is disconnected, logged or marked offline here.
    if (!ConnectRow(form, row, name)) return false;
    const qint64 deviceId = CurMachine.DeviceId;

    bool ok = EnsureModelName(form, row, name, deviceId) &&
              GetTerminalParams(form, name, reading.Basic, deviceId) &&
              GetAdvancedParams(form, name, reading.Advanced, deviceId);
    if (ok) reading.Password = DecodePasswordCode(reading.Basic.Password);
    // On family 8 the management password replaces the decoded basic one.
    if (ok && deviceType == 8) ok = GetManagePwd(form, name, reading.Password, deviceId);
    if (ok && deviceType == 9) ok = GetManageCards(form, name, reading.AddCard, reading.DeleteCard, deviceId);
    DisconnectTerminal();
    CurMachine.Connected = false;
    if (ok) return true;
    // A terminal that stopped answering reads as one that cannot be reached.
    LogMessage(form, name, "Msg42", QString::fromUtf8("连接不到机器"));
    LogLinkLoss(form, name);
    MarkRowOnline(form, row, false);
    PortBusy = false;
    return false;
}
