#include "Rgggf.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int SamplesOffset = 4 + SampleBuffer::HeaderSize; // from a block's length field
constexpr uint8_t SubTypeOpener = 2;
constexpr uint8_t SubTypeEnd = 7;
constexpr uint8_t SubTypeEndReadBack = 8;
constexpr uint8_t SubTypeFlashPage = 15;
constexpr uint32_t FlashPageBytes = 512;
constexpr int SwappedHeaderBytes = 8; // four big-endian words of the opening frame

uint16_t u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

} // namespace

SampleBuffer::SampleBuffer() : data_(new uint8_t[DataSize]()), stepTable_(DefaultStepTable()) {
    writeDemoBlock();
    Rewind(RewindWalk | RewindExport);
}

// One block to show before anything is loaded: 13 samples from 14-12-2010 05:02:33 every 3 s.
void SampleBuffer::writeDemoBlock() {
    uint8_t* b = data_.get();
    setU32At(0, 42);
    b[4] = 3;  // period
    b[6] = 11; // sensor type
    b[7] = 0;  // unit code
    b[8] = 0;  // minimum 0
    b[10] = 10000 & 0xFF;
    b[11] = 10000 >> 8;
    const uint8_t stamp[8] = {0, 33, 2, 5, 14, 12, 10, 20};
    std::memcpy(b + 12, stamp, sizeof stamp);
    // Samples (code 0) and the closing copy (0) are already zero.
}

