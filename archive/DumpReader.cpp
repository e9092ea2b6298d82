/*
 * Rebuilds archive frames in a SampleBuffer from a text hex dump of flash pages, line by line. A
 * page line resets the state; the next two lines give 20 header bytes. judgePage then decides
 * whether the page continues the current block or opens a new one. Later lines feed sample words
 * into frame_. frame_ is flushed to the buffer when it fills, when a block opens, when a page is
 * unread, when the read ends, or when finish runs. ReadFlashDumpFile clears the buffer, feeds each
 * line until feedLine returns false, then finishes and collects the counters.
 */
#include "DumpReader.h"

#include "Rgggf.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int PaddedLine = 66;
constexpr int FirstWordColumn = 11;
constexpr int WordStep = 7;
constexpr uint8_t SubTypeOpener = 2;
constexpr uint8_t SubTypeSamples = 3;

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

DumpReader::DumpReader(SampleBuffer& buffer) : buffer_(buffer) {
    startFrame(SubTypeSamples);
}

uint16_t DumpReader::word(QByteArrayView line, int w) {
    // Word w starts at column 11 + 7w, so w 2 starts at column 25. Blanks are skipped, then hex
    // digits are gathered; only the low 16 bits remain, and a field with no hex digits gives 0.
    int i = FirstWordColumn + WordStep * w;
    const int end = int(std::min<qsizetype>(line.size(), MaxLine));
    while (i < end && line[i] == ' ')
        ++i;
    uint32_t value = 0;
    for (; i < end && isHexDigit(line[i]); ++i) {
        const char c = line[i];
        const uint32_t digit = c <= '9' ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10);
        value = value << 4 | digit;
    }
    return uint16_t(value);
}

void DumpReader::startFrame(uint8_t subType) {
    std::memset(frame_, 0, sizeof frame_);
    // Byte 3 is left for the word count that appendFrame fills in; data begins at offset 4.
    frame_[0] = 1;
    frame_[1] = 65;
    frame_[2] = subType;
    position_ = 4;
}

void DumpReader::appendFrame() {
    if (position_ <= 4)
        return;
    // For example, position 20 gives (20 − 4) ÷ 2 = 8 words.
    frame_[3] = uint8_t((position_ - 4) / 2);
    buffer_.AppendFrame(frame_, position_);
    if (frame_[2] == SubTypeOpener)
        ++blocks_;
}

bool DumpReader::feedLine(QByteArrayView raw) {
    if (state_ == State::Ended)
        return false;
    // Cut to the looked-at length, the line end dropped, padded with blanks.
    QByteArray line(raw.first(std::min<qsizetype>(raw.size(), MaxLine)).toByteArray());
    while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r'))
        line.chop(1);
    // A page line always starts a page: a page cut short, or one claiming more samples than a
    // page holds, does not swallow the next page's header as samples.
    const bool unread = line.endsWith(flash::UnreadMark);
    if (line.startsWith('P')) {
        pageUnread_ = false;
        state_ = State::FirstHeader;
        if (line.contains(flash::UnreadPage))
            pageUnread();
        return true;
    }
    if (unread) {
        pageUnread();
        return true;
    }
    // Padding makes a short line's missing words read as blanks, which gives 0.
    if (line.size() < PaddedLine)
        line.append(PaddedLine - line.size(), ' ');
    switch (state_) {
    case State::SeekPage:
    case State::Ended:
        break;
    case State::FirstHeader:
        // The first header line gives eight words, stored low byte first as header bytes 0 to 15;
        // the second line adds bytes 16 to 19.
        for (int w = 0; w < 8; ++w) {
            const uint16_t v = word(line, w);
            header_[2 * w] = uint8_t(v);
            header_[2 * w + 1] = uint8_t(v >> 8);
        }
        state_ = State::SecondHeader;
        break;
    case State::SecondHeader:
        for (int w = 0; w < 2; ++w) {
            const uint16_t v = word(line, w);
            header_[16 + 2 * w] = uint8_t(v);
            header_[17 + 2 * w] = uint8_t(v >> 8);
        }
        // The second header line's remaining words already hold samples, from word 2 on.
        judgePage(line);
        break;
    case State::Samples:
        storeSamples(line, 0);
        break;
    }
    return state_ != State::Ended;
}

