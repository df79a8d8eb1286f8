#include "terminal/Photos.h"
#include "terminal/CommandRoutine.h"
#include "terminal/LinkLayer.h"
#include "terminal/formats/DeviceClock.h"
#include "core/MemTable.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "core/UserinfoTable.h"
#include "core/Language.h"
#include "platform/LangFormat.h"
#include <QDir>
#include "platform/FileNames.h"
#include "platform/SystemReason.h"
#include <QVariantMap>
#include <algorithm>

namespace {
// False with the reason when a person's look-up failed.
bool AppendIndexRows(TMemTable& memAttPic, const std::vector<TPhotoKey>& keys, QString* error)
{
    for (const TPhotoKey& key : keys) {
        const QString ucode = QString::number(key.UserId);
        QString staffName, dept;
        // A person the database does not know leaves both empty.
        if (!StaffNameAndDept(DM->ADOConnection1, ucode, &staffName, &dept, error)) return false;
        memAttPic.Append({{"Ucode", ucode},
                          {"Uname", staffName},
                          {"Udept", dept},
                          {"Utime", DeviceSecondsText(key.Seconds)},
                          {"USecond", PhotoSecondText(key.Seconds)}});
    }
    return true;
}

// The counts of a photo list that is not whole: what the terminal announced and the keys
// that came, each listed.
QString PhotoListNotWholeText(int announced, int received)
{
    return FormatLangText(
        MessageText("MsgPhotoListNotWhole", QStringLiteral("读取比对图像信息不完整，终端声明：%d ，收到：%d")),
        {QString::number(announced), QString::number(received)});
}

// Why a photo list is not whole, in a photo list's words: the keys that came stay listed.
QString PhotoListReasonText(TReadReason reason)
{
    switch (reason) {
    case TReadReason::Repeated:
        return MessageText("MsgPhotoListRepeated",
                           QStringLiteral("终端再次发送了已发送过的图像信息，图像列表到此结束，收到的图像信息均已列出"));
    case TReadReason::Bound:
        return MessageText("MsgPhotoListBound",
                           QStringLiteral("终端发送的图像信息超过了任何终端的容量，读取到此停止，收到的图像信息均已列出"));
    case TReadReason::TooMany:
        return MessageText("MsgPhotoListMore",
                           QStringLiteral("终端发送的图像信息多于它声明的数量，收到的图像信息均已列出"));
    case TReadReason::Fewer:
        return MessageText("MsgPhotoListFewer", QStringLiteral("终端发送的图像信息少于它声明的数量，收到的图像信息均已列出"));
    default:
        return MessageText("MsgPhotoListShort",
                           QStringLiteral("终端发送的图像信息少于它声明的数量，图像列表到此结束，收到的图像信息均已列出"));
    }
}

// False with the system's reason.
bool WritePhotoFile(const QString& path, const QByteArray& bytes, QString* reason)
{
    // Written beside and renamed over: a failed write leaves the earlier file whole.
    return MakeFolderPath(QFileInfo(path).absolutePath(), reason) && SaveFileAtomically(path, bytes, reason);
}
}

QString PhotoFilePath(const TPhotoKey& key) { return AppPath + "AttPic/" + PhotoFileName(key); }

bool GetPhotoCount(WindowLink& form, const QString& name, quint32& count, qint64 deviceId)
{
    TReplyFrame reply;
    quint32 read = 0;
    if (!RunCommand(form, CmdGetPhotoCount, {}, deviceId, reply) || !DecodePhotoCount(reply.DataBytes(), &read)) {
        // A count the program's end gave up did not fail.
        if (LastExchangeGivenUp() == TGiveUp::None)
            LogMessage(form, name, "Msg179", QStringLiteral("读取考勤机上的图像记录数失败"));
        return false;
    }
    count = read;
    return true;
}

