#pragma once
// Attendance photos on a terminal: the count (0x2A), the index of photo keys (0x2B,
// 50 a batch) into MemAttPic, one photo (0x2C packets) into AppPath/AttPic, and the
// deletion of one or all (0x2D). Run while the photo dialog holds the link open.
#include "terminal/WindowLink.h"
#include "terminal/formats/PhotoKey.h"

class TMemTable;

// The photo dialog's own gauge.
class PhotoGauge {
public:
    virtual ~PhotoGauge() = default;
    virtual void SetMaxValue(int max) = 0;
    virtual void SetProgress(int progress) = 0;
};

// No line on success; Msg179 "读取考勤机上的图像记录数失败" on failure (also for a
// reply shorter than 3 bytes), count untouched.
bool GetPhotoCount(WindowLink& form, const QString& name, quint32& count, qint64 deviceId);
// Appends one MemAttPic row per key (Ucode, Uname, Udept, Utime, USecond), the names
// from the staff table. Msg48 "没有记录" when there are none; Msg180 with the count and
// the keys read; Msg178 "获取比对图像信息失败" when a batch fails (rows so far stay).
// Stopped through Busy or the program's end: false, no failure line, and *stopped set (the
// caller tells the read ended, not failed). A terminal that stops sending before its count
// (an empty batch, or only keys it sent already) ends the read: the keys read stay,
// MsgShortRead before Msg180, and false. A terminal that sends more keys than its count
// has every key listed, and the read is not whole (MsgPhotoListMore) and false.
bool ReadPhotoIndex(WindowLink& form, const QString& name, qint64 deviceId, TMemTable& memAttPic, PhotoGauge& gauge,
                    bool* stopped = nullptr);
// The photo of key, gathered in memory and written in one piece to PhotoFilePath(key)
// once its last packet arrived; the file is named from this key alone, whatever the
// dialog shows meanwhile. Msg186 "读取图像失败" when the photo did not come whole; a
// photo that came but cannot be saved logs MsgPhotoNotSaved with the file and the
// system's reason instead, and hands that text to notSaved. Either way an earlier file
// of that name is left as it was. Stopped through Busy: false, no line.
bool ReadPhoto(WindowLink& form, const QString& name, const TPhotoKey& key, qint64 deviceId,
               QString* notSaved = nullptr);
// AllPhotosKey deletes every photo. No log line.
bool DeletePhoto(WindowLink& form, const QString& name, const TPhotoKey& key, qint64 deviceId);

// AppPath + "AttPic/" + PhotoFileName(key).
QString PhotoFilePath(const TPhotoKey& key);
