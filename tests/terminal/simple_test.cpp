/*
 * Checks the one-request commands over the simulated link. PollTerminalState turns the terminal's
 * state byte and reply faults into a number and writes no memo line. Initialize, open door and
 * clear administrators each log one timestamped line, whether they succeed or fail.
 */
#include "SimLinkFixture.h"
#include "fakes/TestClock.h"
#include "terminal/SimpleCommands.h"

TEST_F(SimLinkTest, PollTerminalStateLooksAtBitZero)
{
    // Bit zero set gives 2 and clear gives 1, whatever the other bits (03 and FE). A failing
    // return code, a reply to another command or silence each give 0.
    const struct { quint8 state; TSimFault fault; int result; } cases[] = {
        {0x03, {}, 2},
        {0xFE, {}, 1},
        {0x01, TSimFault::ReturnCode(1), 0},
        {0x01, TSimFault::WrongCode(0xB0), 0},
        {0x01, TSimFault::Silent(), 0},
    };
    for (const auto& c : cases) {
        sim.SetStateByte(c.state);
        sim.Script(c.fault);
        EXPECT_EQ(PollTerminalState(form, TerminalId), c.result) << int(c.state);
    }
    EXPECT_TRUE(form.memo.isEmpty());
}

TEST_F(SimLinkTest, SimpleCommandsLogOneLineEach)
{
    TestClock clock(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    EXPECT_TRUE(InitializeTerminal(form, "3[Gate]", TerminalId));
    EXPECT_TRUE(OpenDoor(form, "3[Gate]", TerminalId));
    EXPECT_TRUE(ClearAdministrators(form, "3[Gate]", TerminalId));
    sim.Script(TSimFault::ReturnCode(2));
    // Return code 2 is a plain failure.
    EXPECT_FALSE(OpenDoor(form, "3[Gate]", TerminalId));
    sim.Script(TSimFault::Silent());
    // Silence leads to the memo line that says the terminal may have acted.
    EXPECT_FALSE(InitializeTerminal(form, "3[Gate]", TerminalId));
    sim.Script(TSimFault::WrongCode(0xBE), CmdClearAdmins);
    EXPECT_FALSE(ClearAdministrators(form, "3[Gate]", TerminalId));
    EXPECT_EQ(form.memo, (QStringList{
                             "[2024-05-06 07:08:09]3[Gate]初始化成功",
                             "[2024-05-06 07:08:09]3[Gate]软件开门成功",
                             "[2024-05-06 07:08:09]3[Gate]清除管理员成功",
                             "[2024-05-06 07:08:09]3[Gate]软件开门失败",
                             // No answer, or only one to another request: the terminal may have done it.
                             "[2024-05-06 07:08:09]3[Gate]考勤机未确认该请求（在答复时限内没有收到答复）：它可能已执行",
                             "[2024-05-06 07:08:09]3[Gate]考勤机未确认该请求（只收到了对其他请求的答复）：它可能已执行",
                         }));
    // Both open requests are counted, including the one answered with return code 2.
    EXPECT_EQ(sim.DoorOpenCount(), 2);
    // Every request carries no data, the trailing "30" requests included.
    for (const TSimRequest& r : sim.Requests()) EXPECT_TRUE(r.data.isEmpty());   // the proofs of step too
}
