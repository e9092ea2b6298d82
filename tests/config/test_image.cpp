// Parameter image storage: factory contents, versions, word order of transfers, dump.
#include "Rg45p.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <set>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------
// Firmware generation and image version class share one version word.

struct VersionCase {
    // The four bytes pack into one version word with the first byte on top. The block-read test
    // shows this: wire bytes 01 5B 00 17 read back as version 0x015B0017.
    std::array<uint8_t, 4> bytes; // V1 V2 V3 V4 as the identification reply carries them
    int generation;
    int versionClass;
    const char* text;
};

// gtest calls this to name a failing row by its version text instead of printing the raw struct
// bytes.
void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.text;
}

class VersionTable : public testing::TestWithParam<VersionCase> {};

// The same four bytes take two paths. firmwareVersion packs them into the word whose generation is
// checked. acceptVersion stores them in a device, which must then give the class, the text and
// that same word from both its device image and its edit image.
TEST_P(VersionTable, GenerationClassAndText) {
    const VersionCase& c = GetParam();
    const int32_t version = firmwareVersion(c.bytes.data());
    EXPECT_EQ(generationFromVersion(version), c.generation);

    RgDevice device;
    device.acceptVersion(c.bytes.data());
    EXPECT_EQ(device.imageVersionClass(), c.versionClass);
    EXPECT_EQ(device.versionText().toStdString(), c.text);
    EXPECT_EQ(device.deviceImage.version(), version);
    EXPECT_EQ(device.editImage.version(), version);
}

// The rows sit on either side of each step, so every boundary is pinned from both ends. Under
// second byte 0x50, build 0x36 gives generation 0 and 0x37 gives 1. The text prints the second
// byte and the build word in decimal, so 0x50 and 0x0036 read 80 and 0054. The class moves from 1
// to 2 at build 0x39 and from 2 to 3 at 0x51/0x0002. Generation 4 starts at 0x5B/0x0016 and
// generation 5 at 0x5B/0x0091.
INSTANTIATE_TEST_SUITE_P(
    Versions, VersionTable,
    testing::Values(VersionCase{{0x01, 0x50, 0x00, 0x36}, 0, 1, "v.01.80.0054"},
                    VersionCase{{0x01, 0x50, 0x00, 0x37}, 1, 1, "v.01.80.0055"},
                    VersionCase{{0x01, 0x50, 0x00, 0x38}, 1, 1, "v.01.80.0056"},
                    VersionCase{{0x01, 0x50, 0x00, 0x39}, 2, 2, "v.01.80.0057"},
                    VersionCase{{0x01, 0x50, 0x00, 0x3A}, 3, 2, "v.01.80.0058"},
                    VersionCase{{0x01, 0x51, 0x00, 0x01}, 3, 2, "v.01.81.0001"},
                    VersionCase{{0x01, 0x51, 0x00, 0x02}, 3, 3, "v.01.81.0002"},
                    VersionCase{{0x01, 0x5B, 0x00, 0x15}, 3, 3, "v.01.91.0021"},
                    VersionCase{{0x01, 0x5B, 0x00, 0x16}, 4, 3, "v.01.91.0022"},
                    VersionCase{{0x01, 0x5B, 0x00, 0x8F}, 4, 3, "v.01.91.0143"},
                    VersionCase{{0x01, 0x5B, 0x00, 0x90}, 4, 5, "v.01.91.0144"},
                    VersionCase{{0x01, 0x5B, 0x00, 0x91}, 5, 5, "v.01.91.0145"},
                    VersionCase{{0x02, 0x00, 0x00, 0x00}, 5, 5, "v.02.00.0000"},
                    // A first byte of 0x80 or more makes the word negative: refused.
                    VersionCase{{0x80, 0x00, 0x00, 0x00}, 0, 1, "v.128.00.0000"},
                    VersionCase{{0xFF, 0x5B, 0x00, 0x91}, 0, 1, "v.255.91.0145"}));

// ---------------------------------------------------------------------------------------
// Built-in images: every listed field, and 255 everywhere else.

