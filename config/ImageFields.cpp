/*
 * Describes every parameter-image field the configurator knows: tab, caption, offset, size and how
 * it is shown. It then renders field values as text and compares two images. makeFields builds the
 * table once, and imageFields serves it sorted by offset. combos holds the item lists of the
 * choice fields. diffImages walks the image byte by byte and reports changed fields with their
 * texts, and changed bytes that no field covers as hex pairs. The static tables are built on first
 * use.
 */
#include "ImageFields.h"

#include "ImageTexts.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

const QString TabArchive = QStringLiteral("Архив");
const QString TabMeasurement = QStringLiteral("Измерение");
const QString TabSetpoints = QStringLiteral("Уставки");
const QString TabRegulator = QStringLiteral("Регулятор");
const QString TabOutput = QStringLiteral("Токовый выход");
const QString TabInterface = QStringLiteral("Интерфейс");
// The version is shown on the status bar, not on a tab; it names the instrument's firmware.
const QString TabIdentity = QStringLiteral("Прибор");

// Both ends are included, so numbered(1, 30) gives thirty items, "1" to "30".
QStringList numbered(int first, int last) {
    QStringList items;
    for (int i = first; i <= last; ++i)
        items << QString::number(i);
    return items;
}

QStringList list(std::initializer_list<const char*> texts) {
    QStringList items;
    for (const char* t : texts)
        items << QString::fromUtf8(t);
    return items;
}

struct Combo {
    const char* name;
    QStringList items;
};

// Built once; the sensor list comes from sensorLongName for each sensor type index.
const std::vector<Combo>& combos() {
    static const std::vector<Combo> table = [] {
        QStringList sensors;
        for (int i = 0; i < SensorTypeCount; ++i)
            sensors << sensorLongName(i);
        return std::vector<Combo>{
            {"SelMd", sensors},
            {"SelSh", list({"2-проводная", "2-пров. с компенс.", "3-проводная", "4-проводная"})},
            {"Uf", numbered(0, 3)},
            {"IndH", list({"График", "Измерение", "Измерение + время", "Время"})},
            {"sRng",
             list({"Входной полный", "Входной заданный", "Условный полный", "Условный заданный"})},
            {"Medt", numbered(1, 30)},
            // Index 8 differs from the instrument's own unit table on purpose (ImageTexts).
            {"UniN", list({"  __", "  Па", " кПа", " МПа", "к/с2", " атм", "м3/м", "м3/ч",
                           "м3/д", "с3/м", "с3/ч", "с3/д", " л/с", " л/м", " л/ч", " л/д",
                           "кг/ч", " т/ч", " т/д", "к/м3", "г/с3", "г/м3", "   %", " сСт",
                           " сП",  " кг",  "  Н",  "кг*м", " Н*м", "  м",  " см"})},
            {"ArDt", list({"1 с", "2 с", "3 с", "4 с", "5 с", "6 с", "10 с", "12 с", "15 с", "20 с",
                           "30 с", "60 с"})},
            {"ArSX", list({"10 с", "20 с", "30 с", "1 м", "2 м", "5 м", "10 м", "20 м", "30 м",
                           "1 ч", "2 ч", "6 ч.", "24 ч"})},
            {"ArSY", list({"1/1", "1/2", "1/3", "1/9"})},
            {"mArc", list({"Рстр", "Pстп", "Бстр", "Бстп"})},
            {"mUSB", numbered(0, 2)},
            {"IndB", list({"Выкл.", "Вкл."})},
            {"sPdv", list({"Обратное", "Прямое"})},
            {"sPou", list({"ПИД отключен", "1 канал", "2 канал", "3 канал", "1, 2, 3 каналы",
                           "Токовый выход."})},
            {"sPou4", list({"ПИД отключен", "1 канал", "2 канал", "3 канал", "4 канал",
                            "1, 2, 3 каналы", "Токовый выход."})},
            {"OutLm", list({"0...20 мА", "4...20 мА", "0...5 мА", "Выключено"})},
            {"MSqrt", list({"Выключено", "Включено"})},
            {"AnMd", list({"Выключено", "Включено"})},
            {"DevSpd", list({"2400", "4800", "9600", "19200", "38400", "57600", "115200"})},
            {"relay", list({"Выключено", "Прямая", "Инверсная"})},
            {"relayA", list({"Выключено", "Прямая", "Инверсная", "Включено"})},
        };
    }();
    return table;
}

