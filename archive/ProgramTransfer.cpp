/*
 * Moves the sample buffer's program store between the instrument, through `mb_.MbProgramCmd`, and
 * program files. `read` sends a first request (argument 1) and then follow-ups (argument 2) until
 * an empty reply. `write` sends data packets (3 for the first, 4 after it) and ends with one
 * packet carrying the program count. `openFile` and `saveFile` pass files through the same store
 * in the same little-endian word layout. Every path reports through a `ProgramOutcome`: its end
 * code, log lines and message-box text. `write` and `fileBytes` depend on `CountPrograms`
 * rewinding the store's read position before they read words.
 */
#include "ProgramTransfer.h"

#include "CheckedFile.h"
#include "LineOwner.h"
#include "Rgggf.h"
#include "Rgmbus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// Writes 4 bytes per word, lowest first; `out` must hold 4 × `count` bytes.
void putWords(const uint32_t* words, int count, uint8_t* out) {
    for (int i = 0; i < count; ++i)
        for (int b = 0; b < 4; ++b)
            out[4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
}

} // namespace

// `Done` gives an empty text, and both file failures share one text.
QString ProgramEndText(ProgramEnd end) {
    switch (end) {
    case ProgramEnd::Done:
        break;
    case ProgramEnd::StoreEmpty:
        return QStringLiteral("Буфер программ пуст!");
    case ProgramEnd::LineBusy:
        return LineOwner::busyText();
    case ProgramEnd::ReadFailed:
        return QStringLiteral("Ошибка чтения программы");
    case ProgramEnd::TooLong:
        return QStringLiteral("Программа слишком длинная");
    case ProgramEnd::Silent:
        return QStringLiteral("Регистратор молчит");
    case ProgramEnd::WriteRefused:
        return QStringLiteral("Ошибка записи программы");
    case ProgramEnd::FileUnreadable:
    case ProgramEnd::FileUnwritable:
        return QStringLiteral("Error open file");
    case ProgramEnd::FileCut:
        return QStringLiteral("Файл обрезан: последняя программа неполная");
    }
    return {};
}

// Byte 1 must echo `Function` and byte 3 is the data count. The length must cover the four leading
// bytes, the data and two more: a count of 10 needs at least 16 bytes.
int ProgramTransfer::replyDataCount(const uint8_t* reply, int length) {
    if (reply == nullptr || length < 6 || reply[1] != Function)
        return -1;
    const int m = reply[3];
    if (m > ReplyDataLimit || m + 6 > length)
        return -1;
    return m;
}

ProgramOutcome ProgramTransfer::read() {
    ProgramOutcome out;
    uint8_t result = mb_.MbProgramCmd(address_, nullptr, 1, 0, Flags);
    // A refused line is checked before the result, since no request went out.
    if (mb_.lineRefused()) {
        out.end = ProgramEnd::LineBusy;
        out.log << ProgramEndText(out.end);
        return out;
    }
    // An exception reply is no data: its third byte is a CRC byte, not a count.
    int m = result == Function ? replyDataCount(mb_.reply(), mb_.replyLength()) : -1;
    bool received = false;
    if (m < 0) {
        // Nothing arrived: the store keeps what it held, and no "received" line follows.
        out.end = ProgramEnd::ReadFailed;
        out.log << ProgramEndText(out.end);
    } else if (m > 0) {
        received = true;
        view_.progress(0);
        buffer_.ClearPrograms();
        buffer_.StorePrograms(mb_.reply(), 4 + m);
        int counter = 1;
        QString transfer;
        // The counter is 2 at the first follow-up. The packet that pushes it past `MaxReadPackets`
        // is still stored before the loop stops.
        for (;;) {
            ++counter;
            result = mb_.MbProgramCmd(address_, nullptr, 2, 0, Flags);
            m = result == Function ? replyDataCount(mb_.reply(), mb_.replyLength()) : -1;
            if (m < 0) {
                out.end = ProgramEnd::ReadFailed;
                transfer = ProgramEndText(out.end);
                break;
            }
            if (m == 0) {
                transfer = QStringLiteral("Чтение программы завершено");
                break;
            }
            buffer_.StorePrograms(mb_.reply(), 4 + m); // bytes past the 512th are dropped
            if (counter > MaxReadPackets) {
                out.end = ProgramEnd::TooLong;
                transfer = ProgramEndText(out.end);
                break;
            }
            view_.packetCounter(counter);
        }
        view_.packetCounter(0);
        out.log << transfer;
    } else {
        received = true; // the instrument holds nothing new: the store is kept
    }
    // Counted on every path, including a failed read, so the outcome reports what the store now
    // holds.
    out.programs = buffer_.CountPrograms();
    if (received)
        out.log << (out.programs > 0 ? QStringLiteral("Принято %1 программ").arg(out.programs)
                                     : ProgramEndText(ProgramEnd::StoreEmpty));
    return out;
}

