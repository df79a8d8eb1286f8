#pragma once
// Fingerprint templates: the two 169-byte templates of one finger (TFingerTemplate),
// the record that carries them with their owner (TFingerRecord: command 0x45 and the
// USB stick's fingerprint files), and the template file that keeps one finger on the
// PC: Template/<user id>_<finger - 1>.fqt, two SLIP-escaped frames with their sums.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>

constexpr int FingerTemplateSize = 169;
constexpr int FingerTemplatesSize = 2 * FingerTemplateSize;    // 338
constexpr int FingerRecordSize = 6 + FingerTemplatesSize;      // 344
constexpr int MaxFingers = 10;
constexpr int TemplateFrameSize = 180;                          // one frame before escaping
constexpr int TemplateFileMinSize = 2 * TemplateFrameSize;      // 360
constexpr int TemplateDecodeArea = 512;

using TFingerTemplate = std::array<quint8, FingerTemplatesSize>;

struct TFingerRecord {
    quint64 UserId = 0;     // 5 bytes
    quint8 Finger = 1;      // 1-10
    TFingerTemplate Templates{};
};
QByteArray EncodeFingerRecord(const TFingerRecord& record);                 // 344 bytes
// nullopt when fewer than 344 bytes are given.
std::optional<TFingerRecord> DecodeFingerRecord(const QByteArray& bytes);

// The file's bytes: frame type 0x02 with template 1, frame type 0x08 with template 2.
QByteArray EncodeTemplateFile(const TFingerTemplate& data);
// The templates of a file's bytes; nullopt for fewer than 360 bytes, a file that decodes
// to more than the decode area or too few bytes to hold both templates, or a sum that
// does not match. Frame types, delimiters and the zero bytes are not examined.
std::optional<TFingerTemplate> DecodeTemplateFile(const QByteArray& bytes);

// appPath + "Template/" + id + "_" + (finger - 1) + ".fqt" (appPath ends with a separator).
QString TemplateFilePath(const QString& appPath, quint64 userId, int finger);

// Removes the temporaries that killed writes left in appPath's template folder (their
// writers gone): once, before a run that writes template files.
void RemoveTemplateLeftovers(const QString& appPath);

// Replaces the file in one step: the old file stays whole when the write fails.
// False (with the reason in *error) when the file could not be written.
bool WriteTemplateFile(const QString& fileName, const TFingerTemplate& data, QString* error = nullptr);
// True and data filled when the file exists, can be read and decodes; else data is untouched.
bool ReadTemplateFile(const QString& fileName, TFingerTemplate& data);
