// Hexadecimal listings of the parameter images for the message log: a plain dump of one
// image and the comparison of two, as the service engineer reads them on the bench.
#pragma once

#include "Rg45p.h"

#include <QStringList>

#include <array>
#include <cstdint>

// The images a listing can name, each by its letter: e deviceImage, d editImage,
// s factoryImage.
enum class ImageChoice { Device, Edit, Factory };

char imageLetter(ImageChoice image);
const ParamImage& chosenImage(const RgDevice& device, ImageChoice image);

// The mode byte of a comparison: bits 7..6 select A and bits 5..4 select B (00 e, 01 d,
// 10 s, 11 e), bit 0 asks for the line-by-line listing, bit 1 for the list of differences.
struct CompareMode {
    ImageChoice a = ImageChoice::Device;
    ImageChoice b = ImageChoice::Device;
    bool lines = false;
    bool differences = false;

    bool operator==(const CompareMode&) const = default;
};

CompareMode decodeCompareMode(uint8_t mode);

// The modes of the three compare buttons.
inline constexpr uint8_t CompareDeviceWithEdit = 17;     // ee == ed
inline constexpr uint8_t CompareFactoryWithDevice = 129; // es == ee
inline constexpr uint8_t CompareFactoryWithEdit = 145;   // es == ed

// 64 lines of "%04x  " (the offset) and sixteen "%02x ", then one empty line.
QStringList imageDumpLines(const std::array<uint8_t, ImageSize>& bytes);

// The header "e%01c == e%01c"; with the line listing, 64 lines of the offset and, per byte,
// ".. " where A and B agree or B's byte as "%02x " where they differ, then an empty line;
// with the list of differences, one "%04x  %02x %02x" line (offset, A, B) per differing
// byte, then an empty line.
QStringList imageCompareLines(const ParamImage& a, char letterA, const ParamImage& b, char letterB,
                              bool lines, bool differences);
QStringList imageCompareLines(const RgDevice& device, uint8_t mode);
