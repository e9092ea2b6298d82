// Configuration transfer against the simulated instrument over a real pseudo-terminal, and
// the configuration files on disk.
#include "Rg45p.h"
#include "Rgcom.h"
#include "Rgmbus.h"
#include "Simulator.h"
#include "Transfer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// Records every callback so tests can compare logged lines, message boxes, progress values and the
// finish count; allowPause is the answer given when the transfer asks to pause the archive.
struct RecordingView : TransferView {
    QStringList lines, boxes;
    std::vector<int> steps;
    int finished = 0;
    bool allowPause = true;

    void log(const QString& s) override { lines << s; }
    void progress(int p) override { steps.push_back(p); }
    void messageBox(const QString& s) override { boxes << s; }
    bool pauseArchiveForWrite() override { return allowPause; }
    void writeFinished() override { ++finished; }
};

// The byte ranges a configuration write reaches: words 0..15, 36..59 and 176..183.
bool inConfigurationWrite(int offset) {
    // Words are four bytes, so word 36 starts at byte 144 and word 183 ends at byte 735.
    return offset < 64 || (offset >= 144 && offset < 240) || (offset >= 704 && offset < 736);
}

class TransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The simulator starts first because the port opens the device path it reports.
        ASSERT_TRUE(simulator.start());
        port.setTimeouts({40ms, 300ms, 500ms});
        ASSERT_TRUE(port.openAndInit(QString::fromStdString(simulator.devicePath()), 115200));
        // An instrument image that differs from the built-in factory image everywhere.
        for (int i = 0; i < ImageSize; ++i)
            instrumentImage[i] = uint8_t(i * 7 + 3);
        // The pattern gives bytes 3, 0x0a, 0x11 and so on, which the text dump test reads back.
        simulator.setImage(instrumentImage);
    }

    sim::Simulator simulator;
    ComPort port;
    Modbus mb{port};
    RgDevice device;
    uint8_t address = 1;
    RecordingView view;
    // Members are built in declaration order, so transfer comes after the port, Modbus link,
    // device, address and view it is given.
    ConfigTransfer transfer{mb, device, address, view};
    sim::ImageBytes instrumentImage{};
};

// Reading fills both images and sets the read flag; progress moves in eighths truncated to whole
// percent, so the third step is 100*3/8 = 37.
TEST_F(TransferTest, ReadBringsTheInstrumentsImage) {
    ASSERT_TRUE(transfer.readConfiguration());
    EXPECT_EQ(std::memcmp(device.deviceImage.data(), instrumentImage.data(), ImageSize), 0);
    EXPECT_EQ(device.editImage, device.deviceImage);
    EXPECT_TRUE(device.testLinkFlag(LS_CONFIG_READ));
    EXPECT_EQ(view.steps, (std::vector<int>{0, 12, 25, 37, 50, 62, 75, 87, 100}));
    EXPECT_EQ(view.lines, (QStringList{QString::fromUtf8("Чтение конфигурации в компьютер!!!"),
                                       QString::fromUtf8("Чтение конфигурации завершено")}));
}

// dropNth 5 loses the fifth block read: the first four blocks, 512 bytes, are already in
// deviceImage, the rest keep their previous bytes, the read flag set beforehand is cleared, and
// progress stops at 50.
TEST_F(TransferTest, ReadFailingAtTheFifthBlockKeepsTheFirstFour) {
    const ParamImage before = device.deviceImage;
    device.setConfigRead(true);
    sim::FaultPlan plan;
    plan.dropNth = 5;
    simulator.setFaults(plan);
    EXPECT_FALSE(transfer.readConfiguration());
    EXPECT_FALSE(device.testLinkFlag(LS_CONFIG_READ));
    EXPECT_EQ(view.lines.last(), QString::fromUtf8("Прибор не подключен"));
    EXPECT_EQ(std::memcmp(device.deviceImage.data(), instrumentImage.data(), 512), 0);
    EXPECT_EQ(std::memcmp(device.deviceImage.data() + 512, before.data() + 512, 512), 0);
    EXPECT_EQ(view.steps.back(), 50);
}

