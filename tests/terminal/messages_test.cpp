/*
 * Checks the terminal message functions against the simulator's message slots through the
 * TerminalDataTest fixture. ReadMessageIndex fills a memory table with one row per used slot.
 * ReadTerminalMessage, AddTerminalMessage and DeleteTerminalMessage work on a single slot, and
 * Sent() records the command bytes in the order they went out. Tests set slots through
 * messages.Set, then compare the table rows, the slot bytes and the memo lines. The data module
 * must be created before the table is opened.
 */
#include "TerminalDataFixture.h"
#include "terminal/Messages.h"
#include "terminal/formats/MessageRecord.h"
#include "core/MemTable.h"

class Messages : public TerminalDataTest {
protected:
    // The table is owned by DM. The fixture opens it and each test empties it when it needs a
    // fresh read.
    TMemTable& mem = DM->MemMessage;

    void SetUp() override
    {
        TerminalDataTest::SetUp();
        DM->DataModuleCreate();
        mem.Open();
    }
    // "Ucode|Message_id|SDate|EDate|Flag" of every row.
    QStringList MemRows() const
    {
        QStringList out;
        for (int r = 0; r < mem.RecordCount(); ++r)
            out << QStringList{mem.Value(r, "Ucode").toString(), mem.Value(r, "Message_id").toString(),
                               mem.Value(r, "Message_SDate").toString(), mem.Value(r, "Message_EDate").toString(),
                               mem.Value(r, "Message_Flag").toString()}
                       .join('|');
        return out;
    }
};

TEST_F(Messages, IndexAndTextsAsTheDialogReadsThem)
{
    // Set takes the slot, the user id, the start and end dates as year-since-2000/month/day, and
    // the text. So slot 3 with user 4328719365 becomes the row "4328719365|3|2024-03-05|…".
    messages.Set(0, 0, {7, 1, 9}, {7, 2, 1}, "Hello all");
    messages.Set(3, 4328719365ull, {24, 3, 5}, {24, 3, 12}, QStringLiteral("到办公室来").toUtf8());
    messages.Set(49, 12, {24, 1, 1}, {24, 1, 2}, QByteArray(48, 'z'));
    ASSERT_TRUE(ReadMessageIndex(form, Name, TerminalId, mem));
    // Rows come in slot order. User 0 gets the public flag text and every other user gets the
    // private one.
    EXPECT_EQ(MemRows(), (QStringList{
                             QStringLiteral("0|0|2007-01-09|2007-02-01|公共消息"),
                             QStringLiteral("4328719365|3|2024-03-05|2024-03-12|私人消息"),
                             QStringLiteral("12|49|2024-01-01|2024-01-02|私人消息"),
                         }));
    EXPECT_EQ(form.memo, QStringList{Line(QStringLiteral("读取消息索引完成"))});

    // The dialog reads each row's text by its slot.
    QStringList texts;
    for (int r = 0; r < mem.RecordCount(); ++r) {
        QString text;
        EXPECT_TRUE(ReadTerminalMessage(form, Name, quint8(mem.Value(r, "Message_id").toInt()), text, TerminalId));
        texts << text;
    }
    EXPECT_EQ(texts, (QStringList{"Hello all", QStringLiteral("到办公室来"), QString(48, 'z')}));
    // The index read is 58, and each text read is 56 followed by the slot in hex, so slot 49 is
    // sent as 31.
    EXPECT_EQ(Sent(), (QStringList{"58", "56 00", "56 03", "56 31"}));
    // Text reads add no memo lines, so only the index success line remains.
    EXPECT_EQ(form.memo.size(), 1);

    // An empty terminal: no row, still the success line.
    DeleteTerminalMessage(form, Name, AllMessagesSlot, TerminalId);
    // The table is emptied by the caller, since the test shows an empty terminal adds no rows.
    mem.Empty();
    ASSERT_TRUE(ReadMessageIndex(form, Name, TerminalId, mem));
    EXPECT_EQ(mem.RecordCount(), 0);
}

