// An arbitrary 4 MiB data area: whatever damage a chain may carry, walking it, timing its
// samples and exporting it must stay inside the area and end.
//
// The input is placed at the start of the area, at its end, at an offset it names, or
// repeated over the whole area; the rest stays zero.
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
    switch (placement % 4) {
    case 0:
        std::memcpy(area, in.rest(), length);
        break;
    case 1:
        std::memcpy(area + Area - length, in.rest(), length);
        break;
    case 2: {
        const size_t at = offsetField % (Area - length + 1);
        std::memcpy(area + at, in.rest(), length);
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
