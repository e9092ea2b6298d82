// Reading a flash dump text file back into the sample buffer: the pages' headers rebuild the
// archive blocks (a page continues the block of the page before when its period, sensor and
// range are the same and it starts where that one ended, within one period), the hexadecimal
// words after them are the samples. Only a dump written in hexadecimal reads back as written;
// the header words are hexadecimal in every dump.
#pragma once

#include "FlashDump.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>

class SampleBuffer;

class DumpReader {
public:
    static constexpr int MaxLine = 120; // characters of a line that are looked at
    static constexpr int FrameBytes = 134;

    // Appends to `buffer` as it goes; the caller clears it first.
    explicit DumpReader(SampleBuffer& buffer);

    // One line of the file, with or without its line end. False once reading has ended at an
    // empty page: the lines that follow are not looked at.
    bool feedLine(QByteArrayView line);
    // The end of the file: the frame in progress is appended.
    void finish();

    int pages() const { return pages_; }
    int blocks() const { return blocks_; }
    // Pages with a chunk the dump got no reply for: their samples from that chunk on are not
    // taken, and the next page opens a block of its own.
    int unreadPages() const { return unreadPages_; }
    bool endedAtEmptyPage() const { return state_ == State::Ended; }

    // The hexadecimal word w (0..7) of a data line as read back.
    static uint16_t word(QByteArrayView line, int w);

private:
    enum class State { SeekPage, FirstHeader, SecondHeader, Samples, Ended };

    void startFrame(uint8_t subType);
    void appendFrame();
    void judgePage(QByteArrayView line);
    void storeSamples(QByteArrayView line, int from);
    void pageUnread();

    SampleBuffer& buffer_;
    State state_ = State::SeekPage;
    uint8_t frame_[FrameBytes] = {};
    int position_ = 4;
    uint8_t header_[flash::HeaderBytes] = {};
    FlashPageHeader opener_;
    bool haveOpener_ = false;
    int64_t expected_ = 0;
    int remaining_ = 0;
    int pages_ = 0;
    int blocks_ = 0;
    int unreadPages_ = 0;
    bool pageUnread_ = false; // the page under way has been counted unread
};

struct DumpReadResult {
    bool opened = false;
    QString error; // why the file could not be read
    int pages = 0;
    int blocks = 0;
    int unreadPages = 0;
    bool endedAtEmptyPage = false;
};

// Clears `buffer` and reads the dump file at `path` into it. Nothing is cleared when the file
// cannot be opened (or is not a regular file).
DumpReadResult ReadFlashDumpFile(const QString& path, SampleBuffer& buffer);
