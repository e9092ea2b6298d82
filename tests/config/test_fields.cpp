// Field values: scale, truncation and clamping per field code, divisors, choices and the
// display refreshes they trigger.
#include "Rg45p.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

// Stored value of a field in the width setFieldValue writes it.
int64_t stored(const RgDevice& device, int code) {
    // The code is first mapped to its storage offset, so a field that the current mode moves
    // elsewhere is read where setFieldValue wrote it. The width then follows the field: signed
    // 32-bit for sPln, one unsigned byte for aVlm, unsigned 16-bit for InRlin and signed 16-bit
    // for every other code.
    const int offset = device.remappedOffset(code);
    if (code == Field::sPln)
        return device.editImage.i32(offset);
    if (code == Field::aVlm)
        return device.editImage.u8(offset);
    if (code == Field::InRlin)
        return device.editImage.u16(offset);
    return device.editImage.i16(offset);
}

using Setup = std::function<void(RgDevice&)>;

// The factory image: sensor "   R" (0..320 Ом), range mode 0, conventional limits 0..1000.
void factory(RgDevice&) {}
// Selects the sensor type through the SelMd choice, so the type's range is applied exactly as a
// user choice would apply it.
Setup sensor(int type) {
    return [type](RgDevice& d) { d.setChoice(Field::SelMd, type); };
}
// refreshAll runs after the generation is set and before `then`, so later setup steps and the case
// itself see divisors for the new generation. With the default `then`, only the generation
// changes.
Setup generation(int g, Setup then = factory) {
    return [g, then](RgDevice& d) {
        d.generation = static_cast<uint8_t>(g);
        d.refreshAll();
        then(d);
    };
}
// Mode values with bit 2 set write the conventional limits, and the others write the measuring
// range. The writes go through setI16 and skip setFieldValue's clamping, so updateDivisors must
// follow. For example, rangeMode(1, 100, 2000) stores raw tenths, giving a sub-range of
// 10.0..200.0.
Setup rangeMode(int mode, int lo, int hi) { // lo/hi stored at 32/36 (mode 1) or 40/44
    return [=](RgDevice& d) {
        d.setChoice(Field::sRng, mode);
        const int base = mode & 2 ? Field::Iolo : Field::Dplo;
        d.editImage.setI16(base, static_cast<int16_t>(lo));
        d.editImage.setI16(base + 4, static_cast<int16_t>(hi));
        d.updateDivisors();
    };
}
// `input` goes to setFieldValue, `stored` is the raw integer expected in the image, and `shown` is
// the value read back after scaling by the field's divisor.
struct FieldCase {
    const char* name;
    Setup setup;
    int code;
    float input;
    int64_t stored;
    float shown; // getFieldValue afterwards
};

// Prints only the name, so a failure report does not try to print the std::function member.
void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << c.name;
}

// initialise runs before each case's setup, so every case starts from the factory image and not
// from the previous case's writes.
class FieldValues : public testing::TestWithParam<FieldCase> {
protected:
    void SetUp() override { device.initialise(); }
    RgDevice device;
};

TEST_P(FieldValues, ScaleTruncateClamp) {
    const FieldCase& c = GetParam();
    c.setup(device);
    device.setFieldValue(c.code, c.input);
    EXPECT_EQ(stored(device, c.code), c.stored);
    EXPECT_FLOAT_EQ(device.getFieldValue(c.code), c.shown);
}

// An infinite input must clamp to the field's upper limit like any large value, as InfinityClamps
// shows with 320.
const float inf = std::numeric_limits<float>::infinity();

