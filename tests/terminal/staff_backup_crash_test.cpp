// A staff backup into PostgreSQL while the server is killed (kill -9 of the postmaster):
// the memo counts exactly the persons the server still holds after its restart, and the
// backup ends as a failure that says the connection was lost. The server is one of the
// test's own, started like the shared one (which the other tests go on using).
#include "StaffFixture.h"
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <sys/types.h>

namespace {

const QString Name = QStringLiteral("7[Gate]");

bool RunServerScript(const QString& command, const QString& state, QString* output = nullptr)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral(PG_TEST_SERVER_SCRIPT), {command, state});
    const bool finished = script.waitForFinished(120000);
    if (output) *output = QString::fromUtf8(script.readAll());
    return finished && script.exitCode() == 0;
}

QString ReadText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

// Waits until the process is gone (it is not ours to wait for); false after ten seconds.
bool Gone(qint64 pid)
{
    for (int i = 0; i < 1000; ++i) {
        if (::kill(pid_t(pid), 0) != 0) return true;
        QThread::msleep(10);
    }
    return false;
}

} // namespace

class StaffBackupCrash : public StaffTest {
protected:
    QTemporaryDir state;
    QString whyNot;
    // The suite's own server, given back when this test's server goes.
    const bool hadPg = qEnvironmentVariableIsSet("HORVANE_TEST_PG");
    const QByteArray oldPg = qgetenv("HORVANE_TEST_PG");

    DbEngine Engine() const override { return DbEngine::PostgreSQL; }

    void SetUp() override
    {
        QString output;
        const bool started = RunServerScript("start", state.path(), &output);
        const QString connStr = ReadText(state.filePath("connection"));
        if (started && !connStr.isEmpty()) qputenv("HORVANE_TEST_PG", connStr.toUtf8());
        else whyNot = ReadText(state.filePath("skipped")) + output;
        StaffTest::SetUp();
        if (!whyNot.isEmpty()) GTEST_SKIP() << "no server of the test's own: " << whyNot.toStdString();
    }

    void TearDown() override
    {
        StaffTest::TearDown();
        if (hadPg) qputenv("HORVANE_TEST_PG", oldPg);
        else qunsetenv("HORVANE_TEST_PG");
        RunServerScript("stop", state.path());
    }

    qint64 PostmasterPid() const
    {
        return ReadText(ReadText(state.filePath("data-dir")) + "/cluster/postmaster.pid").section('\n', 0, 0).toLongLong();
    }
};

TEST_F(StaffBackupCrash, TheMemoCountsWhatTheServerKeeps)
{
    constexpr int Persons = 300;
    staff->Generate(Persons);
    const qint64 backend = RunSql(DM->Database(), "select pg_backend_pid()").Value().toLongLong();
    ASSERT_GT(backend, 0);
    // Killed in the third batch, between persons: the server's own processes then end,
    // ours among them, as after a crash.
    int pumps = 0;
    form.onPump = [&](FakeWindow&) {
        if (memUser.RecordCount() != Persons || ++pumps != 2 * StaffPerCommit + 20) return;
        ASSERT_EQ(::kill(pid_t(PostmasterPid()), SIGKILL), 0);
        ASSERT_TRUE(Gone(backend));
    };
    EXPECT_FALSE(Backup(TStaffFormat::B30));
    form.onPump = nullptr;

    const QStringList memo = form.MemoTexts();
    EXPECT_TRUE(memo.contains(Name + QString::fromUtf8("与数据库服务器的连接已断开，下一个命令将重新连接。")))
        << memo.join('\n').toStdString();
    EXPECT_EQ(memo.last(), Name + QString::fromUtf8("备份人员失败"));
    const QStringList counted = memo.filter(QString::fromUtf8("保存到数据库："));
    ASSERT_EQ(counted.size(), 1);
    const int reported = counted.first().section(QString::fromUtf8("保存到数据库："), 1).section(' ', 0, 0).toInt();
    EXPECT_GE(reported, 2 * StaffPerCommit) << memo.mid(0, 8).join("\n").toStdString();
    EXPECT_LT(reported, Persons);

    QString output;
    ASSERT_TRUE(RunServerScript("restart", state.path(), &output)) << output.toStdString();
    QString error;
    ASSERT_TRUE(DM->ReconnectIfLost(&error)) << error.toStdString();
    EXPECT_EQ(RunSql(DM->Database(), "select count(*) from Userinfo").Value().toInt(), reported);
    EXPECT_EQ(RunSql(DM->Database(), "select count(*) from UserPower").Value().toInt(), reported);
}
