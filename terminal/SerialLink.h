#pragma once
// Link modes 0 and 2 over a serial port: the frames travel raw. Mode 0 (a terminal on
// USB with a virtual COM port) finds its port by probing every port of the list with
// the identify command; mode 2 (RS485) takes the port from the address. COM n is port
// n of the platform's serial-port list; an address that is a device path is used as is.
#include "terminal/LinkLayer.h"
#include "platform/SerialPort.h"

constexpr int SerialProbeReplyLength = 17;   // the identify reply: 11 + 6 data bytes
constexpr int SerialProbeReadMax = 19;
constexpr int SerialChunkMax = MaxFrameSize - 1;

// True when a terminal answers the identify command on the device: exactly 17 bytes
// with the identify reply code in byte 5, each byte within probeMs of the last. The
// port is closed again in every outcome; nothing goes to the trace. A port that cannot be
// opened leaves its device and the system's reason in *openFailure.
bool ProbeComPort(const QString& devicePath, int probeMs = TLinkTimeouts().ProbeMs, QString* openFailure = nullptr);
bool ProbeComPort(int portNumber, int probeMs = TLinkTimeouts().ProbeMs);
// The first port of the list that answers the probe (1-based), 0 when none does; then
// *openFailure tells of the first port that could not be opened, if any.
int FindUsbComPort(int probeMs = TLinkTimeouts().ProbeMs, QString* openFailure = nullptr);

class SerialLink : public TerminalLink {
public:
    explicit SerialLink(int linkMode, const TLinkTimeouts& timeouts = {}) : TerminalLink(timeouts), m_linkMode(linkMode) {}
    // Mode 0 stores the port it found in CurMachine.Address (as its number).
    bool Open() override;
    void Close() override;
    void DiscardPending() override;
    bool Send(const quint8* request, int length) override;
    TLinkResult Receive(quint8* reply, int* length, std::int64_t sentAtMs) override;

private:
    int m_linkMode;
    SerialPort m_port;
};

// The serial exchange's gathering of one reply from successive chunks. While nothing
// is gathered, the bytes before an 0xA5 are dropped; a complete busy reply is dropped
// and gathering goes on with what followed it, however the reads cut the line's bytes
// into chunks; bytes beyond the announced frame in its chunk fail, as does a wrong CRC
// or a header announcing more than fits.
class TSerialGatherer {
public:
    enum State { NeedMore, Complete, Failed };
    explicit TSerialGatherer(quint8* buffer) : m_buffer(buffer) {}
    State Feed(const quint8* chunk, int count);
    // Why the last Feed failed (BadCrc or TooLong).
    TLinkResult Failure() const { return m_failure; }
    // What silence now means (as TReplyAssembler::Silence).
    TLinkResult Silence() const;
    int Gathered() const { return m_count; }
    int FrameLength() const { return m_length; }
    // The reply code awaited (0: any): a frame answering another request is passed over.
    void SetAwaited(quint8 replyCode) { m_awaited = replyCode; }

private:
    quint8* m_buffer;   // MaxFrameSize bytes
    int m_count = 0;
    int m_length = 0;
    int m_busy = 0;
    int m_passed = 0;   // frames that answered another request (noted, NoteFramePassedOver)
    quint8 m_awaited = 0;
    TLinkResult m_failure = TLinkResult::Ok;
    State fail(TLinkResult why)
    {
        m_failure = why;
        return Failed;
    }
};