TEST_F(TransferTest, ConfigurationWriteReachesOnlyItsRanges) {
    ASSERT_TRUE(transfer.readConfiguration());
    for (int i = 0; i < ImageSize; ++i)
        device.editImage.bytes[i] = uint8_t(255 - i);
    // A fresh view, so only the write's callbacks are compared.
    view = RecordingView{};
    const int commitsBefore = simulator.commitCount();
    ASSERT_TRUE(transfer.writeSequence(WriteKind::Configuration));
    const sim::ImageBytes after = simulator.committedImage();
    for (int i = 0; i < ImageSize; ++i) {
        // Each byte is either the edit or, outside the written ranges, the instrument's own, so
        // blocks outside the configuration are not sent.
        const uint8_t expected = inConfigurationWrite(i) ? uint8_t(255 - i) : instrumentImage[i];
        ASSERT_EQ(after[i], expected) << "offset " << i;
    }
    // Exactly one commit, after which deviceImage mirrors what was written.
    EXPECT_EQ(simulator.commitCount(), commitsBefore + 1);
    EXPECT_EQ(device.deviceImage, device.editImage);
    EXPECT_EQ(view.steps, (std::vector<int>{0, 20, 40, 60, 80, 100}));
    EXPECT_EQ(view.lines, (QStringList{QString::fromUtf8("Запись конфигурации в прибор!!!"),
                                       QString::fromUtf8("Отправлено блоков: 6 из 6"),
                                       QString::fromUtf8("Запись завершена!"),
                                       QString::fromUtf8("Проверено: запись совпадает")}));
    EXPECT_EQ(view.finished, 1);
}

// A declined pause ends the write before any request and without writeFinished; clearing the
// history first leaves only this call's requests to count.
TEST_F(TransferTest, DeclinedArchiveStopSendsNothing) {
    view.allowPause = false;
    simulator.clearHistory();
    EXPECT_FALSE(transfer.writeSequence(WriteKind::Configuration));
    EXPECT_TRUE(simulator.requestsReceived().empty());
    EXPECT_EQ(view.finished, 0);
}

// The factory block list depends on the generation: generation 5 sends six blocks and a commit,
// while generation 1 sends nine blocks and no commit.
TEST_F(TransferTest, FactoryWritePerGeneration) {
    const struct {
        int generation;
        std::vector<int> wordOffsets; // block writes in order
        bool commitRegister;
        const ParamImage& image;
    } cases[] = {
        {5, {0, 8, 36, 44, 52, 176}, true, device.factoryImage},
        {1, {0, 8, 16, 24, 32, 40, 48, 168, 248}, false, device.factoryImageGen1},
    };
    for (const auto& c : cases) {
        simulator.setImage(instrumentImage);
        simulator.clearHistory();
        device.generation = uint8_t(c.generation);
        view = RecordingView{};
        ASSERT_TRUE(transfer.writeSequence(WriteKind::Factory));
        std::vector<int> offsets;
        bool committed = false;
        for (const auto& frame : simulator.requestsReceived()) {
            // A function 0x10 write to MemoryWindowRegister carries the block's word offset in
            // byte 4; a function 0x06 write to register 58 is the commit.
            if (frame[1] == 0x10 && (frame[2] << 8 | frame[3]) == MemoryWindowRegister)
                offsets.push_back(frame[4]);
            if (frame[1] == 0x06 && (frame[2] << 8 | frame[3]) == 58)
                committed = true;
        }
        EXPECT_EQ(offsets, c.wordOffsets) << "generation " << c.generation;
        EXPECT_EQ(committed, c.commitRegister);
        const sim::ImageBytes after = simulator.image();
        // Word 248 on generation 1 carries bytes 672..703 again; the rest is the image sent.
        for (int w : c.wordOffsets) {
            // Each block is 32 bytes at word offset times four, so word 176 covers bytes 704..735;
            // word 248 is compared against source bytes from word 168.
            const int from = (w == 248 ? 168 : w) * 4;
            EXPECT_EQ(std::memcmp(after.data() + w * 4, c.image.data() + from, 32), 0)
                << "generation " << c.generation << " word " << w;
        }
        if (c.generation == 1) {
            // Nine blocks give steps of 100*k/9 truncated: 11, 22 and so on up to 88, then 100.
            EXPECT_EQ(view.steps, (std::vector<int>{0, 11, 22, 33, 44, 55, 66, 77, 88, 100}));
        }
    }
}

