// The regulator program store of the sample buffer: storing reply frames, counting, reading
// back and listing programs.
#include "Frames.h"
#include "ProgramFileBytes.h"
#include "ProgramTransfer.h"
#include "Rgggf.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

using Words = std::vector<uint32_t>;

// The step count sits in the upper 16 bits, so header(5) is 0x00050000.
uint32_t header(int steps) {
    return static_cast<uint32_t>(steps) << 16;
}
// The program number goes in the top byte and the seconds in the low bits, unmasked: title(1,
// 3725) is 0x01000E8D.
uint32_t title(int number, int seconds) {
    return static_cast<uint32_t>(number) << 24 | static_cast<uint32_t>(seconds);
}
// The value is cut to 24 bits in two's complement, so step(2, -100) holds 0x02FFFF9C; the listing
// has to sign-extend it.
uint32_t step(int type, int32_t value) {
    return static_cast<uint32_t>(type) << 24 | (static_cast<uint32_t>(value) & 0xFFFFFF);
}

// The store's bytes in function-66 replies: byte 3 the number of data bytes, at most 128.
void storeWords(SampleBuffer& buffer, const Words& words, size_t chunk = 128) {
    // Bytes go least significant first, the order StorePrograms reads them back in.
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    for (size_t at = 0; at < bytes.size(); at += chunk) {
        const size_t m = std::min(chunk, bytes.size() - at);
        // The frame is address 1, function 66, a byte the store does not read as data, then the
        // count of data bytes.
        std::vector<uint8_t> f{1, 66, 2, static_cast<uint8_t>(m)};
        f.insert(f.end(), bytes.begin() + static_cast<long>(at),
                 bytes.begin() + static_cast<long>(at + m));
        f.push_back(0xAA); // CRC bytes are not data
        f.push_back(0x55);
        // The whole frame goes in, CRC included; the store takes only the m counted bytes.
        buffer.StorePrograms(f.data(), static_cast<int>(f.size()));
    }
}

Words twoPrograms() {
    // Twelve words in all: seven for program 1, four for program 2, then a header with no steps
    // that ends the store.
    return {header(5), title(1, 3725), step(1, 5), step(2, 1234), step(12, 3725),
            // Tenths below zero. Mends a plainly wrong listing: read as unsigned, -10.0 would show
            // as 1677711.6, far outside the step's -100.0..2500.0.
            step(0, 0), step(2, -100), header(2), title(12, 59), step(16, 127),
            step(30, 7), // a type the table does not know
            header(0)};
}

struct ProgramStore : ::testing::Test {
    std::unique_ptr<SampleBuffer> buffer = std::make_unique<SampleBuffer>();
};

TEST_F(ProgramStore, StoredProgramsAreCountedAndListed) {
    buffer->ClearPrograms();
    storeWords(*buffer, twoPrograms(), 20); // split inside words
    // The closing header(0) counts as a word but not as a program.
    EXPECT_EQ(buffer->ProgramWordCount(), 12);
    EXPECT_EQ(buffer->CountPrograms(), 2);
    const QStringList expected{
        "Prog 01 01:02:05 004", "  0 ch         5", "  1 vl     123.4",
        "  2 rt  01:02:05",     "    --",           "  4 vl     -10.0",
        "Prog 12 00:00:59 001", "  0 gt       127", "  1 ??         7",
    };
    EXPECT_EQ(buffer->ListPrograms(), expected);
}

TEST_F(ProgramStore, WordsAreReadBackInChunksFromTheStart) {
    buffer->ClearPrograms();
    Words words;
    for (uint32_t i = 0; i < 20; ++i)
        words.push_back(0x01020300u + i);
    storeWords(*buffer, words);

    // The read position starts at the first word only after a count.
    buffer->CountPrograms();
    uint32_t out[16] = {};
    EXPECT_EQ(buffer->ReadProgramWords(16, out), 16);
    EXPECT_EQ(out[15], words[15]);
    EXPECT_EQ(buffer->ReadProgramWords(16, out), 4);
    EXPECT_EQ(out[3], words[19]);
    // Once all 20 words have been read, a further read returns nothing until the next count.
    EXPECT_EQ(buffer->ReadProgramWords(16, out), 0);

    buffer->CountPrograms(); // rewinds the read position
    EXPECT_EQ(buffer->ReadProgramWords(2, out), 2);
    EXPECT_EQ(out[0], words[0]);
}

