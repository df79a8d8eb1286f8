/*
 * Holds two stored forms of a password: a keyed scrambler that turns each byte into two capital
 * letters and back, and a salted PBKDF2-SHA256 verifier. The scrambler's key advances after each
 * byte from the scrambled byte, so the decoder, reading those same bytes, replays the same keys.
 * CheckPassword tells the forms apart by the verifier prefix and checks either one.
 */
#include "core/Pwdcry.h"
#include "platform/TextCodec.h"
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStringList>
#include <algorithm>

namespace {

// The key step's constants; the same for both directions.
constexpr std::uint16_t PwdMultiplier = 40503;
constexpr std::uint16_t PwdAddend = 11173;

std::uint16_t nextKey(std::uint16_t key, unsigned char scrambled)
{
    const std::uint32_t sum = std::uint32_t(scrambled) + key;   // unsigned: the product wraps, as 16-bit arithmetic does
    return static_cast<std::uint16_t>(sum * PwdMultiplier + PwdAddend);
}

const QString VerifierPrefix = QStringLiteral("$pbkdf2-sha256$");
constexpr int MaxIterations = 10000000;   // a hand-edited file must not hang the login
constexpr int SaltLength = 16;
constexpr int HashLength = 32;

} // namespace

QByteArray EncryptPwdBytes(const QByteArray& plain, std::uint16_t startKey)
{
    QByteArray letters;
    letters.reserve(plain.size() * 2);
    std::uint16_t key = startKey;
    for (const char ch : plain) {
        const auto c = static_cast<unsigned char>(static_cast<unsigned char>(ch) ^ (key >> 8));
        key = nextKey(key, c);
        // Byte c becomes the letters for c / 26 and c % 26: 200 gives 'H' and 'S', and since c is
        // at most 255 the first letter lies between 'A' and 'J'.
        letters += char('A' + c / 26);
        letters += char('A' + c % 26);
    }
    return letters;
}

QByteArray DecryptPwdBytes(const QByteArray& letters, std::uint16_t startKey)
{
    // A trailing odd letter is ignored, and letters outside 'A' to 'Z' still yield a byte through
    // the mask rather than failing.
    const int n = letters.size() / 2;
    QByteArray plain(n, '\0');
    std::uint16_t key = startKey;
    for (int j = 0; j < n; ++j) {
        const int a = static_cast<unsigned char>(letters[2 * j]);
        const int b = static_cast<unsigned char>(letters[2 * j + 1]);
        const auto c = static_cast<unsigned char>(((a - 0x41) * 26 + (b - 0x41)) & 0xFF);
        plain[j] = static_cast<char>(c ^ (key >> 8));
        key = nextKey(key, c);
    }
    return plain;
}

QString EncryptPwd(const QString& plain)
{
    return QString::fromLatin1(EncryptPwdBytes(plain.toUtf8(), PwdStartKey));
}

QString DecryptPwd(const QString& scrambled)
{
    // Every character enters the formula by its code; only the low 8 bits count.
    QByteArray codes(scrambled.size(), '\0');
    for (int i = 0; i < scrambled.size(); ++i)
        codes[i] = static_cast<char>(scrambled[i].unicode() & 0xFF);
    return DecodeUtf8OrLegacy(DecryptPwdBytes(codes, PwdStartKey));
}

QByteArray Pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations, int keyLength)
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    QByteArray derived;
    for (quint32 block = 1; derived.size() < keyLength; ++block) {
        QByteArray counter(4, '\0');
        // The block number goes in big-endian; a 32-byte key needs one block, while 40 bytes
        // derive two blocks and keep 40. A keyLength of zero or less returns an empty array.
        counter[0] = char(block >> 24);
        counter[1] = char(block >> 16);
        counter[2] = char(block >> 8);
        counter[3] = char(block);
        mac.reset();
        mac.addData(salt);
        mac.addData(counter);
        QByteArray u = mac.result();
        QByteArray t = u;
        // Each round hashes the previous round's output and XORs it into the running block.
        for (int i = 1; i < iterations; ++i) {
            mac.reset();
            mac.addData(u);
            u = mac.result();
            for (int k = 0; k < t.size(); ++k)
                t[k] = char(t[k] ^ u[k]);
        }
        derived += t;
    }
    return derived.left(keyLength);
}

int PasswordHashIterations = 100000;

QString MakePasswordVerifier(const QString& password)
{
    QByteArray salt(SaltLength, '\0');
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    // An out-of-range PasswordHashIterations is pulled into 1 to MaxIterations, and the count
    // actually used is written into the verifier.
    const int iterations = std::clamp(PasswordHashIterations, 1, MaxIterations);
    const QByteArray hash = Pbkdf2Sha256(password.toUtf8(), salt, iterations, HashLength);
    // The 16-byte salt becomes 24 Base64 characters and the 32-byte hash 44.
    return VerifierPrefix + QString::number(iterations) + QLatin1Char('$')
           + QString::fromLatin1(salt.toBase64()) + QLatin1Char('$') + QString::fromLatin1(hash.toBase64());
}

bool IsPasswordVerifier(const QString& stored) { return stored.startsWith(VerifierPrefix); }

bool CheckPassword(const QString& stored, const QString& password)
{
    if (!IsPasswordVerifier(stored))
        return DecryptPwd(stored) == password;

    const QStringList parts = stored.mid(VerifierPrefix.size()).split(QLatin1Char('$'));
    if (parts.size() != 3)
        return false;
    bool ok = false;
    const int iterations = parts[0].toInt(&ok);
    if (!ok || iterations < 1 || iterations > MaxIterations)
        return false;
    const auto salt = QByteArray::fromBase64Encoding(parts[1].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto hash = QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Malformed Base64 fails, and so does an empty hash, which would leave nothing to compare and
    // diff at 0.
    if (!salt || !hash || hash.decoded.isEmpty())
        return false;
    const QByteArray expected = hash.decoded;
    // Deriving as many bytes as the stored hash holds keeps both the same length, so the loop
    // below stays in range.
    const QByteArray candidate = Pbkdf2Sha256(password.toUtf8(), salt.decoded, iterations, int(expected.size()));
    unsigned char diff = 0;   // compare in constant time
    for (int i = 0; i < candidate.size(); ++i)
        diff |= static_cast<unsigned char>(candidate[i] ^ expected[i]);
    return diff == 0;
}