// The items are copied from the combo table when the field is made. itemBase is subtracted from
// the stored byte to pick an item, so for "Режим архива" a stored 1 shows item 0.
ImageField choice(const QString& tab, const char* caption, int offset, const char* combo,
                  int itemBase = 0) {
    ImageField f;
    f.tab = tab;
    f.caption = QString::fromUtf8(caption);
    f.offset = offset;
    f.show = FieldShow::Choice;
    f.items = comboItems(combo);
    f.itemBase = itemBase;
    return f;
}

// The offset starts equal to the code; the conventional setpoint copies move their offset
// afterwards but keep the code.
ImageField number(const QString& tab, const QString& caption, int code, int size, UnitOf unitOf,
                  const char* unit = "") {
    ImageField f;
    f.tab = tab;
    f.caption = caption;
    f.offset = code;
    f.size = size;
    f.code = code;
    f.unitOf = unitOf;
    f.unit = QString::fromUtf8(unit);
    return f;
}

ImageField number(const QString& tab, const char* caption, int code, int size, UnitOf unitOf,
                  const char* unit = "") {
    return number(tab, QString::fromUtf8(caption), code, size, unitOf, unit);
}

// Fields are pushed tab by tab and sorted by offset at the end.
std::vector<ImageField> makeFields() {
    using F = UnitOf;
    std::vector<ImageField> v;
    // Архив
    v.push_back(choice(TabArchive, "Период записи", Field::ArDt, "ArDt"));
    v.push_back(choice(TabArchive, "Масштаб времени", Field::ArSX, "ArSX"));
    v.push_back(choice(TabArchive, "Шаг сдвига", Field::ArSY, "ArSY"));
    v.push_back(number(TabArchive, "Объём архива", Field::aVlm, 1, F::Fixed, "%"));
    v.push_back(choice(TabArchive, "Режим архива", Field::mArc, "mArc", 1));
    v.push_back(choice(TabArchive, "Архив на USB", Field::mUSB, "mUSB"));
    // Измерение
    v.push_back(choice(TabMeasurement, "Тип датчика", Field::SelMd, "SelMd"));
    {
        ImageField f;
        f.tab = TabMeasurement;
        f.caption = QStringLiteral("Компенсация температуры холодного спая");
        f.offset = Field::CoolJunk;
        f.show = FieldShow::Flag;
        v.push_back(f);
    }
    v.push_back(choice(TabMeasurement, "Схема подключения", Field::SelSh, "SelSh"));
    v.push_back(choice(TabMeasurement, "Диапазон", Field::sRng, "sRng"));
    v.push_back(choice(TabMeasurement, "Усреднение", Field::Medt, "Medt", 1));
    v.push_back(choice(TabMeasurement, "Знаков после запятой", Field::Uf, "Uf"));
    v.push_back(choice(TabMeasurement, "Единицы", Field::UniN, "UniN"));
    v.push_back(choice(TabMeasurement, "Режим индикатора", Field::IndH, "IndH"));
    v.push_back(number(TabMeasurement, "Нижний предел", Field::Dplo, 2, F::Sensor));
    v.push_back(number(TabMeasurement, "Верхний предел", Field::Dphi, 2, F::Sensor));
    v.push_back(number(TabMeasurement, "Начало шкалы", Field::Iolo, 2, F::Conventional));
    v.push_back(number(TabMeasurement, "Конец шкалы", Field::Iohi, 2, F::Conventional));
    v.push_back(number(TabMeasurement, "Сопротивление линии", Field::InRlin, 2, F::Fixed, "Ом"));
    // Уставки: both stored sets, each shown as the tab shows it in its range mode.
    v.push_back(choice(TabSetpoints, "Датчик обрыва", Field::IndB, "IndB"));
    // Five relays of six columns each. The sixth column, sensor break, uses the list with the
    // extra "Включено" item.
    for (int r = 1; r <= 5; ++r) {
        for (int c = 1; c <= 6; ++c) {
            const QString caption = c == 6 ? QStringLiteral("Канал %1, датчик обрыва").arg(r)
                                           : QStringLiteral("Канал %1, ПУ %2").arg(r).arg(c);
            ImageField f =
                choice(TabSetpoints, "", Field::relay(r, c), c == 6 ? "relayA" : "relay");
            f.caption = caption;
            v.push_back(f);
        }
    }
    // Each setpoint and hysteresis appears twice: once at its code's offset in sensor units, and
    // once 20 bytes lower as the stored conventional-unit value.
    for (int i = 0; i < 5; ++i) {
        const int setpoint = Field::sCh1 + 2 * i;
        const int hysteresis = Field::gCh1 + 2 * i;
        v.push_back(number(TabSetpoints, QStringLiteral("Уставка ПУ %1").arg(i + 1), setpoint, 2,
                           F::Sensor));
        v.push_back(number(TabSetpoints, QStringLiteral("Гистерезис ПУ %1").arg(i + 1), hysteresis,
                           2, F::Sensor));
        ImageField s = number(TabSetpoints, QStringLiteral("Уставка ПУ %1, усл. ед.").arg(i + 1),
                              setpoint, 2, F::Conventional);
        ImageField g = number(TabSetpoints, QStringLiteral("Гистерезис ПУ %1, усл. ед.").arg(i + 1),
                              hysteresis, 2, F::Conventional);
        // Only the offset moves. numberText still reads through the code, with the range mode
        // forced to match the conventional flag.
        s.offset -= 20;
        g.offset -= 20;
        s.conventional = g.conventional = true;
        v.push_back(s);
        v.push_back(g);
    }
    // Регулятор
    v.push_back(number(TabRegulator, "Уставка регулятора", Field::sPus, 2, F::Sensor));
    v.push_back(number(TabRegulator, "Коэффициент пропорциональности", Field::sPln, 4, F::Fixed));
    v.push_back(number(TabRegulator, "Время интегрирования", Field::sPit, 2, F::Fixed));
    v.push_back(number(TabRegulator, "Время дифференцирования", Field::sPdf, 2, F::Fixed));
    v.push_back(number(TabRegulator, "Период импульсов", Field::sPim, 2, F::Fixed, "с"));
    v.push_back(number(TabRegulator, "Период интегрирования", Field::sPtm, 2, F::Fixed, "с"));
    v.push_back(number(TabRegulator, "Зона нечувствительности", Field::sPsn, 2, F::Sensor));
    v.push_back(number(TabRegulator, "Максимальная мощность", Field::sPmx, 2, F::Fixed, "%"));
    v.push_back(choice(TabRegulator, "Направление", Field::sPdv, "sPdv"));
    v.push_back(choice(TabRegulator, "Выход регулятора", Field::sPou, "sPou"));
    // Токовый выход
    v.push_back(choice(TabOutput, "Диапазон", Field::OutLm, "OutLm"));
    v.push_back(choice(TabOutput, "Извлечение корня", Field::MSqrt, "MSqrt"));
    v.push_back(choice(TabOutput, "Фиксированный ток", Field::AnMd, "AnMd"));
    {
        // The tab shows the whole word, not the 16 bits the instrument uses.
        ImageField f = number(TabOutput, "Ток", Field::cVlm, 4, F::Fixed, "мкА");
        // Integer makes the whole four-byte word show as read.
        f.show = FieldShow::Integer;
        v.push_back(f);
    }
    // Интерфейс
    {
        ImageField f = number(TabInterface, "Адрес", Field::DevAdr, 1, F::Fixed);
        // Integer with size 1 shows the address as one unsigned byte.
        f.show = FieldShow::Integer;
        v.push_back(f);
    }
    v.push_back(choice(TabInterface, "Скорость", Field::DevSpd, "DevSpd"));
    // The identification
    {
        ImageField f;
        f.tab = TabIdentity;
        f.caption = QStringLiteral("Версия прошивки");
        f.offset = Field::VersionBuild;
        f.size = 4;
        f.show = FieldShow::Version;
        v.push_back(f);
    }
    // A stable sort keeps insertion order among fields with the same offset. diffImages relies on
    // the ascending order.
    std::stable_sort(v.begin(), v.end(),
                     [](const ImageField& a, const ImageField& b) { return a.offset < b.offset; });
    return v;
}

