// An arbitrary 4 MiB data area: whatever damage a chain may carry, walking it, timing its
// samples and exporting it must stay inside the area and end.
//
// The input is placed at the start of the area where the chain begins, or repeated over the
// whole area, or placed at the end of the area or at an offset it names behind a first block
// whose length leads there; the rest stays zero.
#include "ArchiveChecks.h"
#include "FuzzSupport.h"
#include "Rgggf.h"

#include <cstring>

namespace {

SampleBuffer& buffer() {
    static SampleBuffer b;
    return b;
}

fuzz::ScratchFile& scratch() {
    static fuzz::ScratchFile file;
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t Area = SampleBuffer::DataSize;
    fuzz::Input in(data, size);
    const uint8_t placement = in.u8();
    const uint32_t offsetField = in.u32();
    const uint32_t chartPoints = in.u32();
    const size_t length = std::min(in.left(), Area);

    SampleBuffer& b = buffer();
    b.Clear();
    // The buffer fills its area only from instrument frames; a damaged area is written here
    // directly, as a bad download or a bad file could leave it.
    uint8_t* area = const_cast<uint8_t*>(b.Data());
    const auto leadTo = [area](size_t at) {
        // The next length field is at length + 8: a first block of at − 8 bytes.
        const uint32_t first = at >= 8 ? static_cast<uint32_t>(at - 8) : 0;
        for (int i = 0; i < 4; ++i)
            area[i] = static_cast<uint8_t>(first >> (8 * i));
    };
    switch (placement % 4) {
    case 0:
        std::memcpy(area, in.rest(), length);
        break;
    case 1: {
        const size_t at = Area - std::min(length, Area - 32);
        std::memcpy(area + at, in.rest(), Area - at);
        leadTo(at);
        break;
    }
    case 2: {
        const size_t at = 32 + offsetField % (Area - 32);
        std::memcpy(area + at, in.rest(), std::min(length, Area - at));
        leadTo(at);
        break;
    }
    default:
        if (length > 0)
            for (size_t at = 0; at < Area; at += length)
                std::memcpy(area + at, in.rest(), std::min(length, Area - at));
        break;
    }
    fuzz::walkEverything(b, scratch(), chartPoints);
    return 0;
}
