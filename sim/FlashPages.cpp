/*
 * Renders the recorded archive blocks as the instrument's flash pages and serves 128-byte reads
 * from them. Nothing is stored between requests: each read rebuilds the whole addressed page by
 * walking the blocks in order and counting the pages each one takes.
 */
#include "FlashPages.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace sim {

namespace {

using namespace flashmem;

size_t pagesOf(const ArchiveBlock& b) {
    // Ceiling division: 500 samples take (500 + 245) / 246 = 3 pages, holding 246, 246 and 8
    // samples.
    return (b.samples.size() + PageSamples - 1) / PageSamples;
}

void putU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

} // namespace

size_t flashPagesUsed(const std::vector<ArchiveBlock>& blocks) {
    size_t pages = 0;
    for (const ArchiveBlock& b : blocks)
        pages += pagesOf(b);
    return std::min(pages, PageCount);
}

std::array<uint8_t, PageSpan> flashPage(const std::vector<ArchiveBlock>& blocks, size_t page) {
    std::array<uint8_t, PageSpan> out;
    out.fill(0xFF);
    size_t first = 0;
    for (const ArchiveBlock& b : blocks) {
        const size_t n = pagesOf(b);
        // Skips whole blocks until it reaches the one holding this page; with blocks of 3 and 4
        // pages, page 5 is the second block's third page and starts at sample 2 × 246 = 492.
        if (page >= first + n) {
            first += n;
            continue;
        }
        const size_t from = (page - first) * PageSamples;
        const size_t count = std::min(PageSamples, b.samples.size() - from);
        const ArchiveTime start = b.timeOf(from);
        using namespace std::chrono;
        const sys_days epoch = sys_days(year(2000) / January / 1);
        // The page's timestamp is that of its first sample, split into whole days since 2000-01-01
        // and the seconds remaining into that day.
        const auto since = start - epoch;
        const auto days = floor<std::chrono::days>(since);
        uint16_t sum = 0;
        for (size_t i = 0; i < count; ++i) {
            const uint16_t code = b.samples[from + i];
            putU16(out.data() + HeaderBytes + 2 * i, code);
            // The check value is a 16-bit sum that wraps on overflow.
            sum = uint16_t(sum + code);
        }
        putU16(out.data(), PageMark);
        out[2] = uint8_t(b.period);
        out[3] = uint8_t(count);
        putU16(out.data() + 4, sum);
        out[6] = b.sensorType;
        out[7] = b.unitCode;
        putU32(out.data() + 8, uint32_t(days.count()));
        putU32(out.data() + 12, uint32_t(duration_cast<seconds>(since - days).count()));
        putU16(out.data() + 16, uint16_t(b.rangeMin));
        putU16(out.data() + 18, uint16_t(b.rangeMax));
        break;
    }
    return out;
}

Response flashRead(const std::vector<ArchiveBlock>& blocks, std::span<const uint8_t> payload) {
    if (payload.size() != 4)
        return Response::fail(IllegalDataValue);
    const uint32_t address = uint32_t(payload[0]) | uint32_t(payload[1]) << 8 |
                             uint32_t(payload[2]) << 16 | uint32_t(payload[3]) << 24;
    // Address 0x80000C80 gives page 3 and offset 128; any offset above 896 would run past the
    // 1024-byte page and is refused.
    const size_t page = (address & ~AddressFlag) >> PageShift;
    const size_t offset = address & (PageSpan - 1);
    if (!(address & AddressFlag) || page >= PageCount || offset + ChunkBytes > PageSpan)
        return Response::fail(IllegalDataAddress);
    const std::array<uint8_t, PageSpan> bytes = flashPage(blocks, page);
    Bytes body{ReadPage, uint8_t(ChunkBytes / 2)};
    body.insert(body.end(), bytes.begin() + offset, bytes.begin() + offset + ChunkBytes);
    return Response::ok(std::move(body));
}

} // namespace sim
