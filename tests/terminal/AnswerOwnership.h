#pragma once
// The same checks on every link: an answer stands only for the request it answers. The
// replies carry no request number, so a late answer or one nobody asked for must never be
// taken for a later request's, and every frame beyond one answer per request is counted.
#include "fakes/SimTerminal.h"
#include "terminal/LinkLayer.h"
#include <gtest/gtest.h>
#include <functional>

// exchange(command, reply, data): one request of that command on the open link.
inline void CheckEveryAnswerBelongsToItsRequest(SimTerminal& sim, quint32 id,
                                                const std::function<bool(quint8, TReplyFrame&, const QByteArray&)>& send)
{
    const auto exchange = [&](quint8 command, TReplyFrame& reply, const QByteArray& data = {}) {
        return send(command, reply, data);
    };
    TReplyFrame reply;
    {
        SCOPED_TRACE("a complete frame answering another command comes before the answer");
        TSimFault stray = TSimFault::Noise(SimReplyFrame(id, ReplyCodeOf(CmdReadRecords), 0, QByteArray(1, '\0')));
        sim.Script(stray, CmdClearRecords);
        ASSERT_TRUE(exchange(CmdClearRecords, reply));
        EXPECT_EQ(reply.ReplyCode(), ReplyCodeOf(CmdClearRecords));
        EXPECT_TRUE(TakeSurplus()) << "a frame nobody asked for is counted";
    }
    {
        SCOPED_TRACE("an answer sent twice");
        sim.Script(TSimFault::Again(), CmdGetModel);
        ASSERT_TRUE(exchange(CmdGetModel, reply));
        ASSERT_TRUE(exchange(CmdClearRecords, reply));
        EXPECT_EQ(reply.ReplyCode(), ReplyCodeOf(CmdClearRecords));
        EXPECT_TRUE(TakeSurplus());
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
        EXPECT_FALSE(TakeSurplus()) << "the late answer was its request's one answer";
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
    {
        // Equal bytes decide nothing: two honest answers may be equal (a person's templates
        // under a second number, or refusals), and each is its own request's.
        SCOPED_TRACE("equal answers are each taken, and leave no surplus");
        const auto fingerOf = [](int n) { return QByteArray::fromHex("00000003E9") + char(n); };
        const auto templateOf = [](int n) { return QByteArray(338, char(n)); };
        TakeSurplus();
        sim.SetHandler(CmdReadTemplate, [&](const QByteArray&, quint8&) { return templateOf(7); });
        for (int n = 1; n <= 3; ++n) {
            ASSERT_TRUE(exchange(CmdReadTemplate, reply, fingerOf(n))) << n;
            EXPECT_EQ(reply.DataBytes(), templateOf(7)) << n;
        }
        ASSERT_TRUE(exchange(CmdGetModel, reply));
        EXPECT_FALSE(TakeSurplus());
        // An answer sent again is taken for the next request of its command (nothing tells
        // it apart), and the answer it displaced is left over: the link counts it once the
        // terminal answers another command.
        SCOPED_TRACE("an answer sent again leaves a surplus behind");
        sim.SetHandler(CmdReadTemplate, [&](const QByteArray& data, quint8&) { return templateOf(SimByte(data, 5)); });
        sim.Script(TSimFault::Again(), CmdReadTemplate);
        for (int n = 1; n <= 2; ++n) ASSERT_TRUE(exchange(CmdReadTemplate, reply, fingerOf(n))) << n;
        EXPECT_FALSE(TakeSurplus()) << "not yet seen";
        ASSERT_TRUE(exchange(CmdGetModel, reply));
        EXPECT_EQ(reply.ReplyCode(), ReplyCodeOf(CmdGetModel));
        EXPECT_TRUE(TakeSurplus());
        EXPECT_TRUE(LinkInStep()) << "no answer was given up";
        sim.SetHandler(CmdReadTemplate, nullptr);
    }
}
