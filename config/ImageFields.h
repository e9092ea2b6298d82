// The fields of the parameter image as the settings tabs show them: tab, caption, the bytes a
// field takes, and its value as text (engineering value with format and unit, or the combo's
// item). The comparison of two images, the write's read-back check and the command line use
// it; the window's combos hold the same item lists.
#pragma once

#include "Rg45p.h"

#include <QString>
#include <QStringList>

#include <vector>

enum class FieldShow {
    Number,  // RgDevice::fieldText of `code`, then the unit
    Integer, // the stored value as a decimal integer (width `size`)
    Choice,  // the item of `items` at the stored byte minus `itemBase`
    Flag,    // "Включено" or "Выключено"
    Version, // "v.%02d.%02d.%04d"
};

// Where the unit after a number comes from.
enum class UnitOf {
    Fixed,        // `unit` as it stands (may be empty)
    Sensor,       // the sensor type's units (offset 0)
    Conventional, // the conventional unit chosen at offset 13
};

struct ImageField {
    QString tab;
    QString caption;
    int offset = 0;
    int size = 1;
    FieldShow show = FieldShow::Number;
    int code = -1; // field code for Number (setpoint codes 196..214 for both setpoint sets)
    // Number: true for the conventional-unit setpoints at 176..194.
    bool conventional = false;
    UnitOf unitOf = UnitOf::Fixed;
    QString unit;
    QStringList items; // Choice
    int itemBase = 0;  // Choice: 1 where the image stores the index + 1
};

// One side of a comparison: an image and what its texts depend on besides the image.
struct ImageContext {
    ParamImage image;
    int generation = 5;       // the divisors of the conventional units (4 and above: integers)
    bool fourChannel = false; // the regulator's output list
};

// The seven tabs' fields and the version, in offset order.
const std::vector<ImageField>& imageFields();

// Item lists of the combos, as the window lists them (named after the combo).
QStringList comboItems(const char* comboName);

// The value of `field` in `side` as its tab shows it.
QString imageFieldText(const ImageField& field, const ImageContext& side);

struct ImageDifference {
    int offset = 0;
    const ImageField* field = nullptr; // nullptr: a byte no field covers
    QString a, b;                      // the values (field texts, or bytes as two hex digits)
};

// The factory image of a generation (generation 1 has its own), with the context its texts
// take.
ImageContext factoryImageContext(int generation, bool fourChannel);

// The fields whose bytes differ and the differing bytes no field covers, in offset order.
// Each side's texts come from its own context (sensor type, range mode, generation).
std::vector<ImageDifference> diffImages(const ImageContext& a, const ImageContext& b);

// "<hex offset>" for a byte no field covers ("0x040").
QString uncoveredOffsetText(int offset);
