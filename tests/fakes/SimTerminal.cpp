/*
 * Acts as one terminal behind the framed protocol. Respond is the entry point. Under the mutex it
 * parses and logs the frame and takes the first scripted fault that matches. It gets the answer
 * from a registered handler or from Answer, then turns it into an ordered list of emissions for
 * the transport: bytes carried from an earlier request, a flood, noise, busy frames and the reply.
 * Attendance records are read in batches by ReadRecords, whose cursor and batch bookkeeping
 * persist between requests and are bent by the Set* knobs to repeat, slide or replace batches.
 * Every public setter and getter takes the mutex.
 */
#include "fakes/SimTerminal.h"
#include <algorithm>
#include <utility>

// Bitwise, least significant bit first: start 0xFFFF, polynomial 0x8408, no final inversion.
quint16 SimCrc16(const QByteArray& bytes)
{
    quint16 crc = 0xFFFF;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? quint16((crc >> 1) ^ 0x8408) : quint16(crc >> 1);
    }
    return crc;
}

namespace {
void appendBigEndian(QByteArray& out, quint64 value, int width)
{
    for (int i = width - 1; i >= 0; --i) out.append(char(quint8(value >> (8 * i))));
}
// Bytes past the end read as zero: one byte 01 read with width 2 gives 0x0100.
quint32 bigEndian(const QByteArray& bytes, int offset, int width)
{
    quint32 v = 0;
    for (int i = 0; i < width; ++i) v = v << 8 | quint8(offset + i < bytes.size() ? bytes[offset + i] : 0);
    return v;
}
// The CRC covers the whole frame from 0xA5 on, and its low byte goes first.
QByteArray withCrc(QByteArray frame)
{
    const quint16 crc = SimCrc16(frame);
    frame.append(char(quint8(crc))).append(char(quint8(crc >> 8)));
    return frame;
}
// lengthField may differ from data's size; only the announceLength fault uses that.
QByteArray replyFrame(quint32 id, quint8 code, quint8 rc, const QByteArray& data, int lengthField)
{
    QByteArray f;
    f.append(char(0xA5));
    appendBigEndian(f, id, 4);
    f.append(char(code)).append(char(rc));
    appendBigEndian(f, quint16(lengthField), 2);
    f.append(data);
    return withCrc(f);
}
}

QByteArray SimReplyFrame(quint32 deviceId, quint8 replyCode, quint8 returnCode, const QByteArray& data)
{
    return replyFrame(deviceId, replyCode, returnCode, data, int(data.size()));
}

SimTerminal::SimTerminal(quint32 deviceId) : m_deviceId(deviceId)
{
    // Firmware "SIM 2.80" (characters 7 and 8 = "80": the new time format), password
    // none, sleep 5 min, volume 3, formats 0, version byte 0x05.
    m_params = QByteArray("SIM 2.80", 8) + QByteArray::fromHex("FFFFFF0503FF00FF0005");
    // 13 bytes, the size a 0x33 write keeps; m_params above is 18.
    m_advanced = QByteArray::fromHex("01000000010100050001F40306");
}

void SimTerminal::Script(const TSimFault& fault, int command)
{
    std::lock_guard lock(m_mutex);
    // Entries are used in the order queued, one request each; a negative command matches any
    // request.
    m_script.emplace_back(command, fault);
}

void SimTerminal::ScriptTimes(int times, const TSimFault& fault, int command)
{
    for (int i = 0; i < times; ++i) Script(fault, command);
}

void SimTerminal::ClearScript()
{
    std::lock_guard lock(m_mutex);
    m_script.clear();
}

void SimTerminal::SetHandler(quint8 command, Handler handler)
{
    std::lock_guard lock(m_mutex);
    if (handler)
        m_handlers[command] = std::move(handler);
    else
        m_handlers.erase(command);   // the terminal's own answer again
}

void SimTerminal::SetEveryAnswerTwice(bool twice)
{
    std::lock_guard lock(m_mutex);
    m_everyAnswerTwice = twice;
}

void SimTerminal::SetReplyDelay(int ms)
{
    std::lock_guard lock(m_mutex);
    // Negative delays count as zero.
    m_replyDelayMs = std::max(0, ms);
}

