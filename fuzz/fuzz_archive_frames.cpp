// Archive frames: the bytes of an archive file read back through the frame assembler (or
// through the file reader itself), or reply frames handed straight to AppendFrame as a
// download does; then everything that reads the buffer built from them.
#include "ArchiveChecks.h"
#include "FuzzSupport.h"
#include "Rgarc.h"
#include "Rgggf.h"

namespace {

SampleBuffer& buffer() {
    static SampleBuffer b; // 4 MiB: allocated once, cleared for every input
    return b;
}

fuzz::ScratchFile& scratch() {
    static fuzz::ScratchFile file;
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t mode = in.u8();
    const uint32_t chartPoints = in.u32();
    SampleBuffer& b = buffer();
    b.Clear();

    switch (mode % 3) {
    case 0: { // a file read back, fed in pieces of any size
        const int piece = 1 + (mode >> 2);
        FrameAssembler assembler(b);
        for (size_t at = 0; at < in.left(); at += piece)
            assembler.Feed(in.rest() + at,
                           static_cast<int>(std::min<size_t>(piece, in.left() - at)));
        if (assembler.Pending() < 0 || assembler.Pending() >= FrameAssembler::FrameSize)
            std::abort();
        fuzz::checkDamage(assembler.Damage(false), assembler.Skipped(), in.left());
        break;
    }
    case 1: { // the same through the file reader
        const ArchiveReadResult r = ReadArchiveFile(scratch().write(in.rest(), in.left()), b);
        if (!r.opened)
            std::abort();
        if (r.notRead == 0)
            fuzz::checkDamage(r.damage, r.skipped, in.left());
        break;
    }
    default: // download replies: a length byte, then that many bytes of the reply as received
        while (in.left() > 0) {
            const size_t length = std::min<size_t>(in.u8(), in.left());
            b.AppendFrame(in.rest(), static_cast<int>(length));
            for (size_t i = 0; i < length; ++i)
                in.u8();
        }
        break;
    }
    if (b.WritePosition() < 0 || b.WritePosition() > SampleBuffer::DataSize)
        std::abort();
    fuzz::walkEverything(b, scratch(), chartPoints);
    return 0;
}
