// The sample buffer: the one in-memory store of archive data, kept as the instrument sends it
// (a chain of blocks, each a 16-byte header followed by 16-bit sample codes), plus the
// regulator program store, the chart markers' readouts and the instrument numbers that came
// with the archive.
//
// Block chain in the data area, from offset 0:
//   +0      u32 LE length L = 16 + 2 × samples
//   +4      16-byte header: period i16, sensor type u8, unit code u8, minimum i16,
//           maximum i16, time stamp (lead, second, minute, hour, day, month, year − 2000,
//           century)
//   +20     samples, u16 LE codes
//   +4 + L  closing copy of L (written when the next block opens; nobody reads it)
// The next length field is at +L + 8; a length of 0, or a length field at ChainEnd or later,
// ends the chain.
//
// The data area is allocated once, by the constructor; nothing else allocates except the
// texts of ListPrograms. One writer at a time and no locks of its own: a worker that fills it
// holds a claim of its SampleBufferOwner for its whole run, and nobody else touches the buffer
// meanwhile.
#pragma once

#include "ArchiveCalendar.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class SampleBuffer {
public:
    static constexpr int DataSize = 4194304;
    // A block needs its length field and header before this offset.
    static constexpr int ChainEnd = DataSize - 20;
    static constexpr int HeaderSize = 16;
    static constexpr int ProgramWords = 128;
    static constexpr int ProgramBytes = 4 * ProgramWords;
    static constexpr int StepTypeCount = 26;

    enum class Cursor { Search, Walk, Export };
    enum RewindMode { RewindSampleReader = 0, RewindExport = 1, RewindWalk = 2 };
    enum StatusFlag : uint8_t { IntervalRecorded = 2, DataAppended = 4 };

    struct BlockHeader {
        int period = 3;       // seconds, 1..60; anything else reads as 3
        int storedPeriod = 0; // as the header holds it
        uint8_t sensorType = 0;
        uint8_t unitCode = 0;
        int32_t minimum = 0; // tenths of the unit
        int32_t maximum = 0;
    };

    struct BlockTime {
        int second = 0;
        int minute = 0;
        int hour = 0;
        int day = 0;
        int month = 0;
        int year = 2000; // 2000 + the stamp's year byte

        int secondOfDay() const { return hour * 3600 + minute * 60 + second; }
        int shortYear() const { return year - 2000; }
    };

    struct RequestedInterval {
        int32_t beginDay = 0;
        int32_t beginSecond = 0;
        int32_t endDay = 0;
        int32_t endSecond = 0;
    };

    struct BlockCountsResult {
        int appended = 0; // blocks opened since the last clear
        int number = 0;   // block reached by the last walk or search
    };

    // 12 bytes: two-letter name with its terminating zero, display kind, limits.
    struct StepType {
        char name[3];
        uint8_t kind;
        int32_t minimum;
        int32_t maximum;
    };
    enum StepDisplay : uint8_t { StepInteger = 0, StepTenths = 3, StepTime = 4, StepNone = 16 };

    // Chart marker readouts; index 0 is marker 1. The defaults are one consistent example.
    struct MarkerFields {
        std::array<float, 2> value{10.0f, 37.0f};
        std::array<float, 2> sensorType{0.0f, 0.0f};
        std::array<float, 2> unitCode{0.0f, 0.0f};
        float difference = 27.0f; // value[1] − value[0]
        float rate = 0.0f;        // difference per hour
        int32_t interval = 28800; // seconds between the markers
        // Seconds as day number × 86400 + second of day; 64 bits so that late two-digit
        // years (day numbers past 24855) do not wrap.
        std::array<int64_t, 2> time{7200, 36000};
    };

    SampleBuffer();
    SampleBuffer(const SampleBuffer&) = delete;
    SampleBuffer& operator=(const SampleBuffer&) = delete;

    // --- Filling and clearing

    // Zeroes the data area, the write position, the current block, the walk cursor, the
    // status flags and the counters; last shown block 1; Rewind(3); instrument numbers 0.
    // The requested interval, the search cursor, the program store and the markers stay.
    void Clear();
    // One function-65 reply frame: address, 65, sub-type, word count n, 2n data bytes.
    // `length` is the number of bytes really received (a trailing CRC does no harm): only
    // whole data words inside it are taken, however large n claims to be.
    void AppendFrame(const uint8_t* frame, int length);

    void SetInterval(int32_t beginDay, int32_t beginSecond, int32_t endDay, int32_t endSecond);
    RequestedInterval GetInterval() const { return interval_; }

    void SetInstrumentNumber(uint32_t number) { instrumentNumber_ = number; }
    uint32_t InstrumentNumber() const { return instrumentNumber_; }
    void SetArchiveInstrumentNumber(uint32_t number) { archiveInstrumentNumber_ = number; }
    uint32_t ArchiveInstrumentNumber() const { return archiveInstrumentNumber_; }

    bool HasData() const { return (statusFlags_ & DataAppended) != 0; }
    // Counts the changes of the data area (Clear and AppendFrame): equal counts, equal contents.
    uint64_t Revision() const { return revision_; }
    uint8_t StatusFlags() const { return statusFlags_; }
    BlockCountsResult BlockCounts() const { return {blocksAppended_, blockNumber_}; }

    // --- Walking

    // Bit RewindWalk: walk cursor (and block number) to the first block; bit RewindExport:
    // export cursor to the first block; with either bit the sample reader goes to the first
    // block's samples. Mode 0 puts the sample reader on the walk cursor's block.
    void Rewind(int mode);
    // Moves the cursor to the following block and returns its length; 0 at the end of the
    // chain (the cursor stays). Walk and search count the block number; export also puts the
    // sample reader on the new block.
    int NextBlock(Cursor cursor);
    // Decodes the cursor's block header; its minimum and maximum become the range NextSample
    // converts with, and the sample reader's remaining count becomes the block's.
    BlockHeader ReadBlockHeader(Cursor cursor);
    BlockTime ReadBlockTime(Cursor cursor) const;
    // The next sample of the block being read, converted with the last decoded range; false
    // when the block has no more samples.
    bool NextSample(float& value);
    // Samples in the whole chain.
    int TotalSamples() const;
    // Blocks in the whole chain, as every walker reaches them: the one count of blocks that
    // the block list, the chart and the command line show.
    int ChainBlocks() const;

    // Time of one sample, counting all samples of the chain from 0.
    struct SampleTimeText {
        QString time;    // "hh:mm:ss"
        QString date;    // "dd-mm-yyyy"
        int64_t seconds; // day number × 86400 + second of day
    };
    // The time of sample `index`: found in the first block whose samples, counted with those
    // before it, reach `index`, so that the total number of samples gives the end of the last
    // block. Steps by the limited period, as the chart and the export do. Moves no cursor and
    // no block number. Nothing for an index outside the chain.
    std::optional<SampleTimeText> SampleTime(int index) const;

    // For the chart operations: cursor offsets, block sizes and single codes.
    int CursorOffset(Cursor cursor) const;
    // Search cursor and block number back to the first block.
    void RewindSearch();
    // The walk cursor takes the search cursor's block.
    void WalkToSearch() { walkCursor_ = searchCursor_; }
    int BlockLength(Cursor cursor) const;
    int BlockSampleCount(Cursor cursor) const;
    // Code of sample `index` of the cursor's block; nothing outside the block.
    std::optional<uint16_t> SampleCode(Cursor cursor, int index) const;
    int LastShownBlock() const { return lastShownBlock_; }
    void SetLastShownBlock(int block) { lastShownBlock_ = block; }

    // ((code − 2000) ÷ 58000 × (maximum − minimum) + minimum) × 0.1, range in tenths.
    static float CodeToValue(uint16_t code, int32_t minimum, int32_t maximum);

    // Raw view of the data area and the append position, for listings and checks.
    const uint8_t* Data() const { return data_.get(); }
    int WritePosition() const { return writePos_; }
    int CurrentBlock() const { return currentBlock_; }
    // True once a block could not be opened for lack of room: further data is dropped
    // until the next Clear.
    bool IsFull() const { return full_; }

    // --- Program store: 128 little-endian 32-bit words of regulator programs

    // Zeroes the store, its write position and word count; the caller shows "0" programs.
    void ClearPrograms();
    // ClearPrograms; returns the notice "Буфер пуст!" for the caller, which also empties
    // its listing.
    QString ClearProgramsWithNotice();
    // A function-66 reply (or a file chunk framed like one): byte 3 counts the data bytes
    // from byte 4. Only bytes inside `length` are taken; bytes past the 512th are dropped.
    void StorePrograms(const uint8_t* frame, int length);
    // Complete programs before the first header with no steps; rewinds the read position.
    int CountPrograms();
    // Up to `count` words from the read position, not past the word count; returns how many.
    int ReadProgramWords(int count, uint32_t* out);
    // The program listing, one line per entry.
    QStringList ListPrograms() const;

    uint32_t ProgramWord(int index) const;
    int ProgramWordCount() const { return programWordCount_; }
    int ProgramWritePosition() const { return programWritePos_; }
    static const std::array<StepType, StepTypeCount>& DefaultStepTable();
    const std::array<StepType, StepTypeCount>& StepTable() const { return stepTable_; }

    MarkerFields markers;

