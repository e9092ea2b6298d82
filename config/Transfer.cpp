/*
 * Moves the parameter image between the program and the instrument over Modbus through one
 * memory-window register, whose count word packs a word offset and a word count. Reads fill
 * deviceImage in eight 32-word blocks. Writes export an image into device_.transferBuffer, send a
 * fixed list of 8-word blocks, then commit, and may read the sent blocks back to verify them.
 * device_ holds both images and the link flags, view_ takes log lines, progress, message boxes and
 * the archive pause, and mb_ does the exchanges; once a write has paused the archive, every path
 * out of it calls writeFinished.
 */
#include "Transfer.h"

#include "CheckedFile.h"
#include "ImageFields.h"
#include "Rg45p.h"
#include "Rgmbus.h"

#include <QFile>

#include <cstring>

namespace {

constexpr int BlockWords = 8;
constexpr int ReadWords = 32;
constexpr int CommitRegister = 58;
constexpr int Gen1CommitOffset = 248; // carries bytes 672..703 again
constexpr int ServiceWordOffset = 168;

// The high byte holds the word offset and the low byte the count, so both stay below 256: offset
// 96 with 32 words gives 0x6020.
uint16_t windowCount(int wordOffset, int words) {
    return static_cast<uint16_t>(wordOffset << 8 | words);
}

} // namespace

bool ConfigTransfer::readConfiguration(ReadMode mode) {
    view_.log(QStringLiteral("Чтение конфигурации в компьютер!!!"));
    view_.progress(0);
    bool ok = true;
    // Eight reads of 32 words cover all 256 words of the image; the first refused read ends the
    // loop, with the blocks before it already in deviceImage.
    for (int i = 0; i < 8; ++i) {
        if (mb_.MbReadRegs(address_, MemoryWindowRegister, windowCount(ReadWords * i, ReadWords),
                           MbLogSent | MbLogReply | MbLongReply) != 0) {
            ok = false;
            break;
        }
        // The data part starts after the reply's address, function and byte-count bytes.
        device_.loadBlock(ReadWords * i, ReadWords, mb_.reply() + 3);
        // Progress steps 12, 25, 37, ... 100 for i = 0..7.
        view_.progress((100 * i + 100) / 8);
    }
    if (!ok) {
        view_.log(QStringLiteral("Прибор не подключен"));
        device_.setConfigRead(false);
        return false;
    }
    device_.setConfigRead(true);
    // acceptRead overwrites editImage with what was read; this copy lets KeepEdits put the user's
    // edits back over the freshly read deviceImage.
    const ParamImage edited = device_.editImage;
    device_.acceptRead();
    if (mode == KeepEdits)
        device_.editImage = edited;
    device_.refreshAll();
    view_.log(QStringLiteral("Чтение конфигурации завершено"));
    return true;
}

uint8_t ConfigTransfer::writeBlock(int wordOffset, int words, int sourceWord) {
    // A negative source sends the words from the same offsets they are written to; the generation
    // 1 commit is the call that passes another source.
    if (sourceWord < 0)
        sourceWord = wordOffset;
    uint16_t halves[2 * 64];
    // Each word is two 16-bit halves, so word w starts at half 2·w; the array holds at most 64
    // words.
    for (int i = 0; i < 2 * words; ++i)
        halves[i] = device_.transferHalf(2 * sourceWord + i);
    return mb_.MbWriteRegs(address_, MemoryWindowRegister, windowCount(wordOffset, words), halves,
                           MbLogSent | MbLogReply | MbLongReply);
}

bool ConfigTransfer::loadCalibration(const QString& path) {
    QFile file;
    if (!OpenInputFile(file, path).isEmpty()) {
        view_.messageBox(QStringLiteral("Error open file"));
        return false;
    }
    const QByteArray data = file.read(ImageSize);
    // A short file would leave part of the calibration block to chance.
    if (data.size() < CalibrationBytesNeeded) {
        view_.messageBox(QStringLiteral("Файл калибровок короче %1 байт: калибровки не записаны.")
                             .arg(CalibrationBytesNeeded));
        return false;
    }
    device_.loadTransferBuffer(data);
    return true;
}

