// The simulator's side of the line: arbitrary bytes arriving as requests, split into frames
// and answered by the instrument model (registers, clock, image window, archive reads), and the
// configuration file it starts with (--image).
//
// Requests with a wrong CRC stop at the frame check; so that the handlers behind it are
// searched too, one mode hands length-prefixed frames over with their CRC appended here.
#include "ConfigImage.h"
#include "DeviceModel.h"
#include "Framing.h"
#include "FuzzSupport.h"
#include "Instrument.h"

#include <cstdlib>

namespace {

fuzz::ScratchFile& scratch() {
    static fuzz::ScratchFile file;
    return file;
}

void answer(sim::Instrument& instrument, sim::FrameAssembler& assembler, bool silence) {
    while (auto frame = assembler.next(silence)) {
        if (frame->bytes.size() > sim::FrameAssembler::MaxPending)
            std::abort();
        if (const auto reply = instrument.handle(frame->bytes))
            if (reply->size() < 4 || !sim::crcOk(*reply))
                std::abort(); // every reply leaves as a whole frame
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t mode = in.u8();
    sim::SimOptions options;
    options.fourChannel = (mode & 4) != 0;
    options.archivePackets = 1 + (mode >> 3);
    sim::Instrument instrument(options);
    sim::DeviceModel device(options);
    device.install(instrument);
    sim::FrameAssembler assembler;
    const auto now = sim::FrameAssembler::Clock::now();

    switch (mode % 3) {
    case 0: { // the raw stream, in pieces
        const size_t piece = 1 + in.u8() % 32;
        while (in.left() > 0) {
            const size_t n = std::min(piece, in.left());
            assembler.push(in.rest(), n, now);
            for (size_t i = 0; i < n; ++i)
                in.u8();
            answer(instrument, assembler, false);
        }
        answer(instrument, assembler, true);
        break;
    }
    case 1: // frames of a length byte and their bytes, sealed with a good CRC
        while (in.left() > 0) {
            sim::Bytes frame(in.u8() % 64);
            for (uint8_t& b : frame)
                b = in.u8();
            if (!frame.empty())
                frame[0] &= 1; // our address (1) or a broadcast
            sim::appendCrc(frame);
            assembler.push(frame.data(), frame.size(), now);
            answer(instrument, assembler, false);
            answer(instrument, assembler, true);
        }
        break;
    default: { // the configuration file given with --image
        sim::ImageBytes image;
        std::string error;
        const bool loaded =
            sim::loadImageFile(scratch().write(in.rest(), in.left()).toStdString(), image, error);
        if (loaded != (in.left() == image.size()))
            std::abort(); // exactly one image's bytes, nothing else
        if (loaded)
            device.setImage(image);
        break;
    }
    }
    return 0;
}