TEST_F(Messages, AddAndDelete)
{
    // A public message on a UTF-8 model: user id 0, dates as year-2000/month/day bytes.
    TMessageInput publicMessage{0, QDate(2024, 3, 15), QDate(2024, 12, 31), "0123456789"};
    ASSERT_TRUE(AddTerminalMessage(form, Name, publicMessage, TerminalId));
    // The record is the 5-byte user id, 18 03 0F (2024-03-15), 18 0C 1F (2024-12-31), then the
    // text padded with zeros to 48 bytes: 10 digits plus 38 zeros.
    EXPECT_EQ(messages.Record(0), QByteArray::fromHex("000000000018030F180C1F30313233343536373839") + QByteArray(38, '\0'));

    // Thirty Chinese characters are 90 bytes of UTF-8: cut to whole characters in 48 bytes.
    const QString longText = QString(30, QChar(0x4E2D));
    ASSERT_TRUE(AddTerminalMessage(form, Name, {42, QDate(2024, 1, 1), QDate(2024, 1, 2), longText}, TerminalId));
    // At 3 bytes each, 16 characters fill exactly 48 bytes. The 17th would not fit whole, so it is
    // dropped.
    EXPECT_EQ(messages.Record(1).mid(11), QString(16, QChar(0x4E2D)).toUtf8());
    QString text;
    ASSERT_TRUE(ReadTerminalMessage(form, Name, 1, text, TerminalId));
    EXPECT_EQ(text, QString(16, QChar(0x4E2D)));

    // A model without UTF-8 text takes GBK: 中 is D6 D0.
    CurMachine.Model = "KM718";
    ASSERT_TRUE(AddTerminalMessage(form, Name, {7, QDate(2024, 1, 1), QDate(2024, 1, 2), QStringLiteral("中文")}, TerminalId));
    // The text 中文 is D6 D0 CE C4 in GBK, followed by zero padding.
    EXPECT_EQ(messages.Record(2).mid(11, 5), QByteArray::fromHex("D6D0CEC400"));
    ASSERT_TRUE(ReadTerminalMessage(form, Name, 2, text, TerminalId));
    EXPECT_EQ(text, QStringLiteral("中文"));
    EXPECT_EQ(form.memo, QStringList(3, Line(QStringLiteral("增加消息成功"))));

    sim.ClearRequests();
    EXPECT_TRUE(DeleteTerminalMessage(form, Name, 1, TerminalId));
    EXPECT_EQ(messages.Count(), 2);
    EXPECT_TRUE(DeleteTerminalMessage(form, Name, AllMessagesSlot, TerminalId));
    EXPECT_EQ(messages.Count(), 0);
    // Deleting slot 1 sends 59 01, and AllMessagesSlot goes out as FF.
    EXPECT_EQ(Sent(), (QStringList{"59 01", "59 FF"}));
    // Deletes add no memo lines, so the three add lines remain.
    EXPECT_EQ(form.memo.size(), 3);
}

TEST_F(Messages, Failures)
{
    messages.Set(0, 5, {24, 1, 1}, {24, 1, 2}, "kept");
    const QString indexFailed = Line(QStringLiteral("读取消息索引失败"));
    for (const TSimFault& fault : {TSimFault::Silent(), TSimFault::ReturnCode(1), TSimFault::AnnounceLength(549)}) {
        form.memo.clear();
        sim.Script(fault, 0x58);
        EXPECT_FALSE(ReadMessageIndex(form, Name, TerminalId, mem));
        // A failed index read leaves the table empty and writes one failure line per attempt.
        EXPECT_EQ(mem.RecordCount(), 0);
        EXPECT_EQ(form.memo, QStringList{indexFailed});
    }
    form.memo.clear();
    for (const TSimFault& fault : {TSimFault::Silent(), TSimFault::WrongCode(0xD7), TSimFault::AnnounceLength(58)}) {
        QString text = "old";
        sim.Script(fault, 0x56);
        EXPECT_FALSE(ReadTerminalMessage(form, Name, 0, text, TerminalId));
        // A failed text read leaves the caller's string untouched and writes no memo line.
        EXPECT_EQ(text, "old");
    }
    QString text = "old";
    EXPECT_FALSE(ReadTerminalMessage(form, Name, 50, text, TerminalId));   // the terminal refuses slot 50
    EXPECT_FALSE(DeleteTerminalMessage(form, Name, 50, TerminalId));
    EXPECT_TRUE(form.memo.isEmpty());

    // A full terminal refuses; a date outside 2000-2099 or an id beyond 5 bytes is never sent.
    for (int slot = 1; slot < 50; ++slot) messages.Set(slot, 1, {24, 1, 1}, {24, 1, 2}, "x");
    sim.ClearRequests();
    const TMessageInput bad[] = {
        {1, QDate(2024, 1, 1), QDate(2024, 1, 2), "full"},
        {1, QDate(1999, 12, 31), QDate(2024, 1, 2), "too early"},
        {0xFFFFFFFFFFull, QDate(2024, 1, 1), QDate(2024, 1, 2), "id"},
    };
    for (const TMessageInput& m : bad) EXPECT_FALSE(AddTerminalMessage(form, Name, m, TerminalId));
    // Only the first add reaches the terminal. The early date and the oversized id are rejected
    // before sending, yet each failure still writes one memo line.
    EXPECT_EQ(sim.RequestCount(), 1);
    EXPECT_EQ(form.memo, QStringList(3, Line(QStringLiteral("增加消息失败"))));
}