void DumpReader::judgePage(QByteArrayView line) {
    const FlashPageHeader page = FlashPageHeader::parse(header_);
    // An invalid header ends the whole read: the pending frame is flushed, and feedLine returns
    // false from now on.
    if (!page.valid()) {
        appendFrame();
        startFrame(SubTypeSamples);
        state_ = State::Ended;
        return;
    }
    ++pages_;
    const int64_t m = page.startTime();
    const int64_t gap = expected_ - m;
    // A page continues the block when period, sensor and limits match and its start is within one
    // period of where the previous samples end. For example, with period 10, expected 5000 and
    // start 5008, expected becomes 5000 + count × 10, not 5008 + count × 10.
    const bool continues = haveOpener_ && page.period == opener_.period &&
                           page.sensorType == opener_.sensorType &&
                           page.minimum == opener_.minimum && page.maximum == opener_.maximum &&
                           std::llabs(gap) <= page.period;
    if (continues) {
        expected_ += int64_t(page.count) * page.period;
    } else {
        appendFrame();
        opener_ = page;
        haveOpener_ = true;
        expected_ = m + int64_t(page.count) * page.period;
        startFrame(SubTypeOpener);
        const FlashPageTime t = FlashTimeOf(page.dayCount, page.seconds);
        uint8_t* h = frame_ + 4;
        // In this opener header the limits go high byte first, unlike the sample words, and the
        // year is stored minus 2000.
        h[0] = 0;
        h[1] = page.period;
        h[2] = page.unitCode;
        h[3] = page.sensorType;
        h[4] = uint8_t(uint16_t(page.minimum) >> 8);
        h[5] = uint8_t(page.minimum);
        h[6] = uint8_t(uint16_t(page.maximum) >> 8);
        h[7] = uint8_t(page.maximum);
        h[8] = 0;
        h[9] = uint8_t(t.second);
        h[10] = uint8_t(t.minute);
        h[11] = uint8_t(t.hour);
        h[12] = uint8_t(t.day);
        h[13] = uint8_t(t.month);
        h[14] = uint8_t(t.year - 2000);
        h[15] = 20;
        position_ = 4 + SampleBuffer::HeaderSize;
    }
    remaining_ = page.count;
    state_ = State::SeekPage;
    // A page with no samples stays in SeekPage until the next page line.
    if (remaining_ > 0) {
        state_ = State::Samples;
        storeSamples(line, 2);
    }
}

void DumpReader::storeSamples(QByteArrayView line, int from) {
    for (int w = from; w < 8 && remaining_ > 0; ++w) {
        const uint16_t v = word(line, w);
        frame_[position_] = uint8_t(v);
        frame_[position_ + 1] = uint8_t(v >> 8);
        position_ += 2;
        // A full frame is flushed, and the samples go on in a new frame of the samples sub-type,
        // within the same block.
        if (position_ >= FrameBytes) {
            appendFrame();
            startFrame(SubTypeSamples);
        }
        --remaining_;
    }
    if (remaining_ == 0)
        state_ = State::SeekPage;
}

void DumpReader::pageUnread() {
    if (state_ == State::Ended)
        return;
    // Counted once per page, however many unread lines it has.
    if (!pageUnread_)
        ++unreadPages_;
    pageUnread_ = true;
    // What the page still had to give is unknown: its header or samples are not taken, and
    // the next page does not continue a block across the gap.
    if (state_ != State::SeekPage) {
        appendFrame();
        startFrame(SubTypeSamples);
        // Clearing the opener makes the next valid page open a new block.
        haveOpener_ = false;
        remaining_ = 0;
        state_ = State::SeekPage;
    }
}

void DumpReader::finish() {
    appendFrame();
    startFrame(SubTypeSamples);
}

DumpReadResult ReadFlashDumpFile(const QString& path, SampleBuffer& buffer) {
    DumpReadResult result;
    const QFileInfo info(path);
    QFile file(path);
    if (path.isEmpty()) {
        result.error = QStringLiteral("файл не выбран");
        return result;
    }
    // A path that does not exist passes this test; the open below then reports the error.
    if (info.exists() && !info.isFile()) {
        result.error = QStringLiteral("%1: не обычный файл").arg(path);
        return result;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return result;
    }
    result.opened = true;
    buffer.Clear();
    DumpReader reader(buffer);
    bool more = true;
    while (more && !file.atEnd()) {
        const QByteArray line = file.readLine(DumpReader::MaxLine + 1);
        // The rest of an over-long line is not looked at (nor held in memory).
        if (!line.endsWith('\n'))
            while (!file.atEnd() && !file.readLine(4096).endsWith('\n')) {
            }
        more = reader.feedLine(line);
    }
    // Flushes the last partial frame, which no later page line would push out.
    reader.finish();
    result.pages = reader.pages();
    result.blocks = reader.blocks();
    result.unreadPages = reader.unreadPages();
    result.endedAtEmptyPage = reader.endedAtEmptyPage();
    return result;
}
