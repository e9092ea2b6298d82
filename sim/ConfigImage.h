// The instrument's configuration image: its built-in contents, its `.bin` file and the byte
// order in which its words travel through the image window.
#pragma once

#include "Simulator.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sim {

// Byte offsets of the fields the simulator itself looks at.
namespace field {
inline constexpr size_t SensorType = 0;
inline constexpr size_t Address = 9;
inline constexpr size_t ArchiveVolume = 19;
inline constexpr size_t RangeLow = 32;  // signed 16 bits
inline constexpr size_t RangeHigh = 36; // signed 16 bits
inline constexpr size_t VersionBuild = 676;
inline constexpr size_t VersionMinor = 678;
inline constexpr size_t VersionMajor = 679;
} // namespace field

// Sensor type whose range fields count hundreds of millivolts instead of tenths of a unit.
inline constexpr uint8_t VoltSensorType = 18;

// A factory-like image: the factory settings of the current firmware for the fields that
// have them, 255 in every other byte. The address and the firmware version are the
// simulator's own, so the image agrees with what the instrument identifies itself as.
ImageBytes defaultImage(const SimOptions& options);

// Reads a `.bin` file: exactly ImageSize bytes in memory order. False with a message in
// `error` when the file cannot be read or has another size.
bool loadImageFile(const std::string& path, ImageBytes& image, std::string& error);

// Words [first, first + count) as the wire carries them: every word most significant byte
// first, that is b3 b2 b1 b0 of the little-endian word in memory. The caller keeps the
// range inside the image.
std::vector<uint8_t> wordsToWire(const ImageBytes& image, int first, int count);
// The reverse: `data` (4 bytes per word, wire order) stored from word `first` on.
void wordsFromWire(ImageBytes& image, int first, std::span<const uint8_t> data);

int16_t readInt16(const ImageBytes& image, size_t offset);

} // namespace sim