ProgramOutcome ProgramTransfer::write() {
    ProgramOutcome out;
    view_.progress(0);
    const int programs = buffer_.CountPrograms(); // also rewinds the read position
    out.programs = programs;
    if (programs == 0) {
        out.end = ProgramEnd::StoreEmpty;
        out.log << ProgramEndText(out.end);
        return out;
    }
    uint32_t words[PacketWords];
    uint8_t bytes[4 * PacketWords];
    QString last;
    // A store of N words goes out as ceil(N / `PacketWords`) data packets. The first round that
    // reads no words then sends one final packet holding only the program count, and the loop ends
    // once that packet is acknowledged.
    for (int counter = 0;;) {
        const int b = buffer_.ReadProgramWords(PacketWords, words);
        // Zeroes the unused tail of the packet; only `count` words are converted and sent.
        std::fill(words + b, words + PacketWords, 0u);
        int count = b;
        if (b == 0) {
            words[0] = static_cast<uint32_t>(programs);
            count = 1;
        }
        putWords(words, count, bytes);
        const uint8_t result = mb_.MbProgramCmd(address_, bytes, counter == 0 ? 3 : 4,
                                                static_cast<uint8_t>(count), Flags);
        if (mb_.lineRefused())
            out.end = ProgramEnd::LineBusy;
        else if (result == MbNoReply)
            out.end = ProgramEnd::Silent;
        else if (result != Function) // an exception, or not an acknowledgement of this function
            out.end = ProgramEnd::WriteRefused;
        if (!out.ok()) {
            last = ProgramEndText(out.end);
            break;
        }
        last = QStringLiteral("Передано %1 программ").arg(programs);
        ++counter;
        if (counter == MaxWritePackets) {
            out.end = ProgramEnd::TooLong;
            last = ProgramEndText(out.end);
            break;
        }
        view_.packetCounter(counter);
        if (b == 0)
            break;
    }
    out.log << last;
    return out;
}

// Cuts the bytes into reply-shaped frames (byte 1 `Function`, byte 3 the count) so that
// `StorePrograms` takes them as it takes received data, including its cap at `ProgramBytes`.
void ProgramTransfer::loadBytes(SampleBuffer& buffer, const QByteArray& bytes) {
    uint8_t frame[4 + ReplyDataLimit] = {0, Function, 0, 0};
    for (qsizetype at = 0; at < bytes.size(); at += ReplyDataLimit) {
        const int n = static_cast<int>(std::min<qsizetype>(ReplyDataLimit, bytes.size() - at));
        frame[3] = static_cast<uint8_t>(n);
        std::copy_n(bytes.constData() + at, n, reinterpret_cast<char*>(frame + 4));
        buffer.StorePrograms(frame, 4 + n);
    }
}

