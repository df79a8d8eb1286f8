#include "terminal/WindowLink.h"
#include "core/Language.h"
#include "platform/Clock.h"
#include "platform/DateText.h"
#include "platform/EventPump.h"

void WindowLink::PumpEvents() { ProcessMessages(); }

QString StampedLine(const QString& name, const QString& text)
{
    return "[" + DbDateTimeText(currentClock().now()) + "]" + name + text;
}

void LogLine(WindowLink& form, const QString& name, const QString& text) { form.AddInfoLine(StampedLine(name, text)); }

void LogMessage(WindowLink& form, const QString& name, const char* key, const QString& def)
{
    LogLine(form, name, MessageText(key, def));
}

QString RowModel(const WindowLink& form, int row) { return form.RowSubItem(row, RowModelCache); }

void SetRowModel(WindowLink& form, int row, const QString& model) { form.SetRowSubItem(row, RowModelCache, model); }

QByteArray RowFirmware(const WindowLink& form, int row)
{
    // A cache shorter than the 10 bytes this layer writes is taken as empty and read again.
    const QString text = form.RowSubItem(row, RowFirmwareCache);
    return text.size() >= 10 ? text.left(10).toLatin1() : QByteArray();
}

void SetRowFirmware(WindowLink& form, int row, const QByteArray& firmware10)
{
    form.SetRowSubItem(row, RowFirmwareCache, QString::fromLatin1(firmware10.left(10)));
}

void MarkRowOnline(WindowLink& form, int row, bool online, int image)
{
    form.SetRowSubItem(row, RowConnected, online ? "1" : "0");
    form.SetRowImage(row, online ? image : int(RowImageOffline));
}