enum class W { U8, I16, U16, I32, F32 };
// Holds one expected value at a byte offset, read with the accessor for its width. The double
// holds every listed value exactly, so the comparison in the test can be exact.
struct FactoryField {
    int offset;
    W width;
    double value;
};

// Gives the number of image bytes a field spans. The test uses it to mark those bytes as listed;
// I32 and F32 both fall to the default of 4.
int bytesOf(W w) {
    switch (w) {
    case W::U8:
        return 1;
    case W::I16:
    case W::U16:
        return 2;
    default:
        return 4;
    }
}

// Reads the field with its width's accessor and widens the result to double. The switch names all
// five widths, so the trailing -1 is only for a value outside the enum.
double read(const ParamImage& image, const FactoryField& f) {
    switch (f.width) {
    case W::U8:
        return image.u8(f.offset);
    case W::I16:
        return image.i16(f.offset);
    case W::U16:
        return image.u16(f.offset);
    case W::I32:
        return image.i32(f.offset);
    case W::F32:
        return image.f32(f.offset);
    }
    return -1;
}

// Gives the explicit list followed by three generated runs that fill the gaps between the listed
// offsets.
std::vector<FactoryField> listedFactoryFields() {
    std::vector<FactoryField> fields = {
        {0, W::U8, 22},      {1, W::U8, 1},      {2, W::U8, 3},      {3, W::U8, 0},
        {4, W::U8, 0},       {5, W::U8, 1},      {6, W::U8, 0},      {7, W::U8, 0},
        {8, W::U8, 8},       {9, W::U8, 1},      {10, W::U8, 3},     {12, W::U8, 3},
        {13, W::U8, 0},      {16, W::U8, 2},     {17, W::U8, 2},     {18, W::U8, 0},
        {19, W::U8, 50},     {20, W::U8, 2},     {23, W::U8, 0},     {24, W::U8, 2},
        {32, W::I16, 0},     {36, W::I16, 3200}, {40, W::I16, 0},    {44, W::I16, 1000},
        {48, W::I32, 0},     {52, W::U16, 0},    {216, W::I16, 600}, {222, W::I16, 20},
        {224, W::I16, 20},   {226, W::I16, 1},   {228, W::I16, 60},  {230, W::I16, 0},
        {232, W::I16, 100},  {234, W::U8, 0},    {236, W::U8, 0},    {672, W::U16, 911},
        {674, W::U16, 2011}, {676, W::U16, 23},  {678, W::U8, 91},   {679, W::U8, 1},
        {704, W::I32, 1000},
    };
    // Four float pairs at 64..95, each 1.0 then 0.0: offsets 64/68, 72/76, 80/84 and 88/92.
    for (int pair = 0; pair < 4; ++pair) {
        fields.push_back({64 + 8 * pair, W::F32, 1.0});
        fields.push_back({68 + 8 * pair, W::F32, 0.0});
    }
    // Bytes 144..173 are all zero.
    for (int offset = 144; offset < 174; ++offset)
        fields.push_back({offset, W::U8, 0});
    // Each base gets five int16 zeros and then five int16 ones. For 176 that is zeros at 176..184
    // and ones at 186..194; for 196 it is zeros at 196..204 and ones at 206..214, which runs up to
    // the listed 216.
    for (int base : {176, 196}) {
        for (int i = 0; i < 5; ++i) {
            fields.push_back({base + 2 * i, W::I16, 0});
            fields.push_back({base + 10 + 2 * i, W::I16, 1});
        }
    }
    return fields;
}

// The parameter is a function, so each image is fetched inside the test body and not when the
// suite is instantiated.
class FactoryImages : public testing::TestWithParam<const ParamImage* (*)()> {};

