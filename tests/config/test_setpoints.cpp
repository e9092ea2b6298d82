// The setpoint lines a configuration image gives the archive chart, and the configuration file
// kept beside an archive file.
#include "LinkState.h"
#include "Setpoints.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <vector>

namespace {

// Packs the parts as the version word does: version(1, 81, 2) is 0x01510002, the bytes 01 51 00
// 02. The build is not masked, so it must stay below 65536.
constexpr int32_t version(int major, int minor, int build) {
    return major << 24 | minor << 16 | build;
}
// Generation 2, class 2: no regulator tab.
constexpr int32_t V1_80_0057 = version(1, 80, 57);
// Generation 3, class 3: divisors stay 10, the regulator tab shows.
constexpr int32_t V1_81_0002 = version(1, 81, 2);
// Generation 4: a conventional range of 2000 or more makes the setpoints whole numbers.
constexpr int32_t V1_91_0023 = version(1, 91, 23);

// Sensor type 11 ("  HA", °C), measured setpoints, every relay off, regulator off.
ParamImage baseImage(int32_t firmware = V1_81_0002) {
    // Starts from the factory image, sets the chosen firmware word, sensor 11, sRng 0, relay bytes
    // 0 for relays 1..5 across columns 1..6, and sPou 0. Each case then switches on only what it
    // checks.
    ParamImage image = builtInFactoryImage();
    image.setI32(Field::VersionBuild, firmware);
    image.setU8(Field::SelMd, 11);
    image.setU8(Field::sRng, 0);
    for (int r = 1; r <= 5; ++r)
        for (int c = 1; c <= 6; ++c)
            image.setU8(Field::relay(r, c), 0);
    image.setU8(Field::sPou, 0);
    return image;
}

void setpoint(ParamImage& image, int device, int offset, int16_t value, int16_t hysteresis) {
    // Values sit in consecutive int16 slots and hystereses ten bytes further on. Device 3 at sCh1
    // stores its value at sCh1+4 and its hysteresis at sCh1+14.
    image.setI16(offset + 2 * (device - 1), value);
    image.setI16(offset + 10 + 2 * (device - 1), hysteresis);
}

struct Case {
    const char* name;
    std::function<void(ParamImage&)> edit;
    int32_t firmware;
    // name, value, unit, hysteresis as printed
    std::vector<std::vector<QString>> lines;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class SetpointTable : public testing::TestWithParam<Case> {};

TEST_P(SetpointTable, LinesAsTheTabsShowThem) {
    const Case& c = GetParam();
    ParamImage image = baseImage(c.firmware);
    c.edit(image);
    std::vector<std::vector<QString>> got;
    // The whole list is compared, so both order and count matter.
    for (const SetpointLine& l : SetpointLines(image))
        got.push_back({l.name, l.valueText(), l.unit, l.hysteresisText()});
    EXPECT_EQ(got, c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Setpoints, SetpointTable,
    testing::Values(
        Case{"no relay uses a device",
             [](ParamImage& i) { setpoint(i, 1, Field::sCh1, 500, 15); },
             V1_81_0002,
             {}},
        Case{"measured unit, tenths; devices in order whatever relay uses them",
             [](ParamImage& i) {
                 // Device 3 is used by relay 5 and device 1 by relay 2, yet the lines come in
                 // device order. Tenths: 500 gives 50.0, -123 gives -12.3 and 15 gives 1.5.
                 setpoint(i, 1, Field::sCh1, 500, 15);
                 setpoint(i, 3, Field::sCh1, -123, 4);
                 i.setU8(Field::relay(5, 3), 2); // inverse
                 i.setU8(Field::relay(2, 1), 1); // direct
             },
             V1_81_0002,
             {{"ПУ1", "50.0", "°C", "1.5"}, {"ПУ3", "-12.3", "°C", "0.4"}}},
        Case{"a relay byte that is no choice leaves the device unused; the break column too",
             [](ParamImage& i) {
                 // Relay byte 3 leaves device 2 unused and 255 leaves device 4 unused. Column 6
                 // set to 1 adds no line, so only device 5, set by relay 4, appears.
                 i.setU8(Field::relay(1, 2), 3);
                 i.setU8(Field::relay(1, 4), 255);
                 i.setU8(Field::relay(1, 6), 1);
                 i.setU8(Field::relay(4, 5), 1);
                 setpoint(i, 5, Field::sCh1, 7, 1);
             },
             V1_81_0002,
             {{"ПУ5", "0.7", "°C", "0.1"}}},
        Case{"conventional full: 176..194 over the divisor 10, the conventional unit",
             [](ParamImage& i) {
                 // With sRng 2, the value comes from the ConvSetpoints slots: 1234 over 10 gives
                 // 123.4 in the conventional unit. The measured 999 is ignored.
                 i.setU8(Field::sRng, 2);
                 i.setU8(Field::UniN, 2);               // " кПа"
                 setpoint(i, 2, Field::sCh1, 999, 999); // the measured fields are not used
                 setpoint(i, 2, Field::ConvSetpoints, 1234, 25);
                 i.setU8(Field::relay(1, 2), 1);
             },
             V1_81_0002,
             {{"ПУ2", "123.4", "кПа", "2.5"}}},
        Case{"conventional, generation 4, range 2000: whole numbers",
             [](ParamImage& i) {
                 // The span from -500 to 1500 is 2000, so on generation 4 the value prints whole
                 // even though the top limit is only 1500.
                 i.setU8(Field::sRng, 3);
                 i.setU8(Field::UniN, 22); // "   %"
                 i.setI16(Field::Iolo, -500);
                 i.setI16(Field::Iohi, 1500);
                 setpoint(i, 1, Field::ConvSetpoints, 1234, 25);
                 i.setU8(Field::relay(3, 1), 1);
             },
             V1_91_0023,
             {{"ПУ1", "1234", "%", "25"}}},
        Case{"conventional, generation 4, range 1999: tenths",
             [](ParamImage& i) {
                 // A span of 1999, one short, keeps tenths.
                 i.setU8(Field::sRng, 2);
                 i.setU8(Field::UniN, 22);
                 i.setI16(Field::Iolo, 0);
                 i.setI16(Field::Iohi, 1999);
                 setpoint(i, 1, Field::ConvSetpoints, 1234, 25);
                 i.setU8(Field::relay(3, 1), 1);
             },
             V1_91_0023,
             {{"ПУ1", "123.4", "%", "2.5"}}},
        Case{"regulator on: its setpoint and dead band in the measured unit, also in "
             "conventional mode",
             [](ParamImage& i) {
                 // The regulator line uses sPus 600 as 60.0 and sPsn 5 as 0.5 in °C, even with
                 // sRng 2 and a conventional unit set.
                 i.setU8(Field::sRng, 2);
                 i.setU8(Field::UniN, 2);
                 i.setU8(Field::sPou, 4);
                 i.setI16(Field::sPus, 600);
                 i.setI16(Field::sPsn, 5);
             },
             V1_81_0002,
             {{"Рег", "60.0", "°C", "0.5"}}},
        Case{"regulator output \"ПИД отключен\"",
             [](ParamImage& i) { i.setI16(Field::sPus, 600); },
             V1_81_0002,
             {}},
        Case{"firmware without a regulator tab",
             [](ParamImage& i) {
                 // On this firmware sPou 1 adds no regulator line. With V1_81_0002 the same sPou 1
                 // does add one, as the next test shows.
                 i.setU8(Field::sPou, 1);
                 i.setU8(Field::relay(1, 1), 1);
                 setpoint(i, 1, Field::sCh1, 10, 1);
             },
             V1_80_0057,
             {{"ПУ1", "1.0", "°C", "0.1"}}}),
    [](const testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

TEST(SetpointLines, ConventionalLinesAreMarkedAndNumbersKeepAPointInAnyLocale) {
    const QLocale before;
    // Under this locale the default decimal separator is a comma, so "1.5" proves the formatting
    // ignores it.
    QLocale::setDefault(QLocale(QLocale::Russian));
    ParamImage image = baseImage();
    image.setU8(Field::sRng, 2);
    image.setU8(Field::relay(1, 1), 1);
    image.setU8(Field::sPou, 1);
    setpoint(image, 1, Field::ConvSetpoints, 15, 5);
    const auto lines = SetpointLines(image);
    // The locale is restored before any ASSERT, so a failed check cannot leave it set for later
    // tests.
    QLocale::setDefault(before);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].conventional);
    EXPECT_EQ(lines[0].valueText(), "1.5");
    EXPECT_FALSE(lines[1].conventional);
}

TEST(ConfigFile, BesideAnArchiveAndReadWhenWhole) {
    // The extension becomes .cfg in the same directory, and a bare name gets "./" in front.
    EXPECT_EQ(ConfigPathBeside("/a/1234567/061226/210509.BIN"), "/a/1234567/061226/210509.cfg");
    EXPECT_EQ(ConfigPathBeside("/a/210509-2.BIN"), "/a/210509-2.cfg");
    EXPECT_EQ(ConfigPathBeside("210509.BIN"), "./210509.cfg");

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ParamImage image = baseImage();
    image.setI16(Field::sCh1, 4321);
    const QByteArray whole(reinterpret_cast<const char*>(image.data()), ImageSize);
    const struct {
        const char* name;
        QByteArray bytes;
        bool read;
    } files[] = {
        {"whole.cfg", whole, true},
        {"short.cfg", whole.left(ImageSize - 1), false},
        {"long.cfg", whole + 'x', false},
        {"empty.cfg", {}, false},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        QFile file(dir.filePath(f.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(f.bytes);
        file.close();
        const ConfigFileResult r = ReadConfigFile(file.fileName());
        EXPECT_EQ(r.image.has_value(), f.read);
        if (f.read)
            EXPECT_EQ(*r.image, image);
        else
            EXPECT_TRUE(r.error.contains(QString::number(f.bytes.size()))) << r.error.toStdString();
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.cfg"));
    for (const QString& refused :
         {dir.filePath("folder.cfg"), dir.filePath("none.cfg"), QStringLiteral("/dev/zero")}) {
        const ConfigFileResult r = ReadConfigFile(refused);
        EXPECT_FALSE(r.image.has_value()) << refused.toStdString();
        EXPECT_TRUE(r.error.contains(refused)) << r.error.toStdString();
    }
}

} // namespace
