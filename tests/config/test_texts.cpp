// Texts of the image: captions, units, measured values, in comma and point locales, and the
// safe texts for indexes no table holds.
#include "ImageTexts.h"
#include "Rg45p.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// Converts to a UTF-8 std::string so each expectation compares against a plain literal and gtest
// prints both sides readably on failure.
std::string s(const QString& text) {
    return text.toStdString();
}

// Each test starts with the process-wide default locale set to C, so numbers use a point, and the
// previous default is put back so no test leaks its locale into the next.
class Texts : public testing::Test {
protected:
    void SetUp() override {
        saved = QLocale();
        QLocale::setDefault(QLocale::c());
        device.initialise();
    }
    void TearDown() override { QLocale::setDefault(saved); }

    QLocale saved;
    RgDevice device;
};

// Captions are fixed-width: the low range end is right-aligned in four columns and the high end in
// five, as in "   0" and "  320".
TEST_F(Texts, FactoryImageAtStartUp) {
    EXPECT_EQ(s(device.sensorLabel()), "   R");
    EXPECT_EQ(s(device.measuringRangeCaption()), "   0...  320 Ом");
    EXPECT_EQ(s(device.setpointRangeCaption()), "   0...  320 Ом");
    EXPECT_EQ(s(device.fieldText(Field::Dplo)), "0.0");
    EXPECT_EQ(s(device.fieldText(Field::Dphi)), "320.0");
    EXPECT_EQ(s(device.fieldText(Field::aVlm)), "50");
    EXPECT_EQ(s(device.versionText()), "v.01.91.0023");
    EXPECT_EQ(s(device.ioutMinText()), " 0мА");
    EXPECT_EQ(s(device.ioutMaxText()), "20мА");
    EXPECT_EQ(s(device.setpointHeading()), "Уставки в единицах измеряемого параметра");
    // The number is zero-padded to seven digits, so 1234 becomes 0001234.
    EXPECT_EQ(s(instrumentCaption(1234)), "Регистратор 0001234");
}

TEST_F(Texts, CaptionsFollowSensorAndRangeMode) {
    // A sensor choice changes the measuring range caption; output-limit choice 1 gives a low end
    // of 4 mA and choice 2 a high end of 5 mA.
    device.setChoice(Field::SelMd, 18);
    EXPECT_EQ(s(device.measuringRangeCaption()), "   0... 1000 мВ");
    device.setChoice(Field::OutLm, 1);
    EXPECT_EQ(s(device.ioutMinText()), " 4мА");
    device.setChoice(Field::OutLm, 2);
    EXPECT_EQ(s(device.ioutMaxText()), " 5мА");

    // Once sRng is 2, the setpoint caption, heading and own-units suffix all take the conventional
    // unit chosen by UniN, so the three texts must agree.
    device.setChoice(Field::UniN, 3);
    device.setChoice(Field::sRng, 2);
    device.editImage.setI16(Field::Iolo, -55); // integer division truncates toward zero
    EXPECT_EQ(s(device.setpointRangeCaption()), "  -5...  100  МПа");
    EXPECT_EQ(s(device.setpointHeading()), "Уставки в условных единицах");
    EXPECT_EQ(s(device.ownUnitsSuffix()), " МПа");
}

struct SuffixCase {
    int sensorType;
    uint8_t unitsByte;
    const char* text;
};

// Lets gtest name a failing case by its inputs; the byte is widened to int so it prints as a
// number, not a character.
void PrintTo(const SuffixCase& c, std::ostream* os) {
    *os << "type " << c.sensorType << " byte " << int(c.unitsByte);
}

class UnitsSuffix : public testing::TestWithParam<SuffixCase> {};

TEST_P(UnitsSuffix, FromSensorOrConventionalUnit) {
    const SuffixCase& c = GetParam();
    EXPECT_EQ(s(RgDevice::unitsSuffix(c.sensorType, c.unitsByte)), c.text);
}

// With the top bit set, the low five bits pick a conventional unit, so 0x83 and 0xA3 both give
// index 3; with it clear, the sensor type decides, and 0x40 alone counts as clear. Sensor types 23
// and 255 give the placeholder.
INSTANTIATE_TEST_SUITE_P(Bytes, UnitsSuffix,
                         testing::Values(SuffixCase{22, 0x00, "  Ом"},
                                         SuffixCase{0, 0x40, "  °C"}, // sub-range bit only
                                         SuffixCase{19, 0x1F, "  мА"}, SuffixCase{22, 0x83, " МПа"},
                                         SuffixCase{0, 0xC8, "м3/с"}, SuffixCase{0, 0x9F, " мм "},
                                         SuffixCase{0, 0xA3, " МПа"}, // modulo 32
                                         SuffixCase{23, 0x00, "  ??"},
                                         SuffixCase{255, 0x40, "  ??"}));

