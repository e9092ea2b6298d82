// The image listings of the message log: dump, compare and the compare mode byte.
#include "ImageDump.h"
#include "Rg45p.h"

#include <gtest/gtest.h>

namespace {

// Converts to std::string so gtest prints both sides of a failed comparison as text.
std::string s(const QString& text) {
    return text.toStdString();
}

// "%04x  " then sixteen times `cell`.
std::string repeatedLine(int offset, const char* cell) {
    // For example, (0x20, ".. ") gives "0020  " followed by sixteen ".. " cells.
    std::string line = s(QString::asprintf("%04x  ", offset));
    for (int i = 0; i < 16; ++i)
        line += cell;
    return line;
}

// Every byte holds the low byte of its offset, so each line shows where it came from.
ParamImage countingImage() {
    ParamImage image;
    for (int i = 0; i < ImageSize; ++i)
        image.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    return image;
}

TEST(ImageDump, SixtyFourLinesOfOffsetAndBytesThenAnEmptyLine) {
    const QStringList lines = imageDumpLines(countingImage().bytes);
    // 64 lines of sixteen bytes, each byte followed by a space, then one empty line.
    ASSERT_EQ(lines.size(), 65);
    struct Case {
        int index;
        const char* text;
    };
    const Case cases[] = {
        {0, "0000  00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f "},
        {1, "0010  10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f "},
        {16, "0100  00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f "},
        {63, "03f0  f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff "},
        {64, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s(lines.at(c.index)), c.text) << c.index;
}

TEST(ImageCompare, EqualImagesPrintDotsOnly) {
    const ParamImage image = countingImage();
    // The header puts 'e' before each letter: ('e', 'd') gives "ee == ed". Equal bytes print "..",
    // and with no differences the difference list is just its closing empty line.
    const QStringList lines = imageCompareLines(image, 'e', image, 'd', true, true);
    // Header, 64 lines, empty line; an empty list of differences is its empty line alone.
    ASSERT_EQ(lines.size(), 1 + 64 + 1 + 1);
    EXPECT_EQ(s(lines.at(0)), "ee == ed");
    for (int line = 0; line < 64; ++line)
        EXPECT_EQ(s(lines.at(1 + line)), repeatedLine(16 * line, ".. ")) << line;
    EXPECT_EQ(s(lines.at(65)), "");
    EXPECT_EQ(s(lines.at(66)), "");
}

TEST(ImageCompare, DifferingBytesShowTheSecondImagesByte) {
    const ParamImage a = countingImage();
    ParamImage b = a;
    b.bytes[0] = 0xAB;
    b.bytes[17] = 0x00; // was 0x11
    b.bytes[1023] = 0x5C;

    const QStringList both = imageCompareLines(a, 's', b, 'e', true, true);
    const QStringList expected = {
        QStringLiteral("es == ee"),
    };
    // Header, 64 lines and an empty line, then one line per differing byte, giving offset, first
    // byte and second byte, then an empty line.
    ASSERT_EQ(both.size(), 1 + 64 + 1 + 3 + 1);
    EXPECT_EQ(s(both.at(0)), "es == ee");
    EXPECT_EQ(s(both.at(1)), "0000  ab .. .. .. .. .. .. .. .. .. .. .. .. .. .. .. ");
    EXPECT_EQ(s(both.at(2)), "0010  .. 00 .. .. .. .. .. .. .. .. .. .. .. .. .. .. ");
    EXPECT_EQ(s(both.at(3)), repeatedLine(0x20, ".. "));
    EXPECT_EQ(s(both.at(64)), "03f0  .. .. .. .. .. .. .. .. .. .. .. .. .. .. .. 5c ");
    EXPECT_EQ(s(both.at(65)), "");
    EXPECT_EQ(s(both.at(66)), "0000  00 ab");
    EXPECT_EQ(s(both.at(67)), "0011  11 00");
    EXPECT_EQ(s(both.at(68)), "03ff  ff 5c");
    EXPECT_EQ(s(both.at(69)), "");

    // Each listing alone, and neither: the header is always there.
    const QStringList differencesOnly = imageCompareLines(a, 's', b, 'e', false, true);
    // The first flag keeps the 64-line block with its empty line, and the second keeps the
    // difference list with its empty line. With both off, only the header is left.
    EXPECT_EQ(differencesOnly, QStringList(both.mid(0, 1) + both.mid(66)));
    const QStringList linesOnly = imageCompareLines(a, 's', b, 'e', true, false);
    EXPECT_EQ(linesOnly, both.mid(0, 66));
    EXPECT_EQ(imageCompareLines(a, 's', b, 'e', false, false), expected);
}

TEST(CompareMode, ModeByteSelectsImagesAndListings) {
    using I = ImageChoice;
    struct Case {
        int mode;
        CompareMode decoded;
        const char* header;
    };
    // Bits 7..6 choose the first image and bits 5..4 the second: 00 and 11 mean Device, 01 Edit
    // and 10 Factory. Bit 0 sets the third member and bit 1 the fourth. For example, 0x63 gives
    // Edit, Factory, true, true. Device, Edit and Factory head as "ee", "ed" and "es".
    const Case cases[] = {
        {CompareDeviceWithEdit, {I::Device, I::Edit, true, false}, "ee == ed"},
        {CompareFactoryWithDevice, {I::Factory, I::Device, true, false}, "es == ee"},
        {CompareFactoryWithEdit, {I::Factory, I::Edit, true, false}, "es == ed"},
        {0x00, {I::Device, I::Device, false, false}, "ee == ee"},
        {0xF2, {I::Device, I::Device, false, true}, "ee == ee"}, // 11 names e as well
        {0x63, {I::Edit, I::Factory, true, true}, "ed == es"},
        {0x4C, {I::Edit, I::Device, false, false}, "ed == ee"}, // bits 3..2 mean nothing
    };
    RgDevice device;
    device.initialise();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(decodeCompareMode(static_cast<uint8_t>(c.mode)), c.decoded);
        EXPECT_EQ(s(imageCompareLines(device, static_cast<uint8_t>(c.mode)).at(0)), c.header);
    }
}

TEST(CompareMode, ButtonsCompareTheInstrumentsImages) {
    RgDevice device;
    device.initialise();

    // Right after start-up all three images are the factory one: dots only everywhere.
    for (uint8_t mode : {CompareDeviceWithEdit, CompareFactoryWithDevice, CompareFactoryWithEdit}) {
        SCOPED_TRACE(mode);
        const QStringList lines = imageCompareLines(device, mode);
        // 66 lines means header, block and empty line: these three modes leave out the difference
        // list.
        ASSERT_EQ(lines.size(), 66);
        for (int line = 0; line < 64; ++line)
            EXPECT_EQ(s(lines.at(1 + line)), repeatedLine(16 * line, ".. "));
    }

    // An edit shows, as the edited byte, in the compares that involve the edited image.
    const uint8_t before = device.editImage.u8(Field::DevAdr);
    device.editImage.setU8(Field::DevAdr, static_cast<uint8_t>(before + 1));
    const std::string changed = s(QString::asprintf("%02x ", before + 1));
    // The cell lies after six characters of offset and spacing, then three characters per byte.
    // This holds only while DevAdr is below 16, so its cell is on the first line.
    const size_t cellOfDevAdr = 6 + 3 * Field::DevAdr;
    struct Case {
        uint8_t mode;
        bool shows;
    };
    const Case cases[] = {{CompareDeviceWithEdit, true},
                          {CompareFactoryWithDevice, false},
                          {CompareFactoryWithEdit, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string line0 = s(imageCompareLines(device, c.mode).at(1));
        EXPECT_EQ(line0.substr(cellOfDevAdr, 3), c.shows ? changed : ".. ") << line0;
    }
    EXPECT_EQ(s(imageDumpLines(device.editImage.bytes).at(0)).substr(cellOfDevAdr, 3), changed);
}

} // namespace