TEST_F(ProgramStore, StoreTakesAtMost512Bytes) {
    buffer->ClearPrograms();
    Words words;
    // 160 words make 640 bytes in five frames of 128; everything past the first 512 bytes is
    // dropped.
    for (uint32_t i = 0; i < 160; ++i)
        words.push_back(i);
    storeWords(*buffer, words);
    EXPECT_EQ(buffer->ProgramWritePosition(), SampleBuffer::ProgramBytes);
    EXPECT_EQ(buffer->ProgramWordCount(), SampleBuffer::ProgramWords);
    EXPECT_EQ(buffer->ProgramWord(127), 127u);
    buffer->CountPrograms();
    std::vector<uint32_t> out(200);
    // Only 128 of the 200 words asked for come back: the store holds no more.
    EXPECT_EQ(buffer->ReadProgramWords(200, out.data()), 128);
}

TEST_F(ProgramStore, OnlyBytesReallyReceivedAreStored) {
    buffer->ClearPrograms();
    // After the four header bytes the frame holds 10 data bytes: two whole words and half of a
    // third.
    std::vector<uint8_t> f{1, 66, 1, 128, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0};
    buffer->StorePrograms(f.data(), static_cast<int>(f.size())); // claims 128, holds 10
    EXPECT_EQ(buffer->ProgramWritePosition(), 10);
    EXPECT_EQ(buffer->ProgramWordCount(), 2);
    const std::vector<uint8_t> rest{1, 66, 2, 2, 0, 4};
    // The write position is 10, so bytes 00 04 complete word 2 as 03 00 00 04, which reads as
    // 0x04000003.
    buffer->StorePrograms(rest.data(), static_cast<int>(rest.size()));
    EXPECT_EQ(buffer->ProgramWordCount(), 3);
    EXPECT_EQ(buffer->ProgramWord(2), 0x04000003u);
}

struct DamagedCase {
    const char* name;
    Words words;
    // Complete programs expected, and the number of lines the listing should have.
    int programs;
    int lines;
};

// gtest uses this to print a parameter as its name rather than its raw bytes.
void PrintTo(const DamagedCase& c, std::ostream* os) {
    *os << c.name;
}

class DamagedStore : public ::testing::TestWithParam<DamagedCase> {};