bool ReadPhotoIndex(WindowLink& form, const QString& name, qint64 deviceId, TMemTable& memAttPic, PhotoGauge& gauge,
                    bool* stopped)
{
    if (stopped) *stopped = false;
    quint32 total = 0;
    if (!GetPhotoCount(form, name, total, deviceId)) {
        if (stopped) *stopped = LastExchangeGivenUp() != TGiveUp::None;
        return false;
    }
    if (total == 0) {
        LogMessage(form, name, "Msg48", QStringLiteral("没有记录"));
        return true;
    }
    gauge.SetProgress(0);
    gauge.SetMaxValue(int(total));
    int asked = 0;
    int read = 0;   // keys that came back, not the keys asked for
    // A photo's key is unique on a terminal: one that came before is the terminal going
    // back, and the read ends with the new keys of that batch.
    TReadGuard guard(PhotoKeySize, TRepeatRule::EndsRead, ReadBounds.PhotoIndex);
    bool shortRead = false, repeated = false, atBound = false;
    for (int batch = 0; asked < int(total) && !shortRead && !repeated && !atBound; ++batch) {
        const int n = std::min(PhotoIndexBatch, int(total) - asked);
        TReplyFrame reply;
        const quint8 control = batch == 0 ? BatchFirst : BatchNext;
        switch (ReadBatch(form, CmdReadPhotoIndex, deviceId, control, quint8(n), {}, reply)) {
        case TBatchResult::Stopped:
            // The keys read stay listed; the memo says how many.
            LogLine(form, name, PhotoListNotWholeText(int(total), read));
            if (stopped) *stopped = true;
            return false;
        case TBatchResult::Failed:
        case TBatchResult::Refused:
            // Its failure line gives the reason; the keys of the batches before stay listed.
            LogFailureWithReason(form, name, "Msg178", QStringLiteral("获取比对图像信息失败"));
            LogLine(form, name, PhotoListNotWholeText(int(total), read));
            return false;
        case TBatchResult::Ok: break;
        }
        // Every key that came is listed, also beyond the number asked for: each names a
        // photo the terminal holds. The count then tells that more came than announced.
        std::vector<TPhotoKey> keys = DecodePhotoIndex(reply.DataBytes());
        const TBatchCheck check = guard.Check(reply.DataBytes(), int(keys.size()));
        shortRead = check == TBatchCheck::Empty;
        repeated = check == TBatchCheck::GoesBack;
        if (shortRead) break;
        keys = WithoutRepeats(std::move(keys), guard.Repeats());
        QString error;
        if (!AppendIndexRows(memAttPic, keys, &error)) {
            LogLine(form, name, DatabaseErrorText(error));
            return false;
        }
        read += int(keys.size());
        if (repeated) break;
        asked += n;
        atBound = guard.AtBound() && asked < int(total);
        gauge.SetProgress(asked);
    }
    // Judged by the keys that came against the count, whatever batch brought them: fewer,
    // although every batch was asked for, or more, each once, which no whole list of the
    // count can be.
    QStringList reasons;
    for (TReadReason reason : ListNotWholeReasons(int(total), read, shortRead, repeated, atBound))
        reasons << PhotoListReasonText(reason);
    // The keys read stay listed; the lines say how many of the count came, and why not all.
    if (!reasons.isEmpty()) {
        LogReadNotWhole(form, name, "Msg178", QStringLiteral("获取比对图像信息失败"),
                        PhotoListNotWholeText(int(total), read), reasons);
        return false;
    }
    // The list is told whole only with the link proven in step: a batch taken for another
    // would have left keys out.
    if (const TInStep step = ProveInStep(form, deviceId); step != TInStep::Proven) {
        if (LastExchangeGivenUp() != TGiveUp::None) {
            if (stopped) *stopped = true;
            return false;
        }
        LogLine(form, name,
                WithReason(MessageText("Msg178", QStringLiteral("获取比对图像信息失败")),
                           step == TInStep::Doubt ? SurplusReason() : LastFailureReason()));
        LogLine(form, name, PhotoListNotWholeText(int(total), read));
        return false;
    }
    LogReadCounts(form, name, "Msg180", QStringLiteral("读取比对图像信息完成，记录总数：%d ，读取成功：%d "),
                  int(total), read);
    return true;
}

bool ReadPhoto(WindowLink& form, const QString& name, const TPhotoKey& key, qint64 deviceId, QString* notSaved)
{
    auto fail = [&](const QString& detail = {}) {
        LogFailureWithReason(form, name, "Msg186", QStringLiteral("读取图像失败"));
        if (!detail.isEmpty()) LogLine(form, name, detail);
        return false;
    };
    const QByteArray keyBytes = EncodePhotoKey(key);
    QByteArray photo;
    // A photo is asked again, once, when a surplus answer leaves its packets in doubt: one
    // taken for another would put a packet in another's place.
    for (int reading = 1;; ++reading) {
        photo.clear();
        {
            // A terminal that never marks its last packet is followed up to the bound, and the
            // trace keeps the first and the last frames of it and a count of those between.
            TCommLogBulk trace(ReadBounds.TraceLines);
            for (int packet = 0;; ++packet) {
                if (packet == ReadBounds.PhotoPackets) return fail();
                TReplyFrame reply;
                const quint8 control = packet == 0 ? BatchFirst : BatchNext;
                // The request is [control][key]: the key's first byte stands where a batch asks its count.
                switch (ReadBatch(form, CmdReadPhoto, deviceId, control, quint8(keyBytes[0]), keyBytes.mid(1), reply)) {
                case TBatchResult::Stopped: return false;
                case TBatchResult::Failed:
                case TBatchResult::Refused: return fail();
                case TBatchResult::Ok: break;
                }
                const QByteArray data = reply.DataBytes();
                if (data.isEmpty()) return fail();   // not even the last-packet flag
                photo += data.mid(1);
                if (quint8(data[0]) == LastPhotoPacket) break;
            }
        }
        const TInStep step = ProveInStep(form, deviceId);
        if (step == TInStep::Proven) break;
        if (LastExchangeGivenUp() != TGiveUp::None) return false;
        if (reading == 2 || LinkClosed()) {
            LogLine(form, name,
                    WithReason(MessageText("Msg186", QStringLiteral("读取图像失败")),
                               step == TInStep::Doubt ? SurplusReason() : LastFailureReason()));
            return false;
        }
    }
    // The photo came whole: a file that cannot take it is no failed read, and says why.
    const QString path = PhotoFilePath(key);
    QString reason;
    if (WritePhotoFile(path, photo, &reason)) return true;
    const QString text = FormatLangText(MessageText("MsgPhotoNotSaved", QStringLiteral("图像未能保存：%s")),
                                        {WithSystemReason(QDir::toNativeSeparators(path), reason)});
    LogLine(form, name, text);
    if (notSaved) *notSaved = text;
    return false;
}

bool DeletePhoto(WindowLink& form, const QString& /*name*/, const TPhotoKey& key, qint64 deviceId)
{
    TReplyFrame reply;
    return RunCommand(form, CmdDeletePhoto, EncodePhotoKey(key), deviceId, reply);
}
