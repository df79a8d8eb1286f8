// Temporary definitions until the platform layer lands.
#include "platform/Clock.h"
#include "platform/DateText.h"
#include "platform/EventPump.h"
#include "platform/IniFile.h"
#include "platform/LangFormat.h"
#include "platform/TextCodec.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringDecoder>
#include <QStringEncoder>
#include <chrono>

QDateTime Clock::now() const { return QDateTime::currentDateTime(); }
// Steady clock, so the value never jumps when the wall clock is changed; its origin is
// unspecified, so only the difference between two ticks means anything.
std::int64_t Clock::tickMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
static Clock systemClock;
static Clock* injected = nullptr;
// An installed clock wins over the system one; setClock(nullptr) restores the system clock, and an
// installed clock must outlive its installation.
Clock& currentClock() { return injected ? *injected : systemClock; }
void setClock(Clock* c) { injected = c; }

void ProcessMessages() { QCoreApplication::processEvents(); }
// Keeps handling events for at least ms milliseconds, each round waiting at most 5 ms, so handlers
// and timers run nested meanwhile; ms of 0 or less returns at once.
void PumpSleep(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Fixed 24-hour text without a time zone; ParseDbDateTime gives an invalid QDateTime for any text
// not in exactly this form.
QString DbDateTimeText(const QDateTime& dt) { return dt.toString("yyyy-MM-dd HH:mm:ss"); }
QString DbDateText(const QDate& d) { return d.toString("yyyy-MM-dd"); }
QDateTime ParseDbDateTime(const QString& t) { return QDateTime::fromString(t, "yyyy-MM-dd HH:mm:ss"); }
QString FormatDelphiDateTime(const QString&, const QDateTime& dt) { return DbDateTimeText(dt); }

QString FormatLangText(const QString& text, const QStringList&) { return text; }

// An unknown codec name falls back to Latin-1, one character per byte, so decoding never rejects
// input.
QString DecodeText(const QByteArray& bytes, const char* codec)
{
    QStringDecoder d(codec);
    return d.isValid() ? d.decode(bytes) : QString::fromLatin1(bytes);
}
// An unknown codec name falls back to Latin-1, which loses any character outside it.
QByteArray EncodeText(const QString& text, const char* codec)
{
    QStringEncoder e(codec);
    return e.isValid() ? QByteArray(e.encode(text)) : text.toLatin1();
}
int LocaleAnsiCodePage() { return 936; }

IniFile::IniFile(const QString& path) : m_path(path) {}
QString IniFile::readString(const QString&, const QString&, const QString& def) const { return def; }
qint64 IniFile::readInteger(const QString&, const QString&, qint64 def) const { return def; }
bool IniFile::readBool(const QString&, const QString&, bool def) const { return def; }
bool IniFile::keyExists(const QString&, const QString&) const { return false; }
bool IniFile::writeString(const QString&, const QString&, const QString&) { return false; }
bool IniFile::writeInteger(const QString&, const QString&, qint64) { return false; }
bool IniFile::writeBool(const QString&, const QString&, bool) { return false; }

#include "platform/SingleInstance.h"
bool AcquireSingleInstance(const QString&) { return true; }