void SimTerminal::SetAfterReply(std::function<void(SimTerminal&, const TSimRequest&)> hook)
{
    std::lock_guard lock(m_mutex);
    m_afterReply = std::move(hook);
}

std::vector<TSimEmission> SimTerminal::Respond(const QByteArray& frame)
{
    std::lock_guard lock(m_mutex);
    // No answer: the program's wait for one may end at once.
    const std::vector<TSimEmission> silence(1, TSimEmission{{}, 0, 0, false, true, 0, {}});
    TSimRequest request;
    // Frames too short, without 0xA5, or whose length disagrees with their size are not logged.
    if (frame.size() < 10 || quint8(frame[0]) != 0xA5) return silence;
    const int n = int(bigEndian(frame, 6, 2));
    if (frame.size() != n + 10) return silence;
    request.deviceId = bigEndian(frame, 1, 4);
    request.command = quint8(frame[5]);
    request.data = frame.mid(8, n);
    const quint16 crc = SimCrc16(frame.left(n + 8));
    request.crcOk = quint8(frame[n + 8]) == quint8(crc) && quint8(frame[n + 9]) == quint8(crc >> 8);
    // Logged before the CRC and id checks, so Requests also lists damaged frames and frames meant
    // for other ids.
    m_requests.push_back(request);

    TSimFault fault;
    // The fault is used up even when the request then goes unanswered for its CRC or id.
    const auto match = std::find_if(m_script.begin(), m_script.end(),
                                    [&](const auto& e) { return e.first < 0 || e.first == request.command; });
    if (match != m_script.end()) {
        fault = match->second;
        m_script.erase(match);
    }
    // A damaged frame or one for another terminal gets no answer.
    if (!request.crcOk) return silence;
    // Id 0 is answered whatever this terminal's id is.
    if (!m_answerAnyId && request.deviceId != m_deviceId && request.deviceId != 0) return silence;

    quint8 rc = 0;
    bool answered = true;
    QByteArray data = Answer(request, rc, answered);
    // The hook runs under the mutex, after the answer is built and before the faults change it.
    if (m_afterReply) m_afterReply(*this, request);
    if (!answered) return silence;

    // By default the reply code is the command plus 0x80: 0x30 is answered with 0xB0.
    const quint8 code = fault.replyCode >= 0 ? quint8(fault.replyCode) : quint8(request.command + 0x80);
    if (fault.returnCode >= 0) rc = quint8(fault.returnCode);
    int lengthField = int(data.size());
    if (fault.announceLength >= 0) {
        lengthField = fault.announceLength;
        // The data is cut or zero-padded to exactly the announced length: an announced 4 on the
        // 18-byte 0x30 answer sends its first 4 bytes.
        data = data.leftJustified(fault.announceLength, '\0', true);
    }
    QByteArray reply = replyFrame(m_deviceId, code, rc, data, lengthField);
    // XOR with a non-zero value always changes the last CRC byte.
    if (fault.badCrc) reply[reply.size() - 1] = char(reply[reply.size() - 1] ^ 0x5A);
    bool close = false;
    if (fault.partialBytes >= 0) reply = reply.left(fault.partialBytes);
    if (fault.closeAfterBytes >= 0) {
        reply = reply.left(fault.closeAfterBytes);
        close = true;
    }
    // A silent fault still sends its surplus bytes.
    if (fault.silent) reply.clear();
    reply += fault.surplus;
    // What an earlier request left to go out comes first, in a write of its own.
    const QByteArray carried = std::exchange(m_carried, {});
    const auto withCarried = [&](std::vector<TSimEmission> out) {
        if (!carried.isEmpty()) out.insert(out.begin(), TSimEmission{carried, m_replyDelayMs, 0, false, false, 0, {}});
        return out;
    };
    // The whole reply, faults applied, waits for the next request. late sends nothing now. again
    // and the answer-twice setting also send it now, so request B is answered with A's reply and
    // then its own.
    if (fault.late || fault.again || m_everyAnswerTwice) m_carried = reply;
    if (fault.late) return withCarried(silence);

    // Noise and busy frames go out as writes of their own, a few ms apart, unless the
    // busy frames are glued to the reply; then all is one write.
    const QByteArray busy = SimReplyFrame(m_deviceId, 0xDF, 0, {});
    std::vector<TSimEmission> out;
    auto push = [&](const QByteArray& bytes) {
        TSimEmission e;
        e.bytes = bytes;
        // A flood runs straight into what follows it.
        e.delayBeforeMs = out.empty() ? m_replyDelayMs + fault.delayBeforeMs : out.back().repeat > 1 ? 0 : 5;
        // Only the first write waits on the held flag, and the rest follow it.
        if (out.empty()) e.heldUntil = fault.heldUntil;
        out.push_back(e);
    };
    if (fault.floodTimes > 0) {
        push(fault.flood);
        out.back().repeat = fault.floodTimes;
        out.back().advanceBeforeMs = fault.busyTickMs;
    }
    QByteArray lead;
    if (fault.busyGlued) {
        lead = fault.noise;
        for (int i = 0; i < fault.busyReplies; ++i) lead += busy;
    } else {
        if (!fault.noise.isEmpty()) push(fault.noise);
        for (int i = 0; i < fault.busyReplies; ++i) {
            push(busy);
            out.back().advanceBeforeMs = fault.busyTickMs;
        }
    }
    // An empty write is still pushed when the connection must close, so the close happens.
    if (!(lead + reply).isEmpty() || close) {
        push(lead + reply);
        out.back().delayPerByteMs = fault.delayPerByteMs;
        out.back().closeAfter = close;
    }
    // A reply that breaks off, or none after the busy frames: the terminal then says
    // nothing more, and the program's wait may end.
    // A reply with another reply code answers nothing asked: the program passes it over
    // and waits on, and nothing more comes. The clock jumps once the bytes are through the
    // line, a moment later in real time: a reader that ends on them (holdClock) must not
    // find it landing on the wait of its next request.
    if (((fault.silent || fault.replyCode >= 0) && !fault.holdClock) || (fault.partialBytes >= 0 && !close)) {
        if (out.empty()) return withCarried(silence);
        out.back().silenceAfter = true;
    }
    return withCarried(std::move(out));
}

