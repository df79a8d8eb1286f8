/*
 * Checks the link's framing and its communication trace against fixed bytes and against the
 * simulator's own reckoning. Command frames are built and compared byte for byte, and the CRC16 is
 * compared both to a check value and to the simulator's bitwise CRC. Replies are fed one byte at a
 * time into an assembler whose buffer has a fenced tail. The trace tests first point AppPath at a
 * temporary folder and set a test clock, because the day's file is named from the clock's date
 * under AppPath.
 */
#include "fakes/SimTerminal.h"
#include "fakes/TestClock.h"
#include "terminal/CommLog.h"
#include "terminal/Frame.h"
#include "terminal/LinkLayer.h"
#include "core/SysParam.h"
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

static QByteArray bytesOf(const TCommandFrame& f) { return f.ToByteArray(); }

TEST(Crc16, CheckValuesAndTheSimulatorsBitwiseCrcAgree)
{
    const QByteArray check = "123456789";
    EXPECT_EQ(CalcCrc16(reinterpret_cast<const quint8*>(check.constData()), 9), 0x6F91);
    // Zero bytes give 0xFFFF.
    EXPECT_EQ(CalcCrc16(nullptr, 0), 0xFFFF);
    QRandomGenerator random(20240229);   // seeded: a failure comes back on the next run
    // 598 is the 600-byte largest frame less its two CRC bytes; 1, 2 and 17 cover the shortest
    // inputs.
    for (int len : {1, 2, 17, 362, 598}) {
        QByteArray data(len, '\0');
        for (auto& c : data) c = char(random.bounded(256));
        EXPECT_EQ(CalcCrc16(reinterpret_cast<const quint8*>(data.constData()), len), SimCrc16(data)) << len;
    }
}

TEST(CommandFrame, IdentifyToIdZeroIsTheGreeting)
{
    TCommandFrame f;
    f.Build(0, CmdIdentify);
    // With no data the frame is ten bytes, and its last two are the CRC, low byte first.
    EXPECT_EQ(bytesOf(f).toHex(' ').toUpper(), "A5 00 00 00 00 38 00 00 93 D6");
}

TEST(CommandFrame, DeviceIdRule)
{
    // Ids are written big-endian, so 12345 = 0x3039 gives 00003039. Ids wider than 32 bits do not
    // keep their low bits: 0x123456789 gives 12345678, not 23456789.
    const struct { qint64 id; const char* bytes; } cases[] = {
        {0, "00000000"},
        {12345, "00003039"},
        {0x123456789LL, "12345678"},
        {-1, "FFFFFFFF"},
        {4294967295LL, "FFFFFFFF"},
        {0x7FFFFFFFFFFFFFFFLL, "7FFFFFFF"},
    };
    for (const auto& c : cases) {
        const auto b = DeviceIdBytes(c.id);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(b.data()), 4).toHex().toUpper(), c.bytes) << c.id;
    }
}

TEST(CommandFrame, DataLengthCrcAndResendByte)
{
    TCommandFrame f;
    f.Build(12345, CmdReadRecords, QByteArray::fromHex("0119"));
    // Twelve bytes are the ten of a data-less frame plus the two data bytes.
    EXPECT_EQ(f.Length, 12);
    EXPECT_EQ(f.DataLength(), 2);
    QByteArray frame = bytesOf(f);
    // The CRC covers the first ten bytes and is stored right after them, low byte first.
    EXPECT_EQ(SimCrc16(frame.left(10)), quint16(quint8(frame[10]) | quint8(frame[11]) << 8));
    // Rewriting a data byte leaves the old CRC stale until UpdateCrc runs. The expected 10 19
    // shows that only the first data byte changed.
    f.Data()[0] = BatchResend;
    f.UpdateCrc();
    frame = bytesOf(f);
    EXPECT_EQ(frame.mid(8, 2).toHex(), "1019");
    EXPECT_EQ(SimCrc16(frame.left(10)), quint16(quint8(frame[10]) | quint8(frame[11]) << 8));
}

