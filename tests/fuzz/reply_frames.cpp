// The reply assemblers of the links: byte by byte (TCP and connect-in), in chunks
// (serial), and the whole-buffer check of the driverless USB link; then the accessors
// every decoder reads a reply through.
#include "FuzzInput.h"
#include "terminal/LinkLayer.h"
#include "terminal/RecordStore.h"
#include "terminal/SerialLink.h"
#include "terminal/formats/AttRecord.h"
#include <algorithm>
#include <cstring>

namespace {

// What every accepted frame promises the decoders.
void CheckAccepted(const quint8* buffer, int length, bool crcChecked)
{
    FUZZ_CHECK(length >= ReplyHeaderSize + 2 && length <= MaxFrameSize);
    FUZZ_CHECK(length == AnnouncedReplyLength(buffer));
    if (crcChecked) FUZZ_CHECK(ReplyCrcMatches(buffer, length));
    TReplyFrame reply;
    std::memcpy(reply.Bytes.data(), buffer, size_t(length));
    FUZZ_CHECK(reply.DataLength() <= MaxReplyData);
    FUZZ_CHECK(reply.DataBytes().size() == reply.DataLength());
    for (int i = -1; i <= reply.DataLength(); ++i) (void)reply.DataByte(i);
    FUZZ_CHECK(ReplyRecordCount(reply) == 0 || ReplyRecordCount(reply) * AttRecordSize < reply.DataLength());
}

void ByteByByte(const QByteArray& stream, bool checkCrc, bool skipBusy)
{
    std::array<quint8, MaxFrameSize> buffer{};
    TReplyAssembler assembler(buffer.data());
    assembler.SetCheckCrc(checkCrc);
    assembler.SetSkipBusy(skipBusy);
    for (const char c : stream) {
        const TReplyAssembler::State state = assembler.Feed(quint8(c));
        FUZZ_CHECK(assembler.Gathered() <= MaxFrameSize);
        if (state == TReplyAssembler::Complete) {
            CheckAccepted(buffer.data(), assembler.FrameLength(), checkCrc);
            if (skipBusy) FUZZ_CHECK(buffer[5] != ReplyBusy);
        }
        // The connect-in server goes on with a fresh assembler after a frame or a damaged one.
        if (state != TReplyAssembler::NeedMore) {
            (void)assembler.Failure();
            assembler = TReplyAssembler(buffer.data());
            assembler.SetCheckCrc(checkCrc);
            assembler.SetSkipBusy(skipBusy);
        }
    }
    (void)assembler.Silence();
}

void InChunks(const QByteArray& stream, quint8 seed)
{
    std::array<quint8, MaxFrameSize> buffer{};
    TSerialGatherer gatherer(buffer.data());
    const auto* bytes = reinterpret_cast<const quint8*>(stream.constData());
    int at = 0;
    for (int k = 0; at < stream.size(); ++k) {
        const int chunk = std::min<int>(int(stream.size()) - at, 1 + (seed * (k + 7)) % 97);
        const TSerialGatherer::State state = gatherer.Feed(bytes + at, chunk);
        at += chunk;
        FUZZ_CHECK(gatherer.Gathered() <= MaxFrameSize);
        if (state == TSerialGatherer::Complete) {
            CheckAccepted(buffer.data(), gatherer.FrameLength(), true);
            FUZZ_CHECK(buffer[5] != ReplyBusy);
        }
        if (state != TSerialGatherer::NeedMore) gatherer = TSerialGatherer(buffer.data());
    }
    (void)gatherer.Silence();
}

// The driverless USB link reads one whole buffer: the header says how much of it is the frame.
void WholeBuffer(const QByteArray& stream)
{
    std::array<quint8, MaxFrameSize> buffer{};
    std::memcpy(buffer.data(), stream.constData(), size_t(std::min<qsizetype>(stream.size(), MaxFrameSize)));
    const int length = AnnouncedReplyLength(buffer.data());
    if (length > MaxFrameSize) return;
    if (ReplyCrcMatches(buffer.data(), length)) CheckAccepted(buffer.data(), length, true);
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const quint8 mode = in.Byte();
    const quint8 seed = in.Byte();
    const QByteArray stream = in.Rest();
    ByteByByte(stream, mode & 1, mode & 2);
    InChunks(stream, seed);
    WholeBuffer(stream);
    return 0;
}