uint32_t SampleBuffer::u32At(int offset) const {
    const uint8_t* p = data_.get() + offset;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void SampleBuffer::setU32At(int offset, uint32_t value) {
    uint8_t* p = data_.get() + offset;
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

int SampleBuffer::chainLength(int64_t offset) const {
    if (offset < 0 || offset >= ChainEnd)
        return 0;
    const uint32_t length = u32At(static_cast<int>(offset));
    // Appending never writes such a length; a damaged one must not send a walker outside.
    if (length > static_cast<uint32_t>(DataSize - offset - 4))
        return 0;
    return static_cast<int>(length);
}

int SampleBuffer::sampleBytes(int offset) const {
    return std::max(0, chainLength(offset) - HeaderSize);
}

int& SampleBuffer::cursorRef(Cursor cursor) {
    switch (cursor) {
    case Cursor::Search:
        return searchCursor_;
    case Cursor::Walk:
        return walkCursor_;
    case Cursor::Export:
        break;
    }
    return exportCursor_;
}

int SampleBuffer::cursorValue(Cursor cursor) const {
    return const_cast<SampleBuffer*>(this)->cursorRef(cursor);
}

void SampleBuffer::Clear() {
    ++revision_;
    std::memset(data_.get(), 0, DataSize);
    writePos_ = 0;
    currentBlock_ = 0;
    walkCursor_ = 0;
    statusFlags_ = 0;
    blocksAppended_ = 0;
    blockNumber_ = 0;
    lastShownBlock_ = 1;
    full_ = false;
    Rewind(RewindWalk | RewindExport);
    instrumentNumber_ = 0;
    archiveInstrumentNumber_ = 0;
}

// Closes the current block with its copy and starts a new one at the write position. Returns
// false when there is no room for a new block's length field and header.
bool SampleBuffer::openBlock() {
    const uint32_t currentLength = u32At(currentBlock_);
    if (writePos_ == 0) {
        // Empty buffer: this is the first block's own length field.
        setU32At(0, currentLength);
        writePos_ = 4;
        ++blocksAppended_;
        return true;
    }
    if (currentLength == 0 && writePos_ == currentBlock_ + 4) {
        // The current block was opened but never received data: a zero length there would
        // end the chain before the new block, so the new block takes its place.
        return true;
    }
    if (writePos_ + 4 >= ChainEnd)
        return false;
    setU32At(writePos_, currentLength);
    writePos_ += 4;
    currentBlock_ = writePos_;
    setU32At(currentBlock_, 0);
    writePos_ += 4;
    ++blocksAppended_;
    return true;
}

void SampleBuffer::AppendFrame(const uint8_t* frame, int length) {
    if (frame == nullptr || length < 4)
        return;
    ++revision_;
    const uint8_t subType = frame[2];
    const int dataBytes = 2 * std::min<int>(frame[3], (length - 4) / 2);
    const uint8_t* data = frame + 4;

    if (subType == SubTypeEnd || subType == SubTypeEndReadBack) {
        if (dataBytes < 4)
            return;
        const uint32_t number = static_cast<uint32_t>(data[0]) << 24 |
                                static_cast<uint32_t>(data[1]) << 16 |
                                static_cast<uint32_t>(data[2]) << 8 | data[3];
        archiveInstrumentNumber_ = number;
        if (subType == SubTypeEnd)
            instrumentNumber_ = number;
        return;
    }
    if (full_)
        return;

    const bool opens =
        subType == SubTypeOpener ||
        (subType == SubTypeFlashPage && (u32At(currentBlock_) & 0xFFFF) >= FlashPageBytes) ||
        (dataBytes > 0 && writePos_ == 0);
    uint32_t running = u32At(currentBlock_);
    if (opens) {
        if (!openBlock()) {
            // Samples after a block that cannot open would be credited to the previous block.
            full_ = true;
            return;
        }
        blockNumber_ = 1;
        running = 0;
    }
    if (dataBytes == 0) {
        if (opens)
            setU32At(currentBlock_, 0);
        return;
    }

    const int count = std::min(dataBytes, DataSize - writePos_); // both even
    uint8_t* to = data_.get() + writePos_;
    int i = 0;
    if (opens) {
        // The header's first four words arrive big-endian.
        for (; i < std::min(count, SwappedHeaderBytes); ++i)
            to[i ^ 1] = data[i];
    }
    std::memcpy(to + i, data + i, static_cast<size_t>(count - i));
    writePos_ += count;
    running += static_cast<uint32_t>(count);
    statusFlags_ |= DataAppended;
    setU32At(currentBlock_, running);
}

void SampleBuffer::SetInterval(int32_t beginDay, int32_t beginSecond, int32_t endDay,
                               int32_t endSecond) {
    interval_ = {beginDay, beginSecond, endDay, endSecond};
    statusFlags_ |= IntervalRecorded;
}

void SampleBuffer::Rewind(int mode) {
    if (mode & RewindWalk) {
        walkCursor_ = 0;
        blockNumber_ = 0;
    }
    if (mode & RewindExport)
        exportCursor_ = 0;
    const int block = (mode & (RewindWalk | RewindExport)) ? 0 : walkCursor_;
    readPos_ = block + SamplesOffset;
    remaining_ = sampleBytes(block);
}

int SampleBuffer::NextBlock(Cursor cursor) {
    int& at = cursorRef(cursor);
    const int length = chainLength(at);
    if (length == 0)
        return 0; // the chain already ends here
    const int64_t candidate = static_cast<int64_t>(at) + length + 8;
    const int next = chainLength(candidate);
    if (next == 0)
        return 0;
    at = static_cast<int>(candidate);
    if (cursor == Cursor::Export) {
        readPos_ = at + SamplesOffset;
        remaining_ = std::max(0, next - HeaderSize);
    } else {
        ++blockNumber_;
    }
    return next;
}

SampleBuffer::BlockHeader SampleBuffer::ReadBlockHeader(Cursor cursor) {
    const int at = cursorValue(cursor);
    const uint8_t* h = data_.get() + at + 4;
    BlockHeader header;
    header.storedPeriod = static_cast<int16_t>(u16(h));
    header.period = limitedPeriod(header.storedPeriod);
    header.sensorType = h[2];
    header.unitCode = h[3];
    header.minimum = static_cast<int16_t>(u16(h + 4));
    header.maximum = static_cast<int16_t>(u16(h + 6));
    if (header.unitCode & 0x80) { // range in whole units
        header.minimum *= 10;
        header.maximum *= 10;
    }
    blockMinimum_ = header.minimum;
    blockMaximum_ = header.maximum;
    const int length = chainLength(at);
    if (length != 0)
        remaining_ = std::max(0, length - HeaderSize);
    return header;
}

SampleBuffer::BlockTime SampleBuffer::ReadBlockTime(Cursor cursor) const {
    const uint8_t* stamp = data_.get() + cursorValue(cursor) + 12;
    BlockTime t;
    t.second = stamp[1];
    t.minute = stamp[2];
    t.hour = stamp[3];
    t.day = stamp[4];
    t.month = stamp[5];
    t.year = 2000 + stamp[6];
    return t;
}

float SampleBuffer::CodeToValue(uint16_t code, int32_t minimum, int32_t maximum) {
    const double span = static_cast<double>(maximum) - minimum;
    return static_cast<float>(((code - 2000.0) / 58000.0 * span + minimum) * 0.1);
}

bool SampleBuffer::NextSample(float& value) {
    if (remaining_ < 2 || readPos_ < 0 || readPos_ > DataSize - 2)
        return false;
    // The full 32-bit range: whole-unit ranges times 10 need more than 16 bits.
    value = CodeToValue(u16(data_.get() + readPos_), blockMinimum_, blockMaximum_);
    readPos_ += 2;
    remaining_ -= 2;
    return true;
}

int SampleBuffer::TotalSamples() const {
    // Block by block, as every reader counts them: a damaged odd length must not lend its
    // spare byte to the next block's.
    int64_t samples = 0;
    int64_t at = 0;
    for (int length; (length = chainLength(at)) != 0; at += length + 8)
        samples += std::max(0, length - HeaderSize) / 2;
    return static_cast<int>(samples);
}

int SampleBuffer::ChainBlocks() const {
    int blocks = 0;
    for (int64_t at = 0, length; (length = chainLength(at)) != 0; at += length + 8)
        ++blocks;
    return blocks;
}

int SampleBuffer::CursorOffset(Cursor cursor) const {
    return cursorValue(cursor);
}

void SampleBuffer::RewindSearch() {
    searchCursor_ = 0;
    blockNumber_ = 0;
}

int SampleBuffer::BlockLength(Cursor cursor) const {
    return chainLength(cursorValue(cursor));
}

int SampleBuffer::BlockSampleCount(Cursor cursor) const {
    return sampleBytes(cursorValue(cursor)) / 2;
}

std::optional<uint16_t> SampleBuffer::SampleCode(Cursor cursor, int index) const {
    const int at = cursorValue(cursor);
    if (index < 0 || index >= sampleBytes(at) / 2)
        return std::nullopt;
    return u16(data_.get() + at + SamplesOffset + 2 * index);
}
