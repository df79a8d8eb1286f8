/*
 * Reads and writes a terminal's network parameter record. A read is rejected when the reply is
 * shorter than NetParamsSize. A write hands the encoded record to RunSimpleCommand together with
 * its success and failure lines.
 */
#include "terminal/NetworkSettings.h"
#include "terminal/CommandRoutine.h"

bool GetNetParams(WindowLink& form, const QString& name, TNetParams& params, qint64 deviceId)
{
    TReplyFrame reply;
    if (!RunCommand(form, CmdGetNetParams, {}, deviceId, reply) || reply.DataLength() < NetParamsSize) {
        LogMessage(form, name, "Msg123", QStringLiteral("获取网络参数失败"));
        return false;
    }
    params = NetParamsFromWire(reply.DataBytes());
    return true;
}

bool SetNetParams(WindowLink& form, const QString& name, const TNetParams& params, qint64 deviceId)
{
    return RunSimpleCommand(form, name, CmdSetNetParams, deviceId, "Msg37", QStringLiteral("设置网络参数成功"), "Msg36",
                            QStringLiteral("设置网络参数失败"), NetParamsToWire(params));
}