QByteArray SimTerminal::Answer(const TSimRequest& request, quint8& rc, bool& answered)
{
    answered = true;
    const auto handler = m_handlers.find(request.command);
    // A registered handler wins over every built-in answer.
    if (handler != m_handlers.end()) return handler->second(request.data, rc);
    const QByteArray& d = request.data;
    switch (request.command) {
    case 0x38: return QByteArray(6, '\0');
    case 0x48: return m_model;
    case 0x30: return m_params;
    case 0x31:
        m_lastSetParams = d;
        // Request bytes 0-7 replace bytes 8-15 and the first 8 bytes stay: a 3-byte request writes
        // those 3 and 5 zeros.
        m_params.replace(8, 8, d.left(8).leftJustified(8, '\0', true));
        return {};
    case 0x32: return m_advanced;
    case 0x33:
        m_lastSetAdvanced = d;
        // The stored block takes the request's length up to 13 bytes, so a short request shortens
        // it.
        m_advanced = d.left(13);
        return {};
    case 0x39: m_lastClock = d; return {};
    case 0x2F: return QByteArray(1, char(m_state));
    case 0x4F: ++m_initialized; return {};
    case 0x5E: ++m_doorOpened; return {};
    case 0x3D: ++m_adminsCleared; return {};
    // Four 3-byte counters, then the total and the new record counts: 18 bytes.
    case 0x3C: {
        QByteArray out;
        for (quint32 c : m_counters) appendBigEndian(out, c, 3);
        appendBigEndian(out, quint32(m_records.size()), 3);
        appendBigEndian(out, quint32(NewRecordCount()), 3);
        return out;
    }
    case 0x40: return ReadRecords(SimByte(d, 0), SimByte(d, 1));
    // Mode 0 clears all records, mode 1 marks every record read, and mode 2 marks the first k new
    // ones read. With k = 2 and new records at 0, 3 and 5, records 0 and 3 are marked. Other modes
    // change nothing.
    case 0x4E: {
        const int mode = SimByte(d, 0);
        int k = int(bigEndian(d, 1, 3));
        if (mode == 0) m_records.clear();
        for (auto& r : m_records) {
            if (mode == 1) r.isNew = false;
            if (mode == 2 && r.isNew && k > 0) {
                r.isNew = false;
                --k;
            }
        }
        return {};
    }
    default: return {};   // commands not modelled are acknowledged without data
    }
}

