#pragma once
// The system's reason for a failed call, as every part of both programs shows it: one
// wording for each error number, whether a file, a folder, a device or the database met
// it. The C library's text is the one source; Qt's file errors word a few reasons
// otherwise (and in another language than the C library's), so they are never shown
// where an error number can be had.
#include <QString>

class QFileDevice;

// The reason for the error number errnum (errno), in the language of the program's texts
// where the system has that language's messages, else in the system's own.
QString SystemReason(int errnum);
// The resolver's reason why a host name has no address (a getaddrinfo code: EAI_NONAME,
// EAI_AGAIN, ...), worded and translated as SystemReason words error numbers.
QString ResolverReason(int eaiCode);
// The reason why an operation on the file failed: the error number that the failed call
// left (errnum, taken right after it), else the device's own words when it left none.
QString FileReason(const QFileDevice& file, int errnum);
// What failed followed by the system's reason in brackets, in the one form that the
// language of the program's texts writes it: "文件（权限不够）", "file (Permission denied)".
QString WithSystemReason(const QString& what, const QString& reason);
// The language of the program's texts ("zh_CN", "en", ...), which the reasons follow from
// now on; empty: the system's own language.
void SetSystemReasonLanguage(const QString& locale);
