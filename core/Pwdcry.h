#pragma once
// The password scrambler of the settings file, and the verifier that replaces
// the stored scrambled password.
#include <QByteArray>
#include <QString>
#include <cstdint>

// The one start key that every caller of the scrambler passes.
constexpr std::uint16_t PwdStartKey = 27191;

// Byte forms: any bytes in, two capital letters per byte out, and back. The
// decoder accepts every text (odd length, other characters) without error.
QByteArray EncryptPwdBytes(const QByteArray& plain, std::uint16_t startKey);
QByteArray DecryptPwdBytes(const QByteArray& letters, std::uint16_t startKey);

// Text forms with PwdStartKey: the password as UTF-8 bytes; a decoded password
// that is not valid UTF-8 is read as GBK (values written on Chinese Windows).
QString EncryptPwd(const QString& plain);
QString DecryptPwd(const QString& scrambled);

// What AdminPwd is stored as: a salted PBKDF2-SHA256 verifier,
// "$pbkdf2-sha256$<iterations>$<salt>$<hash>" (Base64), which the letter form
// can never look like.
QString MakePasswordVerifier(const QString& password);
// PBKDF2 rounds of a new verifier (the count is stored in it, so any count checks).
// Tests lower it: the full count costs a second or two per password.
extern int PasswordHashIterations;
bool IsPasswordVerifier(const QString& stored);
// True when password matches the stored value (a verifier, or an older scrambled value).
bool CheckPassword(const QString& stored, const QString& password);
// PBKDF2 (RFC 8018) with HMAC-SHA256.
QByteArray Pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations, int keyLength);