// Both images must match the same list. Each listed field must read its value, and every byte that
// no listed field spans must be 255. The set collects spanned bytes, so for example the I32 at 704
// keeps 704..707 out of the 255 check.
TEST_P(FactoryImages, ListedFieldsAndErasedRest) {
    const ParamImage& image = *GetParam()();
    std::set<int> listed;
    for (const FactoryField& f : listedFactoryFields()) {
        EXPECT_EQ(read(image, f), f.value) << "offset " << f.offset;
        for (int i = 0; i < bytesOf(f.width); ++i)
            listed.insert(f.offset + i);
    }
    for (int offset = 0; offset < ImageSize; ++offset) {
        if (!listed.count(offset)) {
            EXPECT_EQ(image.bytes[offset], 255) << "offset " << offset;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Both, FactoryImages,
                         testing::Values([] { return &builtInFactoryImage(); },
                                         [] { return &builtInFactoryImageGen1(); }));

// Stores are little-endian: -2 as I32 at 704 puts FE at 704 and FF at 707. An access whose span
// leaves bytes 0..1023 is refused whole, even when part of it lies inside. For example, setU16 at
// 1023 also leaves byte 1023 unchanged, and such loads return 0.
TEST(ParamImageAccess, LittleEndianAndNothingOutsideTheImage) {
    ParamImage image;
    image.setI32(704, -2);
    EXPECT_EQ(image.bytes[704], 0xFE);
    EXPECT_EQ(image.bytes[707], 0xFF);
    image.setU16(52, 0x1234);
    EXPECT_EQ(image.bytes[52], 0x34);
    EXPECT_EQ(image.bytes[53], 0x12);

    const ParamImage before = image;
    image.setU16(1023, 0xFFFF); // would reach byte 1024
    image.setU32(1021, 0xFFFFFFFF);
    image.setU8(-1, 1);
    // Comparing the whole image shows that none of the three refused stores wrote a single byte.
    EXPECT_EQ(image, before);
    EXPECT_EQ(image.u16(1023), 0);
    EXPECT_EQ(image.u32(-4), 0u);
}

// ---------------------------------------------------------------------------------------
// Transfers: buffer word order, wire order of a read, clipping.

class Transfer : public testing::Test {
protected:
    // Each byte is i*7+3 truncated to 8 bits, so the four bytes of any word differ and every swap
    // shows. Bytes 0..3 are 03 0A 11 18.
    void SetUp() override {
        for (int i = 0; i < ImageSize; ++i)
            device.editImage.bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    RgDevice device;
};

TEST_F(Transfer, BufferWordOrderAndWireOrder) {
    // The export returns the number of bytes placed in transferBuffer, here the whole image.
    ASSERT_EQ(device.exportEditImage(ImageSize), ImageSize);
    const auto& m = device.editImage.bytes;
    const auto& t = device.transferBuffer;
    for (int w = 0; w < ImageWords; ++w) {
        const int b = 4 * w;
        // b0 b1 b2 b3 in memory -> b2 b3 b0 b1 in the buffer.
        ASSERT_EQ(t[b], m[b + 2]) << w;
        ASSERT_EQ(t[b + 1], m[b + 3]) << w;
        ASSERT_EQ(t[b + 2], m[b]) << w;
        ASSERT_EQ(t[b + 3], m[b + 1]) << w;
        // Each half goes out most significant byte first: the wire carries b3 b2 b1 b0.
        const uint16_t high = device.transferHalf(2 * w);
        const uint16_t low = device.transferHalf(2 * w + 1);
        const uint8_t wire[4] = {uint8_t(high >> 8), uint8_t(high), uint8_t(low >> 8),
                                 uint8_t(low)};
        ASSERT_EQ(wire[0], m[b + 3]);
        ASSERT_EQ(wire[1], m[b + 2]);
        ASSERT_EQ(wire[2], m[b + 1]);
        ASSERT_EQ(wire[3], m[b]);
    }
}

TEST_F(Transfer, LoadBlockReversesEveryWord) {
    // A read reply carries each word most significant byte first.
    std::vector<uint8_t> wire(ImageSize);
    // Each group of four is reversed in place: wire byte i takes memory byte 3-(i&3) of the same
    // word, so wire[0] = m[3] and wire[3] = m[0].
    for (int i = 0; i < ImageSize; ++i)
        wire[i] = device.editImage.bytes[(i & ~3) + 3 - (i & 3)];
    // loadBlock takes four wire bytes per word. Eight blocks of 32 words, starting 128 wire bytes
    // apart, cover all 256 words.
    for (int block = 0; block < 8; ++block)
        device.loadBlock(32 * block, 32, wire.data() + 128 * block);
    // loadBlock writes the device image. Undoing the word reversal must give back the edit image
    // byte for byte.
    EXPECT_EQ(device.deviceImage, device.editImage);

    // Word 169 is bytes 676..679, where version() reads. Wire 01 5B 00 17 lands as 17 00 5B 01, so
    // the version follows a single-word read.
    const uint8_t one[4] = {0x01, 0x5B, 0x00, 0x17};
    device.loadBlock(169, 1, one);
    EXPECT_EQ(device.deviceImage.version(), 0x015B0017);
}

TEST_F(Transfer, BlocksAndCountsAreClippedToTheImage) {
    const std::vector<uint8_t> wire(128, 0xAB);
    const ParamImage before = device.deviceImage;
    // Words 250..255 are bytes 1000..1023. Only the first 24 of the 128 wire bytes land; the rest
    // are dropped.
    device.loadBlock(250, 32, wire.data()); // only words 250..255 exist
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(device.deviceImage.bytes[i], before.bytes[i]);
    for (int i = 1000; i < ImageSize; ++i)
        ASSERT_EQ(device.deviceImage.bytes[i], 0xAB);

    device.deviceImage = before;
    // A start of 256 lies past the last word. With a start of -1, the image must stay equal to its
    // copy and words 0..2 must not take the in-range part.
    device.loadBlock(256, 1, wire.data());
    device.loadBlock(-1, 4, wire.data());
    EXPECT_EQ(device.deviceImage, before);

    // Export counts are clipped to 0..1024: 4096 and 2000 give 1024, and -5 gives 0. Half index
    // 512 is one past the last of 2*256 halves and reads 0.
    EXPECT_EQ(device.exportEditImage(4096), ImageSize);
    EXPECT_EQ(device.exportFactoryImage(-5), 0);
    EXPECT_EQ(device.exportDeviceImageRaw(2000), ImageSize);
    EXPECT_EQ(device.transferHalf(512), 0);
}

// Exporting the edit image copies its byte 19 into factoryImage. acceptRead takes byte 19 from the
// device image into both factoryImage and savedArchiveVolume, and then makes the edit image a copy
// of the device image.
TEST_F(Transfer, ExportsCarryTheArchiveVolumeIntoTheFactoryImage) {
    device.editImage.setU8(19, 77);
    device.exportEditImage(ImageSize);
    EXPECT_EQ(device.factoryImage.u8(19), 77);

    device.deviceImage.setU8(19, 33);
    device.acceptRead();
    EXPECT_EQ(device.factoryImage.u8(19), 33);
    EXPECT_EQ(device.savedArchiveVolume, 33);
    EXPECT_EQ(device.editImage, device.deviceImage);
}

// Generation 1 exports factoryImageGen1, and the other values tried (2 and 0) export factoryImage.
// After the word swap, buffer byte 2 holds memory byte 0, so it shows which image went out.
TEST_F(Transfer, FactoryExportPicksTheGenerationOneImage) {
    device.factoryImageGen1.setU8(0, 5);
    device.factoryImage.setU8(0, 9);
    for (auto [generation, expected] : {std::pair{1, 5}, std::pair{2, 9}, std::pair{0, 9}}) {
        device.generation = static_cast<uint8_t>(generation);
        device.exportFactoryImage(ImageSize);
        EXPECT_EQ(device.transferBuffer[2], expected) << "generation " << generation;
    }
}

TEST_F(Transfer, RawExportAndFileImport) {
    device.deviceImage = device.editImage;
    // The raw export keeps memory order, with no word swap.
    device.exportDeviceImageRaw(ImageSize);
    EXPECT_TRUE(std::equal(device.transferBuffer.begin(), device.transferBuffer.end(),
                           device.deviceImage.bytes.begin()));

    // A file is memory order; the buffer gets word order, and what a short file lacks comes
    // from the instrument's image.
    QByteArray file(100, '\x11');
    file[64] = '\x01';
    file[65] = '\x02';
    file[66] = '\x03';
    file[67] = '\x04';
    // The return is the number of bytes taken from the file. Words 0..24 come from the file, and
    // from word 25 on the buffer takes the device image in word order. So buffer byte 100 is
    // memory byte 102 and 1022 is memory byte 1020.
    EXPECT_EQ(device.loadTransferBuffer(file), 100);
    // File bytes 64..67 are 01 02 03 04, and the swap stores them as 03 04 01 02.
    EXPECT_EQ(device.transferBuffer[64], 0x03);
    EXPECT_EQ(device.transferBuffer[65], 0x04);
    EXPECT_EQ(device.transferBuffer[66], 0x01);
    EXPECT_EQ(device.transferBuffer[67], 0x02);
    EXPECT_EQ(device.transferBuffer[100], device.deviceImage.bytes[102]);
    EXPECT_EQ(device.transferBuffer[1022], device.deviceImage.bytes[1020]);

    // A longer file is clipped to the image size.
    EXPECT_EQ(device.loadTransferBuffer(QByteArray(3000, '\x22')), ImageSize);
}

// Whoever compares the two images hears of every change made through the object: a store, a
// block read, a refresh after a whole read, the write's commit.
TEST_F(Transfer, EveryChangeOfAnImageIsAnnounced) {
    int announced = 0;
    // EXPECT_GE rather than an exact count, so a change may announce itself more than once.
    device.imagesChanged = [&announced] { ++announced; };
    const uint8_t wire[4] = {1, 2, 3, 4};
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"store", [this] { device.setFieldValue(Field::sCh1, 12.5f); }},
        {"choice", [this] { device.setChoice(Field::UniN, 1); }},
        {"flag", [this] { device.setFlag(Field::CoolJunk, true); }},
        {"block read", [this, &wire] { device.loadBlock(40, 1, wire); }},
        {"refresh", [this] { device.refreshAll(); }},
        {"commit", [this] { device.commitWritten(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from zero, so one case's announcements cannot satisfy another.
        announced = 0;
        c.change();
        EXPECT_GE(announced, 1);
    }
}

TEST_F(Transfer, CommitAndLinkState) {
    // Committing the written data makes the device image equal to the edit image.
    device.commitWritten();
    EXPECT_EQ(device.deviceImage, device.editImage);

    device.setConnected();
    device.generation = 4;
    device.fourChannel = 1;
    device.portNumber = 3;
    EXPECT_TRUE(device.isConnected());
    // setConnected sets exactly the connected and identified flags, and nothing else.
    EXPECT_EQ(device.linkFlags, LS_CONNECTED | LS_IDENTIFIED);
    device.setConfigRead(true);
    EXPECT_TRUE(device.testLinkFlag(LS_CONFIG_READ));
    device.setConfigRead(false);
    EXPECT_FALSE(device.testLinkFlag(LS_CONFIG_READ));
    device.clearLinkState();
    // OR-ing the four values checks all of them for zero in one comparison.
    EXPECT_EQ(device.linkFlags | device.generation | device.fourChannel | device.portNumber, 0);
    EXPECT_EQ(device.deviceImage, device.editImage); // the images stay
}

// Each record is a four-character right-aligned hex offset followed by sixteen " xx" cells, 4 + 48
// = 52 characters. There is no separator, so the size is exactly 64*52. Factory byte 0 is 22,
// printed 16, and the unlisted byte 11 prints ff. Record 42 starts at 42*16 = 0x2a0, and record 63
// at 0x3f0.
TEST(TextDump, SixtyFourRecordsOfFiftyTwoCharacters) {
    ParamImage image = builtInFactoryImage();
    const QByteArray dump = imageTextDump(image);
    ASSERT_EQ(dump.size(), 64 * 52);
    EXPECT_EQ(dump.left(52).toStdString(), "   0 16 01 03 00 00 01 00 00 08 01 03 ff 03 00 ff ff");
    EXPECT_EQ(dump.mid(52 * 42, 52).toStdString(),
              " 2a0 8f 03 db 07 17 00 5b 01 ff ff ff ff ff ff ff ff");
    EXPECT_EQ(dump.mid(52 * 63, 4).toStdString(), " 3f0");
}

} // namespace
