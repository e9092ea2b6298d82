// Fixed texts of the parameter image: sensor types, conventional units, and the number
// formatting shared by every view of the image.
#pragma once

#include <QString>

#include <cstdint>

// One row of SensorTypes: 4-character label, 2-character units, full range in whole units
// (type 18 in volts).
struct SensorType {
    const char* shortName;
    const char* units;
    int16_t min;
    int16_t max;
};

inline constexpr int SensorTypeCount = 23;
inline constexpr int ConvUnitCount = 32;

// Texts shown for an index that an instrument reports but no table holds. They keep the
// width of the real entries so captions stay aligned.
inline constexpr const char* UnknownSensorName = "????";
inline constexpr const char* UnknownSensorUnits = "??";
inline constexpr const char* UnknownConvUnit = "  ??";
// Full range assumed for an unknown sensor type: the widest whose tenths fit a 16-bit field.
inline constexpr int16_t UnknownSensorMin = -3276;
inline constexpr int16_t UnknownSensorMax = 3276;

// Row of SensorTypes; an index outside the table gives the "unknown" row.
const SensorType& sensorTypeRow(int type);
bool isKnownSensorType(int type);

QString sensorShortName(int type); // "   R"
QString sensorUnits(int type);     // "Ом"
// The long name that the sensor-type combo lists ("Сопротивление 0...320 Ом (R)").
QString sensorLongName(int type);

// Entry of ConvUnits, exactly 4 characters; outside the table UnknownConvUnit.
QString convUnit(int index);

// Relay matrix choice: 0 "Выключено", 1 "Прямая", 2 "Инверсная", 3 "Включено" (break column).
QString relayChoiceText(int value);

// `value` with `decimals` digits after the decimal separator of the default locale, without
// group separators.
QString formatFixed(double value, int decimals);

// Float formats of the edit fields: "0", "0.0", "0.00", "0.000" and "0." (an integer without
// decimal point). The digits after the point give the precision.
QString formatFloat(double value, const QString& format);
int formatDecimals(const QString& format);

// Right-justifies `text` in a field of `width` characters, never truncating (printf's %Ns).
QString padLeft(const QString& text, int width);