// 0x01 lists every record and 0x02 only new ones, as indices in m_cursorList, and starts a fresh
// read. 0x10 resends. Any other control takes the next batch, where m_batchIndex counts
// continuations from 1.
QByteArray SimTerminal::ReadRecords(quint8 control, int count)
{
    if (control == 0x01 || control == 0x02) {
        m_cursorList.clear();
        for (int i = 0; i < int(m_records.size()); ++i)
            if (control == 0x01 || m_records[size_t(i)].isNew) m_cursorList.push_back(i);
        m_cursor = 0;
        m_batchIndex = 0;
        m_batchStarts.clear();
    } else if (control == 0x10) {
        // Repeats the last batch, or, with the setting, the one before it.
        m_cursor = m_resendRepeatsPrevious ? m_previousBatchStart : m_lastBatchStart;
    } else if (++m_batchIndex == m_repeatedBatch) {
        // The chosen continuation restarts at the start of an earlier batch numbered by
        // m_repeatedWith, or at the last batch when that number is outside m_batchStarts.
        m_cursor = m_repeatedWith >= 0 && m_repeatedWith < int(m_batchStarts.size()) ? m_batchStarts[size_t(m_repeatedWith)]
                                                                                    : m_lastBatchStart;
    } else {
        m_cursor = std::max(m_cursor - m_slideBack, 0);
    }
    // Resends are not counted as batch starts, so m_batchStarts indices match the batches asked
    // for.
    if (control != 0x10) m_batchStarts.push_back(m_cursor);
    // 25 is the full batch, and the limit may still cut it.
    if (m_recordReplyFull) count = 25;
    if (m_recordReplyLimit >= 0) count = std::min(count, m_recordReplyLimit);
    const int n = std::clamp(int(m_cursorList.size()) - m_cursor, 0, count);
    m_previousBatchStart = m_lastBatchStart;
    m_lastBatchStart = m_cursor;
    QByteArray out(1, char(n));
    for (int i = 0; i < n; ++i) {
        // In the chosen batch, one position sends list entry m_replacedWith instead; the cursor
        // still advances by n.
        const bool replaced = control != 0x10 && m_batchIndex == m_replacedBatch && i == m_replacedPosition &&
                              m_replacedWith < int(m_cursorList.size());
        const int index = m_cursorList[size_t(replaced ? m_replacedWith : m_cursor + i)];
        // Entries whose record is gone, e.g. after a 0x4E clear during a read, are skipped.
        if (index >= int(m_records.size())) continue;
        const TSimRecord& r = m_records[size_t(index)];
        // Each record is 15 bytes: five of staff number, four of seconds, flags, status and three
        // of work code.
        appendBigEndian(out, r.userId, 5);
        appendBigEndian(out, r.seconds, 4);
        out.append(char(r.flags)).append(char(r.status));
        appendBigEndian(out, r.workCode, 3);
    }
    m_cursor += n;
    return out;
}

