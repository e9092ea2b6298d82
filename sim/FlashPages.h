// The instrument's archive flash seen page by page: function-65 sub-type 15 reads 128 bytes at a
// flash address (four data bytes, little-endian): bit 31 set, page number from bit 10, byte
// within the page in bits 0..9; the reply is sub-type 15 with 64 words.
//
// The pages hold the same recorded archive as the function-65 reads (ArchiveModel): each block
// fills pages of up to 246 samples in turn, a page's samples following on from the page before;
// the pages after the last one are erased (0xFF). A page:
//   0 mark 0xCA85 (LE)   2 period   3 N   4 check value (sum of the codes)   6 sensor type
//   7 unit code   8 day count since 2000-01-01   12 seconds since midnight   16 range minimum
//   18 range maximum   20 N codes; the rest of the 1024 bytes erased
// A request without bit 31, for a page past the last of the memory, or running past the end
// of a page gets exception 2; a payload of another length exception 3.
#pragma once

#include "ArchiveBlock.h"
#include "Instrument.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace sim {

namespace flashmem {
inline constexpr uint8_t ReadPage = 15;
inline constexpr uint32_t AddressFlag = 0x80000000u;
inline constexpr int PageShift = 10;
inline constexpr size_t PageSpan = size_t(1) << PageShift;
inline constexpr size_t ChunkBytes = 128;
inline constexpr size_t PageCount = 4096;
inline constexpr uint16_t PageMark = 0xCA85;
inline constexpr size_t HeaderBytes = 20;
inline constexpr size_t PageSamples = 246; // what the first 512 bytes of a page hold
} // namespace flashmem

// The page number where each block's pages start, and the total, for `blocks`.
size_t flashPagesUsed(const std::vector<ArchiveBlock>& blocks);

// The whole 1024-byte span of page `page` for `blocks`.
std::array<uint8_t, flashmem::PageSpan> flashPage(const std::vector<ArchiveBlock>& blocks,
                                                  size_t page);

// A sub-type 15 request: `payload` is the four address bytes. The reply body (sub-type, word
// count, 128 bytes) or an exception.
Response flashRead(const std::vector<ArchiveBlock>& blocks, std::span<const uint8_t> payload);

} // namespace sim