namespace {
// Feeds bytes to an assembler over a guarded buffer; returns the final state.
struct AssemblerRun {
    // The 64 bytes past MaxFrameSize are filled with 0xEE; any write beyond the frame's room
    // changes one of them and fails GuardIntact.
    quint8 buffer[MaxFrameSize + 64];
    TReplyAssembler::State state = TReplyAssembler::NeedMore;
    int length = 0;
    explicit AssemblerRun(const QByteArray& bytes)
    {
        std::fill(std::begin(buffer), std::end(buffer), quint8(0xEE));
        TReplyAssembler a(buffer);
        for (char c : bytes) {
            state = a.Feed(quint8(c));
            // Feeding stops at the first settled state, so bytes after a complete or failed frame
            // never reach the assembler.
            if (state != TReplyAssembler::NeedMore) break;
        }
        length = a.FrameLength();
    }
    bool GuardIntact() const
    {
        return std::all_of(buffer + MaxFrameSize, buffer + MaxFrameSize + 64, [](quint8 b) { return b == 0xEE; });
    }
};
}

TEST(ReplyAssembler, AcceptanceRules)
{
    const QByteArray real = SimReplyFrame(12345, 0xC8, 0, "H7");
    const QByteArray busy = SimReplyFrame(12345, ReplyBusy, 0, {});
    QByteArray badCrc = real;
    // Flipping one bit of the last byte, which is a CRC byte, must turn a good reply into Failed.
    badCrc[badCrc.size() - 1] = char(badCrc[badCrc.size() - 1] ^ 1);

    // Busy replies in front of the real one are passed over. A header that claims length FFFF,
    // with 700 bytes behind it, must fail rather than fill the buffer past its guard.
    const struct { const char* name; QByteArray bytes; TReplyAssembler::State state; } cases[] = {
        {"plain", real, TReplyAssembler::Complete},
        {"noise before", QByteArray::fromHex("0011FF") + real, TReplyAssembler::Complete},
        {"busy then real", busy + busy + real, TReplyAssembler::Complete},
        {"bad crc", badCrc, TReplyAssembler::Failed},
        {"truncated", real.left(10), TReplyAssembler::NeedMore},
        {"largest reply", SimReplyFrame(1, 0xD8, 0, QByteArray(MaxReplyData, 'x')), TReplyAssembler::Complete},
        {"length over 589", SimReplyFrame(1, 0xD8, 0, QByteArray(MaxReplyData + 1, 'x')), TReplyAssembler::Failed},
        {"length FFFF", QByteArray::fromHex("A500003039C000FFFF") + QByteArray(700, 'x'), TReplyAssembler::Failed},
    };
    for (const auto& c : cases) {
        AssemblerRun run(c.bytes);
        EXPECT_EQ(run.state, c.state) << c.name;
        EXPECT_TRUE(run.GuardIntact()) << c.name;
    }
    // The longest accepted reply fills exactly 600 bytes.
    EXPECT_EQ(AssemblerRun(SimReplyFrame(1, 0xD8, 0, QByteArray(MaxReplyData, 'x'))).length, 600);
}

TEST(ReplyFrame, DecodersReadInsideTheFrame)
{
    TReplyFrame r;
    const QByteArray frame = SimReplyFrame(0x01020304, 0xBC, 0, QByteArray::fromHex("0A0B"));
    std::copy(frame.begin(), frame.end(), r.Bytes.begin());
    // The decoders must stop at the frame's own length: DataByte(2) lies past the two data bytes
    // and gives 0, not this 0x77.
    r.Bytes[frame.size()] = 0x77;   // stray byte past the frame
    EXPECT_EQ(r.DeviceId(), 0x01020304u);
    EXPECT_EQ(r.DataLength(), 2);
    EXPECT_EQ(r.DataByte(1), 0x0B);
    EXPECT_EQ(r.DataByte(2), 0);
    EXPECT_TRUE(r.Accepts(CmdGetRecordCounts));
    EXPECT_FALSE(r.Accepts(CmdGetModel));
    // Changing byte 6 from what the simulator wrote makes the same reply unacceptable.
    r.Bytes[6] = 1;
    EXPECT_FALSE(r.Accepts(CmdGetRecordCounts));
}

