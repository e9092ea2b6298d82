// Flash dump text files: any bytes read back as the dump reader reads them, then everything
// that reads the buffer built from them. The first four bytes choose the chart's points.
#include "ArchiveChecks.h"
#include "DumpReader.h"
#include "FuzzSupport.h"
#include "Rgggf.h"

namespace {

SampleBuffer& buffer() {
    static SampleBuffer b; // 4 MiB: allocated once, cleared by every read-back
    return b;
}

fuzz::ScratchFile& scratch() {
    static fuzz::ScratchFile file;
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint32_t chartPoints = in.u32();
    SampleBuffer& b = buffer();
    const DumpReadResult r = ReadFlashDumpFile(scratch().write(in.rest(), in.left()), b);
    if (!r.opened || r.pages < 0 || r.blocks < 0 || r.blocks > r.pages)
        std::abort();
    if (b.WritePosition() < 0 || b.WritePosition() > SampleBuffer::DataSize)
        std::abort();
    fuzz::walkEverything(b, scratch(), chartPoints);
    return 0;
}
