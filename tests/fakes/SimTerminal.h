#pragma once
// The simulated terminal: a terminal's state and its answers to request frames,
// independent of any transport. Transports (SimTcpServer, and later the pseudo-terminal,
// connect-in client and fake SCSI device) hand it each complete request frame and write
// out the emissions it returns. Thread-safe: the transport calls it from its own thread.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// Its own bitwise CRC-16/MCRF4XX, so that a fault in the program's table cannot hide.
quint16 SimCrc16(const QByteArray& bytes);
// Byte i of bytes, 0 when past the end.
inline quint8 SimByte(const QByteArray& bytes, int i) { return i >= 0 && i < bytes.size() ? quint8(bytes[i]) : 0; }
// A complete reply frame: A5, id, code, return code, length, data, CRC.
QByteArray SimReplyFrame(quint32 deviceId, quint8 replyCode, quint8 returnCode, const QByteArray& data);

// What to do wrong with one reply. Fields combine (a flood, noise, then busy replies,
// then the reply as altered); the default answers normally.
struct TSimFault {
    bool silent = false;          // no real reply (noise and busy replies still go out)
    bool holdClock = false;       // ... (or after a reply of another code) the test clock is
                                  // left alone: a wait lasts until the test moves it, and a
                                  // reader that ends on the reply itself (the probe of a port)
                                  // leaves no jump of the clock behind for its next wait
    int busyReplies = 0;          // busy frames (0xDF) before the reply
    int busyTickMs = 0;           // test-clock time that passes before each busy frame (and flood)
    bool busyGlued = false;       // busy frames in the same write as the reply
    QByteArray noise;             // bytes before the first frame
    bool badCrc = false;          // the reply's CRC is wrong
    int partialBytes = -1;        // only the first n bytes of the reply, then silence
    int closeAfterBytes = -1;     // the first n bytes of the reply, then the connection closes
    int replyCode = -1;           // another reply code (the answer of another request: then nothing more comes)
    int returnCode = -1;          // another return code
    int delayBeforeMs = 0;        // pause before the first byte (real time: never a time-out)
    int delayPerByteMs = 0;       // pause before each byte of the reply (real time)
    // The reply waits until the test opens the gate: a step of the program between a
    // request and its reply (a stop) then happens for certain, however loaded the machine.
    std::shared_ptr<const std::atomic<bool>> heldUntil;
    int announceLength = -1;      // length field of the reply header (e.g. above 589)
    QByteArray surplus;           // bytes after the reply, in the same write
    // Bytes written floodTimes times back to back, each time after busyTickMs of test-clock
    // time: a terminal that does not stop sending.
    QByteArray flood;
    int floodTimes = 0;
    // The reply goes out only just before the answer to the next request, once the
    // program's wait for it has run out (the test clock jumps past every time-out): a
    // terminal that did what it was asked and answered after the reply time-out.
    bool late = false;
    // The reply goes out again just before the answer to the next request: a terminal
    // that sent one answer twice.
    bool again = false;

    static TSimFault Silent() { TSimFault f; f.silent = true; return f; }
    static TSimFault Busy(int k, bool glued = false) { TSimFault f; f.busyReplies = k; f.busyGlued = glued; return f; }
    static TSimFault BadCrc() { TSimFault f; f.badCrc = true; return f; }
    static TSimFault Partial(int n) { TSimFault f; f.partialBytes = n; return f; }
    static TSimFault CloseAfter(int n) { TSimFault f; f.closeAfterBytes = n; return f; }
    static TSimFault Noise(const QByteArray& bytes) { TSimFault f; f.noise = bytes; return f; }
    static TSimFault WrongCode(quint8 code) { TSimFault f; f.replyCode = code; return f; }
    static TSimFault ReturnCode(quint8 rc) { TSimFault f; f.returnCode = rc; return f; }
    static TSimFault DelayPerByte(int ms) { TSimFault f; f.delayPerByteMs = ms; return f; }
    static TSimFault Delay(int ms) { TSimFault f; f.delayBeforeMs = ms; return f; }
    static TSimFault HeldUntil(std::shared_ptr<const std::atomic<bool>> gate) { TSimFault f; f.heldUntil = std::move(gate); return f; }
    static TSimFault AnnounceLength(int n) { TSimFault f; f.announceLength = n; return f; }
    static TSimFault Late() { TSimFault f; f.late = true; return f; }
    static TSimFault Again() { TSimFault f; f.again = true; return f; }
    static TSimFault Flood(const QByteArray& bytes, int times, int tickMs)
    {
        TSimFault f;
        f.flood = bytes;
        f.floodTimes = times;
        f.busyTickMs = tickMs;
        return f;
    }
};

// Bytes for the transport to write: one write of bytes after delayBeforeMs (split
// into single bytes delayPerByteMs apart when set), repeat times; closeAfter ends the connection;
// silenceAfter: nothing more comes for this request, so once the bytes have arrived
// the test clock jumps past every time-out (SimFallSilent).
struct TSimEmission {
    QByteArray bytes;
    int delayBeforeMs = 0;
    int delayPerByteMs = 0;
    bool closeAfter = false;
    bool silenceAfter = false;
    qint64 advanceBeforeMs = 0;   // test-clock time that passes before the bytes
    std::shared_ptr<const std::atomic<bool>> heldUntil;   // written once this is true
    int repeat = 1;               // the bytes again, back to back (the clock moving before each)
};

// Moves the test clock (TestClock.h) past any time-out a link or exchange may have:
// what a terminal that stays silent looks like to the program.
void SimFallSilent();
constexpr qint64 SimSilenceMs = 24LL * 3600 * 1000;

// One request as the terminal received it.
struct TSimRequest {
    quint32 deviceId = 0;
    quint8 command = 0;
    QByteArray data;
    bool crcOk = false;
};

