/*
 * Holds the fixed lookup tables behind the parameter image's texts (sensor rows, long sensor
 * names, conventional units, relay choices) and the number formatting every view uses. Each lookup
 * takes a raw image value and checks it against its table's bounds, giving a placeholder text for
 * any value outside, so a corrupt or unexpected byte still produces a caption of the usual width.
 * Number texts go through formatFixed, so the decimal separator follows the default locale.
 */
#include "ImageTexts.h"

#include <QLocale>

namespace {

// Index = value at image offset 0.
constexpr SensorType SensorTypes[SensorTypeCount] = {
    {"Cu65", "°C", -50, 200},  {"Cu63", "°C", -50, 200},  {"Cu61", "°C", -50, 200},
    {"Cu85", "°C", -50, 200},  {"Cu83", "°C", -50, 200},  {"Cu81", "°C", -50, 200},
    {"PtH5", "°C", -50, 600},  {"PtH1", "°C", -50, 600},  {"Ptb1", "°C", -50, 600},
    {"  FC", "°C", -50, 1100}, {"  HE", "°C", -50, 600},  {"  HA", "°C", -50, 1300},
    {"  PP", "°C", 0, 1700},   {"  Pr", "°C", 300, 1800}, {"  BP", "°C", 0, 2500},
    {" U20", "мВ", 0, 20},     {" U50", "мВ", 0, 50},     {"U100", "мВ", 0, 100},
    {" U1V", "мВ", 0, 1},      {"I020", "мА", 0, 20},     {"I420", "мА", 4, 20},
    {" I05", "мА", 0, 5},      {"   R", "Ом", 0, 320},
};

// Row returned for a type outside SensorTypes; setFieldValue and applySensorTypeChange take their
// limits from whatever sensorTypeRow returns, so this row's range is kept within what tenths in 16
// bits can hold.
constexpr SensorType UnknownSensor = {UnknownSensorName, UnknownSensorUnits, UnknownSensorMin,
                                      UnknownSensorMax};

// Indexed by the same type byte as SensorTypes, so row N of both tables describes the same sensor.
constexpr const char* SensorLongNames[SensorTypeCount] = {
    "Термосопротивление 50M  R100/R0=1.4260 (Cu65)",
    "Термосопротивление 53M  R100/R0=1.4260 (Cu63)",
    "Термосопротивление 100M  R100/R0=1.4260 (Cu61)",
    "Термосопротивление 50M  R100/R0=1.4280 (Cu85)",
    "Термосопротивление 53M  R100/R0=1.4280 (Cu83)",
    "Термосопротивление 100M  R100/R0=1.4280 (Cu81)",
    "Термосопротивление 50П  R100/R0=1.3910  (PtH5)",
    "Термосопротивление 100П  R100/R0=1.3910  (PtH1)",
    "Термосопротивление Pt100  R100/R0=1.3850  (Ptb1)",
    "Термопара ТЖК (J) (FC)",
    "Термопара ХК (L) (HE)",
    "Термопара ХА (K) (HA)",
    "Термопара ТПП (S) (PP)",
    "Термопара ТПР (B) (Pr)",
    "Термопара ТПВ (A-1) (BP)",
    "Напряжение 0...20 мВ (U20)",
    "Напряжение 0...50 мВ (U50)",
    "Напряжение 0...100 мВ (U100)",
    "Напряжение 0...1000 мВ (U1V)",
    "Входной ток 0...20 мА (I020)",
    "Входной ток 4...20 мА (I4020)",
    "Входной ток 0...5 мА (I05)",
    "Сопротивление 0...320 Ом (R)",
};

// Index = value at image offset 13. Entry 8 differs from the unit combo's item on purpose:
// the instrument's own texts use this table.
constexpr const char* ConvUnits[ConvUnitCount] = {
    "  __", "  Па", " кПа", " МПа", "к/с2", " атм", "м3/м", "м3/ч", "м3/с", "с3/м", "с3/ч",
    "с3/д", " л/с", " л/м", " л/ч", " л/д", "кг/ч", " т/ч", " т/д", "к/м3", "г/с3", "г/м3",
    "   %", " сСт", " сП ", " кг ", "  Н ", "кг*м", " Н*м", "  м ", " см ", " мм ",
};

constexpr const char* RelayChoices[4] = {"Выключено", "Прямая", "Инверсная", "Включено"};

} // namespace

bool isKnownSensorType(int type) {
    return type >= 0 && type < SensorTypeCount;
}

// Returns a reference to static storage, so callers may keep it beyond the call.
const SensorType& sensorTypeRow(int type) {
    return isKnownSensorType(type) ? SensorTypes[type] : UnknownSensor;
}

QString sensorShortName(int type) {
    return QString::fromUtf8(sensorTypeRow(type).shortName);
}

QString sensorUnits(int type) {
    return QString::fromUtf8(sensorTypeRow(type).units);
}

// Outside the table the long name falls back to the short placeholder, not to a longer text.
QString sensorLongName(int type) {
    return isKnownSensorType(type) ? QString::fromUtf8(SensorLongNames[type])
                                   : QString::fromUtf8(UnknownSensorName);
}

// Negative and too-large indexes both give the placeholder; unitsSuffix masks its byte with % 32
// and so always lands inside the table.
QString convUnit(int index) {
    return QString::fromUtf8(index >= 0 && index < ConvUnitCount ? ConvUnits[index]
                                                                 : UnknownConvUnit);
}

// Values 0..3 index RelayChoices; anything else shows "?".
QString relayChoiceText(int value) {
    return value >= 0 && value < 4 ? QString::fromUtf8(RelayChoices[value]) : QStringLiteral("?");
}

QString formatFixed(double value, int decimals) {
    // Default locale for the separator, but no thousands grouping: the texts go into
    // narrow fields and back through the number parser.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', decimals);
}

int formatDecimals(const QString& format) {
    // Digits after the first point count as decimals: "0.00" gives 2, while "0." (point is last)
    // and "0" (no point) both give 0.
    const qsizetype point = format.indexOf(QLatin1Char('.'));
    return point < 0 ? 0 : static_cast<int>(format.size() - point - 1);
}

QString formatFloat(double value, const QString& format) {
    return formatFixed(value, formatDecimals(format));
}

QString padLeft(const QString& text, int width) {
    // rightJustified pads with spaces on the left and, with its truncate flag left off, returns
    // longer text unchanged: padLeft("abcde", 3) stays "abcde".
    return text.rightJustified(width, u' ');
}
