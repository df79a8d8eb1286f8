#include "terminal/TerminalClock.h"
#include "terminal/CommandRoutine.h"
#include "platform/Clock.h"

bool SetTerminalTime(WindowLink& form, const QString& name, qint64 deviceId)
{
    const auto bytes = DeviceTimeBytes(currentClock().now());   // read once
    TReplyFrame reply;
    const bool ok = RunCommand(form, CmdSetTime, QByteArray(reinterpret_cast<const char*>(bytes.data()), 6), deviceId, reply);
    if (ok)
        LogMessage(form, name, "Msg2", "同步时间成功");
    else
        LogMessage(form, name, "Msg1", "同步时间失败");
    return ok;
}
