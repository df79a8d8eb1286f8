#pragma once
// What every link test starts from: a fresh program folder with Log/, no link open,
// CurMachine cleared but for the terminal's id, no RS485 pause, the settings' link
// time-outs and a test clock: a time-out runs out only when the simulated terminal
// falls silent (or the test moves the clock), never on a slow machine.
#include "fakes/FakeWindow.h"
#include "fakes/TestClock.h"
#include "terminal/CommLog.h"
#include "terminal/LinkLayer.h"
#include "core/SysParam.h"
#include "platform/Clock.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The memo's lines, after the terminal's name, when a terminal sends fewer records than it
// announced: an empty batch that ended the read, or fewer in the batches of the count.
inline const QString ShortReadText = QStringLiteral("终端发送的记录少于它声明的数量，读取到此结束，已读取的记录均已保留");
inline const QString FewerText = QStringLiteral("终端发送的记录少于它声明的数量，已读取的记录均已保留");
// The counts line of a photo list that is not whole.
inline QString PhotoListNotWholeText(int announced, int received)
{
    return QStringLiteral("读取比对图像信息不完整，终端声明：%1 ，收到：%2").arg(announced).arg(received);
}
// Why a photo list is not whole, in a photo list's words.
inline const QString PhotoListShortText =
    QStringLiteral("终端发送的图像信息少于它声明的数量，图像列表到此结束，收到的图像信息均已列出");
inline const QString PhotoListFewerText = QStringLiteral("终端发送的图像信息少于它声明的数量，收到的图像信息均已列出");
inline const QString PhotoListRepeatedText =
    QStringLiteral("终端再次发送了已发送过的图像信息，图像列表到此结束，收到的图像信息均已列出");
inline const QString PhotoListBoundText =
    QStringLiteral("终端发送的图像信息超过了任何终端的容量，读取到此停止，收到的图像信息均已列出");

class LinkTest : public ::testing::Test {
protected:
    static constexpr qint64 TerminalId = 12345;
    TestClock clock;
    QTemporaryDir dir;
    FakeWindow form;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        AppPath = dir.path() + "/";
        QDir(dir.path()).mkdir("Log");
        DelayTime = 0;
        DisconnectTerminal();
        CurMachine = TMachineInfo();
        CurMachine.DeviceId = TerminalId;
    }

    void TearDown() override
    {
        DisconnectTerminal();
        QString ignored;
        TakeCommLogFailure(&ignored);
    }

    // One exchange with the terminal being served, over the open link.
    static bool Exchange(quint8 command, TReplyFrame& reply, const QByteArray& data = {})
    {
        TCommandFrame request;
        request.Build(CurMachine.DeviceId, command, data);
        reply.Clear();
        return SendCommand(request, reply);
    }

    // Lines of today's trace file (by the current clock).
    static QStringList TraceLines()
    {
        QFile f(CommLogPath(currentClock().now().date()));
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList lines = QString::fromLatin1(f.readAll()).split("\r\n");
        lines.removeAll(QString());
        return lines;
    }
};
