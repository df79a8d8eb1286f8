/*
 * Sends four commands that carry no data: the state poll reduces its reply to a single bit, while
 * the other three each pass their command, success and failure message keys and fallback texts to
 * RunSimpleCommand.
 */
#include "terminal/SimpleCommands.h"
#include "terminal/CommandRoutine.h"

int PollTerminalState(WindowLink& form, qint64 deviceId)
{
    TReplyFrame reply;
    if (!RunCommand(form, CmdPollState, {}, deviceId, reply)) return 0;
    // Only bit 0 of the first data byte decides, so a data byte of 0x03 gives 2 and 0x02 gives 1.
    return (reply.DataByte(0) & 1) ? 2 : 1;
}

bool InitializeTerminal(WindowLink& form, const QString& name, qint64 deviceId)
{
    return RunSimpleCommand(form, name, CmdInitialize, deviceId, "Msg4", "初始化成功", "Msg3", "初始化失败");
}

bool OpenDoor(WindowLink& form, const QString& name, qint64 deviceId)
{
    return RunSimpleCommand(form, name, CmdOpenDoor, deviceId, "Msg6", "软件开门成功", "Msg5", "软件开门失败");
}

bool ClearAdministrators(WindowLink& form, const QString& name, qint64 deviceId)
{
    return RunSimpleCommand(form, name, CmdClearAdmins, deviceId, "Msg164", "清除管理员成功", "Msg163",
                            "清除管理员失败");
}
