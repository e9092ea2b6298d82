// Moving the regulator programs of the sample buffer's program store between the instrument
// (function 66), program files and the listing. No widgets: the window and the command line
// both drive it and show its messages in their own way.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

class Modbus;
class SampleBuffer;

// What a transfer shows while it runs.
class ProgramTransferView {
public:
    virtual ~ProgramTransferView() = default;
    // "npac=%d" after each packet; 0 once a read has stopped.
    virtual void packetCounter(int /*count*/) {}
    virtual void progress(int /*percent*/) {}
};

// How a transfer or file operation ended.
enum class ProgramEnd {
    Done,           // read, written, opened or saved
    StoreEmpty,     // nothing to write or save: the store holds no programs
    LineBusy,       // another run holds the serial line
    ReadFailed,     // a read packet got no valid reply
    TooLong,        // more packets than a program store holds
    Silent,         // a write packet got no reply at all
    WriteRefused,   // a write packet got an exception or a reply of another function
    FileUnreadable, // the program file could not be read
    FileUnwritable, // the program file could not be written
    FileCut,        // the program file ends inside a program
};

// The log line or message box text of an end: "Ошибка чтения программы", "Буфер программ
// пуст!", "Error open file", ...; empty for Done, whose lines carry the count.
QString ProgramEndText(ProgramEnd end);

// The end of a transfer or file operation.
struct ProgramOutcome {
    ProgramEnd end = ProgramEnd::Done;
    bool ok() const { return end == ProgramEnd::Done; }
    // Lines for the message log, in order (the transfer's, then the count's).
    QStringList log;
    // Programs in the store afterwards.
    int programs = 0;
    // A message box for the user (file operations), empty when none.
    QString messageBox;
    // FileCut: the program (from 1) the file ends inside.
    int cutProgram = 0;
};

class ProgramTransfer {
public:
    static constexpr uint8_t Function = 0x42;
    static constexpr int ReplyDataLimit = 128; // data bytes in one read reply
    static constexpr int PacketWords = 16;     // words in one write packet
    static constexpr int MaxReadPackets = 512;
    static constexpr int MaxWritePackets = 15;
    static constexpr int FileLimit = 512; // bytes of a program file that are loaded
    static constexpr uint8_t Flags = 0x03;

    ProgramTransfer(Modbus& modbus, SampleBuffer& buffer, const uint8_t& deviceAddress,
                    ProgramTransferView& view)
        : mb_(modbus), buffer_(buffer), address_(deviceAddress), view_(view) {}

    // Instrument → store. The store is replaced only when the first reply brings data; a
    // read that fails later keeps what arrived so far.
    ProgramOutcome read();
    // Store → instrument: packets of up to 16 words, the first sub-type 3, the rest 4, and
    // a closing sub-type 4 packet with the number of programs.
    ProgramOutcome write();

    // The data bytes of a valid function-66 read reply of `length` bytes (CRC included):
    // -1 when it is not one (wrong function, data count past the frame or over 128).
    static int replyDataCount(const uint8_t* reply, int length);

    // File → store: the first 512 bytes of `path`. A file that cannot be read (missing, not
    // a regular file, unreadable) leaves the store as it was and asks for "Error open file".
    static ProgramOutcome openFile(SampleBuffer& buffer, const QString& path);
    // The program (from 1) that program file bytes end inside, 0 when they end with a whole
    // program, an empty header or nothing. Only the bytes a file load takes count.
    static int cutProgram(const QByteArray& bytes);
    // The store's words up to its word count, little-endian; "Буфер программ пуст!" when it
    // holds no programs.
    static QByteArray fileBytes(SampleBuffer& buffer);
    // Store → file through a checked replacing write: a failure leaves any earlier file whole
    // and asks for "Error open file"; `error` (when given) receives the reason.
    static ProgramOutcome saveFile(SampleBuffer& buffer, const QString& path,
                                   QString* error = nullptr);
    // Loads file bytes into the store as 128-byte chunks framed like read replies.
    static void loadBytes(SampleBuffer& buffer, const QByteArray& bytes);

private:
    Modbus& mb_;
    SampleBuffer& buffer_;
    const uint8_t& address_;
    ProgramTransferView& view_;
};

// The program folder chosen in the folder dialog: `picked` followed by "Prog" and a separator,
// unless `picked` is itself a folder named "Prog" (for instance the folder already in use),
// which is taken as it is. Empty `picked` (cancelled) keeps `current`.
QString programFolderFromDialog(const QString& current, const QString& picked);
