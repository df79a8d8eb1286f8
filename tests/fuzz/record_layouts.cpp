// The record layouts and codecs of terminal/formats, given reply data as a terminal
// could send it: the first byte picks the decoder, the rest is the data.
#include "FuzzInput.h"
#include "terminal/formats/WireText.h"
#include "terminal/formats/AttRecord.h"
#include "terminal/formats/DeviceClock.h"
#include "terminal/formats/DeviceLog.h"
#include "terminal/formats/MachineIdentity.h"
#include "terminal/formats/ManageRecord.h"
#include "terminal/formats/MessageRecord.h"
#include "terminal/formats/NetParams.h"
#include "terminal/formats/PasswordCode.h"
#include "terminal/formats/PhotoKey.h"
#include "terminal/formats/SettingsRecords.h"
#include "terminal/formats/StaffRecord.h"
#include "terminal/formats/TemplateFile.h"
#include <cstring>

namespace {

// Staff picks one of these four by choice % 4: choice 6 gives index 2, so &TStaffRecord84 is used.
const TStaffLayout* const StaffLayouts[] = {&TStaffRecord27, &TStaffRecord30, &TStaffRecord84, &TStaffRecord28};

// A fixed-size view of data, zero-padded, for the decoders that take a pointer.
template <int N>
std::array<quint8, N> Padded(const QByteArray& data)
{
    // The array starts zeroed and memcpy copies at most N bytes, so 3 bytes of data into N = 8
    // leave 5 trailing zeros, and longer data is cut at N.
    std::array<quint8, N> out{};
    std::memcpy(out.data(), data.constData(), size_t(std::min<qsizetype>(data.size(), N)));
    return out;
}

// The bits of choice are split: bits 0–1 pick the layout, bit 2 the reader, bits 3 and 4 go to
// TextFromWire, and bit 5 picks code page 950 over 936. For choice 37 (binary 100101) that is
// index 1 (TStaffRecord30), UsbFile, and code page 950.
void Staff(const QByteArray& data, quint8 choice)
{
    const TStaffLayout& layout = *StaffLayouts[choice % 4];
    const TStaffReader reader = (choice & 4) ? TStaffReader::UsbFile : TStaffReader::Terminal;
    const std::vector<TStaffEntry> entries = DecodeStaffBatch(layout, data, reader);
    // A batch never yields more entries than whole records fit: 100 bytes with a layout Size of 27
    // allow at most 3.
    FUZZ_CHECK(entries.size() <= size_t(data.size() / layout.Size));
    for (const TStaffEntry& e : entries) {
        // A decoded name is held to the width of its layout's name field.
        FUZZ_CHECK(e.NameBytes.size() <= layout.NameWidth);
        (void)TextFromWire(e.NameBytes, choice & 8, choice & 16, (choice & 32) ? 950 : 936);
    }
    (void)ChooseStaffFormat(choice & 1, choice & 2, data.left(10));
}

void Attendance(const QByteArray& data, quint8 choice)
{
    // Only whole records are walked; a trailing piece shorter than AttRecordSize is never decoded.
    for (qsizetype at = 0; at + AttRecordSize <= data.size(); at += AttRecordSize) {
        const TAttRecord r = DecodeAttRecord(reinterpret_cast<const quint8*>(data.constData()) + at);
        QString text;
        // The text is checked only when the call reports success; an empty text counts as a
        // finding then.
        if (AttRecordTimeText(r.Seconds, choice & 1, &text)) FUZZ_CHECK(!text.isEmpty());
        (void)AttFlagName(r.Flags);
        (void)DeviceSecondsText(r.Seconds);
        (void)SecondsToDateText(r.Seconds);
    }
}

void Templates(const QByteArray& data)
{
    // Only data the decoder accepts is encoded again, so the check never sees a rejected record.
    if (const auto record = DecodeFingerRecord(data)) {
        const QByteArray again = EncodeFingerRecord(*record);
        // Re-encoding yields the full fixed record size, whatever length the accepted data had.
        FUZZ_CHECK(again.size() == FingerRecordSize);
    }
    if (const auto t = DecodeTemplateFile(data)) {
        // What the program writes, it reads back unchanged.
        FUZZ_CHECK(DecodeTemplateFile(EncodeTemplateFile(*t)) == t);
    }
}

void Others(const QByteArray& data, quint8 choice)
{
    // The ninth part of the range picks the decoder. Choice 86 gives 86 % 9 = 5, the photo case;
    // choice 78 gives case 6 with 78 >> 4 = 4 as its first argument.
    switch (choice % 9) {
    case 0: {
        const auto entries = DecodeDeviceLogBlock(data);
        for (const TDeviceLogEntry& e : entries) FUZZ_CHECK(e.Text.size() <= DeviceLogTextSize);
        break;
    }
    case 1: {
        QString number;
        (void)DecodeMachineNumber(data, &number);
        (void)DecodeSerial(data);
        break;
    }
    case 2:
        (void)DecodeManagePwdRecord(data);
        (void)DecodeManageCardRecord(data);
        break;
    case 3: {
        std::vector<TMessageIndexEntry> entries;
        if (DecodeMessageIndex(data, &entries)) FUZZ_CHECK(entries.size() <= size_t(MessageSlots));
        QByteArray text;
        if (DecodeMessageText(data, &text)) FUZZ_CHECK(text.size() <= MessageTextSize);
        break;
    }
    case 4:
        // The conversion is given exactly NetParamsSize bytes and is skipped when there are fewer.
        if (data.size() >= NetParamsSize) (void)NetParamsFromWire(data.left(NetParamsSize));
        break;
    case 5: {
        quint32 count = 0;
        (void)DecodePhotoCount(data, &count);
        for (const TPhotoKey& key : DecodePhotoIndex(data)) {
            TPhotoKey back;
            // The text of every decoded key must parse back without failing.
            FUZZ_CHECK(PhotoKeyFromText(PhotoKeyText(key), &back));
            (void)PhotoFileName(key);
        }
        break;
    }
    case 6:
        (void)DecodeStateSwitchReply(quint8(choice >> 4), data);
        break;
    case 7:
        if (const auto texts = DecodeStatusList(data)) FUZZ_CHECK(texts->size() <= StatusCount);
        break;
    case 8:
    {
        (void)DecodePasswordCode(Padded<PasswordCodeSize>(data));
        // The same data is read once as a zero-padded fixed block and once as Latin-1 text for the
        // key parser.
        TPhotoKey key;
        (void)PhotoKeyFromText(QString::fromLatin1(data), &key);
        break;
    }
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    // Short input reads as zeros here, so an empty input runs Staff on empty data with choice 0.
    const quint8 pick = in.Byte();
    const quint8 choice = in.Byte();
    const QByteArray bytes = in.Rest();
    switch (pick % 4) {
    case 0: Staff(bytes, choice); break;
    case 1: Attendance(bytes, choice); break;
    case 2: Templates(bytes); break;
    case 3: Others(bytes, choice); break;
    }
    return 0;
}
