#include "terminal/RecordUpload.h"
#include "terminal/CommandRoutine.h"
#include "terminal/formats/AttRecord.h"
#include "core/CheckinoutTable.h"
#include "core/UnitDM.h"
#include "platform/LangFormat.h"
#include <QRegularExpression>

bool UploadRecord(WindowLink& form, const TUploadRecord& record, qint64 deviceId)
{
    TAttRecord att;
    if (!AttUploadRecord(record.UserId, record.Time, &att)) return false;
    QByteArray data(AttRecordSize, '\0');
    EncodeAttRecord(att, reinterpret_cast<quint8*>(data.data()));
    TReplyFrame reply;
    if (!RunCommand(form, CmdWriteRecord, data, deviceId, reply)) return false;
    // The header's own CRC must follow it: a reply that carries data is not the answer
    // this command expects, whatever link checked (or did not check) the frame.
    const quint16 crc = CalcCrc16(reply.Bytes.data(), ReplyHeaderSize);
    return reply.Bytes[9] == quint8(crc) && reply.Bytes[10] == quint8(crc >> 8);
}

bool RestoreRecords(WindowLink& form, qint64 deviceId)
{
    std::vector<TCheckinoutTime> rows;
    QString error;
    if (!ReadCheckinoutTimes(*DM, &rows, &error)) {
        LogLine(form, CurMachineCaption(), error);
        return false;
    }
    if (rows.empty()) return true;
    form.SetProgressPosition(0);
    form.SetProgressMax(double(rows.size()));
    static const QRegularExpression decimal("^[0-9]{1,13}$");
    for (const TCheckinoutTime& row : rows) {
        form.PumpEvents();
        TUploadRecord record;
        record.UserId = decimal.match(row.Userid).hasMatch() ? row.Userid.toULongLong() : ~0ull;
        // A plain wall-clock value: no time-zone rule may move or refuse it.
        record.Time = QDateTime(QDate::fromString(row.CheckTime.left(10), "yyyy-MM-dd"),
                                QTime::fromString(row.CheckTime.mid(11), "HH:mm:ss"), Qt::UTC);
        TAttRecord unused;
        if (!AttUploadRecord(record.UserId, record.Time, &unused)) {
            // Left out, not fatal: the terminal cannot hold this id or time.
            LogLine(form, CurMachineCaption(),
                    FormatLangText(MessageText("MsgRecordNotUploaded", QStringLiteral("记录无法上传：%s %s")),
                                   {row.Userid, row.CheckTime}));
        } else if (!UploadRecord(form, record, deviceId)) {
            return false;
        }
        form.SetProgressPosition(form.ProgressPosition() + 1);
    }
    return true;
}