struct TSimRecord {
    quint64 userId = 0;
    quint32 seconds = 0;
    quint8 flags = 1;
    quint8 status = 0;
    quint32 workCode = 0;
    bool isNew = true;
};

class SimTerminal {
public:
    explicit SimTerminal(quint32 deviceId = 12345);

    // Answers one complete request frame (A5 ... CRC). A frame addressed to another id
    // (not 0) gets no answer unless AnswerAnyId is set.
    std::vector<TSimEmission> Respond(const QByteArray& frame);

    // Faults for coming requests, in order; command -1 matches any request.
    void Script(const TSimFault& fault, int command = -1);
    void ScriptTimes(int times, const TSimFault& fault, int command = -1);
    void ClearScript();

    // A handler for a command the core does not model (or to replace one): returns
    // the reply data and may set the return code.
    using Handler = std::function<QByteArray(const QByteArray& data, quint8& returnCode)>;
    void SetHandler(quint8 command, Handler handler);   // an empty handler removes it
    // Called after each reply is built, with the request (e.g. to add records between batches).
    void SetAfterReply(std::function<void(SimTerminal&, const TSimRequest&)> hook);

    // State. All members below lock; the hook may call them.
    void SetDeviceId(quint32 id);
    quint32 DeviceId() const;
    void SetAnswerAnyId(bool any);
    void SetModel(const QByteArray& modelBytes);     // reply data of 0x48
    void SetParamsBlock(const QByteArray& data18);   // reply data of 0x30
    QByteArray ParamsBlock() const;
    void SetAdvancedBlock(const QByteArray& data13); // reply data of 0x32
    QByteArray AdvancedBlock() const;
    QByteArray LastSetParams() const;                // request data of the last 0x31
    QByteArray LastSetAdvanced() const;              // request data of the last 0x33
    QByteArray LastClockSet() const;                 // request data of the last 0x39
    void SetStateByte(quint8 state);                 // reply data of 0x2F
    void SetCounters(quint32 staff, quint32 fingerprints, quint32 passwords, quint32 cards);
    int InitializeCount() const;
    int DoorOpenCount() const;
    int ClearAdminsCount() const;

    // Records and their new-marks (0x3C, 0x40, 0x4E).
    void AddRecord(const TSimRecord& record);
    // n records of users 1..n, one minute apart from startSeconds, all new.
    void GenerateRecords(int n, quint32 startSeconds = 760000000);
    std::vector<TSimRecord> Records() const;
    // A terminal that answers a record read with at most limit records (-1: as asked).
    void SetRecordReplyLimit(int limit);
    // A terminal that answers every record request with a full batch of 25 while it has
    // them, whatever the request asks for (false: as asked).
    void SetRecordReplyFull(bool full);
    // A terminal that answers batch n (0 = the first) of a record read with an earlier
    // batch again (batch n - 1 unless `with` names one), once per read (-1: never).
    void SetRepeatedBatch(int batch, int with = -1);
    // A terminal whose record batches slide: each batch after the first starts `back`
    // records before the end of the batch before (0: in order).
    void SetRecordSlide(int back);
    // A terminal that sends, in batch `batch` of a record read, record `with` of the
    // read in place of the one at `position` (batch -1: never).
    void SetRecordReplaced(int batch, int position, int with);
    // A terminal that answers a resend (0x10) of a record read with the batch before
    // the one asked again, as some firmware does after a busy reply.
    void SetResendRepeatsPrevious(bool repeats);
    // A terminal that works ms (real time) on every request before its answer starts,
    // as a real terminal takes longer than a simulated one.
    void SetReplyDelay(int ms);
    // A terminal that sends every answer twice: each goes out again just before the
    // answer to the next request (as TSimFault::Again does for one).
    void SetEveryAnswerTwice(bool twice);
    int RecordCount() const;
    int NewRecordCount() const;

    std::vector<TSimRequest> Requests() const;
    int RequestCount() const;
    void ClearRequests();

private:
    QByteArray Answer(const TSimRequest& request, quint8& returnCode, bool& answered);
    QByteArray ReadRecords(quint8 control, int count);

    mutable std::recursive_mutex m_mutex;
    quint32 m_deviceId;
    bool m_answerAnyId = true;
    QByteArray m_model = "H7";
    QByteArray m_params;
    QByteArray m_advanced;
    QByteArray m_lastSetParams, m_lastSetAdvanced, m_lastClock;
    quint8 m_state = 0;
    std::array<quint32, 4> m_counters{0, 0, 0, 0};
    int m_initialized = 0, m_doorOpened = 0, m_adminsCleared = 0;
    std::vector<TSimRecord> m_records;
    QByteArray m_carried;            // answers that go out before the next one (late, or again)
    std::vector<int> m_cursorList;   // record indices of the read in progress
    int m_cursor = 0;
    int m_lastBatchStart = 0;
    std::vector<int> m_batchStarts;   // where each batch of the read in progress began
    int m_repeatedWith = -1;
    int m_previousBatchStart = 0;
    bool m_resendRepeatsPrevious = false;
    int m_recordReplyLimit = -1;
    bool m_recordReplyFull = false;
    int m_batchIndex = 0;
    int m_repeatedBatch = -1;
    int m_slideBack = 0;
    int m_replacedBatch = -1, m_replacedPosition = 0, m_replacedWith = 0;
    int m_replyDelayMs = 0;
    bool m_everyAnswerTwice = false;
    std::deque<std::pair<int, TSimFault>> m_script;
    std::map<quint8, Handler> m_handlers;
    std::function<void(SimTerminal&, const TSimRequest&)> m_afterReply;
    std::vector<TSimRequest> m_requests;
};