const std::array<bool, ImageSize>& coveredBytes() {
    // Marks every byte that some field spans. Each field's offset plus its size must stay within
    // ImageSize.
    static const std::array<bool, ImageSize> covered = [] {
        std::array<bool, ImageSize> c{};
        for (const ImageField& f : imageFields())
            for (int i = 0; i < f.size; ++i)
                c[static_cast<size_t>(f.offset + i)] = true;
        return c;
    }();
    return covered;
}

QString unitText(const ImageField& field, const ParamImage& image) {
    switch (field.unitOf) {
    case UnitOf::Fixed:
        return field.unit;
    case UnitOf::Sensor:
        return sensorUnits(image.u8(Field::SelMd));
    case UnitOf::Conventional:
        // A unit index with no item gives an empty string, so no unit is appended.
        return comboItems("UniN").value(image.u8(Field::UniN)).trimmed();
    }
    return {};
}

QString numberText(const ImageField& field, const ImageContext& side) {
    // A temporary device carrying this side's generation and image lets the device's own fieldText
    // format the value.
    RgDevice device;
    device.generation = static_cast<uint8_t>(side.generation);
    device.editImage = side.image;
    // The setpoint codes address 176..194 while range-mode bit 1 is set: each stored set is
    // shown as the tab shows it in its own mode.
    if (Field::isSetpoint(field.code)) {
        const uint8_t mode = side.image.u8(Field::sRng);
        // Bit 1 of the range mode is set for the conventional copies and cleared for the others.
        // Mode 1 becomes 3 for a conventional field and stays 1 for the other.
        device.editImage.setU8(Field::sRng, field.conventional ? mode | 2 : mode & ~2);
    }
    // The divisors follow the image just set, so the formatting uses this side's sensor and range.
    device.updateDivisors();
    const QString unit = unitText(field, side.image);
    const QString value = device.fieldText(field.code);
    return unit.isEmpty() ? value : value + u' ' + unit;
}

} // namespace

