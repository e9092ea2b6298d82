// The setpoints a configuration image puts on the archive chart: the threshold devices some
// relay uses, with their hysteresis, and the regulator's setpoint, each in the unit and with the
// digits the "Уставки" and "Регулятор" tabs show it. Also the configuration file kept beside an
// archive file.
#pragma once

#include "Rg45p.h"

#include <QString>

#include <optional>
#include <vector>

struct SetpointLine {
    QString name;              // "ПУ1" ... "ПУ5", "Рег"
    double value = 0.0;        // in `unit`
    double hysteresis = 0.0;   // half the width of the band around the value, in `unit`
    int decimals = 1;          // digits after the point, as the tab shows the field
    QString unit;              // the unit text without padding: "°C", "кПа"
    bool conventional = false; // `unit` is the conventional unit (a block's unit byte bit 7)

    // The numbers with a decimal point whatever the locale.
    QString valueText() const;
    QString hysteresisText() const;

    bool operator==(const SetpointLine&) const = default;
};

// Lines in the order ПУ1 ... ПУ5, Рег. A threshold device counts when some relay (1..5) is
// set to "Прямая" or "Инверсная" on it; any other relay byte leaves it unused, so an erased
// or foreign matrix draws nothing. Setpoints and hysteresis come in the conventional unit
// while the range mode is "Условный полный", else in the measured unit. The regulator counts
// when the image's firmware has one (the tab shows from version class 3) and its output is
// not "ПИД отключен"; its setpoint is always in the measured unit and its band is the dead
// band.
std::vector<SetpointLine> SetpointLines(const ParamImage& image);

// The configuration saved beside an archive file: the same path with the extension ".cfg".
QString ConfigPathBeside(const QString& archivePath);

struct ConfigFileResult {
    std::optional<ParamImage> image;
    QString error; // why there is no image, naming the file
};

// A 1024-byte configuration file as "Сохранить конфигурацию" writes it. Anything but a regular
// file, and a file of another size, is refused.
ConfigFileResult ReadConfigFile(const QString& path);