bool ConfigTransfer::writeSequence(WriteKind kind, const QString& calibrationFile) {
    const bool gen1 = device_.generation == 1;
    std::vector<Block> blocks;
    if (kind == WriteKind::Calibration) {
        // Words 16..26 are bytes 64..107, the calibration block, written from the same words of
        // the buffer.
        blocks.push_back({16, Field::CalibrationWords, 16});
    } else if (kind == WriteKind::Factory && gen1) {
        // Words 0, 8, ..., 48 cover bytes 0..223; the service block at word 168 (bytes 672..703)
        // follows as the eighth block.
        for (int w = 0; w <= 48; w += BlockWords)
            blocks.push_back({w, BlockWords, w});
        blocks.push_back({ServiceWordOffset, BlockWords, ServiceWordOffset});
    } else {
        // Words 0, 8, 36, 44, 52 and 176 are bytes 0..63, 144..239 and 704..735.
        for (int w : {0, 8, 36, 44, 52, 176})
            blocks.push_back({w, BlockWords, w});
    }
    blocksWritten_ = 0;
    verifyDifferences_.clear();
    blocksInSequence_ = static_cast<int>(blocks.size());
    blocksInWrite_ = blocksInSequence_;
    // A stop already requested ends the write before the archive is paused, so there is nothing to
    // resume.
    if (view_.stopRequested()) {
        writeEnd_ = WriteEnd::Stopped;
        return false;
    }
    if (!view_.pauseArchiveForWrite()) {
        writeEnd_ = WriteEnd::NotPaused;
        return false;
    }
    view_.progress(0);
    const int mode = view_.outputModeIndex();
    // Captured before the image is exported below.
    if (mode >= 0)
        device_.captureOutputMode(mode);

    switch (kind) {
    case WriteKind::Configuration:
        device_.exportEditImage(ImageSize);
        view_.log(QStringLiteral("Запись конфигурации в прибор!!!"));
        break;
    case WriteKind::Factory:
        device_.exportFactoryImage(ImageSize);
        view_.log(QStringLiteral("Запись заводских установок!!!"));
        break;
    case WriteKind::Calibration:
        if (!loadCalibration(calibrationFile)) {
            writeEnd_ = WriteEnd::FileUnusable;
            view_.writeFinished(); // the archive stopped above runs again
            return false;
        }
        view_.log(QStringLiteral("Запись калибровки в прибор!!!"));
        break;
    }
    // The image as sent, in memory order: the buffer's word order is its own inverse.
    ParamImage sent;
    toBufferWordOrder(device_.transferBuffer.data(), sent.data(), ImageSize);

    // A configuration goes only where it differs from what the instrument holds; the
    // positions of the blocks sent keep their progress steps.
    std::vector<bool> send(blocks.size(), true);
    // Only after a successful read (setConfigRead(true) in readConfiguration) is deviceImage
    // compared; otherwise every block goes. If only bytes 0..31 differ, blocksInWrite_ is 1 and
    // only word 0 is sent.
    if (kind == WriteKind::Configuration && device_.testLinkFlag(LS_CONFIG_READ)) {
        blocksInWrite_ = 0;
        for (size_t i = 0; i < blocks.size(); ++i) {
            const int from = 4 * blocks[i].wordOffset;
            send[i] = std::memcmp(sent.data() + from, device_.deviceImage.data() + from,
                                  4 * static_cast<size_t>(blocks[i].words)) != 0;
            blocksInWrite_ += send[i];
        }
    }

    // The first block the instrument does not take ends the sequence before the commit, so a
    // write that did not arrive is never reported as done.
    // A stop is taken between blocks only: the block under way is finished, and the commit,
    // which makes the image the instrument's own, never follows a part of the blocks (the
    // instrument keeps its previous configuration). Once every block is in, the commit goes:
    // the image sent is whole.
    uint8_t result = 0;
    bool stopped = false;
    std::vector<Block> sentBlocks;
    // result and stopped latch: once a block is refused or a stop is seen, later calls send
    // nothing and return false. blocksWritten_ and sentBlocks count only blocks the instrument
    // took.
    const auto block = [&](const Block& b) {
        if (result == 0 && !stopped && view_.stopRequested())
            stopped = true;
        if (result == 0 && !stopped) {
            result = writeBlock(b.wordOffset, b.words, b.sourceWord);
            blocksWritten_ += result == 0;
            if (result == 0)
                sentBlocks.push_back(b);
        }
        return result == 0 && !stopped;
    };
    if (kind == WriteKind::Calibration) {
        if (block(blocks[0]))
            view_.progress(100);
    } else if (kind == WriteKind::Factory && gen1) {
        for (size_t i = 0; i < blocks.size() && block(blocks[i]); ++i)
            view_.progress(i + 1 < blocks.size() ? 11 * static_cast<int>(i + 1) : 88);
    } else {
        for (size_t i = 0; i < blocks.size(); ++i) {
            if (!send[i])
                continue;
            if (!block(blocks[i]))
                break;
            // List position i steps progress to 20·(i+1), so a skipped block leaves its step out;
            // the last two positions do not move it.
            if (i < 4)
                view_.progress(20 * static_cast<int>(i + 1));
        }
        // Blocks actually sent against the whole list of six, so skipped blocks show as the gap.
        if (kind == WriteKind::Configuration && !stopped && result == 0)
            view_.log(QStringLiteral("Отправлено блоков: %1 из %2")
                          .arg(blocksWritten_)
                          .arg(blocksInSequence_));
    }

    if (stopped) {
        writeEnd_ = WriteEnd::Stopped;
        view_.log(QStringLiteral("Запись прервана: конфигурация прибора не изменена."));
        view_.writeFinished(); // the archive stopped above runs again
        return false;
    }

    // Commit; generation 1 takes the service block again at the last word offsets.
    const bool blocksTaken = result == 0;
    if (result == 0) {
        // Generation 1 commits by writing words 168..175 again at window offset 248; later
        // generations by writing 1 to register 58.
        result = gen1 ? writeBlock(Gen1CommitOffset, BlockWords, ServiceWordOffset)
                      : mb_.MbWriteZad(address_, CommitRegister, 1, MbLogSent | MbLogReply);
    }

    if (result != 0) {
        // blocksTaken tells a refused commit from a refused data block, since result alone cannot.
        writeEnd_ = blocksTaken ? WriteEnd::CommitRefused : WriteEnd::BlockRefused;
        view_.log(errorCodeLine(result));
        view_.log(QStringLiteral("Запись не выполнена!"));
        view_.writeFinished(); // the archive stopped above runs again
        return false;
    }
    writeEnd_ = WriteEnd::Written;
    view_.log(QStringLiteral("Запись завершена!"));
    view_.progress(100);
    // deviceImage becomes editImage before the verify, which may then overwrite the blocks it
    // finds different.
    device_.commitWritten();
    if (verify_)
        verifyWritten(sentBlocks, sent);
    view_.writeFinished();
    // A failed verify returns false although the commit went through.
    return writeEnd_ == WriteEnd::Written;
}

