/*
 * Checks AcquireSingleInstance across processes, using the probe program SINGLE_INSTANCE_PROBE,
 * which prints "acquired" when it gets the named guard. Names include this test process's pid, so
 * runs do not share a guard.
 */
#include "platform/SingleInstance.h"
#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

QString uniqueName(const char* tag)
{
    return QStringLiteral("HorvaneTest-%1-%2").arg(QCoreApplication::applicationPid()).arg(tag);
}

struct ProbeResult { int exitCode; QByteArray output; };

ProbeResult runProbe(const QString& name)
{
    QProcess p;
    p.start(SINGLE_INSTANCE_PROBE, {name});
    EXPECT_TRUE(p.waitForFinished(10000));
    // A probe that did not end normally reports -1 instead of an exit code.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput()};
}

} // namespace

TEST(SingleInstance, SecondStartExitsWithCodeZeroAndSaysNothing)
{
    const QString name = uniqueName("held");
    ASSERT_TRUE(AcquireSingleInstance(name));
    const ProbeResult second = runProbe(name);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_TRUE(second.output.isEmpty());
    EXPECT_EQ(runProbe(uniqueName("free")).output, "acquired\n");   // another name is not blocked
}

TEST(SingleInstance, GuardLastsWhileTheFirstRunsAndEndsWithIt)
{
    const QString name = uniqueName("hold");
    QProcess first;
    first.start(SINGLE_INSTANCE_PROBE, {name, "hold"});
    ASSERT_TRUE(first.waitForReadyRead(10000));
    ASSERT_EQ(first.readAllStandardOutput(), "acquired\n");

    EXPECT_TRUE(runProbe(name).output.isEmpty());

    // The first probe's input is closed and its end awaited; after that the same name can be taken
    // again.
    first.closeWriteChannel();
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(runProbe(name).output, "acquired\n");
}

TEST(SingleInstance, GuardOfAProcessThatDiedIsTakenOver)
{
    const QString name = uniqueName("crash");
    QProcess dead;
    // A probe started with "crash" takes the guard and ends; the next probe must still be able to
    // take that guard.
    dead.start(SINGLE_INSTANCE_PROBE, {name, "crash"});
    ASSERT_TRUE(dead.waitForFinished(10000));
    ASSERT_EQ(dead.readAllStandardOutput(), "acquired\n");
    EXPECT_EQ(runProbe(name).output, "acquired\n");
}
