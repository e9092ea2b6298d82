// The instrument object: link state, firmware generation, the parameter image as the
// instrument holds it and as the user edits it, and the conversions between stored values
// and the numbers and texts the main window shows.
#pragma once

#include "LinkState.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

inline constexpr int ImageSize = 1024;
inline constexpr int ImageWords = ImageSize / 4;

// Field codes: the byte offset of a field, named after the control that shows it.
namespace Field {
inline constexpr int SelMd = 0; // sensor type
inline constexpr int CoolJunk = 1;
inline constexpr int SelSh = 2;
inline constexpr int MSqrt = 3;
inline constexpr int OutLm = 4;
inline constexpr int IndB = 5;
inline constexpr int sRng = 6; // bit 0: sub-range, bit 1: conventional setpoints
inline constexpr int AnMd = 7;
inline constexpr int Medt = 8; // combo index + 1
inline constexpr int DevAdr = 9;
inline constexpr int DevSpd = 10;
inline constexpr int Uf = 12; // digits after the point
inline constexpr int UniN = 13;
inline constexpr int ArDt = 16;
inline constexpr int ArSX = 17;
inline constexpr int ArSY = 18;
inline constexpr int aVlm = 19; // archive volume, per cent
inline constexpr int mArc = 20; // combo index + 1
inline constexpr int IndH = 23;
inline constexpr int mUSB = 24;
inline constexpr int Dplo = 32;
inline constexpr int Dphi = 36;
inline constexpr int Iolo = 40;
inline constexpr int Iohi = 44;
inline constexpr int cVlm = 48; // fixed output current, microamperes
inline constexpr int InRlin = 52;
inline constexpr int Calibration = 64;
inline constexpr int CalibrationWords = 11;
inline constexpr int RelayMatrix = 144;
inline constexpr int ConvSetpoints = 176; // setpoints 176..184, hysteresis 186..194
inline constexpr int sCh1 = 196;          // setpoints 196..204
inline constexpr int gCh1 = 206;          // hysteresis 206..214
inline constexpr int SetpointLast = 214;
inline constexpr int sPus = 216;
inline constexpr int sPit = 222;
inline constexpr int sPdf = 224;
inline constexpr int sPim = 226;
inline constexpr int sPtm = 228;
inline constexpr int sPsn = 230;
inline constexpr int sPmx = 232;
inline constexpr int sPdv = 234;
inline constexpr int sPou = 236;
inline constexpr int ServiceWords = 672;
inline constexpr int VersionBuild = 676;
inline constexpr int VersionMinor = 678;
inline constexpr int VersionMajor = 679;
inline constexpr int sPln = 704; // proportional coefficient, thousandths

// Relay r (1..5), column c (1..5 threshold devices, 6 sensor break).
constexpr int relay(int r, int c) {
    return RelayMatrix + 6 * (r - 1) + (c - 1);
}
constexpr bool isSetpoint(int code) {
    return code >= sCh1 && code <= SetpointLast;
}
} // namespace Field

// 1024 bytes, 256 little-endian 32-bit words. Typed access outside the image reads 0 and
// writes nothing, so a stray field code cannot touch memory beyond it.
struct ParamImage {
    std::array<uint8_t, ImageSize> bytes{};

    uint8_t* data() { return bytes.data(); }
    const uint8_t* data() const { return bytes.data(); }

    uint8_t u8(int offset) const;
    uint16_t u16(int offset) const;
    int16_t i16(int offset) const { return static_cast<int16_t>(u16(offset)); }
    uint32_t u32(int offset) const;
    int32_t i32(int offset) const { return static_cast<int32_t>(u32(offset)); }
    float f32(int offset) const;

    void setU8(int offset, uint8_t value);
    void setU16(int offset, uint16_t value);
    void setI16(int offset, int16_t value) { setU16(offset, static_cast<uint16_t>(value)); }
    void setU32(int offset, uint32_t value);
    void setI32(int offset, int32_t value) { setU32(offset, static_cast<uint32_t>(value)); }
    void setF32(int offset, float value);

    // The firmware version word at 676..679: major << 24 | minor << 16 | build.
    int32_t version() const { return i32(Field::VersionBuild); }

    bool operator==(const ParamImage&) const = default;
};

// The two built-in images, as shipped; unlisted bytes are 255.
const ParamImage& builtInFactoryImage();
const ParamImage& builtInFactoryImageGen1();

// linkFlags bits.

// The signed version word V1·2^24 + V2·2^16 + V3·2^8 + V4 of the identification reply.
// Firmware generation 1..5; 0 for a refused version (older than 1.80.0055 or negative).
// 1, 2, 3 or 5 for a version word.
int versionClass(int32_t version);
// "v.%02d.%02d.%04d"
QString versionText(int32_t version);
// "Регистратор %07d"
QString instrumentCaption(int number);

// Memory order b0 b1 b2 b3 of every word to buffer word order b2 b3 b0 b1 (the exchange is
// its own inverse). `count` bytes, counted from the start of a word.
void toBufferWordOrder(const uint8_t* from, uint8_t* to, int count);

