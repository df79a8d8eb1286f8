#pragma once
// The same checks on every link: an answer stands only for the request it answers. The
// replies carry no request number, so a late answer, one sent twice, or one nobody
// asked for must never be taken for a later request's.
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
    {
        // A template's answer carries no person: only its bytes tell a repeat. Each
        // honest answer here is another finger's.
        SCOPED_TRACE("a template answer sent again, at once or later, is no answer to the next template request");
        const auto fingerOf = [](int n) { return QByteArray::fromHex("00000003E9") + char(n); };
        const auto templateOf = [](int n) { return QByteArray(338, char(n)); };
        sim.SetHandler(CmdReadTemplate, [&](const QByteArray& data, quint8&) { return templateOf(SimByte(data, 5)); });
        sim.Script(TSimFault::Again(), CmdReadTemplate);
        sim.Script(TSimFault(), CmdReadTemplate);
        sim.Script(TSimFault::Noise(SimReplyFrame(id, ReplyCodeOf(CmdReadTemplate), 0, templateOf(1))), CmdReadTemplate);
        for (int n = 1; n <= 3; ++n) {
            ASSERT_TRUE(exchange(CmdReadTemplate, reply, fingerOf(n))) << n;
            EXPECT_EQ(reply.DataBytes(), templateOf(n)) << n;
        }
        EXPECT_TRUE(LinkInStep()) << "no answer was given up";
        // The same finger asked again is answered the same, and that answer is taken.
        ASSERT_TRUE(exchange(CmdReadTemplate, reply, fingerOf(3)));
        EXPECT_EQ(reply.DataBytes(), templateOf(3));
        // A refusal carries nothing: two of them in a row are two answers.
        sim.SetHandler(CmdReadTemplate, [](const QByteArray&, quint8& returnCode) {
            returnCode = 1;
            return QByteArray();
        });
        for (int n = 1; n <= 2; ++n) {
            ASSERT_TRUE(exchange(CmdReadTemplate, reply, fingerOf(n))) << n;
            EXPECT_EQ(reply.ReturnCode(), 1);
        }
        sim.SetHandler(CmdReadTemplate, nullptr);
    }
}