// A step count that runs past the stored words ends the programs there.
TEST_P(DamagedStore, CountsOnlyCompletePrograms) {
    const DamagedCase& c = GetParam();
    auto buffer = std::make_unique<SampleBuffer>();
    storeWords(*buffer, c.words);
    EXPECT_EQ(buffer->CountPrograms(), c.programs);
    EXPECT_EQ(buffer->ListPrograms().size(), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, DamagedStore,
    ::testing::Values(
        DamagedCase{"HugeStepCount", {header(0xFFFF), title(1, 1), step(1, 1)}, 0, 0},
        DamagedCase{"LastProgramCutShort",
                    {header(1), title(1, 1), step(1, 1), header(10), title(2, 2), step(1, 1)},
                    1,
                    2},
        DamagedCase{"NoTerminatingHeader", {header(1), title(1, 1), step(1, 1)}, 1, 2},
        DamagedCase{"EmptyStore", {}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

QByteArray bytesOf(const Words& words) {
    return programFileBytes(words);
}

// A file that ends inside a program is refused as a whole and leaves the store as it was: sent
// on, the program's header would promise the instrument steps that never follow.
TEST(ProgramFile, AFileEndingInsideAProgramIsRefused) {
    // Program 1: 3 words; program 2: 8 words (header, title, 6 steps) from byte 12 to byte 44.
    const Words words{header(1),  title(1, 1), step(1, 1), header(6),  title(2, 2), step(1, 1),
                      step(1, 2), step(1, 3),  step(1, 4), step(1, 5), step(1, 6),  header(0)};
    const QByteArray whole = bytesOf(words);
    struct Case {
        const char* name;
        int bytes;      // where the file is cut
        int cutProgram; // the program it ends inside, 0 when none
        int programs;   // programs opened
    };
    const Case cases[] = {
        {"inside the header word of program 2", 14, 2, 0},
        {"between the header and the title of program 2", 16, 2, 0},
        {"inside the title of program 2", 22, 2, 0},
        {"after two of the six steps of program 2", 32, 2, 0},
        {"inside the last step of program 2", 43, 2, 0},
        {"inside the header word of program 1", 3, 1, 0},
        {"exactly at the end of program 1", 12, 0, 1},
        {"exactly at the end of program 2", 44, 0, 2},
        {"with the closing header", 48, 0, 2},
        {"inside the closing header", 46, 3, 0},
        {"empty", 0, 0, 0},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Prog000.bin"));
    const Words before{header(1), title(9, 9), step(2, 7), header(0)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is the first c.bytes bytes of the whole; a cut at 46 lands in the closing
        // header, which counts as a third program.
        const QByteArray file = whole.left(c.bytes);
        EXPECT_EQ(ProgramTransfer::cutProgram(file), c.cutProgram);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(file), file.size());
        f.close();
        auto buffer = std::make_unique<SampleBuffer>();
        buffer->ClearPrograms();
        // The store holds a different program first, so a refused file can be seen to leave it
        // untouched.
        storeWords(*buffer, before);
        const ProgramOutcome opened = ProgramTransfer::openFile(*buffer, path);
        if (c.cutProgram > 0) {
            EXPECT_EQ(opened.end, ProgramEnd::FileCut);
            EXPECT_EQ(opened.cutProgram, c.cutProgram);
            EXPECT_EQ(opened.messageBox, ProgramEndText(ProgramEnd::FileCut));
            EXPECT_EQ(ProgramTransfer::fileBytes(*buffer), bytesOf(before));
        } else {
            EXPECT_TRUE(opened.ok());
            EXPECT_EQ(opened.programs, c.programs);
            // An accepted file's trailing partial word would be dropped; every accepted cut here
            // ends on a whole word.
            EXPECT_EQ(ProgramTransfer::fileBytes(*buffer), file.left(file.size() / 4 * 4));
        }
    }
}

TEST_F(ProgramStore, ClearingTheStoreLeavesTheChainAndClearingTheChainLeavesTheStore) {
    buffer->Clear();
    // Two samples go into the sample chain, the second carrying three codes; TotalSamples later
    // counts 3 of them.
    frames::append(*buffer, frames::frame(2, frames::headerBytes({})));
    frames::append(*buffer, frames::frame(3, frames::codes({1, 2, 3})));
    storeWords(*buffer, twoPrograms());

    // Clearing the programs returns a notice, empties the store and the read position, and leaves
    // the chain's samples in place.
    EXPECT_EQ(buffer->ClearProgramsWithNotice(), QStringLiteral("Буфер пуст!"));
    EXPECT_EQ(buffer->ProgramWordCount(), 0);
    EXPECT_EQ(buffer->ProgramWritePosition(), 0);
    EXPECT_EQ(buffer->ProgramWord(0), 0u);
    EXPECT_EQ(buffer->CountPrograms(), 0);
    EXPECT_EQ(buffer->TotalSamples(), 3);

    storeWords(*buffer, twoPrograms());
    buffer->Clear();
    // Clear() empties the sample chain alone, so both programs are still counted.
    EXPECT_EQ(buffer->CountPrograms(), 2);
}

} // namespace

namespace {

// Which function-66 read replies the transfer takes data from.
TEST(ProgramReply, DataCountIsTakenOnlyFromAWholeReply) {
    struct Case {
        const char* name;
        std::vector<uint8_t> reply; // CRC bytes included
        int count;
    };
    // A count of 128 fits a packet, so the full reply is 4 header bytes, 128 data bytes and 2 CRC
    // bytes; the 129 case goes one over.
    std::vector<uint8_t> full{1, 0x42, 2, 128};
    full.resize(4 + 128 + 2);
    std::vector<uint8_t> over{1, 0x42, 2, 129};
    over.resize(4 + 129 + 2);
    // A count is taken only from a function 0x42 reply whose counted bytes fit inside the frame;
    // anything else gives -1. The exception reply is 0x42 with the Modbus error bit set.
    const Case cases[] = {
        {"four data bytes", {1, 0x42, 1, 4, 9, 8, 7, 6, 0xAA, 0x55}, 4},
        {"no data", {1, 0x42, 2, 0, 0xAA, 0x55}, 0},
        {"a full packet", full, 128},
        {"more than a packet", over, -1},
        {"count past the frame", {1, 0x42, 1, 8, 9, 8, 7, 6, 0xAA, 0x55}, -1},
        // The third byte of an exception reply is a CRC byte, not a count.
        {"exception", {1, 0xC2, 4, 0x12, 0x34}, -1},
        {"another function", {1, 0x41, 3, 0, 0xAA, 0x55}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgramTransfer::replyDataCount(c.reply.data(), static_cast<int>(c.reply.size())),
                  c.count)
            << c.name;
}

} // namespace
