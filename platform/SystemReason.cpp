#include "platform/SystemReason.h"

#include <QByteArray>
#include <QFileDevice>
#include <QFileInfo>
#include <QMutex>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale.h>
#include <netdb.h>

namespace {
QMutex mutex;
locale_t messages = locale_t(0);   // none: the process's locale
// Chinese brackets, as the built-in texts are Chinese, until a language says otherwise.
bool wideBrackets = true;

// The C library's messages of a language, with UTF-8 text. English is the library's own
// wording, which every system has.
locale_t MessagesLocale(const QString& locale)
{
    if (locale.isEmpty()) return locale_t(0);
    const QString name = locale.section(QLatin1Char('.'), 0, 0);
    QList<QByteArray> tries;
    if (name == QLatin1String("en") || name.startsWith(QLatin1String("en_"))) tries << "C.UTF-8";
    tries << name.toLatin1() + ".UTF-8" << name.toLatin1() + ".utf8";
    for (const QByteArray& t : tries)
        if (locale_t l = ::newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, t.constData(), locale_t(0))) return l;
    return locale_t(0);
}
}

void SetSystemReasonLanguage(const QString& locale)
{
    const locale_t chosen = MessagesLocale(locale);
    QMutexLocker lock(&mutex);
    if (messages) ::freelocale(messages);
    messages = chosen;
    wideBrackets = locale.isEmpty() || locale.startsWith(QLatin1String("zh"));
}

QString WithSystemReason(const QString& what, const QString& reason)
{
    QMutexLocker lock(&mutex);
    return wideBrackets ? what + QString::fromUtf8("（") + reason + QString::fromUtf8("）")
                        : what + QStringLiteral(" (") + reason + QLatin1Char(')');
}

QString SystemReason(int errnum)
{
    {
        QMutexLocker lock(&mutex);
        if (messages) return QString::fromUtf8(::strerror_l(errnum, messages)).trimmed();
    }
    char buffer[256];
    // The GNU strerror_r: the text may be a constant of the library rather than the buffer.
    const char* text = ::strerror_r(errnum, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text).trimmed();
}

QString ResolverReason(int eaiCode)
{
    QMutexLocker lock(&mutex);
    if (!messages) return QString::fromLocal8Bit(::gai_strerror(eaiCode)).trimmed();
    // The resolver's texts follow the calling thread's locale.
    const locale_t previous = ::uselocale(messages);
    const QString text = QString::fromUtf8(::gai_strerror(eaiCode)).trimmed();
    ::uselocale(previous);
    return text;
}

QString FileReason(const QFileDevice& file, int errnum)
{
    if (errnum != 0) return SystemReason(errnum);
    // Qt finds a folder itself, after the system opened it without a word.
    if (QFileInfo(file.fileName()).isDir()) return SystemReason(EISDIR);
    // Qt's own words only where it found a fault of its own; never its "Unknown error".
    return file.error() == QFileDevice::NoError ? SystemReason(EIO) : file.errorString();
}