// Worked examples: InRlinTruncates gives 1.239 × 100 = 123.9, which truncates to 123 and reads
// back as 1.23. NinetyHundredthsTruncate gives 0.09 × 10 + 0.001 = 0.901, which truncates to 0.
// DphiMillivoltsAboveOneVolt clamps 1234 mV to 1000 and stores 10. IoloNotAboveIohiMinusOne caps
// Iolo at the factory Iohi of 1000 minus one, so it stores 999. In IoloUpperWinsWhenCrossed, Iohi
// is -10000, so Iolo's upper cap of -10001 overrides its -9990 floor.
INSTANTIATE_TEST_SUITE_P(
    PerFieldCode, FieldValues,
    testing::Values(
        // Line resistance, hundredths of an ohm, 0..20000.
        FieldCase{"InRlinAboveMax", factory, 52, 25000, 20000, 200.0f},
        FieldCase{"InRlinNegative", factory, 52, -5, 0, 0},
        FieldCase{"InRlinTruncates", factory, 52, 1.239f, 123, 1.23f},
        // Scale 10: 0.001 is added before truncation, away from zero.
        FieldCase{"HalfStoresFive", factory, 216, 0.5f, 5, 0.5f},
        FieldCase{"NegativeHalf", sensor(6), 216, -0.5f, -5, -0.5f},
        FieldCase{"NinetyHundredthsTruncate", factory, 216, 0.09f, 0, 0},
        FieldCase{"SevenTenthsSurvivesFloat", factory, 216, 0.7f, 7, 0.7f},
        FieldCase{"RegulatorSetpointBelowSensor", factory, 216, -0.5f, 0, 0},
        FieldCase{"RegulatorSetpointAboveSensor", factory, 216, 400, 3200, 320},
        FieldCase{"InfinityClamps", factory, 216, inf, 3200, 320},
        // Measuring range: the sensor's full range; type 18 stores hundreds of millivolts.
        FieldCase{"DploBelowSensor", factory, 32, -10, 0, 0},
        FieldCase{"DploAboveSensor", factory, 32, 400, 3200, 320},
        FieldCase{"DphiBelowSensor", factory, 36, -10, 0, 0},
        FieldCase{"DphiAboveSensor", factory, 36, 400, 3200, 320},
        FieldCase{"DphiMillivolts", sensor(18), 36, 500, 5, 500},
        FieldCase{"DphiMillivoltsAboveOneVolt", sensor(18), 36, 1234, 10, 1000},
        FieldCase{"DploThermocouple", sensor(13), 32, 100, 3000, 300},
        // Conventional limits: Iolo below Iohi, Iohi above Iolo, ±9999 × divisor.
        FieldCase{"IoloNotAboveIohiMinusOne", factory, 40, 150, 999, 99.9f},
        FieldCase{"IoloLowest", factory, 40, -2000, -9990, -999},
        FieldCase{"IohiNotBelowIoloPlusOne", [](RgDevice& d) { d.setFieldValue(Field::Iolo, 60); },
                  44, 50, 601, 60.1f},
        FieldCase{"IohiSaturatesSixteenBits", factory, 44, 99999, 32767, 3276.7f},
        FieldCase{"IoloGen4Integer", generation(4), 40, -5000, -999, -999},
        FieldCase{"IohiGen4Integer", generation(4), 44, 20000, 9999, 9999},
        FieldCase{"IoloUpperWinsWhenCrossed",
                  [](RgDevice& d) { d.editImage.setI16(Field::Iohi, -10000); }, 40, -5000, -10001,
                  -1000.1f},
        // Setpoints in measured units: sensor range in mode 0, sub-range in mode 1.
        FieldCase{"SetpointMode0Low", factory, 196, -5, 0, 0},
        FieldCase{"SetpointMode0High", factory, 204, 400, 3200, 320},
        FieldCase{"HysteresisMode0", factory, 214, 12.34f, 123, 12.3f},
        FieldCase{"SetpointMode1Low", rangeMode(1, 100, 2000), 196, 5, 100, 10},
        FieldCase{"SetpointMode1High", rangeMode(1, 100, 2000), 196, 500, 2000, 200},
        FieldCase{"SetpointLowerWinsWhenCrossed", rangeMode(1, 2000, 100), 196, 50, 2000, 200},
        // Conventional setpoints: up to ten times the stored limits, whatever the divisors.
        FieldCase{"ConventionalTenTimesUpper", rangeMode(2, 0, 1000), 206, 1000, 10000, 1000},
        FieldCase{"ConventionalAboveTenTimes", rangeMode(2, 0, 1000), 206, 2000, 10000, 1000},
        FieldCase{"ConventionalLow", rangeMode(2, -100, 1000), 196, -500, -1000, -100},
        FieldCase{"ConventionalGen4Integers", generation(4, rangeMode(2, 0, 2000)), 196, 123.7f,
                  123, 123},
        FieldCase{"ConventionalGen4Tenths", generation(4, rangeMode(2, 0, 1999)), 196, 12.34f, 123,
                  12.3f},
        FieldCase{"ConventionalSaturates", generation(4, rangeMode(2, 0, 5000)), 196, 40000, 32767,
                  32767},
        // Regulator.
        FieldCase{"IntegralTimeLow", factory, 222, 0, 1, 1},
        FieldCase{"IntegralTimeHigh", factory, 222, 20000, 9999, 9999},
        FieldCase{"DerivativeTimeLow", factory, 224, -1, 0, 0},
        FieldCase{"DerivativeTimeHigh", factory, 224, 12000, 9999, 9999},
        FieldCase{"PulsePeriodLow", factory, 226, 0, 1, 1},
        FieldCase{"PulsePeriodHigh", factory, 226, 70, 60, 60},
        FieldCase{"IntegrationPeriodLow", factory, 228, 0, 1, 1},
        FieldCase{"IntegrationPeriodHigh", factory, 228, 61, 60, 60},
        FieldCase{"DeadBandLow", factory, 230, -0.1f, 0, 0},
        FieldCase{"DeadBandHigh", factory, 230, 15, 100, 10},
        FieldCase{"MaxPowerHigh", factory, 232, 150, 100, 100},
        FieldCase{"MaxPowerLow", factory, 232, 0, 1, 1},
        FieldCase{"ProportionalThousandths", factory, 704, 1.234f, 1234, 1.234f},
        FieldCase{"ProportionalLow", factory, 704, 0.0005f, 1, 0.001f},
        FieldCase{"ProportionalHigh", factory, 704, 20000, 9999999, 9999.999f},
        // Archive volume and fixed current.
        FieldCase{"ArchiveVolumeHigh", factory, 19, 150, 100, 100},
        FieldCase{"ArchiveVolumeLow", factory, 19, -3, 0, 0},
        FieldCase{"ArchiveVolumeTruncates", factory, 19, 42.9f, 42, 42},
        FieldCase{"OutputCurrentLow", factory, 48, -1, 0, 0},
        FieldCase{"OutputCurrentHigh", factory, 48, 25000, 20000, 20000},
        FieldCase{"OutputCurrent", factory, 48, 12345, 12345, 12345}),
    [](const testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

// The showGroup hook is installed before initialise, and both logs are cleared afterwards. Each
// test therefore sees only the refreshes that its own calls trigger.
class Fields : public testing::Test {
protected:
    void SetUp() override {
        // Records, in call order, each refreshed display group and whether the refresh was full;
        // the two vectors stay index-aligned.
        device.showGroup = [this](DisplayGroup g, bool full) {
            groups.push_back(g);
            fulls.push_back(full);
        };
        device.initialise();
        groups.clear();
        fulls.clear();
    }
    RgDevice device;
    std::vector<DisplayGroup> groups;
    std::vector<bool> fulls;
};

// In range mode 2, code 206 is stored at offset 186 in conventional units: 50 × 10 = 500. The
// measured-unit slot keeps its factory raw 1, which reads back as 0.1 once mode 0 routes code 206
// there again.
TEST_F(Fields, ConventionalSetpointsAddressTheConventionalCopy) {
    device.setChoice(Field::sRng, 2);
    device.setFieldValue(206, 50);
    EXPECT_EQ(device.editImage.i16(186), 500);
    EXPECT_EQ(device.editImage.i16(206), 1); // the measured-unit copy is untouched
    device.setChoice(Field::sRng, 0);
    EXPECT_FLOAT_EQ(device.getFieldValue(206), 0.1f);
}

// A NaN input writes nothing, yet the display refresh still fires, so the shown value reverts to
// the stored one.
TEST_F(Fields, NotANumberStoresNothingButRefreshes) {
    const ParamImage before = device.editImage;
    device.setFieldValue(Field::sPus, std::nanf(""));
    EXPECT_EQ(device.editImage, before);
    EXPECT_FALSE(groups.empty());
}

// Reads of these codes return 0, and writes through all three setters are ignored, including
// negative codes and codes far past the end.
TEST_F(Fields, CodesOutsideTheImageTouchNothing) {
    const ParamImage before = device.editImage;
    EXPECT_EQ(device.getFieldValue(1023), 0);
    EXPECT_EQ(device.getFieldValue(5000), 0);
    device.setFieldValue(1023, 7);
    device.setFieldValue(-2, 7);
    device.setChoice(1024, 3);
    device.setFlag(2000, true);
    EXPECT_EQ(device.editImage, before);
}

// The hook receives the clamped value (25000 becomes 20000) as soon as cVlm is stored, and a write
// to another field sends nothing.
TEST_F(Fields, OutputCurrentGoesToTheInstrumentAtOnce) {
    std::vector<uint16_t> sent;
    device.outputCurrentStored = [&](uint16_t v) { sent.push_back(v); };
    device.setFieldValue(Field::cVlm, 25000);
    device.setFieldValue(Field::sPus, 10);
    EXPECT_EQ(sent, std::vector<uint16_t>{20000});
}

struct DivisorCase {
    int generation, lo, hi;
    int rangeDivisor;
    const char* rangeFormat;
    int setpointDivisor;
    const char* setpointFormat;
};

void PrintTo(const DivisorCase& c, std::ostream* os) {
    *os << "generation " << c.generation << " limits " << c.lo << ".." << c.hi;
}

// No initialise here, because only generation and the conventional limits feed the divisors that
// refreshAll computes.
class Divisors : public testing::TestWithParam<DivisorCase> {};

// The shown rows pair divisor 10 with the format "0.0" and divisor 1 with "0.", for both the range
// and the setpoint.
TEST_P(Divisors, FromGenerationAndConventionalSpan) {
    const DivisorCase& c = GetParam();
    RgDevice device;
    device.generation = static_cast<uint8_t>(c.generation);
    device.editImage.setI16(Field::Iolo, static_cast<int16_t>(c.lo));
    device.editImage.setI16(Field::Iohi, static_cast<int16_t>(c.hi));
    device.refreshAll();
    EXPECT_EQ(device.rangeDivisor, c.rangeDivisor);
    EXPECT_EQ(device.rangeFormat.toStdString(), c.rangeFormat);
    EXPECT_EQ(device.setpointDivisor, c.setpointDivisor);
    EXPECT_EQ(device.setpointFormat.toStdString(), c.setpointFormat);
}

// Generation 3 uses divisor 10 for both. Generations 4 and 5 use range divisor 1, and their
// setpoint divisor follows the span hi − lo rather than hi alone. Span 1999 (0..1999 or 500..2499)
// gives 10, and span 2000 gives 1.
INSTANTIATE_TEST_SUITE_P(Spans, Divisors,
                         testing::Values(DivisorCase{3, 0, 5000, 10, "0.0", 10, "0.0"},
                                         DivisorCase{4, 0, 1999, 1, "0.", 10, "0.0"},
                                         DivisorCase{4, 0, 2000, 1, "0.", 1, "0."},
                                         DivisorCase{5, -1000, 1000, 1, "0.", 1, "0."},
                                         DivisorCase{4, 500, 2499, 1, "0.", 10, "0.0"}));

// In generation 4 with the factory limits 0..1000, the span is 1000, so code 196 edits in tenths.
// Storing Iohi 2000 widens the span to 2000 and switches the divisor to 1 at once. Storing Iolo 1
// narrows the span to 1999 and brings back 10, so every limit store recomputes the divisors.
TEST_F(Fields, DivisorsFollowStoresToTheLimitsAndFormatsFollowDivisors) {
    device.generation = 4;
    device.setChoice(Field::sRng, 2);
    EXPECT_EQ(device.editFormat(196).toStdString(), "0.0");
    device.setFieldValue(Field::Iohi, 2000);
    EXPECT_EQ(device.setpointDivisor, 1);
    EXPECT_EQ(device.editFormat(196).toStdString(), "0");
    // For divisor 1, the edit format "0" differs from the display format "0.".
    EXPECT_EQ(device.displayFormat(196).toStdString(), "0.");
    EXPECT_EQ(device.editFormat(Field::Iolo).toStdString(), "0");
    device.setFieldValue(Field::Iolo, 1);
    EXPECT_EQ(device.setpointDivisor, 10);
    device.setChoice(Field::sRng, 0);
    EXPECT_EQ(device.editFormat(196).toStdString(), "0.0");
    // sPln edits in thousandths and InRlin in hundredths, matching their scales in the FieldValues
    // table.
    EXPECT_EQ(device.editFormat(Field::sPln).toStdString(), "0.000");
    EXPECT_EQ(device.editFormat(Field::InRlin).toStdString(), "0.00");
}

// `offset` is the byte checked after the choice, and `expected` is its raw value, which need not
// equal `index`.
struct ChoiceCase {
    int code, index;
    int offset, expected;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << "code " << c.code << " index " << c.index;
}

class Choices : public testing::TestWithParam<ChoiceCase> {};

TEST_P(Choices, StoreTheItemIndex) {
    const ChoiceCase& c = GetParam();
    RgDevice device;
    device.initialise();
    device.setChoice(c.code, c.index);
    EXPECT_EQ(device.editImage.u8(c.offset), c.expected);
}

// The stored byte can differ from the item index: Medt item 4 stores 5 and mArc item 0 stores 1.
// AnMd stays 0 because only captureOutputMode writes it. Index -1 leaves ArDt's factory value 2 in
// place.
INSTANTIATE_TEST_SUITE_P(Codes, Choices,
                         testing::Values(ChoiceCase{Field::Medt, 4, 8, 5},
                                         ChoiceCase{Field::mArc, 0, 20, 1},
                                         ChoiceCase{Field::UniN, 30, 13, 30},
                                         ChoiceCase{Field::relay(3, 6), 3, 161, 3},
                                         ChoiceCase{Field::AnMd, 1, 7, 0},     // captured at write
                                         ChoiceCase{Field::ArDt, -1, 16, 2})); // no choice

// Each setter refreshes a fixed list of groups in a fixed order. An archive choice starts with
// Archive, a measurement field starts with Measurement and also reaches Regulator and
// CurrentOutput, and the cold-junction flag touches Measurement alone. refreshAll alone adds
// Interface and Version.
TEST_F(Fields, RefreshOrder) {
    using G = DisplayGroup;
    device.setChoice(Field::ArDt, 3);
    EXPECT_EQ(groups, (std::vector<G>{G::Archive, G::Measurement, G::Range, G::Setpoint}));
    groups.clear();
    device.setFieldValue(Field::sPus, 5);
    EXPECT_EQ(groups, (std::vector<G>{G::Measurement, G::Archive, G::Range, G::Setpoint,
                                      G::Regulator, G::CurrentOutput}));
    groups.clear();
    // Clearing the flag must also store 0 in its byte, checked just after.
    device.setFlag(Field::CoolJunk, false);
    EXPECT_EQ(groups, std::vector<G>{G::Measurement});
    EXPECT_EQ(device.editImage.u8(Field::CoolJunk), 0);
    groups.clear();
    fulls.clear();
    device.refreshAll();
    EXPECT_EQ(groups, (std::vector<G>{G::Archive, G::Measurement, G::Range, G::Setpoint,
                                      G::Regulator, G::CurrentOutput, G::Interface, G::Version}));
    // Every refreshAll redraw is full, unlike the partial refresh that captureOutputMode triggers.
    EXPECT_EQ(fulls, std::vector<bool>(8, true));
}

// Capturing the mode stores it and redraws only CurrentOutput partially. Clearing it stores 0 and
// ends with a full redraw.
TEST_F(Fields, OutputModeCapturedAndCleared) {
    device.captureOutputMode(1);
    EXPECT_EQ(device.editImage.u8(Field::AnMd), 1);
    EXPECT_EQ(groups, std::vector<DisplayGroup>{DisplayGroup::CurrentOutput});
    EXPECT_EQ(fulls, std::vector<bool>{false});
    device.clearOutputMode();
    EXPECT_EQ(device.editImage.u8(Field::AnMd), 0);
    EXPECT_EQ(fulls.back(), true);
}

TEST_F(Fields, NewSensorTypeResetsTheRangeButALoadedImageKeepsIt) {
    // Choosing sensor 6 writes its range in tenths, -500..6000, and the caption built afterwards
    // already reflects it.
    device.setChoice(Field::SelMd, 6);
    EXPECT_EQ(device.editImage.i16(Field::Dplo), -500);
    EXPECT_EQ(device.editImage.i16(Field::Dphi), 6000);
    // The range group, shown after the measurement group, already sees the new range.
    EXPECT_EQ(device.measuringRangeCaption().toStdString(), " -50...  600 °C");

    // Simulates a read from the instrument: a copy of the edit image with sensor 9 and a custom
    // range is accepted, then redrawn. The redraw must not reset the range to sensor 9's table
    // values.
    device.deviceImage = device.editImage;
    device.deviceImage.setU8(Field::SelMd, 9);
    device.deviceImage.setI16(Field::Dplo, 1000);
    device.deviceImage.setI16(Field::Dphi, 2000);
    device.acceptRead();
    device.refreshAll();
    EXPECT_EQ(device.editImage.i16(Field::Dplo), 1000);
    EXPECT_EQ(device.editImage.i16(Field::Dphi), 2000);

    // Re-choosing the type on display changes nothing; a sensor the tables lack gets the
    // widest range a 16-bit field holds in tenths.
    device.setChoice(Field::SelMd, 9);
    EXPECT_EQ(device.editImage.i16(Field::Dphi), 2000);
    // Only a type change resets the range: choosing 9 again keeps 1000..2000, while switching to
    // 40 replaces it.
    device.setChoice(Field::SelMd, 40);
    EXPECT_EQ(device.editImage.i16(Field::Dplo), -32760);
    EXPECT_EQ(device.editImage.i16(Field::Dphi), 32760);
}

} // namespace
