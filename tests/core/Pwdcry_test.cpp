#include "core/Pwdcry.h"
#include "fakes/FastPasswords.h"
#include <gtest/gtest.h>

TEST(Pwdcry, RoundTripOverEveryByteAtEveryPosition)
{
    for (std::uint16_t key : {std::uint16_t(0), std::uint16_t(0xFFFF), PwdStartKey}) {
        for (int v = 0; v < 256; ++v) {
            const QByteArray same(300, char(v));   // the value at every position
            EXPECT_EQ(DecryptPwdBytes(EncryptPwdBytes(same, key), key), same) << v;
        }
        for (int length : {0, 1, 2, 3, 255, 256, 301}) {
            QByteArray mixed(length, '\0');
            for (int i = 0; i < length; ++i)
                mixed[i] = char((i * 37 + length) & 0xFF);
            const QByteArray letters = EncryptPwdBytes(mixed, key);
            ASSERT_EQ(letters.size(), 2 * length);
            for (int i = 0; i < letters.size(); ++i) {
                EXPECT_GE(letters[i], 'A');
                EXPECT_LE(letters[i], i % 2 == 0 ? 'J' : 'Z');
            }
            EXPECT_EQ(DecryptPwdBytes(letters, key), mixed) << length;
        }
    }
}

TEST(Pwdcry, StoredFormIsPinned)
{
    // Changing the constants would lock out every site with a stored password.
    EXPECT_EQ(EncryptPwd("admin"), "ALIPJSBYAP");
    EXPECT_EQ(DecryptPwd("ALIPJSBYAP"), "admin");
    EXPECT_EQ(DecryptPwd(EncryptPwd("密码")), "密码");
    // A value written on Chinese Windows holds GBK bytes, also when its last
    // character would begin a UTF-8 sequence.
    const QByteArray gbk = QByteArray("admin") + QByteArray::fromHex("e4a1");   // "admin洹"
    EXPECT_EQ(DecryptPwd(QString::fromLatin1(EncryptPwdBytes(gbk, PwdStartKey))), QString::fromUtf8("admin洹"));
}

TEST(Pwdcry, DecoderEdgeCases)
{
    const std::uint16_t k = PwdStartKey;
    // A scrambled zero byte is "AA" and the text goes on past it.
    const QByteArray zeroFirst = QByteArray(1, char(k >> 8)) + "x";
    EXPECT_TRUE(EncryptPwdBytes(zeroFirst, k).startsWith("AA"));
    EXPECT_EQ(DecryptPwdBytes(EncryptPwdBytes(zeroFirst, k), k), zeroFirst);

    struct { QByteArray letters; QByteArray sameAs; } cases[] = {
        {"", ""},
        {"B", ""},          // one character: nothing
        {"ABC", "AB"},      // a last unpaired character is ignored
        {"@[", "AA"},       // below A: a negative term, only the low 8 bits count
        {"KA", "AE"},       // 260 is 4
        {"ZZ", "GH"},       // above Z: 675 & 0xFF = 163 = "GH"
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecryptPwdBytes(c.letters, k), DecryptPwdBytes(c.sameAs, k)) << c.letters.constData();
    EXPECT_TRUE(DecryptPwdBytes("B", k).isEmpty());
    EXPECT_EQ(DecryptPwdBytes("ABCDE", k).size(), 2);
    EXPECT_TRUE(DecryptPwd("").isEmpty());
}

TEST(Pwdcry, Pbkdf2KnownAnswer)
{
    // RFC 7914, section 11.
    EXPECT_EQ(Pbkdf2Sha256("passwd", "salt", 1, 64).toHex(),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
}

TEST(Pwdcry, VerifierAcceptsOnlyTheRightPassword)
{
    const QString v = MakePasswordVerifier("s3cret");
    EXPECT_TRUE(v.startsWith("$pbkdf2-sha256$" + QString::number(PasswordHashIterations) + "$"));
    EXPECT_FALSE(v.contains("s3cret"));
    EXPECT_NE(v, MakePasswordVerifier("s3cret"));   // salted
    EXPECT_TRUE(CheckPassword(v, "s3cret"));
    for (const char* wrong : {"", "s3creT", "s3cret ", "s3cre"})
        EXPECT_FALSE(CheckPassword(v, wrong)) << wrong;

    // An older scrambled value is still checked; damaged verifiers match nothing.
    EXPECT_TRUE(CheckPassword(EncryptPwd("old"), "old"));
    EXPECT_FALSE(CheckPassword(EncryptPwd("old"), "new"));
    EXPECT_TRUE(CheckPassword("", ""));
    for (const char* broken : {"$pbkdf2-sha256$", "$pbkdf2-sha256$0$AAAA$AAAA", "$pbkdf2-sha256$99999999999$AA$AA",
                               "$pbkdf2-sha256$1$!!$AAAA", "$pbkdf2-sha256$1$AAAA$"})
        EXPECT_FALSE(CheckPassword(broken, "")) << broken;
}
