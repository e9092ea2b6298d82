// Download progress: the time covered by reply frames as the download sees them, whatever
// their bytes; the share stays within 0..100 (or -1 while unknown) and never goes back.
#include "FuzzSupport.h"
#include "Rgport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const bool byDate = in.u8() & 1;
    const int64_t from = in.u32();
    const int64_t to = from + in.u32() - (1LL << 31);
    CoveredTime covered;
    covered.reset(byDate, from, to);
    int last = covered.percent();
    while (in.left() > 0) {
        const size_t length = std::min<size_t>(in.u8(), in.left());
        uint8_t frame[256] = {};
        for (size_t i = 0; i < length; ++i)
            frame[i] = in.u8();
        covered.add(frame, static_cast<int>(length));
        const int percent = covered.percent();
        if (percent < -1 || percent > 100 || percent < last)
            std::abort();
        last = percent;
    }
    return 0;
}