// 64 records of "%4x" plus 16 × " %02x", 52 characters each, no separator.
QByteArray imageTextDump(const ParamImage& image);

// Groups of main-window controls that show the image, in the order of a full refresh.
enum class DisplayGroup {
    Archive,
    Measurement,
    Range,
    Setpoint,
    Regulator,
    CurrentOutput,
    Interface,
    Version,
};

// The link state comes first: its four bytes are cleared together.
class RgDevice : public LinkState {
public:
    RgDevice();

    uint8_t sensorTypeCache = 0; // editImage offset 0
    ParamImage deviceImage;      // as the instrument holds it
    ParamImage editImage;        // as the user edits it
    int32_t rangeDivisor = 10;
    int32_t setpointDivisor = 10;
    QString rangeFormat = QStringLiteral("0.0");
    QString setpointFormat = QStringLiteral("0.0");
    uint8_t savedArchiveVolume = 0;

    // Factory settings; the archive volume in factoryImage follows the instrument's.
    ParamImage factoryImage;
    ParamImage factoryImageGen1;
    // An image in buffer word order for block writes and files.
    std::array<uint8_t, ImageSize> transferBuffer{};

    // Sensor type the measuring range belongs to; a new type resets the range.
    uint8_t lastSensorType = 0;

    // The window's view: called once per group to show, in refresh order. `fullRefresh` is
    // true within refreshAll and clearOutputMode (the fixed-current panel rule applies).
    std::function<void(DisplayGroup group, bool fullRefresh)> showGroup;
    // Called with the stored value after every store of the fixed output current (48); the
    // window writes it to the instrument at once.
    std::function<void(uint16_t microamps)> outputCurrentStored;
    // Called after either image may have changed: every refresh (which follows every edit and
    // every read), every block read, and the write's commit. Lets the window tell whether the
    // edits still differ from the instrument's image without a hook in each store.
    std::function<void()> imagesChanged;

    // Both images := factoryImage, then refreshAll.
    void initialise();
    // Version bytes V1..V4 of the identification reply into 676..679 of both images.
    void acceptVersion(const uint8_t version[4]);

    // Words of a read reply's data part (wire order) into deviceImage at `wordOffset`,
    // clipped to the image.
    void loadBlock(int wordOffset, int wordCount, const uint8_t* data);
    // editImage := deviceImage; the archive volume becomes the remembered and factory one.
    void acceptRead();
    // The first `count` bytes (clipped to 0..1024) of an image into transferBuffer in buffer
    // word order; return the bytes written.
    int exportEditImage(int count);
    int exportFactoryImage(int count); // factoryImageGen1 when generation is 1
    int exportDeviceImageRaw(int count);
    // A configuration file (memory order) into transferBuffer in buffer word order. Bytes
    // the file does not cover come from deviceImage. Returns the bytes taken from the file.
    int loadTransferBuffer(const QByteArray& file);
    // The 16-bit half `index` (0..511) of transferBuffer as the block write sends it, most
    // significant byte first: the wire then carries b3 b2 b1 b0 of every word.
    uint16_t transferHalf(int index) const;
    // deviceImage := editImage.
    void commitWritten();

    int imageVersionClass() const { return versionClass(deviceImage.version()); }

    float getFieldValue(int code) const;
    void setFieldValue(int code, float value);
    void setChoice(int code, int index);
    void setFlag(int code, bool state);
    void captureOutputMode(int index);
    void clearOutputMode();

    void refreshAll();
    void updateDivisors();

    // Range-mode bit 1: setpoints in conventional units, read from 176..194.
    bool conventionalSetpoints() const { return (editImage.u8(Field::sRng) & 2) != 0; }
    // Offset a field code addresses: setpoint codes 196..214 move to 176..194 in
    // conventional mode.
    int remappedOffset(int code) const;

    // Format of a field in its display group, and the one its edit field restores a
    // rejected text with.
    QString displayFormat(int code) const;
    QString editFormat(int code) const;
    // getFieldValue formatted with displayFormat.
    QString fieldText(int code) const;

    // Units text for a sensor type and units byte: bit 7 set selects ConvUnits[b % 32],
    // otherwise two spaces and the sensor's units.
    static QString unitsSuffix(int sensorType, uint8_t unitsByte);
    // The instrument's own units text from editImage offsets 0, 6 and 13.
    QString ownUnitsSuffix() const;
    // Measured value (thousandths) with the instrument's precision and units.
    QString measuredValueText(int32_t thousandths) const;

    QString sensorLabel() const;           // NameSensAll
    QString measuringRangeCaption() const; // NameModeAll
    QString setpointRangeCaption() const;  // NameModeLim
    QString versionText() const;           // StatusProg
    QString ioutMinText() const;           // IoutMin
    QString ioutMaxText() const;           // IoutMax
    QString setpointHeading() const;       // Units

private:
    void refreshGroup(DisplayGroup group, bool full);
    void applySensorTypeChange();
    void imageLoaded();
};
