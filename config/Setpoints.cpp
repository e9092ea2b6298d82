/*
 * Turns a configuration image into the lines the archive chart draws, and reads the configuration
 * file kept beside an archive. SetpointLines converts through a scratch RgDevice, so values and
 * digits come out as the tabs show them. deviceUsed filters threshold devices by the relay matrix
 * before any value is read. ReadConfigFile opens through OpenInputFile and accepts only a file of
 * exactly one image.
 */
#include "Setpoints.h"

#include "CheckedFile.h"
#include "ImageTexts.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

constexpr int RelayDirect = 1;
constexpr int RelayInverse = 2;
constexpr int Relays = 5;
constexpr int ThresholdDevices = 5;
constexpr int RegulatorOff = 0; // "ПИД отключен"
constexpr int RegulatorFromClass = 3;

// True when any of relays 1..5 picks this device in its column. For relay 2 and device 3 the byte
// read is 144 + 6 + 2 = 152.
bool deviceUsed(const ParamImage& image, int device) {
    for (int r = 1; r <= Relays; ++r) {
        const int choice = image.u8(Field::relay(r, device));
        if (choice == RelayDirect || choice == RelayInverse)
            return true;
    }
    return false;
}

QString number(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

} // namespace

QString SetpointLine::valueText() const {
    return number(value, decimals);
}

QString SetpointLine::hysteresisText() const {
    return number(hysteresis, decimals);
}

std::vector<SetpointLine> SetpointLines(const ParamImage& image) {
    // The tab's own conversion: the divisors follow the firmware generation, which the
    // image's version word names as the identification did when it was read.
    RgDevice device;
    device.generation = static_cast<uint8_t>(generationFromVersion(image.version()));
    device.editImage = image;
    // Runs only after generation and editImage are set, so the divisors and formats come from this
    // image rather than the scratch device's defaults of 10 and "0.0".
    device.updateDivisors();

    const bool conventional = device.conventionalSetpoints();
    const QString measuredUnit = sensorUnits(image.u8(Field::SelMd)).trimmed();
    const QString setpointUnit =
        conventional ? convUnit(image.u8(Field::UniN)).trimmed() : measuredUnit;

    std::vector<SetpointLine> lines;
    for (int n = 1; n <= ThresholdDevices; ++n) {
        if (!deviceUsed(image, n))
            continue;
        // Device 3 gives code 196 + 4 = 200, and its hysteresis lies 10 further on, at 210.
        const int code = Field::sCh1 + 2 * (n - 1);
        SetpointLine line;
        line.name = QStringLiteral("ПУ%1").arg(n);
        line.value = device.getFieldValue(code);
        line.hysteresis = device.getFieldValue(code + (Field::gCh1 - Field::sCh1));
        line.decimals = formatDecimals(device.displayFormat(code));
        line.unit = setpointUnit;
        line.conventional = conventional;
        lines.push_back(line);
    }
    // The version class comes from the image's own version word; a regulator output byte (236) of
    // 0 leaves the line out.
    if (versionClass(image.version()) >= RegulatorFromClass &&
        image.u8(Field::sPou) != RegulatorOff) {
        SetpointLine line;
        line.name = QStringLiteral("Рег");
        line.value = device.getFieldValue(Field::sPus);
        line.hysteresis = device.getFieldValue(Field::sPsn);
        line.decimals = formatDecimals(device.displayFormat(Field::sPus));
        line.unit = measuredUnit;
        lines.push_back(line);
    }
    return lines;
}

QString ConfigPathBeside(const QString& archivePath) {
    const QFileInfo info(archivePath);
    // "D:/logs/run.old.dat" becomes "D:/logs/run.old.cfg": only the last extension is replaced.
    return info.path() + u'/' + info.completeBaseName() + QStringLiteral(".cfg");
}

ConfigFileResult ReadConfigFile(const QString& path) {
    ConfigFileResult result;
    QFile file;
    if (const QString failure = OpenInputFile(file, path); !failure.isEmpty()) {
        result.error = failure;
        return result;
    }
    // One byte more than an image tells a longer file from a whole one.
    const QByteArray bytes = file.read(ImageSize + 1);
    // A short file reads fewer bytes and a long one reads 1025, so both are refused; the message
    // quotes the file's real size, not the count read.
    if (bytes.size() != ImageSize) {
        result.error = QStringLiteral("%1 holds %2 bytes; a configuration file holds exactly %3")
                           .arg(path)
                           .arg(file.size())
                           .arg(ImageSize);
        return result;
    }
    ParamImage image;
    std::copy(bytes.begin(), bytes.end(), image.bytes.begin());
    result.image = image;
    return result;
}
