#pragma once
// Numbers in frames, records and the terminals' files are unsigned and big-endian.
#include <QtGlobal>

inline quint64 ReadBigEndian(const quint8* bytes, int width)
{
    quint64 v = 0;
    for (int i = 0; i < width; ++i) v = v << 8 | bytes[i];
    return v;
}

inline void WriteBigEndian(quint8* dest, quint64 value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        dest[i] = quint8(value);
        value >>= 8;
    }
}
