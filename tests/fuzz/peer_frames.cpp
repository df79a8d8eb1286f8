// The connect-in server's handling of what a connection sends: frames reassembled as
// its connection does, then registered, handed to a waiting exchange or dropped.
#include "FuzzInput.h"
#include "fakes/FakeWindow.h"
#include "terminal/PeerServer.h"
#include "core/SysParam.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FakeWindow form;
    if (form.RowCount() == 0) {
        form.AddRow("1", "Gate", 12345, lmNetworkClient, "");
        form.AddRow("2", "Yard", 0, lmNetworkClient, "");
    }
    FuzzInput in(data, size);
    const quint8 mode = in.Byte();
    PeerList.clear();
    const TPeerRef R = std::make_shared<TPeerRecord>();
    R->PeerIP = "127.0.0.1";
    CurPeer = (mode & 1) ? R : nullptr;
    R->ExchangeWaiting = mode & 2;
    TReplyAssembler assembler(R->Buffer.data());
    for (const char c : in.Rest()) {
        if (R->ReplyReady) {   // the exchange takes its reply; the connection goes on
            FUZZ_CHECK(R == CurPeer && R->ExchangeWaiting);
            FUZZ_CHECK(ReplyCrcMatches(R->Buffer.data(), R->RecvLen));
            R->ReplyReady = false;
            R->RecvLen = 0;
        }
        const TReplyAssembler::State state = assembler.Feed(quint8(c));
        R->RecvLen = assembler.Gathered();
        if (state == TReplyAssembler::NeedMore) continue;
        if (state == TReplyAssembler::Complete) {
            R->RecvLen = assembler.FrameLength();
            HandleServerFrame(form, R);
            FUZZ_CHECK(R->DeviceIdText.size() <= 10 && R->ClientNumber.size() <= 10);
        }
        assembler = TReplyAssembler(R->Buffer.data());
    }
    FUZZ_CHECK(PeerList.size() <= 1);
    PeerList.clear();
    CurPeer.reset();
    return 0;
}