void SimTerminal::SetDeviceId(quint32 id) { std::lock_guard lock(m_mutex); m_deviceId = id; }
quint32 SimTerminal::DeviceId() const { std::lock_guard lock(m_mutex); return m_deviceId; }
void SimTerminal::SetAnswerAnyId(bool any) { std::lock_guard lock(m_mutex); m_answerAnyId = any; }
void SimTerminal::SetModel(const QByteArray& modelBytes) { std::lock_guard lock(m_mutex); m_model = modelBytes; }
void SimTerminal::SetParamsBlock(const QByteArray& data18) { std::lock_guard lock(m_mutex); m_params = data18; }
QByteArray SimTerminal::ParamsBlock() const { std::lock_guard lock(m_mutex); return m_params; }
void SimTerminal::SetAdvancedBlock(const QByteArray& data13) { std::lock_guard lock(m_mutex); m_advanced = data13; }
QByteArray SimTerminal::AdvancedBlock() const { std::lock_guard lock(m_mutex); return m_advanced; }
QByteArray SimTerminal::LastSetParams() const { std::lock_guard lock(m_mutex); return m_lastSetParams; }
QByteArray SimTerminal::LastSetAdvanced() const { std::lock_guard lock(m_mutex); return m_lastSetAdvanced; }
QByteArray SimTerminal::LastClockSet() const { std::lock_guard lock(m_mutex); return m_lastClock; }
void SimTerminal::SetStateByte(quint8 state) { std::lock_guard lock(m_mutex); m_state = state; }
void SimTerminal::SetCounters(quint32 staff, quint32 fingerprints, quint32 passwords, quint32 cards)
{
    std::lock_guard lock(m_mutex);
    m_counters = {staff, fingerprints, passwords, cards};
}
int SimTerminal::InitializeCount() const { std::lock_guard lock(m_mutex); return m_initialized; }
int SimTerminal::DoorOpenCount() const { std::lock_guard lock(m_mutex); return m_doorOpened; }
int SimTerminal::ClearAdminsCount() const { std::lock_guard lock(m_mutex); return m_adminsCleared; }

void SimTerminal::AddRecord(const TSimRecord& record) { std::lock_guard lock(m_mutex); m_records.push_back(record); }

// Staff numbers cycle 1-500, one minute apart; flags rotate 1, 2, 4, 8 and status alternates. i =
// 501 gives number 2, start + 30060 seconds, flags 2 and status 1.
void SimTerminal::GenerateRecords(int n, quint32 startSeconds)
{
    std::lock_guard lock(m_mutex);
    m_records.reserve(m_records.size() + size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
        TSimRecord r;
        r.userId = quint64(i % 500 + 1);
        r.seconds = startSeconds + quint32(i) * 60;
        r.flags = quint8(1 << (i % 4));
        r.status = quint8(i % 2);
        r.workCode = 0;
        m_records.push_back(r);
    }
}

void SimTerminal::SetRecordReplyLimit(int limit) { std::lock_guard lock(m_mutex); m_recordReplyLimit = limit; }
void SimTerminal::SetRecordReplyFull(bool full) { std::lock_guard lock(m_mutex); m_recordReplyFull = full; }
// Continuation number batch restarts at the start of batch with; see ReadRecords.
void SimTerminal::SetRepeatedBatch(int batch, int with)
{
    std::lock_guard lock(m_mutex);
    m_repeatedBatch = batch;
    m_repeatedWith = with;
}
void SimTerminal::SetRecordSlide(int back) { std::lock_guard lock(m_mutex); m_slideBack = back; }
void SimTerminal::SetRecordReplaced(int batch, int position, int with)
{
    std::lock_guard lock(m_mutex);
    m_replacedBatch = batch;
    m_replacedPosition = position;
    m_replacedWith = with;
}
void SimTerminal::SetResendRepeatsPrevious(bool repeats) { std::lock_guard lock(m_mutex); m_resendRepeatsPrevious = repeats; }
std::vector<TSimRecord> SimTerminal::Records() const { std::lock_guard lock(m_mutex); return m_records; }
int SimTerminal::RecordCount() const { std::lock_guard lock(m_mutex); return int(m_records.size()); }
// Counts the records still marked new, which 0x4E modes 1 and 2 clear.
int SimTerminal::NewRecordCount() const
{
    std::lock_guard lock(m_mutex);
    return int(std::count_if(m_records.begin(), m_records.end(), [](const TSimRecord& r) { return r.isNew; }));
}
std::vector<TSimRequest> SimTerminal::Requests() const { std::lock_guard lock(m_mutex); return m_requests; }
int SimTerminal::RequestCount() const { std::lock_guard lock(m_mutex); return int(m_requests.size()); }
void SimTerminal::ClearRequests() { std::lock_guard lock(m_mutex); m_requests.clear(); }
