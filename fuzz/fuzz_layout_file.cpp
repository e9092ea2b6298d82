// The print layout file "Подпись.txt": any bytes, read as the print window reads them.
#include "FuzzSupport.h"
#include "Rgarc.h"

namespace {

fuzz::ScratchFile& scratch() {
    static fuzz::ScratchFile file;
    return file;
}

bool within(int value, int lowest, int highest) {
    return value >= lowest && value <= highest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const LayoutFileResult r = ReadLayoutFile(scratch().write(data, size));
    const PrintLayout& l = r.layout;
    // Every value read is in its range: defaults and fallbacks are.
    if (!r.found || !within(l.marginLeft, 0, 40) || !within(l.marginTop, 0, 40) ||
        !within(l.marginBottom, 60, 130) || !within(l.textLeft, 0, 40) ||
        !within(l.textTop, 130, 180))
        std::abort();
    return 0;
}
