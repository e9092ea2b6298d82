/*
 * Provides bounds-checked little-endian access to the parameter image, version and dump helpers,
 * and RgDevice, which keeps a device image, an edit image and two factory images. Data comes in
 * through loadBlock into the device image; acceptRead then copies it into the edit image. The set*
 * methods change only the edit image, clamp values to limits that depend on the sensor type and
 * range mode, and redraw through the showGroup and imagesChanged callbacks. The export methods and
 * loadTransferBuffer fill transferBuffer for transferHalf to read, and commitWritten makes the
 * device image match the edit image.
 */
#include "Rg45p.h"

#include "ImageTexts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

// ---------------------------------------------------------------------------------------
// ParamImage

namespace {

// True when all `width` bytes from `offset` lie inside the image; the accessors below read 0 and
// drop writes otherwise.
bool inImage(int offset, int width) {
    return offset >= 0 && offset <= ImageSize - width;
}

// Byte counts for the transfers: negative counts become 0, counts above ImageSize become
// ImageSize.
int clipCount(int count) {
    return std::clamp(count, 0, ImageSize);
}

// Narrows by clamping instead of wrapping: 40000 stores as 32767, -40000 as -32768.
int16_t saturate16(int64_t n) {
    return static_cast<int16_t>(std::clamp<int64_t>(n, std::numeric_limits<int16_t>::min(),
                                                    std::numeric_limits<int16_t>::max()));
}

} // namespace

uint8_t ParamImage::u8(int offset) const {
    return inImage(offset, 1) ? bytes[offset] : 0;
}

