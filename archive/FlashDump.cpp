/*
 * Reads the instrument's archive flash page by page into a text dump file and the sample buffer.
 * The helpers convert the 20-byte little-endian page header both ways, build chunk addresses and
 * request bytes, and format the page, chunk, time and closing lines. FlashDump::run drives them:
 * for each page it opens the dump file for appending, requests four 128-byte chunks, takes the
 * header from the first chunk and formats every chunk. It feeds the replies to the buffer until
 * the first empty page, then writes and commits the page's text. At the end it picks one outcome
 * by priority; FlashDumpThread runs this between adopting and releasing the line.
 */
#include "FlashDump.h"

#include "CheckedFile.h"
#include "LineOwner.h"
#include "Rgarc.h"
#include "Rgggf.h"
#include "Rgmbus.h"

#include <QDate>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Little-endian: the bytes 0x85, 0xCA give 0xCA85.
uint16_t u16At(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Little-endian over four bytes, lowest byte first.
uint32_t u32At(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Inverse of u16At; putU32 is the inverse of u32At.
void putU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

} // namespace

// Reads the offsets of the header layout; minimum and maximum reinterpret their 16-bit words as
// signed, so 0xFFFF becomes -1.
FlashPageHeader FlashPageHeader::parse(const uint8_t* b) {
    FlashPageHeader h;
    h.mark = u16At(b);
    h.period = b[2];
    h.count = b[3];
    h.crc = u16At(b + 4);
    h.sensorType = b[6];
    h.unitCode = b[7];
    h.dayCount = u32At(b + 8);
    h.seconds = u32At(b + 12);
    h.minimum = int16_t(u16At(b + 16));
    h.maximum = int16_t(u16At(b + 18));
    return h;
}

// Writes the same offsets that parse reads, so bytes() of a parsed header gives back those 20
// bytes.
std::array<uint8_t, flash::HeaderBytes> FlashPageHeader::bytes() const {
    std::array<uint8_t, flash::HeaderBytes> b{};
    putU16(b.data(), mark);
    b[2] = period;
    b[3] = count;
    putU16(b.data() + 4, crc);
    b[6] = sensorType;
    b[7] = unitCode;
    putU32(b.data() + 8, dayCount);
    putU32(b.data() + 12, seconds);
    putU16(b.data() + 16, uint16_t(minimum));
    putU16(b.data() + 18, uint16_t(maximum));
    return b;
}

// The day count is added to the first day of 2000, and the seconds are split without carrying into
// the date. Seconds 90061 give hour 25 % 24 = 1, minute 1501 % 60 = 1 and second 1, on the same
// day.
FlashPageTime FlashTimeOf(uint32_t dayCount, uint32_t seconds) {
    const QDate date = QDate(2000, 1, 1).addDays(qint64(dayCount));
    FlashPageTime t;
    t.year = date.year();
    t.month = date.month();
    t.day = date.day();
    t.hour = int(seconds / 3600 % 24);
    t.minute = int(seconds / 60 % 60);
    t.second = int(seconds % 60);
    return t;
}

// Page 3, chunk 2 gives 0x80000000 | 0xC00 | 0x100 = 0x80000D00.
uint32_t FlashAddress(int page, int chunk) {
    return flash::AddressBase | uint32_t(page) << flash::PageShift |
           uint32_t(chunk * flash::ChunkBytes);
}

std::array<uint8_t, 4> FlashRequestData(uint32_t address) {
    std::array<uint8_t, 4> d{};
    putU32(d.data(), address);
    return d;
}

// Any header whose mark is not PageMark is reported as empty and its other fields are not shown.
QString FlashPageLine(int page, const FlashPageHeader& h) {
    QString line = QString::asprintf("P%4d ", page);
    if (!h.valid())
        return line + QStringLiteral("Empty page!!!");
    const FlashPageTime t = FlashTimeOf(h.dayCount, h.seconds);
    line += QString::asprintf("%04x N=%d S=%d/%d..%d", h.mark, h.count, h.sensorType, h.minimum,
                              h.maximum);
    line += QString::asprintf(" %04d-%02d-%02d %02d:%02d:%02d dT=%d Crc=%d", t.year, t.month, t.day,
                              t.hour, t.minute, t.second, h.period, h.crc);
    return line;
}

// The words are read little-endian, 16 bytes to a line. The address column keeps the low 24 bits,
// so 0x80000D00 prints as 000d00.
QStringList FlashChunkLines(uint32_t address, const uint8_t* data, bool hex,
                            const FlashPageHeader& page) {
    QStringList lines;
    const int inPage = int(address & (flash::PageSpan - 1));
    for (int l = 0; l < flash::LinesPerChunk; ++l) {
        QString line = QString::asprintf("%06x  ", (address & 0xFFFFFF) + 16u * uint32_t(l));
        for (int w = 0; w < 8; ++w) {
            const int offset = 16 * l + 2 * w;
            const uint16_t code = u16At(data + offset);
            if (hex || !page.valid() || inPage + offset < flash::HeaderBytes)
                line += QString::asprintf("   %04x", code);
            else
                line += QString::asprintf(
                    "%7.1f", double(SampleBuffer::CodeToValue(code, page.minimum, page.maximum)));
        }
        lines << line;
    }
    return lines;
}

QString FlashTimeLine(const QTime& t) {
    return QString::asprintf("Time %02d:%02d:%02d:%03d", t.hour(), t.minute(), t.second(),
                             t.msec());
}

// The value is truncated toward zero, so "12,7" gives 12 and "-0.5" gives 0. Anything from 4097 up
// is refused, while 4096.9 still gives 4096.
PageCount ParsePageCount(const QString& text) {
    QString s = text.trimmed();
    s.replace(u',', u'.'); // the decimal comma of a Russian keyboard
    bool ok = false;
    const double v = s.toDouble(&ok);
    // A negative count reads nothing and says nothing either: it is refused like text.
    if (!ok || !std::isfinite(v) || v <= -1.0)
        return {0, QStringLiteral("Неверный формат")};
    if (v >= flash::MaxPages + 1)
        return {0, QStringLiteral("nPage>4096")};
    return {int(v), {}};
}

// Only a stop reports the pages actually read; every other line reports the count asked for.
// FileError and Complete both fall through to the last line.
QString FlashDumpEndLine(FlashDumpOutcome outcome, int pages, int asked, int unanswered) {
    if (outcome == FlashDumpOutcome::Stopped)
        return QString::asprintf("Stop     read Dataflash %d pages", pages);
    if (outcome == FlashDumpOutcome::LineSilent)
        return QString::asprintf("Break    read Dataflash %d pages: no reply to %d pages in a row",
                                 pages, flash::SilentPagesLimit);
    if (outcome == FlashDumpOutcome::MissingReplies)
        return QString::asprintf("Incomplete read Dataflash %d pages: ", asked) +
               FlashDumpFailureText(outcome, unanswered);
    return QString::asprintf("Complete read Dataflash %d pages", asked);
}

QString FlashDumpFailureText(FlashDumpOutcome outcome, int unanswered) {
    if (outcome == FlashDumpOutcome::MissingReplies)
        return QString::asprintf("%d page requests got no reply", unanswered);
    if (outcome == FlashDumpOutcome::LineSilent)
        return QString::asprintf("no reply to %d pages in a row", flash::SilentPagesLimit);
    return {};
}

// Resets the per-run counters and the file error, clamps the count to 0..4096 and clears the
// buffer before the first exchange. The address then walks from page 0, chunk 0 upward.
int FlashDump::run(const FlashDumpRequest& request) {
    pagesRead_ = 0;
    failedRequests_ = 0;
    bool stopped = false;
    bool lineSilent = false;
    int silentPages = 0; // in a row
    fileError_.clear();
    const int count = std::clamp(request.pages, 0, flash::MaxPages);

    view_.log(QString::asprintf("Start    read Dataflash %d pages", count));
    view_.log(FlashTimeLine(clock().time()));
    uint32_t address = flash::AddressBase;
    filePath_ = DumpFileName(request.baseDir, clock());
    view_.log(filePath_);
    buffer_.Clear();
    // Stays true until the first empty page and is never set back within a run, so no page after
    // that one reaches the buffer.
    bool appending = true;
    bool boxShown = false;

    for (int i = 0; i < count; ++i) {
        if (!running_) {
            stopped = true;
            break;
        }
        // The file is reopened for every page, so each page's text is committed on its own. A
        // failure on one page does not hold back the pages around it.
        CheckedFile file(filePath_);
        if (!file.open(CheckedFile::Mode::Append)) {
            // Once per dump: the pages that follow are skipped with a log line each.
            if (fileError_.isEmpty())
                fileError_ = file.error();
            view_.log(file.error());
            if (!boxShown)
                view_.messageBox(QStringLiteral("Error open archive file"));
            boxShown = true;
            // i still advances, so the skipped page uses up one of the pages asked for but is not
            // counted in pagesRead_.
            continue; // the same addresses for the next page
        }
        FlashPageHeader page;
        QByteArray text;
        int chunks = 0;
        int unanswered = 0;
        // The running flag is checked before each chunk, so a stop between chunks leaves chunks
        // below 4.
        for (; chunks < flash::ChunksPerPage && running_; ++chunks) {
            const std::array<uint8_t, 4> data = FlashRequestData(address);
            const uint8_t result = mb_.MbArchiveCmd(address_, data.data(), flash::SubTypePage, 0);
            if (result != 0 && !running_)
                break; // the exchange a stop cut short is not page data
            // failedRequests_ counts every nonzero result; unanswered counts only MbNoReply, which
            // is what the dead-line check uses.
            if (result != 0)
                ++failedRequests_;
            if (result == MbNoReply)
                ++unanswered;
            // Without a reply the cleared receive buffer holds zeros; an exception reply is
            // not page data either.
            uint8_t bytes[flash::ChunkBytes] = {};
            if (result == 0)
                std::memcpy(bytes, mb_.reply() + 4, sizeof bytes);
            // Only a chunk at in-page offset 0 carries the header. When its request failed, the
            // zeroed bytes parse as an empty page.
            if ((address & (flash::PageSpan - 1)) == 0) {
                page = FlashPageHeader::parse(bytes);
                // Removes bit 31 and shifts: 0x80000C00 gives page 3.
                const int number = int((address & ~flash::AddressBase) >> flash::PageShift);
                const QString pageLine = result == 0 ? FlashPageLine(number, page)
                                                     : QString::asprintf("P%4d ", number) +
                                                           QLatin1String(flash::UnreadPage);
                text += pageLine.toLatin1() + ExportLineEnd;
            }
            for (const QString& line : FlashChunkLines(address, bytes, request.hex, page))
                text += line.toLatin1() + (result == 0 ? "" : flash::UnreadMark) + ExportLineEnd;
            // Checked after the first chunk only, so a page whose first chunk went unanswered also
            // ends appending.
            if (chunks == 0 && !page.valid())
                appending = false; // the archive ends at the first empty page
            if (appending && result == 0)
                buffer_.AppendFrame(mb_.reply(), std::max(0, mb_.replyLength() - 2));
            address += flash::ChunkBytes;
        }
        // A page cut short by a stop keeps the lines of the chunks that were read.
        if (!file.write(text) || !file.commit()) {
            if (fileError_.isEmpty()) {
                fileError_ = file.error();
                view_.messageBox(fileError_);
            }
            view_.log(file.error());
        }
        // Only a stop during the page makes chunks short. That partial page is written but not
        // counted in pagesRead_.
        if (chunks < flash::ChunksPerPage) {
            stopped = true;
            break;
        }
        // The chunks advanced the address by 512; this skips the unread half of the 1024-byte
        // span, so 0x80000200 becomes 0x80000400.
        address += flash::PageSpan - flash::PageBytes;
        ++pagesRead_;
        // Counts down: with count 10, the first page shows Page=10 and the last shows Page=1.
        view_.mainStatus(QString::asprintf("Page=%d", count - i));
        if (progress)
            progress(i + 1, count);
        // An exception reply is a reply: only silence counts towards a dead line.
        silentPages = unanswered == flash::ChunksPerPage ? silentPages + 1 : 0;
        // Three fully silent pages in a row end the run, whatever remains to be asked.
        if (silentPages >= flash::SilentPagesLimit) {
            lineSilent = true;
            break;
        }
    }
    // Also covers runs that left the loop another way, such as a dead line or skipped file pages,
    // while the flag was already clear.
    if (!running_ && pagesRead_ < count)
        stopped = true;

    // The priority order: stop, dead line, file error, missing replies, complete.
    outcome_ = stopped                 ? FlashDumpOutcome::Stopped
               : lineSilent            ? FlashDumpOutcome::LineSilent
               : !fileError_.isEmpty() ? FlashDumpOutcome::FileError
               : failedRequests_ > 0   ? FlashDumpOutcome::MissingReplies
                                       : FlashDumpOutcome::Complete;
    view_.log(FlashDumpEndLine(outcome_, pagesRead_, count, failedRequests_));
    if (const QString failure = FlashDumpFailureText(outcome_, failedRequests_); !failure.isEmpty())
        view_.mainStatus(failure);
    view_.log(FlashTimeLine(clock().time()));
    // Cleared so that callers see that the run is over.
    running_ = false;
    return pagesRead_;
}

FlashDumpThread::FlashDumpThread(FlashDump& dump, FlashDumpRequest request, QObject* parent)
    : QThread(parent), dump_(dump), request_(std::move(request)) {
    setObjectName(QStringLiteral("ThFlash"));
}

// The line is adopted for this thread and released only after run returns, that is, after the last
// page's text has been committed.
void FlashDumpThread::run() {
    LineOwner& line = dump_.modbus().port().line;
    line.adoptRun();
    dump_.run(request_);
    line.releaseRun();
}