private:
    uint32_t u32At(int offset) const;
    void setU32At(int offset, uint32_t value);
    // Length of the block whose length field is at `offset`; 0 when that is the end of the
    // chain (offset at ChainEnd or later, a zero field, or a length running past the area).
    int chainLength(int64_t offset) const;
    int sampleBytes(int offset) const;
    // The instrument records every 1 to 60 s; other values are damage, shown as 3 s so that
    // times still advance.
    static int limitedPeriod(int stored) { return stored >= 1 && stored <= 60 ? stored : 3; }
    int& cursorRef(Cursor cursor);
    int cursorValue(Cursor cursor) const;
    bool openBlock();
    void writeDemoBlock();
    // Steps of the program whose header is at `word`, or -1 when no complete program is there.
    int programStepsAt(int word) const;

    std::unique_ptr<uint8_t[]> data_;
    RequestedInterval interval_;
    uint8_t statusFlags_ = 0;
    int writePos_ = 0;
    int currentBlock_ = 0;
    int walkCursor_ = 0;
    int searchCursor_ = 0;
    int readPos_ = 0;
    int exportCursor_ = 0;
    int remaining_ = 0;
    int32_t blockMinimum_ = 0;
    int32_t blockMaximum_ = 0;
    int blocksAppended_ = 0;
    int blockNumber_ = 0;
    int lastShownBlock_ = 1;
    bool full_ = false;
    uint64_t revision_ = 0;

    std::array<uint32_t, ProgramWords> programs_{};
    int programWritePos_ = 0;
    int programReadPos_ = 0;
    int programWordCount_ = 0;
    std::array<StepType, StepTypeCount> stepTable_;

    uint32_t instrumentNumber_ = 0;
    uint32_t archiveInstrumentNumber_ = 0;
};