uint16_t ParamImage::u16(int offset) const {
    if (!inImage(offset, 2))
        return 0;
    // Little-endian: bytes 0x34 0x12 give 0x1234.
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

uint32_t ParamImage::u32(int offset) const {
    if (!inImage(offset, 4))
        return 0;
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 |
           uint32_t(bytes[offset + 2]) << 16 | uint32_t(bytes[offset + 3]) << 24;
}

float ParamImage::f32(int offset) const {
    const uint32_t raw = u32(offset);
    float value;
    // memcpy copies the bit pattern into the float; an offset outside the image gives raw 0, which
    // reads as 0.0f.
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

void ParamImage::setU8(int offset, uint8_t value) {
    if (inImage(offset, 1))
        bytes[offset] = value;
}

void ParamImage::setU16(int offset, uint16_t value) {
    if (!inImage(offset, 2))
        return;
    // Low byte first, the same order u16 reads.
    bytes[offset] = value & 0xFF;
    bytes[offset + 1] = value >> 8;
}

void ParamImage::setU32(int offset, uint32_t value) {
    if (!inImage(offset, 4))
        return;
    // Byte i takes bits 8i..8i+7, so the value is stored little-endian as u32 expects.
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = (value >> (8 * i)) & 0xFF;
}

void ParamImage::setF32(int offset, float value) {
    uint32_t raw;
    std::memcpy(&raw, &value, sizeof raw);
    setU32(offset, raw);
}

// ---------------------------------------------------------------------------------------
// Versions, word order, dump

int versionClass(int32_t version) {
    // Versions compare as plain integers because major, minor and build occupy descending bytes;
    // the result is only ever 1, 2, 3 or 5.
    if (version < 0x01500039) // 1.80.0057
        return 1;
    if (version < 0x01510002) // 1.81.0002
        return 2;
    if (version < 0x015B0090) // 1.91.0144
        return 3;
    return 5;
}

QString versionText(int32_t version) {
    const auto v = static_cast<uint32_t>(version);
    // Major comes from the top byte, minor from the next, and the build from the low 16 bits:
    // 0x015B0090 prints as "v.01.91.0144".
    return QString::asprintf("v.%02u.%02u.%04u", v >> 24, (v >> 16) & 0xFF, v & 0xFFFF);
}

QString instrumentCaption(int number) {
    // %07d zero-pads to seven digits, so number 1234 gives "Регистратор 0001234".
    return QStringLiteral("Регистратор ") + QString::asprintf("%07d", number);
}

void toBufferWordOrder(const uint8_t* from, uint8_t* to, int count) {
    // b0 b1 b2 b3 -> b2 b3 b0 b1: byte i of a word comes from byte i xor 2.
    for (int i = 0; i < count; ++i)
        to[i] = from[i ^ 2];
}

QByteArray imageTextDump(const ParamImage& image) {
    QByteArray text;
    // Each line is a 4-character offset plus 16 × 3 characters of bytes, 52 in all, and the 64
    // lines cover 1024 bytes.
    text.reserve(64 * 52);
    char field[8];
    for (int line = 0; line < 64; ++line) {
        std::snprintf(field, sizeof field, "%4x", 16 * line);
        text.append(field);
        for (int i = 0; i < 16; ++i) {
            std::snprintf(field, sizeof field, " %02x", image.bytes[16 * line + i]);
            text.append(field);
        }
    }
    return text;
}

// ---------------------------------------------------------------------------------------
// RgDevice: images and transfers

RgDevice::RgDevice()
    : deviceImage(builtInFactoryImage()), editImage(builtInFactoryImage()),
      factoryImage(builtInFactoryImage()), factoryImageGen1(builtInFactoryImageGen1()) {}

void RgDevice::initialise() {
    // Both working images restart from the factory image; imageLoaded runs before refreshAll so
    // the refresh keeps the factory measuring range instead of resetting it from the sensor table.
    deviceImage = factoryImage;
    editImage = factoryImage;
    imageLoaded();
    refreshAll();
}

void RgDevice::acceptVersion(const uint8_t version[4]) {
    // V1 (major) first on the wire, little-endian in the image.
    for (int i = 0; i < 4; ++i) {
        // Wire byte 0 lands at VersionBuild + 3, so wire bytes 01 5B 00 90 are stored as 90 00 5B
        // 01.
        deviceImage.setU8(Field::VersionBuild + i, version[3 - i]);
        editImage.setU8(Field::VersionBuild + i, version[3 - i]);
    }
    imageLoaded();
    refreshAll();
}

void RgDevice::loadBlock(int wordOffset, int wordCount, const uint8_t* data) {
    // Null data, an empty block or a start past the image is ignored; a block running past the end
    // is cut at ImageWords.
    if (!data || wordOffset < 0 || wordCount <= 0 || wordOffset >= ImageWords)
        return;
    const int last = std::min(wordOffset + wordCount, ImageWords);
    for (int w = wordOffset; w < last; ++w) {
        const uint8_t* wire = data + 4 * (w - wordOffset); // most significant byte first
        for (int i = 0; i < 4; ++i)
            deviceImage.bytes[4 * w + i] = wire[3 - i];
    }
    // Only the device image changes here; the edit image follows on acceptRead.
    if (imagesChanged)
        imagesChanged();
}

void RgDevice::acceptRead() {
    // The archive volume just read is copied into the factory image, so a later factory export
    // carries the instrument's own value; savedArchiveVolume records the same byte.
    factoryImage.setU8(Field::aVlm, deviceImage.u8(Field::aVlm));
    editImage = deviceImage;
    savedArchiveVolume = editImage.u8(Field::aVlm);
    imageLoaded();
}

int RgDevice::exportEditImage(int count) {
    const int n = clipCount(count);
    // The edit image goes out with the 16-bit halves of each word swapped; the archive volume
    // being written is also copied into the factory image, as on a read.
    toBufferWordOrder(editImage.data(), transferBuffer.data(), n);
    factoryImage.setU8(Field::aVlm, editImage.u8(Field::aVlm));
    return n;
}

int RgDevice::exportFactoryImage(int count) {
    const int n = clipCount(count);
    // Generation 1 gets its own factory image, and reads and exports never update its archive
    // volume.
    const ParamImage& image = generation == 1 ? factoryImageGen1 : factoryImage;
    toBufferWordOrder(image.data(), transferBuffer.data(), n);
    return n;
}

int RgDevice::exportDeviceImageRaw(int count) {
    const int n = clipCount(count);
    // Unlike the exports above, the bytes keep image order, with no half swap.
    std::memcpy(transferBuffer.data(), deviceImage.data(), n);
    return n;
}

int RgDevice::loadTransferBuffer(const QByteArray& file) {
    // The load starts from the device image, so bytes past the end of a short file keep the
    // device's values; the whole image is then swapped into the buffer, and the return value is
    // the number of bytes taken from the file.
    ParamImage image = deviceImage;
    const int n = clipCount(static_cast<int>(std::min<qsizetype>(file.size(), ImageSize)));
    std::memcpy(image.data(), file.constData(), n);
    toBufferWordOrder(image.data(), transferBuffer.data(), ImageSize);
    return n;
}

uint16_t RgDevice::transferHalf(int index) const {
    if (index < 0 || index >= ImageSize / 2)
        return 0;
    // Reads little-endian from the swapped buffer, so index 0 holds image bytes 2 and 3.
    return static_cast<uint16_t>(transferBuffer[2 * index] | transferBuffer[2 * index + 1] << 8);
}

void RgDevice::commitWritten() {
    // The device image takes the edit image as it stands, so the two compare equal until the next
    // edit.
    deviceImage = editImage;
    if (imagesChanged)
        imagesChanged();
}

// ---------------------------------------------------------------------------------------
// RgDevice: field values

int RgDevice::remappedOffset(int code) const {
    // With conventional setpoints, a setpoint code reads and writes 20 bytes lower: code 196 uses
    // offset 176.
    return Field::isSetpoint(code) && conventionalSetpoints() ? code - 20 : code;
}

void RgDevice::updateDivisors() {
    // The defaults keep one decimal and divisor 10. From generation 4 the range fields are whole
    // numbers, and conventional setpoints drop the decimal too once Iohi − Iolo spans at least
    // 2000 stored units: 0..2500 gives divisor 1, while 0..1500 keeps 10.
    rangeFormat = QStringLiteral("0.0");
    rangeDivisor = 10;
    setpointFormat = QStringLiteral("0.0");
    setpointDivisor = 10;
    if (generation >= 4) {
        rangeFormat = QStringLiteral("0.");
        rangeDivisor = 1;
        if (editImage.i16(Field::Iohi) - editImage.i16(Field::Iolo) >= 2000) {
            setpointFormat = QStringLiteral("0.");
            setpointDivisor = 1;
        }
    }
}

float RgDevice::getFieldValue(int code) const {
    // This is read at the possibly remapped offset, which for non-setpoint codes is the code
    // itself; cases stored at another width read their own value below.
    const int s = editImage.i16(remappedOffset(code));
    switch (code) {
    case Field::InRlin:
        return static_cast<float>(editImage.u16(code) * 0.01);
    case Field::Dplo:
    case Field::Dphi:
        // For sensor type 18 the range limits are stored in hundreds, so 10 shows 1000; other
        // types use tenths, so 255 shows 25.5.
        return editImage.u8(Field::SelMd) == 18 ? static_cast<float>(s * 100)
                                                : static_cast<float>(s * 0.1);
    case Field::Iolo:
    case Field::Iohi:
        return static_cast<float>(s) / static_cast<float>(rangeDivisor);
    case Field::aVlm:
        return editImage.u8(code);
    case Field::cVlm:
    case Field::sPit:
    case Field::sPdf:
    case Field::sPim:
    case Field::sPtm:
    case Field::sPmx:
        return static_cast<float>(s);
    case Field::sPln:
        // Stored as a 32-bit value in thousandths: 1500 gives 1.5.
        return static_cast<float>(editImage.i32(code) * 0.001);
    default:
        // Conventional setpoints divide by setpointDivisor; every other value, including ordinary
        // setpoints, is stored in tenths.
        if (Field::isSetpoint(code) && conventionalSetpoints())
            return static_cast<float>(s) / static_cast<float>(setpointDivisor);
        return static_cast<float>(s * 0.1);
    }
}

namespace {

struct Bounds {
    int64_t lo;
    int64_t hi;
    bool lowerWins; // when lo > hi: lower bound kept (range fields) or upper bound kept
};

} // namespace

void RgDevice::setFieldValue(int code, float value) {
    // The sensor type is re-read from the edit image, so the type-18 scale and the sensor bounds
    // follow the current choice.
    sensorTypeCache = editImage.u8(Field::SelMd);
    const SensorType& sensor = sensorTypeRow(sensorTypeCache);
    // Sensor ranges are whole units and limits are tenths, so the Pt types' -50..600 becomes
    // -500..6000.
    const int64_t sensorLo = sensor.min * 10;
    const int64_t sensorHi = sensor.max * 10;
    const bool setpoint = Field::isSetpoint(code);
    const bool conventional = conventionalSetpoints();

    // k converts the entered value into stored units; it stays at tenths unless a case below
    // changes it.
    double k = 10;
    switch (code) {
    case Field::InRlin:
        k = 100;
        break;
    case Field::aVlm:
    case Field::cVlm:
    case Field::sPit:
    case Field::sPdf:
    case Field::sPim:
    case Field::sPtm:
    case Field::sPmx:
        k = 1;
        break;
    case Field::sPln:
        k = 1000;
        break;
    case Field::Iolo:
    case Field::Iohi:
        k = rangeDivisor;
        break;
    case Field::Dplo:
    case Field::Dphi:
        // For type 18 the scale runs the other way: entering 1000 stores 10.
        k = sensorTypeCache == 18 ? 0.01 : 10;
        break;
    default:
        if (setpoint && conventional)
            k = setpointDivisor;
        break;
    }

    // Codes without a case below are bounded only by the int32 range and later saturated by the
    // 16-bit store.
    Bounds bounds{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), false};
    const auto at = [this](int offset) -> int64_t { return editImage.i16(offset); };
    // Setpoints are bounded by the conventional range when sRng has bit 1 set, by the stored
    // measuring range when it has bit 0, and otherwise by the sensor's full range.
    if (setpoint) {
        const uint8_t mode = editImage.u8(Field::sRng);
        if (mode & 2) // conventional: ten times the stored limits, whatever the divisors
            bounds = {at(Field::Iolo) * 10, at(Field::Iohi) * 10, true};
        else if (mode & 1)
            bounds = {at(Field::Dplo), at(Field::Dphi), true};
        else
            bounds = {sensorLo, sensorHi, true};
    } else {
        switch (code) {
        case Field::Dplo:
        case Field::Dphi:
            bounds = {sensorLo, sensorHi, true};
            break;
        case Field::Iolo:
            // Each range limit must stay at least one stored unit from the other, and the outer
            // limits -999 and 9999 scale with rangeDivisor.
            bounds = {-999LL * rangeDivisor, at(Field::Iohi) - 1, false};
            break;
        case Field::Iohi:
            bounds = {at(Field::Iolo) + 1, 9999LL * rangeDivisor, false};
            break;
        case Field::cVlm:
        case Field::InRlin:
            bounds = {0, 20000, false};
            break;
        case Field::sPus:
            bounds = {sensorLo, sensorHi, false};
            break;
        case Field::sPit:
            bounds = {1, 9999, false};
            break;
        case Field::sPdf:
            bounds = {0, 9999, false};
            break;
        case Field::sPim:
        case Field::sPtm:
            bounds = {1, 60, false};
            break;
        case Field::sPsn:
            bounds = {0, 100, false};
            break;
        case Field::sPmx:
            bounds = {1, 100, false};
            break;
        case Field::sPln:
            bounds = {1, 9999999, false};
            break;
        case Field::aVlm:
            bounds = {0, 100, false};
            break;
        default:
            break;
        }
    }

    // A text such as "nan" parses as a number but has no value to store; the refresh below
    // shows the field's stored value again.
    if (!std::isnan(value)) {
        double x = static_cast<double>(value) * k;
        // The nudge away from zero stops float error from truncating a step low: 0.7f × 10 is
        // 6.99999988, which becomes 7.0009 and stores 7.
        x += value >= 0 ? 0.001 : -0.001;
        // Clamping before the cast keeps the conversion defined for input such as 1e12.
        x = std::clamp<double>(x, std::numeric_limits<int32_t>::min(),
                               std::numeric_limits<int32_t>::max());
        int64_t n = static_cast<int64_t>(x); // truncates toward zero
        if (n < bounds.lo)
            n = bounds.lo;
        else if (n > bounds.hi)
            n = bounds.hi;
        // When lo > hi, a value above hi is first lowered to hi, and a value below lo is raised to
        // lo and then lowered to hi unless lowerWins. Example: Iolo with Iohi = -2000 at divisor 1
        // has lo -999 and hi -2001, so -5000 ends at -2001.
        if (!bounds.lowerWins && n > bounds.hi)
            n = bounds.hi;

        if (setpoint) {
            editImage.setI16(remappedOffset(code), saturate16(n));
        } else if (code == Field::sPln) {
            editImage.setI32(code, static_cast<int32_t>(n));
        } else if (code == Field::aVlm) {
            // The 0..100 bounds keep the archive volume within a byte.
            editImage.setU8(code, static_cast<uint8_t>(n));
        } else {
            // Limits such as 9999 × 10 for the conventional high do not fit 16 bits; the
            // field saturates instead of wrapping to a negative limit.
            editImage.setI16(code, saturate16(n));
        }
        // Changing a range limit can move Iohi − Iolo across 2000 and so switch the setpoint
        // divisor.
        if (code == Field::Iolo || code == Field::Iohi)
            updateDivisors();
        if (code == Field::cVlm && outputCurrentStored)
            outputCurrentStored(editImage.u16(Field::cVlm));
    }

    // Every value group is redrawn without a full rebuild, and Measurement comes first so a
    // pending sensor type change resets the range before the other groups show it.
    for (DisplayGroup group :
         {DisplayGroup::Measurement, DisplayGroup::Archive, DisplayGroup::Range,
          DisplayGroup::Setpoint, DisplayGroup::Regulator, DisplayGroup::CurrentOutput})
        refreshGroup(group, false);
}

void RgDevice::setChoice(int code, int index) {
    // A combo reports index -1 while it is being cleared; that is no choice.
    if (code < 0 || code >= ImageSize || index < 0)
        return;
    // These two combos are stored as index + 1, capped at 255 like every other choice.
    if (code == Field::Medt || code == Field::mArc)
        editImage.setU8(code, static_cast<uint8_t>(std::min(index + 1, 255)));
    else if (code != Field::AnMd) // the output mode is captured at write time
        editImage.setU8(code, static_cast<uint8_t>(std::min(index, 255)));
    // The range mode decides whether setpoints use the conventional offsets and divisor, so the
    // divisors are recomputed before the redraw.
    if (code == Field::sRng)
        updateDivisors();
    for (DisplayGroup group : {DisplayGroup::Archive, DisplayGroup::Measurement,
                               DisplayGroup::Range, DisplayGroup::Setpoint})
        refreshGroup(group, false);
}

void RgDevice::setFlag(int code, bool state) {
    if (code < 0 || code >= ImageSize)
        return;
    // Any true state is stored as 1 and false as 0.
    editImage.setU8(code, state ? 1 : 0);
    refreshGroup(DisplayGroup::Measurement, false);
}

void RgDevice::captureOutputMode(int index) {
    // Indexes outside 0..255 are clamped rather than wrapped into a byte.
    editImage.setU8(Field::AnMd, static_cast<uint8_t>(std::clamp(index, 0, 255)));
    refreshGroup(DisplayGroup::CurrentOutput, false);
}

void RgDevice::clearOutputMode() {
    editImage.setU8(Field::AnMd, 0);
    // Clearing the mode rebuilds the output group fully, while capturing it only redraws.
    refreshGroup(DisplayGroup::CurrentOutput, true);
}

// ---------------------------------------------------------------------------------------
// RgDevice: refresh

void RgDevice::refreshAll() {
    // The cached sensor type and the divisors are set before any group is shown, because the texts
    // and formats depend on them.
    sensorTypeCache = editImage.u8(Field::SelMd);
    updateDivisors();
    for (DisplayGroup group :
         {DisplayGroup::Archive, DisplayGroup::Measurement, DisplayGroup::Range,
          DisplayGroup::Setpoint, DisplayGroup::Regulator, DisplayGroup::CurrentOutput,
          DisplayGroup::Interface, DisplayGroup::Version})
        refreshGroup(group, true);
}

void RgDevice::refreshGroup(DisplayGroup group, bool full) {
    // The Measurement group applies a pending sensor type change first, so the range fields are
    // reset before anything shows them.
    if (group == DisplayGroup::Measurement)
        applySensorTypeChange();
    if (showGroup)
        showGroup(group, full);
    if (imagesChanged)
        imagesChanged();
}

void RgDevice::applySensorTypeChange() {
    const uint8_t type = editImage.u8(Field::SelMd);
    // Only a type that differs from the last one seen resets the range; this method and
    // imageLoaded are the two places that update lastSensorType.
    if (type == lastSensorType)
        return;
    const SensorType& sensor = sensorTypeRow(type);
    // For example, switching to Ptb1 sets Dplo to -500 and Dphi to 6000.
    editImage.setI16(Field::Dplo, saturate16(sensor.min * 10));
    editImage.setI16(Field::Dphi, saturate16(sensor.max * 10));
    lastSensorType = type;
}

// An image that arrives whole keeps its measuring range, whatever sensor type was shown.
void RgDevice::imageLoaded() {
    // With the type recorded, the next Measurement refresh sees no change and leaves Dplo and Dphi
    // as the image holds them.
    lastSensorType = editImage.u8(Field::SelMd);
}

// ---------------------------------------------------------------------------------------
// RgDevice: formats and texts

QString RgDevice::displayFormat(int code) const {
    // The display formats follow getFieldValue's scaling: hundredths for InRlin, thousandths for
    // sPln, whole numbers for the counts, and tenths otherwise.
    switch (code) {
    case Field::InRlin:
        return QStringLiteral("0.00");
    case Field::Iolo:
    case Field::Iohi:
        return rangeFormat;
    case Field::sPln:
        return QStringLiteral("0.000");
    case Field::aVlm:
    case Field::cVlm:
    case Field::sPit:
    case Field::sPdf:
    case Field::sPim:
    case Field::sPtm:
    case Field::sPmx:
        return QStringLiteral("0");
    default:
        if (Field::isSetpoint(code) && conventionalSetpoints())
            return setpointFormat;
        return QStringLiteral("0.0");
    }
}

QString RgDevice::editFormat(int code) const {
    switch (code) {
    case Field::InRlin:
        return QStringLiteral("0.00");
    case Field::Iolo:
    case Field::Iohi:
        // "0" and the display's "0." both mean zero decimals through formatDecimals.
        return generation >= 4 ? QStringLiteral("0") : QStringLiteral("0.0");
    case Field::sPln:
        return QStringLiteral("0.000");
    case Field::aVlm:
    case Field::cVlm:
    case Field::sPit:
    case Field::sPdf:
    case Field::sPim:
    case Field::sPtm:
    case Field::sPmx:
        return QStringLiteral("0");
    default:
        // This gives "0" exactly where setpointFormat is "0.", so editing and display agree on the
        // number of decimals.
        if (Field::isSetpoint(code) && conventionalSetpoints() && setpointDivisor == 1)
            return QStringLiteral("0");
        return QStringLiteral("0.0");
    }
}

QString RgDevice::fieldText(int code) const {
    // For example, Iolo stored as 255 below generation 4 gives 25.5 with format "0.0" and shows
    // "25.5", with the locale's separator.
    return formatFloat(getFieldValue(code), displayFormat(code));
}

QString RgDevice::unitsSuffix(int sensorType, uint8_t unitsByte) {
    // Bit 7 selects a conventional unit from the low five bits, so 0x85 gives convUnit(5);
    // otherwise the sensor's units follow two spaces.
    if (unitsByte & 0x80)
        return convUnit(unitsByte % 32);
    return QStringLiteral("  ") + sensorUnits(sensorType);
}

QString RgDevice::ownUnitsSuffix() const {
    // Same result as unitsSuffix(offset 0, offset 6 × 64 + offset 13) for every valid image,
    // but a unit index above 31 or a stray range mode cannot select another table entry.
    if (conventionalSetpoints())
        return convUnit(editImage.u8(Field::UniN));
    return QStringLiteral("  ") + sensorUnits(editImage.u8(Field::SelMd));
}

QString RgDevice::measuredValueText(int32_t thousandths) const {
    // "%4.0f", "%5.1f", "%6.2f", "%7.3f"; a precision the instrument should not report shows
    // the whole number, which cannot claim digits the instrument never measured.
    const int uf = editImage.u8(Field::Uf);
    // Uf 2 with 12340 thousandths gives "12.34" padded to 6 characters, " 12.34", followed by the
    // units padded to 3.
    const int decimals = uf <= 3 ? uf : 0;
    return padLeft(formatFixed(thousandths * 0.001, decimals), 4 + decimals) +
           padLeft(ownUnitsSuffix(), 3);
}

QString RgDevice::sensorLabel() const {
    // Table labels are already 4 characters, and the padding only matters if a shorter name ever
    // comes back.
    return padLeft(sensorShortName(editImage.u8(Field::SelMd)), 4);
}

namespace {

QString rangeCaption(int64_t lo, int64_t hi, const QString& units, int unitsWidth) {
    // The low limit is padded to 4 characters and the high to 5: -50 and 200 in °C give " -50...
    // 200 °C".
    return padLeft(QString::number(lo), 4) + QStringLiteral("...") +
           padLeft(QString::number(hi), 5) + u' ' + padLeft(units, unitsWidth);
}

} // namespace

QString RgDevice::measuringRangeCaption() const {
    const int type = editImage.u8(Field::SelMd);
    const int64_t lo = editImage.i16(Field::Dplo);
    const int64_t hi = editImage.i16(Field::Dphi);
    // Type 18 scales by 100 with the units fixed to мВ: stored 0 and 10 show "   0... 1000 мВ".
    if (type == 18)
        return rangeCaption(lo * 100, hi * 100, QStringLiteral("мВ"), 2);
    // Integer division truncates toward zero, so a stored -505 shows -50.
    return rangeCaption(lo / 10, hi / 10, sensorUnits(type), 2);
}

QString RgDevice::setpointRangeCaption() const {
    if (!conventionalSetpoints())
        return measuringRangeCaption();
    // Dividing by rangeDivisor is guarded, so a zero or negative divisor is treated as 1.
    const int32_t divisor = rangeDivisor > 0 ? rangeDivisor : 1;
    return rangeCaption(editImage.i16(Field::Iolo) / divisor, editImage.i16(Field::Iohi) / divisor,
                        convUnit(editImage.u8(Field::UniN)), 4);
}

QString RgDevice::versionText() const {
    return ::versionText(editImage.version());
}

QString RgDevice::ioutMinText() const {
    // Only OutLm 1 raises the minimum to 4 mA and only OutLm 2 lowers the maximum to 5 mA; any
    // other value shows 0..20 mA.
    return editImage.u8(Field::OutLm) == 1 ? QStringLiteral(" 4мА") : QStringLiteral(" 0мА");
}

QString RgDevice::ioutMaxText() const {
    return editImage.u8(Field::OutLm) == 2 ? QStringLiteral(" 5мА") : QStringLiteral("20мА");
}

QString RgDevice::setpointHeading() const {
    return conventionalSetpoints() ? QStringLiteral("Уставки в условных единицах")
                                   : QStringLiteral("Уставки в единицах измеряемого параметра");
}
