// The flash dump: the instrument's archive memory read page by page with function-65 sub-type
// 15, written as a text dump into the day's dump file and appended to the sample buffer.
//
// Flash address (sent little-endian): bit 31 set, page number from bit 10, byte within the
// page in bits 0..9. Of each page's 1024-byte span the first 512 bytes are read, 128 per
// request. A page holding data starts with this header (little-endian):
//   0 mark 0xCA85   2 dT (s)   3 N samples   4 Crc   6 sensor type   7 unit code
//   8 day count since 2000-01-01   12 seconds since midnight   16 minimum   18 maximum
//   20 N sample codes
#pragma once

#include "Rgport.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

class Modbus;
class SampleBuffer;

namespace flash {
inline constexpr uint32_t AddressBase = 0x80000000u;
inline constexpr int PageShift = 10;
inline constexpr int PageSpan = 1 << PageShift;
inline constexpr int PageBytes = 512; // read of each page
inline constexpr int ChunkBytes = 128;
inline constexpr int ChunksPerPage = PageBytes / ChunkBytes;
inline constexpr int LinesPerChunk = ChunkBytes / 16;
inline constexpr int MaxPages = 4096;
inline constexpr uint16_t PageMark = 0xCA85;
inline constexpr int HeaderBytes = 20;
inline constexpr int MaxSamples = (PageBytes - HeaderBytes) / 2;
inline constexpr uint8_t SubTypePage = 15;
// Pages in a row without a single reply after which the line is taken for dead: a whole
// memory at the 8 s time-out would otherwise take a day and a half.
inline constexpr int SilentPagesLimit = 3;
// A chunk whose request failed is written as zeros, each of its lines ending in UnreadMark and,
// when it is the page's first, under the page line "P%4d " UnreadPage instead of the decoded
// header. A reader that looks only at the words (and at the page line's first letter) still
// takes such a page for an empty one, as before; the marks tell it apart from erased flash.
inline constexpr char UnreadMark[] = "  no reply";
inline constexpr char UnreadPage[] = "No reply!!!";
} // namespace flash

struct FlashPageHeader {
    uint16_t mark = 0;
    uint8_t period = 0; // dT, seconds
    uint8_t count = 0;  // N
    uint16_t crc = 0;
    uint8_t sensorType = 0;
    uint8_t unitCode = 0;
    uint32_t dayCount = 0;
    uint32_t seconds = 0;
    int16_t minimum = 0;
    int16_t maximum = 0;

    bool valid() const { return mark == flash::PageMark; }
    // Seconds since 2000-01-01 00:00 of the first sample.
    int64_t startTime() const { return int64_t(dayCount) * 86400 + seconds; }
    // The first 20 bytes of a page, little-endian.
    static FlashPageHeader parse(const uint8_t* bytes);
    std::array<uint8_t, flash::HeaderBytes> bytes() const;
};

// The calendar of a page header: the date of its day count, the time of its seconds with the
// hours taken modulo 24.
struct FlashPageTime {
    int year = 2000, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
};
FlashPageTime FlashTimeOf(uint32_t dayCount, uint32_t seconds);

// The address of chunk `chunk` (0..3) of page `page`.
uint32_t FlashAddress(int page, int chunk);
// The four request data bytes of an address.
std::array<uint8_t, 4> FlashRequestData(uint32_t address);

// The page line without its line end: "P%4d " then the decoded header or "Empty page!!!".
QString FlashPageLine(int page, const FlashPageHeader& header);
// The eight lines (without line ends) of a 128-byte chunk read from `address`. Words are hex
// when `hex`, when the page is empty or when they lie in the page header; otherwise engineering
// values with the page's range.
QStringList FlashChunkLines(uint32_t address, const uint8_t* data, bool hex,
                            const FlashPageHeader& page);
// "Time %02d:%02d:%02d:%03d".
QString FlashTimeLine(const QTime& time);

// The page count typed by the user: a number, truncated. The error text when it is not one
// ("Неверный формат") or when it is above 4096 ("nPage>4096").
struct PageCount {
    int pages = 0;
    QString error;
};
PageCount ParsePageCount(const QString& text);

// How a flash dump ended.
enum class FlashDumpOutcome {
    Complete,       // every page asked for was read
    Stopped,        // the running flag was cleared before the last page
    FileError,      // the dump file missed pages (could not be opened or written)
    MissingReplies, // some chunk requests got no reply; their lines hold zeros
    LineSilent,     // SilentPagesLimit pages in a row got no reply at all: the run gave up
};

// The closing log line of a dump that read `pages` of `asked`: "Complete read Dataflash N
// pages" for a dump that got to its end, "Stop     read Dataflash N pages" for a stopped one,
// "Break    read Dataflash N pages: no reply to 3 pages in a row" for a dead line, "Incomplete
// read Dataflash N pages: K page requests got no reply" when `unanswered` requests failed.
QString FlashDumpEndLine(FlashDumpOutcome outcome, int pages, int asked, int unanswered);
// The status line of a dump that ended with missing replies or a dead line; empty otherwise.
QString FlashDumpFailureText(FlashDumpOutcome outcome, int unanswered);

struct FlashDumpRequest {
    int pages = 0;
    bool hex = false;
    QString baseDir; // the archive folder
};

// DumpFlash: the exchanges, the dump file and the buffer. Runs on the calling thread; the
// download worker runs it for the window.
class FlashDump {
public:
    FlashDump(Modbus& modbus, SampleBuffer& buffer, const uint8_t& address,
              std::atomic<bool>& running, DownloadView& view)
        : mb_(modbus), buffer_(buffer), address_(address), running_(running), view_(view) {}

    // The caller sets the running flag before; clearing it stops the run after its current
    // exchange (cancel the line's run to end that exchange at once). Returns the pages read.
    int run(const FlashDumpRequest& request);

    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    // Pages done and pages asked, after every page; called on the run's thread.
    std::function<void(int, int)> progress;

    Modbus& modbus() { return mb_; }
    QString filePath() const { return filePath_; }
    int pagesRead() const { return pagesRead_; }
    bool stopped() const { return outcome_ == FlashDumpOutcome::Stopped; }
    // How the last run ended; a stop outranks a dead line, which outranks a file error, which
    // outranks missing replies.
    FlashDumpOutcome outcome() const { return outcome_; }
    // The first failure of the dump file; empty when every page reached it.
    QString fileError() const { return fileError_; }
    // Chunk requests that got no reply.
    int failedRequests() const { return failedRequests_; }

private:
    Modbus& mb_;
    SampleBuffer& buffer_;
    const uint8_t& address_;
    std::atomic<bool>& running_;
    DownloadView& view_;
    QString filePath_;
    QString fileError_;
    int pagesRead_ = 0;
    int failedRequests_ = 0;
    FlashDumpOutcome outcome_ = FlashDumpOutcome::Complete;
};

// The worker thread of one flash dump; the starter claims the line and the buffer (handed
// over with holdBuffer) before start(). The thread releases the line when the dump has closed
// its file; the buffer claim goes with this object, deleted by the starter after wait().
class FlashDumpThread : public QThread {
    Q_OBJECT
public:
    FlashDumpThread(FlashDump& dump, FlashDumpRequest request, QObject* parent = nullptr);

    void holdBuffer(BufferClaim claim) { bufferClaim_ = std::move(claim); }

protected:
    void run() override;

private:
    FlashDump& dump_;
    FlashDumpRequest request_;
    BufferClaim bufferClaim_;
};
