#pragma once
// The same checks on every link: an answer stands only for the request it answers. The
// replies carry no request number, so a late answer, one sent twice, or one nobody
// asked for must never be taken for a later request's.
#include "fakes/SimTerminal.h"
#include "terminal/LinkLayer.h"
#include <gtest/gtest.h>
#include <functional>

// exchange(command, reply): one request of that command on the open link.
inline void CheckEveryAnswerBelongsToItsRequest(SimTerminal& sim, quint32 id,
                                                const std::function<bool(quint8, TReplyFrame&)>& exchange)
{
    TReplyFrame reply;
    {
        SCOPED_TRACE("a complete frame answering another command comes before the answer");
        TSimFault stray = TSimFault::Noise(SimReplyFrame(id, ReplyCodeOf(CmdReadRecords), 0, QByteArray(1, '\0')));
        sim.Script(stray, CmdClearRecords);
        ASSERT_TRUE(exchange(CmdClearRecords, reply));
        EXPECT_EQ(reply.ReplyCode(), ReplyCodeOf(CmdClearRecords));
    }
    {
        SCOPED_TRACE("an answer sent twice");
        sim.Script(TSimFault::Again(), CmdGetModel);
        ASSERT_TRUE(exchange(CmdGetModel, reply));
        ASSERT_TRUE(exchange(CmdClearRecords, reply));
        EXPECT_EQ(reply.ReplyCode(), ReplyCodeOf(CmdClearRecords));
    }
    {
        SCOPED_TRACE("an answer that comes after the reply time-out, then a refusal of the same command");
        sim.ClearRequests();
        sim.Script(TSimFault::Late(), CmdSetTime);
        sim.Script(TSimFault::ReturnCode(1), CmdSetTime);
        EXPECT_FALSE(exchange(CmdSetTime, reply));
        EXPECT_TRUE(LastRequestUnanswered());
        EXPECT_EQ(LastExchangeResult(), TLinkResult::NoReply);
        EXPECT_FALSE(LinkInStep());
        ASSERT_TRUE(exchange(CmdSetTime, reply));
        EXPECT_EQ(reply.ReplyCode(), ReplyCodeOf(CmdSetTime));
        EXPECT_EQ(reply.ReturnCode(), 1) << "the late answer (return code 0) stood for the refusal";
        EXPECT_TRUE(LinkInStep());
        // A read-only request whose answer none on its way shares brought the link back in step.
        std::vector<quint8> commands;
        for (const TSimRequest& r : sim.Requests()) commands.push_back(r.command);
        ASSERT_EQ(commands.size(), 3u);
        EXPECT_EQ(commands[0], CmdSetTime);
        EXPECT_NE(commands[1], CmdSetTime);
        EXPECT_EQ(commands[2], CmdSetTime);
    }
    {
        SCOPED_TRACE("the request that brings the link back in step gets no answer either");
        sim.ClearRequests();
        sim.Script(TSimFault::Silent(), CmdSetTime);
        sim.Script(TSimFault::Silent());
        EXPECT_FALSE(exchange(CmdSetTime, reply));
        EXPECT_FALSE(exchange(CmdSetTime, reply));
        EXPECT_FALSE(LastRequestUnanswered()) << "not sent: it cannot have been done";
        EXPECT_EQ(sim.Requests().size(), 2u);
        EXPECT_FALSE(LinkInStep());
        ASSERT_TRUE(exchange(CmdSetTime, reply));
        EXPECT_EQ(reply.ReplyCode(), ReplyCodeOf(CmdSetTime));
        EXPECT_TRUE(LinkInStep());
    }
}
