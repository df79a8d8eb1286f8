#pragma once
// Short messages on a terminal (up to 50 slots): the index (0x58), one message's text
// (0x56), adding one (0x57) and deleting one or all (0x59). Run while the message
// dialog holds the link open.
#include "terminal/WindowLink.h"
#include <QDate>

class TMemTable;

// What the message dialog enters for a new message.
struct TMessageInput {
    quint64 UserId = 0;      // 0 = public message
    QDate Start;
    QDate End;
    QString Text;
};

// Appends one MemMessage row per occupied slot (Ucode, Message_id, Message_SDate,
// Message_EDate, Message_Flag "公共消息"/"私人消息"); the table is not emptied first.
// Msg104 "读取消息索引完成" / Msg103 "读取消息索引失败" (also for a reply shorter than the
// 50 entries; the table is then untouched).
bool ReadMessageIndex(WindowLink& form, const QString& name, qint64 deviceId, TMemTable& memMessage);
// The text of the message in slot, by the text rule of the terminal's model. No log
// line; text untouched on failure (also for a reply shorter than one record).
bool ReadTerminalMessage(WindowLink& form, const QString& name, quint8 slot, QString& text, qint64 deviceId);
// The text is cut to 48 bytes on a character boundary. Msg141 "增加消息成功" /
// Msg140 "增加消息失败" (also when the user id or a date cannot be written).
bool AddTerminalMessage(WindowLink& form, const QString& name, const TMessageInput& message, qint64 deviceId);
// Slot 0-49, or AllMessagesSlot (0xFF) for every message. No log line.
bool DeleteTerminalMessage(WindowLink& form, const QString& name, quint8 slot, qint64 deviceId);