ProgramOutcome ProgramTransfer::openFile(SampleBuffer& buffer, const QString& path) {
    ProgramOutcome out;
    // Only a regular file is opened: a pipe or a device would block the window.
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        out.end = ProgramEnd::FileUnreadable;
        out.messageBox = ProgramEndText(out.end);
        return out;
    }
    // Read before the store is touched, so that a failing read changes nothing.
    const QByteArray bytes = file.read(FileLimit);
    if (file.error() != QFileDevice::NoError) {
        out.end = ProgramEnd::FileUnreadable;
        out.messageBox = ProgramEndText(out.end);
        return out;
    }
    // A file ending inside a program is refused whole: loaded, its header would be sent on
    // promising steps that never follow.
    if (const int cut = cutProgram(bytes)) {
        out.end = ProgramEnd::FileCut;
        out.cutProgram = cut;
        out.programs = cut - 1;
        out.messageBox = ProgramEndText(out.end);
        out.log << out.messageBox;
        return out;
    }
    // The returned notice is not used here; only the clearing matters.
    buffer.ClearProgramsWithNotice();
    loadBytes(buffer, bytes);
    out.programs = buffer.CountPrograms();
    out.log << (out.programs > 0 ? QStringLiteral("Открыто %1 программ").arg(out.programs)
                                 : QStringLiteral("Файл пуст!"));
    return out;
}

// Walks the words as `programStepsAt` does. It returns 0 when the bytes end on a program boundary
// or at a closing header. Otherwise it returns the number of the program they end inside: a 2-step
// program (4 words) followed by 1 stray byte gives 2.
int ProgramTransfer::cutProgram(const QByteArray& bytes) {
    const QByteArray loaded = bytes.left(FileLimit);
    const auto words = static_cast<int>(loaded.size() / 4);
    const auto wordAt = [&loaded](int i) {
        uint32_t w = 0;
        for (int b = 0; b < 4; ++b)
            w |= static_cast<uint32_t>(static_cast<uint8_t>(loaded[4 * i + b])) << (8 * b);
        return w;
    };
    int word = 0;
    for (int program = 1;; ++program) {
        if (word >= words) // stray bytes here are the start of a header
            return loaded.size() > 4 * word ? program : 0;
        const int steps = static_cast<int>(wordAt(word) >> 16);
        if (steps == 0) // the closing header: anything after it is not a program
            return 0;
        if (word + 2 + steps > words)
            return program;
        word += 2 + steps;
    }
}

QByteArray ProgramTransfer::fileBytes(SampleBuffer& buffer) {
    QByteArray bytes;
    // Without this rewind, reading would start wherever an earlier read left off.
    buffer.CountPrograms(); // rewinds the read position
    uint32_t words[32];
    uint8_t chunk[4 * 32];
    for (int n; (n = buffer.ReadProgramWords(32, words)) > 0;) {
        putWords(words, n, chunk);
        bytes.append(reinterpret_cast<const char*>(chunk), 4 * n);
    }
    return bytes;
}

ProgramOutcome ProgramTransfer::saveFile(SampleBuffer& buffer, const QString& path,
                                         QString* error) {
    ProgramOutcome out;
    out.programs = buffer.CountPrograms();
    if (out.programs == 0) {
        out.end = ProgramEnd::StoreEmpty;
        out.log << ProgramEndText(out.end);
        return out;
    }
    // An empty text means the whole file was written.
    const QString failure = WriteWholeFile(path, fileBytes(buffer));
    if (!failure.isEmpty()) {
        // `error` may be null when the caller only needs the outcome.
        if (error)
            *error = failure;
        out.end = ProgramEnd::FileUnwritable;
        out.messageBox = ProgramEndText(out.end);
        return out;
    }
    out.log << QStringLiteral("Сохранено %1 программ").arg(out.programs);
    return out;
}

// An empty pick keeps the current folder, and every other result ends with a separator. On a POSIX
// system, picking the root "/" is chopped to "" and gives "/Prog/".
QString programFolderFromDialog(const QString& current, const QString& picked) {
    if (picked.isEmpty())
        return current;
    const QChar sep = QDir::separator();
    QString folder = QDir::toNativeSeparators(QDir::cleanPath(picked));
    // Picking the folder in use (or any folder named Prog) must not add a second Prog.
    if (QFileInfo(folder).fileName() == QLatin1String("Prog"))
        return folder + sep;
    if (folder.endsWith(sep)) // the root folder
        folder.chop(1);
    return folder + sep + QStringLiteral("Prog") + sep;
}
