/*
 * Converts double-byte text between the two codes paired in the lookup tables. Bytes below 0x80
 * pass through unchanged, and each lead byte is joined with the byte after it into one code. That
 * code is looked up by binary search in the table sorted by key; a code with no pair is written
 * back as it was.
 */
#include "codepage/Big5Gbk.h"
#include <algorithm>
#include <cassert>

namespace {

// Index of the first pair whose key equals the code (tables are sorted by key), or -1.
int FindPair(const CodePair* table, std::int32_t code)
{
    const CodePair* end = table + Big5GbkPairCount;
    // lower_bound gives the first pair whose key is not below the code, so when a key repeats, the
    // first pair of that run answers.
    const CodePair* pair = std::lower_bound(table, end, code,
                                            [](const CodePair& p, std::int32_t c) { return p.Key < c; });
    return pair != end && pair->Key == code ? int(pair - table) : -1;
}

QByteArray CodeBytes(std::int32_t value)
{
    QByteArray bytes(2, '\0');
    // High byte first: 0xA140 becomes 0xA1 then 0x40.
    bytes[0] = char((value >> 8) & 0xFF);
    bytes[1] = char(value & 0xFF);
    return bytes;
}

QByteArray ConvertText(const QByteArray& text, QByteArray (*convertCode)(std::int32_t))
{
    QByteArray result;
    if (text.isEmpty())
        return result;
    result.reserve(text.size());
    int pending = 0;
    for (const char c : text) {
        const int b = static_cast<unsigned char>(c);
        if (pending) {
            // The trail byte is taken whatever its value: lead 0xA1 and trail 0x40 give 0xA140.
            result += convertCode(pending * 256 + b);
            pending = 0;
        } else if (b < 0x80) {
            result += c;
        } else {
            pending = b;
        }
    }
    return result; // a lead byte still pending is dropped
}

} // namespace

void InitBig5GbkTables()
{
    // Checks only that both tables end at the expected keys, and only when NDEBUG is unset.
    assert(Big5ToGbkTable[0].Key == 0xA140 && GbkToBig5Table[Big5GbkPairCount - 1].Key == 0xFE41);
}

bool FindGbkCodeInBig5(std::int32_t code, std::int32_t* big5)
{
    const int i = FindPair(GbkToBig5Table, code);   // the first pair of a run is the answer
    if (i < 0)
        return false;
    *big5 = GbkToBig5Table[i].Value;
    return true;
}

bool FindBig5CodeInGbk(std::int32_t code, std::int32_t* gbk)
{
    const int i = FindPair(Big5ToGbkTable, code);
    if (i < 0)
        return false;
    *gbk = Big5ToGbkTable[i].Value;
    return true;
}

QByteArray GbkCodeToBig5(std::int32_t code)
{
    // Starts from the code itself, so an unmapped code comes back as its own two bytes.
    std::int32_t value = code;
    FindGbkCodeInBig5(code, &value);
    return CodeBytes(value);
}

QByteArray Big5CodeToGbk(std::int32_t code)
{
    std::int32_t value = code;
    FindBig5CodeInGbk(code, &value);
    return CodeBytes(value);
}

QByteArray GbkToBig5(const QByteArray& text) { return ConvertText(text, GbkCodeToBig5); }
QByteArray Big5ToGbk(const QByteArray& text) { return ConvertText(text, Big5CodeToGbk); }
