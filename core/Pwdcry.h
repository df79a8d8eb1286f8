#pragma once
// The password scrambler of the settings file, and the verifier that replaces
// the stored scrambled password.
#include <QString>

QString EncryptPwd(const QString& plain);
QString DecryptPwd(const QString& scrambled);

// What AdminPwd is stored as: a salted PBKDF2-SHA256 verifier.
QString MakePasswordVerifier(const QString& password);
// True when password matches the stored value (a verifier, or an older scrambled value).
bool CheckPassword(const QString& stored, const QString& password);
