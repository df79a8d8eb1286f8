/*
 * Sends the PC's current time, as DeviceTimeBytes lays it out, as the set-time command's data;
 * RunSimpleCommand logs Msg2 on success, Msg1 otherwise.
 */
#include "terminal/TerminalClock.h"
#include "terminal/CommandRoutine.h"
#include "platform/Clock.h"

bool SetTerminalTime(WindowLink& form, const QString& name, qint64 deviceId)
{
    const auto bytes = DeviceTimeBytes(currentClock().now());   // read once
    return RunSimpleCommand(form, name, CmdSetTime, deviceId, "Msg2", "同步时间成功", "Msg1", "同步时间失败",
                            QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())));
}
