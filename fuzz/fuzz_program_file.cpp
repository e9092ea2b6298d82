// A regulator program file: any bytes, opened as the "Программа" tab opens it, counted,
// listed and saved back; and the same bytes judged as a function-66 read reply.
#include "FuzzSupport.h"
#include "ProgramTransfer.h"
#include "Rgggf.h"

#include <cstring>
#include <memory>

namespace {

fuzz::ScratchFile& scratch() {
    static fuzz::ScratchFile file;
    return file;
}

SampleBuffer& buffer() {
    static const auto b = std::make_unique<SampleBuffer>();
    return *b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SampleBuffer& store = buffer();
    const QByteArray before = ProgramTransfer::fileBytes(store);
    const ProgramOutcome opened = ProgramTransfer::openFile(store, scratch().write(data, size));
    const size_t loaded = std::min<size_t>(size, ProgramTransfer::FileLimit);
    // A file ending inside a program is refused whole and leaves the store as it was.
    const int cut = ProgramTransfer::cutProgram(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (cut > 0) {
        if (opened.end != ProgramEnd::FileCut || opened.cutProgram != cut ||
            ProgramTransfer::fileBytes(store) != before)
            std::abort();
        return 0;
    }
    // The first 512 bytes, no more, in whole words.
    if (!opened.ok() || store.ProgramWordCount() != static_cast<int>(loaded / 4))
        std::abort();
    const int programs = store.CountPrograms();
    // Every program needs a header, a title and at least one step.
    if (programs != opened.programs || programs * 3 > store.ProgramWordCount())
        std::abort();
    const QStringList lines = store.ListPrograms();
    if (lines.size() < 2 * programs)
        std::abort();
    // Saving writes back exactly the words that were loaded.
    const QByteArray saved = ProgramTransfer::fileBytes(store);
    if (saved.size() != static_cast<qsizetype>(loaded / 4 * 4) ||
        std::memcmp(saved.constData(), data, static_cast<size_t>(saved.size())) != 0)
        std::abort();

    // As a read reply: a data count that fits the frame and the packet, or a refusal.
    const int m = ProgramTransfer::replyDataCount(data, static_cast<int>(size));
    if (m > ProgramTransfer::ReplyDataLimit || (m >= 0 && static_cast<size_t>(m) + 6 > size))
        std::abort();
    if (m >= 0) {
        store.ClearPrograms();
        store.StorePrograms(data, 4 + m);
        if (store.ProgramWordCount() != m / 4)
            std::abort();
    }
    return 0;
}
