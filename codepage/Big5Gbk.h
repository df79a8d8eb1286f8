#pragma once
// GBK <-> Big5 conversion of terminal texts, one two-byte code at a time,
// through two constant tables of code pairs.
#include <QByteArray>
#include <cstdint>

// One pair of a table: the code to convert and its counterpart.
struct CodePair {
    std::int32_t Key;
    std::int32_t Value;
};

constexpr int Big5GbkPairCount = 13468;

// Both tables hold the same pairs, key and value swapped, in ascending order of
// Key. Big5ToGbkTable has unique keys; in GbkToBig5Table equal keys stand
// together and the first pair of such a run is the answer.
extern const CodePair Big5ToGbkTable[Big5GbkPairCount];
extern const CodePair GbkToBig5Table[Big5GbkPairCount];

// The tables are compiled in; this keeps its place in start-up and checks that
// they are whole (it cannot fail in a correct build).
void InitBig5GbkTables();

// The two bytes (high byte first) that replace one code; a code that the table
// lacks comes back as its own two bytes.
QByteArray GbkCodeToBig5(std::int32_t code);
QByteArray Big5CodeToGbk(std::int32_t code);

// Whether the table has the code, and its counterpart (for callers that must
// tell a converted code from one passed through).
bool FindGbkCodeInBig5(std::int32_t code, std::int32_t* big5);
bool FindBig5CodeInGbk(std::int32_t code, std::int32_t* gbk);

// Whole texts: a byte below 0x80 is copied, a byte of 0x80 or above opens a
// code with whatever byte follows it, and a lone lead byte at the end is
// dropped. There is no resynchronisation.
QByteArray GbkToBig5(const QByteArray& text);
QByteArray Big5ToGbk(const QByteArray& text);
