/*
 * Builds the configuration image the simulator starts from, loads one from a .bin file, and moves
 * 32-bit words between the image's little-endian memory order and the wire's
 * most-significant-first order. defaultImage writes each field with the little-endian put helpers.
 * wordsToWire and wordsFromWire reverse each word's bytes on the way out and in.
 */
#include "ConfigImage.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

namespace sim {

namespace {

void put8(ImageBytes& image, size_t offset, uint8_t value) {
    image[offset] = value;
}

// Little-endian, as every field sits in the instrument's memory.
void put16(ImageBytes& image, size_t offset, int value) {
    image[offset] = static_cast<uint8_t>(value & 0xFF);
    image[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

void put32(ImageBytes& image, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i)
        image[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void putFloat(ImageBytes& image, size_t offset, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    put32(image, offset, bits);
}

} // namespace

ImageBytes defaultImage(const SimOptions& options) {
    ImageBytes image;
    // Every byte that no field below sets stays 0xFF.
    image.fill(0xFF);

    // Measurement: a resistance input over its full 0..320 ohm range.
    put8(image, field::SensorType, 22);
    put8(image, 1, 1); // cold-junction compensation
    put8(image, 2, 3); // connection scheme
    put8(image, 3, 0); // no square root
    put8(image, 4, 0); // output 0..20 mA
    put8(image, 5, 1); // sensor-break indication
    put8(image, 6, 0); // range mode
    put8(image, 7, 0); // no fixed output current
    put8(image, 8, 8); // averaging count
    put8(image, field::Address, options.address);
    // The speed the instrument is set to: the line's when it hears only one, else 19200.
    uint8_t speed = 3;
    for (const auto& [index, baud] : {std::pair{0, 2400},
                                      {1, 4800},
                                      {2, 9600},
                                      {3, 19200},
                                      {4, 38400},
                                      {5, 57600},
                                      {6, 115200}})
        if (options.lineBaud == baud)
            speed = static_cast<uint8_t>(index);
    put8(image, 10, speed);
    put8(image, 12, 3); // display precision
    put8(image, 13, 0); // conventional unit
    // Archive.
    put8(image, 16, 2);
    put8(image, 17, 2);
    put8(image, 18, 0);
    put8(image, field::ArchiveVolume, 50);
    put8(image, 20, 2);
    put8(image, 23, 0);
    put8(image, 24, 2);
    // Ranges and output.
    put16(image, field::RangeLow, 0);
    put16(image, field::RangeHigh, 3200);
    put16(image, 40, 0);
    put16(image, 44, 1000);
    put32(image, 48, 0);
    put16(image, 52, 0);
    // Calibration: four gain and offset pairs.
    for (size_t pair = 0; pair < 4; ++pair) {
        // putFloat stores each float's bit pattern little-endian. Gain sits at 64 + 8 * pair and
        // offset four bytes later, covering bytes 64..95.
        putFloat(image, 64 + 8 * pair, 1.0f);
        putFloat(image, 68 + 8 * pair, 0.0f);
    }
    // Relay matrix all off; setpoints 0 with hysteresis 1, conventional and measured.
    for (size_t i = 0; i < 30; ++i)
        put8(image, 144 + i, 0);
    // Two blocks of five setpoints: values at base..base+9 and hysteresis at base+10..base+19.
    for (size_t base : {size_t(176), size_t(196)}) {
        for (size_t i = 0; i < 5; ++i) {
            put16(image, base + 2 * i, 0);
            put16(image, base + 10 + 2 * i, 1);
        }
    }
    // Regulator.
    put16(image, 216, 600);
    put16(image, 222, 20);
    put16(image, 224, 20);
    put16(image, 226, 1);
    put16(image, 228, 60);
    put16(image, 230, 0);
    put16(image, 232, 100);
    put8(image, 234, 0);
    put8(image, 236, 0);
    put32(image, 704, 1000);
    // Service words and the firmware version.
    put16(image, 672, 911);
    put16(image, 674, 2011);
    // Example: version 1.91.0145 stores build 145 as bytes 145 and 0 at 676, then 91 at 678 and 1
    // at 679.
    put16(image, field::VersionBuild, options.version[2] << 8 | options.version[3]);
    put8(image, field::VersionMinor, options.version[1]);
    put8(image, field::VersionMajor, options.version[0]);
    return image;
}

bool loadImageFile(const std::string& path, ImageBytes& image, std::string& error) {
    std::error_code ec;
    // The size is checked before the file is opened, so a wrong-sized file reports its size.
    // Reading into a local array leaves image untouched on any failure.
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        error = path + ": " + ec.message();
        return false;
    }
    if (size != ImageSize) {
        error = path + ": " + std::to_string(size) + " bytes, an image has " +
                std::to_string(ImageSize);
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    ImageBytes bytes;
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(ImageSize))) {
        error = path + ": cannot be read";
        return false;
    }
    image = bytes;
    return true;
}

// Word w is bytes 4w..4w+3 in memory. Example: word 1 with bytes 4..7 holding 10 20 30 40 goes out
// as 40 30 20 10.
std::vector<uint8_t> wordsToWire(const ImageBytes& image, int first, int count) {
    std::vector<uint8_t> out;
    out.reserve(4 * static_cast<size_t>(count));
    for (int w = first; w < first + count; ++w)
        for (int b = 3; b >= 0; --b)
            out.push_back(image[4 * static_cast<size_t>(w) + static_cast<size_t>(b)]);
    return out;
}

// Each group of four wire bytes lands reversed at 4 * first + i. Trailing bytes short of a full
// word are dropped, and the range is not checked here.
void wordsFromWire(ImageBytes& image, int first, std::span<const uint8_t> data) {
    for (size_t i = 0; i + 4 <= data.size(); i += 4)
        for (size_t b = 0; b < 4; ++b)
            image[4 * static_cast<size_t>(first) + i + 3 - b] = data[i + b];
}

// Little-endian and signed: bytes 0x80, 0x0C give 3200, and bytes 0x00, 0xF0 give -4096.
int16_t readInt16(const ImageBytes& image, size_t offset) {
    return static_cast<int16_t>(image[offset] | image[offset + 1] << 8);
}

} // namespace sim