// Indexes past a table yield placeholders: sensor indexes stop at 22, conventional units at 31,
// and negative indexes are refused too.
TEST_F(Texts, IndexesOutsideTheTablesGiveSafeTexts) {
    // Raw setU8 writes reach values that no choice list offers, which these lookups must survive.
    device.editImage.setU8(Field::SelMd, 30);
    EXPECT_EQ(s(device.sensorLabel()), "????");
    EXPECT_EQ(s(device.measuringRangeCaption()), "   0...  320 ??");
    EXPECT_EQ(s(device.ownUnitsSuffix()), "  ??");
    EXPECT_EQ(s(sensorLongName(23)), "????");
    EXPECT_EQ(s(sensorLongName(-1)), "????");

    device.editImage.setU8(Field::sRng, 2);
    device.editImage.setU8(Field::UniN, 40);
    EXPECT_EQ(s(device.ownUnitsSuffix()), "  ??");
    EXPECT_EQ(s(device.setpointRangeCaption()), "   0...  100   ??");
    EXPECT_EQ(s(convUnit(32)), "  ??");
    EXPECT_EQ(s(convUnit(-1)), "  ??");

    // A precision above 3 shows no decimals.
    device.editImage.setU8(Field::sRng, 0);
    device.editImage.setU8(Field::SelMd, 22);
    device.editImage.setU8(Field::Uf, 7);
    // Precisions 7, 4 and 255 all round to whole units: -1234 thousandths shows -1, 12345678 shows
    // 12346 and -1500 shows -2.
    EXPECT_EQ(s(device.measuredValueText(-1234)), "  -1  Ом");
    device.editImage.setU8(Field::Uf, 4);
    EXPECT_EQ(s(device.measuredValueText(12345678)), "12346  Ом");
    device.editImage.setU8(Field::Uf, 255);
    EXPECT_EQ(s(device.measuredValueText(-1500)), "  -2  Ом");
}

struct LocaleCase {
    QLocale::Language language;
    int precision;
    int32_t thousandths;
    const char* measured;
};

void PrintTo(const LocaleCase& c, std::ostream* os) {
    *os << QLocale::languageToCode(c.language).toStdString() << " precision " << c.precision
        << " value " << c.thousandths;
}

class MeasuredValue : public Texts, public testing::WithParamInterface<LocaleCase> {};

TEST_P(MeasuredValue, PrecisionWidthAndSeparator) {
    const LocaleCase& c = GetParam();
    QLocale::setDefault(QLocale(c.language, QLocale::AnyTerritory));
    device.editImage.setU8(Field::Uf, static_cast<uint8_t>(c.precision));
    // The cases show a right-aligned width of four plus the precision, e.g. " -1.23" in six
    // columns, longer values left uncut, trailing zeros kept (2500 gives 2,50) and 260 at one
    // decimal rounding to 0,3.
    EXPECT_EQ(s(device.measuredValueText(c.thousandths)), c.measured);
}

INSTANTIATE_TEST_SUITE_P(Locales, MeasuredValue,
                         testing::Values(LocaleCase{QLocale::English, 0, -1234, "  -1  Ом"},
                                         LocaleCase{QLocale::English, 1, -1234, " -1.2  Ом"},
                                         LocaleCase{QLocale::English, 2, -1234, " -1.23  Ом"},
                                         LocaleCase{QLocale::English, 3, -1234, " -1.234  Ом"},
                                         LocaleCase{QLocale::English, 3, 12345678, "12345.678  Ом"},
                                         LocaleCase{QLocale::Russian, 1, 260, "  0,3  Ом"},
                                         LocaleCase{QLocale::Russian, 2, 2500, "  2,50  Ом"},
                                         LocaleCase{QLocale::Russian, 3, 12345678,
                                                    "12345,678  Ом"}));

struct FormatCase {
    QLocale::Language language;
    double value;
    const char* format;
    const char* text;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << QLocale::languageToCode(c.language).toStdString() << " " << c.value << " " << c.format;
}

class NumberFormats : public Texts, public testing::WithParamInterface<FormatCase> {};

// The decimal count comes from the digits after the format's point and the separator from the
// default locale, with no thousands grouping; "0." gives no separator and 1234.4 becomes 1234.
TEST_P(NumberFormats, DecimalsFromTheFormatSeparatorFromTheLocale) {
    const FormatCase& c = GetParam();
    QLocale::setDefault(QLocale(c.language, QLocale::AnyTerritory));
    EXPECT_EQ(s(formatFloat(c.value, QString::fromLatin1(c.format))), c.text);
}

INSTANTIATE_TEST_SUITE_P(Locales, NumberFormats,
                         testing::Values(FormatCase{QLocale::English, 12.5, "0.0", "12.5"},
                                         FormatCase{QLocale::Russian, 12.5, "0.0", "12,5"},
                                         FormatCase{QLocale::German, 1234.5, "0.00", "1234,50"},
                                         FormatCase{QLocale::English, 12345.5, "0.0", "12345.5"},
                                         FormatCase{QLocale::Russian, 12345.5, "0.0", "12345,5"},
                                         FormatCase{QLocale::Russian, 1234.4, "0.", "1234"},
                                         FormatCase{QLocale::Russian, 1.234, "0.000", "1,234"},
                                         FormatCase{QLocale::Russian, -7.0, "0", "-7"}));

TEST_F(Texts, FieldTextsUseTheDefaultLocale) {
    // Values are set under the C locale; fieldText formats them when called, so switching the
    // default afterwards changes the separator without setting them again.
    device.setFieldValue(Field::sPus, 12.5f);
    device.setFieldValue(Field::InRlin, 2.5f);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    EXPECT_EQ(s(device.fieldText(Field::sPus)), "12,5");
    EXPECT_EQ(s(device.fieldText(Field::InRlin)), "2,50");
    // Each field keeps its own decimal count, one, two and three here; sPln is never set and shows
    // its image value.
    EXPECT_EQ(s(device.fieldText(Field::sPln)), "1,000");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(s(device.fieldText(Field::sPus)), "12.5");
    EXPECT_EQ(s(device.fieldText(Field::sPln)), "1.000");

    // A new generation takes effect through refreshAll, after which Iohi is shown as an integer.
    device.generation = 4;
    device.refreshAll();
    EXPECT_EQ(s(device.fieldText(Field::Iohi)), "1000");
}

} // namespace