TEST(CommLog, LinesOfOneExchangeAndANewFileAfterADayChange)
{
    QTemporaryDir dir;
    AppPath = dir.path() + "/";
    QDir(dir.path()).mkdir("Log");
    // Two seconds before midnight, so the later Set crosses into the next day and month.
    TestClock clock(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58)));
    TCommandFrame f;
    f.Build(0, CmdIdentify);
    // A request line is the time, two spaces, the bytes in upper-case hex, then CRLF.
    EXPECT_EQ(CommRequestLine(QTime(13, 5, 9), f.Bytes.data(), f.Length), "13:05:09  A5 00 00 00 00 38 00 00 93 D6\r\n");

    const QByteArray reply = SimReplyFrame(0, 0xB8, 0, QByteArray(6, '\0'));
    TraceRequest(f.Bytes.data(), f.Length);
    TraceReply(reinterpret_cast<const quint8*>(reply.constData()), int(reply.size()));
    // After the day changes, the next request opens the new day's file, and the old file keeps its
    // two lines.
    clock.Set(QDateTime(QDate(2024, 3, 1), QTime(0, 0, 1)));
    TraceRequest(f.Bytes.data(), f.Length);

    QFile day1(AppPath + "Log/2024-02-29.txt"), day2(AppPath + "Log/2024-03-01.txt");
    ASSERT_TRUE(day1.open(QIODevice::ReadOnly));
    ASSERT_TRUE(day2.open(QIODevice::ReadOnly));
    // A reply line starts with a space where a request has its time.
    EXPECT_EQ(day1.readAll(), "23:59:58  A5 00 00 00 00 38 00 00 93 D6\r\n"
                              " " + reply.toHex(' ').toUpper() + "\r\n");
    EXPECT_EQ(day2.readAll(), "00:00:01  A5 00 00 00 00 38 00 00 93 D6\r\n");
}

// The day's file stays open between lines; each line is in the file as soon as it is
// written, and a file deleted meanwhile is made again rather than written unseen.
TEST(CommLog, EachLineIsInTheFileAtOnceAndADeletedFileIsMadeAgain)
{
    QTemporaryDir dir;
    AppPath = dir.path() + "/";
    TestClock clock(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    const QString path = CommLogPath(clock.now().date());
    auto content = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
    };
    ASSERT_TRUE(WriteCommLog("a\r\n"));
    EXPECT_EQ(content(), "a\r\n");
    ASSERT_TRUE(WriteCommLog("b\r\n"));
    EXPECT_EQ(content(), "a\r\nb\r\n");
    // The whole Log folder goes, so the writer must make both the folder and the file again.
    ASSERT_TRUE(QDir(AppPath + "Log").removeRecursively());
    ASSERT_TRUE(WriteCommLog("c\r\n"));
    EXPECT_EQ(content(), "c\r\n");
}

// A batched read holds the trace: its lines reach the file together when the hold ends.
TEST(CommLog, HeldLinesReachTheFileWhenTheLastHoldEnds)
{
    QTemporaryDir dir;
    AppPath = dir.path() + "/";
    TestClock clock(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    const QString path = CommLogPath(clock.now().date());
    auto content = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    ASSERT_TRUE(WriteCommLog("a\r\n"));
    {
        // Holds nest: the inner hold's end does not release the lines, and only the outer one's
        // does.
        TCommLogHold hold;
        {
            TCommLogHold inner;
            WriteCommLog("b\r\n");
        }
        WriteCommLog("c\r\n");
        EXPECT_EQ(content(), "a\r\n");
    }
    EXPECT_EQ(content(), "a\r\nb\r\nc\r\n");
}

TEST(CommLog, UnwritableTraceIsReportedOnce)
{
    QTemporaryDir dir;
    QFile blocker(dir.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The folder would sit under a plain file, so no write can succeed there.
    AppPath = dir.path() + "/file/";   // a folder that can never be made
    QString path;
    EXPECT_FALSE(WriteCommLog("x\r\n"));
    // The first failure is reported along with the path of the day's .txt file.
    EXPECT_TRUE(TakeCommLogFailure(&path));
    EXPECT_TRUE(path.endsWith(".txt"));
    EXPECT_FALSE(WriteCommLog("x\r\n"));
    EXPECT_FALSE(TakeCommLogFailure(&path));   // still the same failure: reported already
    AppPath = dir.path() + "/";
    EXPECT_TRUE(WriteCommLog("x\r\n"));          // the folder Log is made when missing
    AppPath = dir.path() + "/file/";
    EXPECT_FALSE(WriteCommLog("x\r\n"));
    // A good write in between clears the reported state, so this failure counts as new.
    EXPECT_TRUE(TakeCommLogFailure(&path));    // a new failure after a good write
}
