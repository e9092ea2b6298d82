/*
 * Converts between one single-byte code page and Qt strings without Qt's codecs. Bytes below 0x80
 * map to themselves, and 0xC0 to 0xFF map as one run onto U+0410 to U+044F. The 64 bytes between
 * them go through the Upper table in both directions.
 */
#include "Cp1251.h"

#include <cstdint>

namespace {

// Bytes 0x80 to 0xBF; 0xC0 to 0xFF are U+0410 to U+044F in order.
constexpr char16_t Upper[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
};

constexpr char16_t CyrillicA = 0x0410;
constexpr char16_t CyrillicYa = 0x044F;

char16_t decodeByte(uint8_t b) {
    if (b < 0x80)
        return b;
    if (b >= 0xC0)
        return static_cast<char16_t>(CyrillicA + (b - 0xC0));
    return Upper[b - 0x80];
}

} // namespace

namespace cp1251 {

char encode(char32_t c) {
    if (c < 0x80)
        return static_cast<char>(c);
    if (c >= CyrillicA && c <= CyrillicYa)
        return static_cast<char>(0xC0 + (c - CyrillicA));
    // A linear scan of the 64 entries; U+FFFD is excluded, so the undefined byte's placeholder
    // never encodes back and falls through to Unmappable.
    for (int i = 0; i < 64; ++i) {
        if (Upper[i] == c && c != 0xFFFD)
            return static_cast<char>(0x80 + i);
    }
    return Unmappable;
}

void append(QByteArray& out, QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A surrogate pair yields one Unmappable byte. A lone surrogate reaches encode, which
        // finds it neither in the ranges nor in the table, so it also becomes Unmappable.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.append(Unmappable);
            ++i;
            continue;
        }
        out.append(encode(c.unicode()));
    }
}

QByteArray fromUnicode(QStringView text) {
    QByteArray out;
    out.reserve(text.size());
    append(out, text);
    return out;
}

QString toUnicode(QByteArrayView bytes) {
    // One character per byte, so the output is exactly as long as the input.
    QString out(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = QChar(decodeByte(static_cast<uint8_t>(bytes[i])));
    return out;
}

} // namespace cp1251
