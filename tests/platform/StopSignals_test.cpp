#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>

namespace {
// Reads the process's output until the line comes.
bool WaitForLine(QProcess& p, const QByteArray& line)
{
    while (!p.canReadLine())
        if (!p.waitForReadyRead(30000)) return false;
    return p.readLine() == line;
}
}

// A program whose stop does not end it (a hung command) ends at a second stop signal,
// whichever kind the first one was.
TEST(StopSignals, ASecondStopSignalOfAnyKindEndsAProgramThatDoesNotEnd)
{
    const int cases[][2] = {{SIGTERM, SIGINT}, {SIGINT, SIGHUP}, {SIGHUP, SIGTERM}, {SIGTERM, SIGTERM}};
    for (const auto& c : cases) {
        QProcess probe;
        probe.start(STOP_SIGNALS_PROBE);
        ASSERT_TRUE(WaitForLine(probe, "ready\n"));
        const auto pid = pid_t(probe.processId());
        ::kill(pid, c[0]);
        ASSERT_TRUE(WaitForLine(probe, "stop\n")) << c[0];
        ::kill(pid, c[1]);
        const bool ended = probe.waitForFinished(30000);
        EXPECT_TRUE(ended) << c[0] << " then " << c[1];
        EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit) << c[0] << " then " << c[1];
        if (!ended) probe.kill();
    }
}
