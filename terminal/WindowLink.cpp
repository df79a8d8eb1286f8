/*
 * Implements the memo, row-cache and repeated-reason helpers behind the window interface. Each log
 * line is stamped with the injectable clock's time for the memo. Its unstamped text is also copied
 * into every live TToldLines keeper with the same terminal name; the keepers form a stack through
 * a file-level pointer. The row helpers read a row, change one field and write the whole row back
 * through UpdateRow.
 */
#include "terminal/WindowLink.h"
#include "core/Language.h"
#include "platform/Clock.h"
#include "platform/DateText.h"
#include "platform/EventPump.h"

void WindowLink::PumpEvents() { ProcessMessages(); }

// An equal text returns false and leaves the map as it is; otherwise insert adds or replaces the
// entry. Example: "A", "A", "B" give true, false, true.
bool TSaidReasons::Say(qint64 deviceId, const QString& reasons)
{
    auto it = m_said.find(deviceId);
    if (it != m_said.end() && *it == reasons) return false;
    m_said.insert(deviceId, reasons);
    return true;
}

QString StampedLine(const QString& name, const QString& text)
{
    return "[" + DbDateTimeText(currentClock().now()) + "]" + name + text;
}

namespace {
// Head of a stack linked through m_outer; null while no keeper lives.
TToldLines* toldLines = nullptr;   // the innermost keeper
}

// Pushes itself and the destructor pops by restoring m_outer, so keepers must end in the reverse
// order of their creation, as nested scopes do.
TToldLines::TToldLines(QString name) : m_name(std::move(name)), m_outer(toldLines) { toldLines = this; }

TToldLines::~TToldLines() { toldLines = m_outer; }

void LogLine(WindowLink& form, const QString& name, const QString& text)
{
    // Walks from the innermost keeper outward, so every nested keeper for this name gets the text.
    for (TToldLines* told = toldLines; told; told = told->m_outer)
        if (told->m_name == name) told->m_lines << text;
    form.AddInfoLine(StampedLine(name, text));
}

void LogMessage(WindowLink& form, const QString& name, const char* key, const QString& def)
{
    LogLine(form, name, MessageText(key, def));
}

QString RowModel(const WindowLink& form, int row) { return form.Row(row).Model; }

void SetRowModel(WindowLink& form, int row, const QString& model)
{
    UpdateRow(form, row, [&](TTerminalRow& r) { r.Model = model; });
}

QByteArray RowFirmware(const WindowLink& form, int row)
{
    // A cache shorter than the 10 bytes this layer writes is taken as empty and read again.
    const QByteArray firmware = form.Row(row).Firmware;
    // A cache longer than 10 bytes returns only its first 10.
    return firmware.size() >= 10 ? firmware.left(10) : QByteArray();
}

void SetRowFirmware(WindowLink& form, int row, const QByteArray& firmware10)
{
    // A shorter argument is stored as it is, and RowFirmware then reads it back as empty.
    UpdateRow(form, row, [&](TTerminalRow& r) { r.Firmware = firmware10.left(10); });
}

void MarkRowOnline(WindowLink& form, int row, bool online, int image)
{
    UpdateRow(form, row, [&](TTerminalRow& r) {
        r.Online = online;
        // Offline always shows RowImageOffline, whatever image is passed.
        r.Image = online ? image : int(RowImageOffline);
    });
}
