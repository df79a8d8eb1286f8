// The files a terminal leaves on a USB stick, as the USB tool reads them when they land:
// the file checked whole, then every record it counts decoded as the import does.
#include "FuzzInput.h"
#include "usbtool/StickFiles.h"
#include "usbtool/StickStaff.h"
#include "terminal/formats/AttRecord.h"
#include "terminal/formats/TemplateFile.h"
#include <QDir>

using namespace usbtool;

namespace {

// A file name, relative to the scratch folder, paired with the record size its import reads.
struct TKind {
    const char* name;
    int recordSize;
};
// Every name lies in folder 12345, which SerialOfFolder must report as the serial.
const TKind Kinds[] = {{"12345/A.KQ", AttRecordSize}, {"12345/A.YG", StaffRecord27Size},
                       {"12345/A.yg2", StaffRecord28Size}, {"12345/A.ZW", FingerRecordSize}};

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The subfolder is made once per process because FuzzFile writes into it without creating it.
    static const bool folder = QDir().mkpath(FuzzFolder() + "12345");
    FUZZ_CHECK(folder);
    FuzzInput in(data, size);
    const TKind& kind = Kinds[in.Byte() % 4];
    const QString path = FuzzFile(kind.name, in.Rest());
    // For the two staff kinds the size is asked of the file, and the check then holds it to the
    // kind's own size whatever bytes were written.
    const int recordSize = kind.recordSize == StaffRecord27Size || kind.recordSize == StaffRecord28Size
                               ? StaffRecordSizeOf(path)
                               : kind.recordSize;
    FUZZ_CHECK(recordSize == kind.recordSize);
    qint64 serial = 0;
    FUZZ_CHECK(SerialOfFolder(path, &serial) && serial == 12345);
    TStickFile file;
    // A file that fails its check must come back with no count and no records.
    if (ReadStickFile(path, recordSize, &file) != TStickCheck::Ok) {
        FUZZ_CHECK(file.Count == 0 && file.Records.isEmpty());
        return 0;
    }
    // The record bytes are exactly count times record size, so Record(i) stays inside them for
    // each i below Count.
    FUZZ_CHECK(file.Records.size() == qsizetype(file.Count) * recordSize);
    for (int i = 0; i < file.Count; ++i) {
        const quint8* record = file.Record(i);
        if (recordSize == AttRecordSize) {
            QString text;
            (void)AttRecordTimeText(DecodeAttRecord(record).Seconds, true, &text);
        } else if (recordSize == FingerRecordSize) {
            (void)FingerRecordUserId(record);
            FUZZ_CHECK(FingerRecordTemplates(record).size() == FingerTemplatesSize);
            (void)FingerRecordFinger(record);
        } else {
            // This branch takes both staff sizes, so StaffRecordSizeOf's answer decides the
            // offsets used below.
            const TStickStaff staff = DecodeStickStaff(record, recordSize);
            (void)EditorCardOf(record, recordSize);
            (void)StickNameFromField(record + StickNameOffset(recordSize), StickNameSize);
            // A person read from a stick can be written back to one.
            quint8 again[StaffRecord28Size] = {};
            int problems = 0;
            (void)EncodeStickStaff(staff, recordSize, again, &problems);
        }
    }
    return 0;
}