class FileTransfer : public TransferTest {
protected:
    // Names resolve inside the temporary directory, which is removed with the fixture.
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

// The saved file is deviceImage as read, exactly ImageSize bytes, so the unsaved edit to byte 0
// must not appear.
TEST_F(FileTransfer, SavedBinaryIsTheDeviceImageNotTheEdits) {
    ASSERT_TRUE(transfer.readConfiguration());
    device.editImage.setU8(0, 99); // an unsaved edit
    ASSERT_TRUE(transfer.saveBinary(path("conf.bin")));
    QFile file(path("conf.bin"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    ASSERT_EQ(data.size(), ImageSize);
    EXPECT_EQ(std::memcmp(data.constData(), instrumentImage.data(), ImageSize), 0);
}

// Each 52-byte record is a four-column offset and sixteen bytes as " xx", with no separator bytes
// between records; 64 records cover 1024 bytes, and the last starts at offset 0x3f0.
TEST_F(FileTransfer, TextDumpHoldsSixtyFourRecords) {
    ASSERT_TRUE(transfer.readConfiguration());
    ASSERT_TRUE(transfer.saveTextDump(path("dump.txt")));
    QFile file(path("dump.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    ASSERT_EQ(text.size(), 64 * 52);
    EXPECT_EQ(text.left(52), QByteArray("   0 03 0a 11 18 1f 26 2d 34 3b 42 49 50 57 5e 65 6c"));
    EXPECT_EQ(text.mid(63 * 52, 4), QByteArray(" 3f0"));
}

// A save into a missing directory and a save to an empty path each show one message box and create
// nothing.
TEST_F(FileTransfer, FailedSaveLeavesNoFileAndSaysSo) {
    EXPECT_FALSE(transfer.saveBinary(path("missing/conf.bin")));
    EXPECT_FALSE(transfer.saveBinary(QString())); // a cancelled dialog
    EXPECT_EQ(view.boxes, (QStringList{"Error save file", "Error save file"}));
    EXPECT_FALSE(QFile::exists(path("missing/conf.bin")));
}

// An atomic save renames over its target: a device node would be replaced by a plain file.
TEST_F(FileTransfer, TargetsThatAreNotRegularFilesAreRefusedAndKept) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    for (const QString& target :
         {QStringLiteral("/dev/full"), QStringLiteral("/dev/null"), path("folder")}) {
        view.boxes.clear();
        EXPECT_FALSE(transfer.saveBinary(target));
        EXPECT_FALSE(transfer.saveTextDump(target));
        EXPECT_EQ(view.boxes, (QStringList{"Error save file", "Error save file"}));
        // The error text names the refused target, and /dev/null stays a device and the folder a
        // folder.
        EXPECT_TRUE(transfer.saveError().contains(target));
        EXPECT_FALSE(QFileInfo(target).isFile()) << target.toStdString();
    }
}

// A calibration write takes only bytes 64..107, eleven words, from the file; every other byte
// stays the instrument's.
TEST_F(FileTransfer, CalibrationWritesOnlyTheCalibrationBlock) {
    ASSERT_TRUE(transfer.readConfiguration());
    QByteArray calibration(ImageSize, '\0');
    for (int i = 0; i < ImageSize; ++i)
        calibration[i] = char(0xA0 ^ i);
    {
        QFile file(path("cal.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file closes at the end of this scope, so its bytes are on disk before the write
        // reads them.
        file.write(calibration);
    }
    ASSERT_TRUE(transfer.writeSequence(WriteKind::Calibration, path("cal.bin")));
    const sim::ImageBytes after = simulator.committedImage();
    for (int i = 0; i < ImageSize; ++i) {
        const uint8_t expected =
            (i >= 64 && i < 108) ? uint8_t(calibration[i]) : instrumentImage[i];
        ASSERT_EQ(after[i], expected) << "offset " << i;
    }
}

// A file shorter than ImageSize, a missing file and a pipe are each refused before any request
// goes out, each with one message box.
TEST_F(FileTransfer, UnusableCalibrationFileSendsNothing) {
    {
        QFile file(path("short.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(100, 'x'));
    }
    // A pipe has no end: it is refused, not read (which would block the window).
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.bin")).constData(), 0600), 0);
    simulator.clearHistory();
    EXPECT_FALSE(transfer.writeSequence(WriteKind::Calibration, path("short.bin")));
    EXPECT_FALSE(transfer.writeSequence(WriteKind::Calibration, path("none.bin")));
    EXPECT_FALSE(transfer.writeSequence(WriteKind::Calibration, path("pipe.bin")));
    EXPECT_TRUE(simulator.requestsReceived().empty());
    EXPECT_EQ(view.boxes.size(), 3);
    EXPECT_EQ(view.boxes.last(), "Error open file");
    EXPECT_EQ(view.finished, 3); // a paused archive is resumed all the same
}

} // namespace