// Looks the name up linearly; an unknown name gives an empty list.
QStringList comboItems(const char* comboName) {
    for (const Combo& c : combos())
        if (std::strcmp(c.name, comboName) == 0)
            return c.items;
    return {};
}

const std::vector<ImageField>& imageFields() {
    static const std::vector<ImageField> fields = makeFields();
    return fields;
}

QString imageFieldText(const ImageField& field, const ImageContext& side) {
    const ParamImage& image = side.image;
    switch (field.show) {
    case FieldShow::Number:
        return numberText(field, side);
    case FieldShow::Integer: {
        // Four-byte fields are read as signed 32-bit words, and all others as one unsigned byte.
        const qint64 n = field.size == 4 ? image.i32(field.offset) : image.u8(field.offset);
        return field.unit.isEmpty() ? QString::number(n) : QString::number(n) + u' ' + field.unit;
    }
    case FieldShow::Choice: {
        const int stored = image.u8(field.offset);
        // The four-channel list of the regulator's outputs has one more item.
        const QStringList& items =
            field.offset == Field::sPou && side.fourChannel ? comboItems("sPou4") : field.items;
        // For example "Усреднение" with base 1 and stored 8 picks index 7, "8". A stored 0 gives
        // "? 0".
        const int index = stored - field.itemBase;
        // A value no item stands for, as an instrument may report: the number, marked.
        return index >= 0 && index < items.size() ? items[index]
                                                  : QStringLiteral("? %1").arg(stored);
    }
    case FieldShow::Flag:
        return image.u8(field.offset) != 0 ? QStringLiteral("Включено")
                                           : QStringLiteral("Выключено");
    case FieldShow::Version:
        return versionText(image.version());
    }
    return {};
}

QString uncoveredOffsetText(int offset) {
    // Three hex digits, zero-padded: offset 10 gives "0x00a".
    return QStringLiteral("0x%1").arg(offset, 3, 16, QLatin1Char('0'));
}

std::vector<ImageDifference> diffImages(const ImageContext& a, const ImageContext& b) {
    std::vector<ImageDifference> out;
    const auto& fields = imageFields();
    const auto& covered = coveredBytes();
    auto next = fields.begin();
    // The field iterator only moves forward, so it meets each field exactly at its offset because
    // the table is sorted ascending.
    for (int offset = 0; offset < ImageSize; ++offset) {
        // Every field starting at this offset is compared over its full size. It is reported once,
        // at its first byte, with both sides' texts.
        for (; next != fields.end() && next->offset == offset; ++next) {
            if (std::memcmp(a.image.data() + offset, b.image.data() + offset,
                            static_cast<size_t>(next->size)) != 0)
                out.push_back({offset, &*next, imageFieldText(*next, a), imageFieldText(*next, b)});
        }
        // Bytes no field covers are compared one by one and reported without a field, as two-digit
        // hex values.
        if (!covered[static_cast<size_t>(offset)] && a.image.bytes[offset] != b.image.bytes[offset])
            out.push_back(
                {offset, nullptr,
                 QStringLiteral("%1").arg(a.image.bytes[offset], 2, 16, QLatin1Char('0')),
                 QStringLiteral("%1").arg(b.image.bytes[offset], 2, 16, QLatin1Char('0'))});
    }
    return out;
}

ImageContext factoryImageContext(int generation, bool fourChannel) {
    ImageContext side;
    // Generation 1 takes its own built-in image; every other generation takes the common one.
    side.image = generation == 1 ? builtInFactoryImageGen1() : builtInFactoryImage();
    side.generation = generation;
    side.fourChannel = fourChannel;
    return side;
}
