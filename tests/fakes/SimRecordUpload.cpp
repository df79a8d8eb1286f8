/*
 * Installs a 0x41 handler that decodes each uploaded 14-byte record and adds it to the records of
 * the terminal it is installed on, which the handler holds by reference.
 */
#include "fakes/SimRecordUpload.h"

namespace {
quint64 bigEndian(const QByteArray& bytes, int offset, int width)
{
    quint64 v = 0;
    for (int i = 0; i < width; ++i) v = v << 8 | SimByte(bytes, offset + i);
    return v;
}
}

void InstallRecordUpload(SimTerminal& terminal)
{
    terminal.SetHandler(0x41, [&terminal](const QByteArray& data, quint8& rc) {
        if (data.size() != 14) {
            rc = 1;
            return QByteArray();
        }
        TSimRecord r;
        r.userId = bigEndian(data, 0, 5);
        r.seconds = quint32(bigEndian(data, 5, 4));
        r.flags = SimByte(data, 9);
        r.status = SimByte(data, 10);
        // Layout: user id in bytes 0-4, seconds in 5-8, flags in 9, status in 10, work code in
        // 11-13.
        r.workCode = quint32(bigEndian(data, 11, 3));
        r.isNew = false;
        terminal.AddRecord(r);
        return QByteArray();
    });
}
