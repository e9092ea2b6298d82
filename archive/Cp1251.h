// The Windows Cyrillic code page, in which every text file of the program is written and read.
// Kept as a table of its own rather than taken from the Qt build: not every Qt build carries
// this code page, and the files must come out the same wherever the program runs.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace cp1251 {

// A character the code page lacks becomes this byte.
inline constexpr char Unmappable = '?';

char encode(char32_t c);
// Appends `text` encoded; surrogate pairs count as one (unmappable) character.
void append(QByteArray& out, QStringView text);
QByteArray fromUnicode(QStringView text);
// Byte 0x98, the one the code page leaves undefined, reads as U+FFFD.
QString toUnicode(QByteArrayView bytes);

} // namespace cp1251