void ConfigTransfer::verifyWritten(const std::vector<Block>& blocks, const ParamImage& sent) {
    // Starting from the sent image makes every byte outside the read blocks compare equal, so only
    // sent blocks can differ.
    ParamImage read = sent;
    for (const Block& b : blocks) {
        const uint8_t result =
            mb_.MbReadRegs(address_, MemoryWindowRegister, windowCount(b.wordOffset, b.words),
                           MbLogSent | MbLogReply | MbLongReply);
        if (result != 0) {
            writeEnd_ = WriteEnd::VerifyFailed;
            const QString text =
                QStringLiteral("Запись не проверена: прибор не вернул записанные блоки.");
            view_.log(errorCodeLine(result));
            view_.log(text);
            view_.messageBox(text);
            return;
        }
        const uint8_t* data = mb_.reply() + 3;
        for (int w = 0; w < b.words; ++w)
            for (int i = 0; i < 4; ++i) // most significant byte first on the wire
                read.bytes[4 * (b.wordOffset + w) + i] = data[4 * w + 3 - i];
    }
    const int generation = device_.generation;
    const bool four = device_.fourChannel != 0;
    // Both sides carry the device's generation and channel flag; only the image bytes differ
    // between them.
    verifyDifferences_ = diffImages({sent, generation, four}, {read, generation, four});
    const std::vector<ImageDifference>& differences = verifyDifferences_;
    if (differences.empty()) {
        view_.log(QStringLiteral("Проверено: запись совпадает"));
        return;
    }
    writeEnd_ = WriteEnd::VerifyFailed;
    for (const ImageDifference& d : differences) {
        // A difference on a known field is logged by caption and tab, any other by its byte
        // offset.
        if (d.field)
            view_.log(QStringLiteral("Поле «%1» (%2) записано %3, прочитано %4")
                          .arg(d.field->caption, d.field->tab, d.a, d.b));
        else
            view_.log(QStringLiteral("Байт %1 записан %2, прочитан %3")
                          .arg(uncoveredOffsetText(d.offset), d.a, d.b));
    }
    // The program keeps what the instrument holds, so the next write sends these blocks again.
    for (const Block& b : blocks)
        std::memcpy(device_.deviceImage.data() + 4 * b.wordOffset, read.data() + 4 * b.wordOffset,
                    4 * static_cast<size_t>(b.words));
    view_.messageBox(QStringLiteral("Прибор хранит не то, что записано: полей с расхождением %1 "
                                    "(подробности в журнале).")
                         .arg(differences.size()));
}

bool ConfigTransfer::saveBinary(const QString& path) {
    // The file is transferBuffer's 1024 bytes as exportDeviceImageRaw leaves them.
    device_.exportDeviceImageRaw(ImageSize);
    const QByteArray data(reinterpret_cast<const char*>(device_.transferBuffer.data()), ImageSize);
    return saveFile(path, data);
}

bool ConfigTransfer::saveTextDump(const QString& path) {
    device_.exportDeviceImageRaw(ImageSize);
    // The dump is built from deviceImage itself, not from transferBuffer.
    return saveFile(path, imageTextDump(device_.deviceImage));
}

bool ConfigTransfer::saveFile(const QString& path, const QByteArray& data) {
    // saveError_ keeps the reason for the caller; an empty text means the file was written.
    saveError_ = WriteWholeFile(path, data);
    if (saveError_.isEmpty())
        return true;
    view_.log(saveError_);
    view_.messageBox(QStringLiteral("Error save file"));
    return false;
}

uint8_t ConfigTransfer::PackRd() {
    // Reads words 0..7 (bytes 0..31) and loads nothing into either image; the reply stays in mb_.
    return mb_.MbReadRegs(address_, MemoryWindowRegister, windowCount(0, BlockWords),
                          MbLogSent | MbLogReply | MbLongReply);
}

uint8_t ConfigTransfer::PackWr() {
    // The whole edit image is exported, but only words 0..7 go out, and no commit follows.
    device_.exportEditImage(ImageSize);
    return writeBlock(0, BlockWords);
}
