// The archive on disk and as text: the names of the files under the archive folder, reading a
// binary archive file back into the sample buffer, the text export of the whole buffer, the
// listing of one block for the list window, and the print layout file.
//
// Nothing here shows anything: dialogs, status panels and the message log belong to the
// windows, which show the results and texts returned here.
//
// Text files are cp1251 with CRLF line ends (ExportLineEnd): they are read by people on the
// instrument makers' platform, whose editors expect that form.
#pragma once

#include "Rgggf.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

inline constexpr const char* ExportLineEnd = "\r\n";

// --- File names
//
// Each builds its path under `base` from the date and time `when` and creates the folder of
// the file with all missing parents. Paths use '/' whatever the platform.

// base/NNNNNNN/DDMMYY/hhmmss.BIN
QString ArchiveFileName(const QString& base, uint32_t instrumentNumber, const QDateTime& when);
// The same path, no folder created.
QString ArchiveFilePath(const QString& base, uint32_t instrumentNumber, const QDateTime& when);
// base/YYYYMMDD/hhmmss.txt
QString DumpFileName(const QString& base, const QDateTime& when);
// base/DD-MM-YYYY/hh-mm-ss.txt, no folder created: the text export's proposal.
QString ExportFileName(const QString& base, const QDateTime& when);

// --- Reading a binary archive file back

// A stretch of an archive file that no frame took, with what the reader found wrong there.
struct ArchiveDamage {
    enum class Reason {
        Stray,     // bytes between frames: a fragment of a failed exchange, or no frame at all
        FrameType, // a frame whose sub-type byte no archive reply carries
        WordCount, // a frame claiming more than 64 words
        CutShort,  // the last frame, cut short by the end of the file
    };
    qint64 offset = 0; // of the first byte, from the start of the file
    qint64 length = 0;
    Reason reason = Reason::Stray;
    int value = 0; // the refused byte (FrameType, WordCount)

    bool operator==(const ArchiveDamage&) const = default;
};

// Finds the reply frames in the bytes of an archive file and appends each complete frame to the
// sample buffer. Tolerates what a download may leave between frames (fragments of exchanges
// that failed) and resynchronises on damage.
class FrameAssembler {
public:
    static constexpr int FrameSize = 134;
    static constexpr int MaxWords = 64; // a word count above this is damage

    explicit FrameAssembler(SampleBuffer& buffer);

    void Feed(const uint8_t* bytes, int count);

    // False sub-type bytes and impossible word counts met so far.
    int Errors() const { return errors_; }
    int Frames() const { return frames_; }
    // Bytes fed so far that no completed frame took: damage, stray fragments and a frame
    // begun but not completed.
    qint64 Skipped() const { return fed_ - framed_; }
    // Bytes of a frame begun but not completed.
    int Pending() const { return position_; }
    // Every stretch no completed frame took, in file order; a frame begun but not completed
    // counts as cut short, unless `cutByLimit` says the reading stopped before the file's end.
    std::vector<ArchiveDamage> Damage(bool cutByLimit) const;

private:
    void feed(uint8_t byte);
    void resetFrame();
    // The byte may be the address of a frame that follows: hunt for its function byte.
    void resynchronise(uint8_t byte);
    void refused(ArchiveDamage::Reason reason, uint8_t byte);

    SampleBuffer& buffer_;
    std::array<uint8_t, FrameSize> frame_{};
    int position_ = 0;
    int errors_ = 0;
    int frames_ = 0;
    qint64 fed_ = 0;
    qint64 framed_ = 0;
    qint64 at_ = 0;                      // offset of the byte being fed
    qint64 framedEnd_ = 0;               // offset just past the last completed frame
    std::optional<ArchiveDamage> cause_; // first refusal since that frame
    std::vector<ArchiveDamage> damage_;
    bool blockSeen_ = false;
    std::optional<uint8_t> sync_; // the first non-zero byte of the file
};

struct ArchiveReadResult {
    bool opened = false;
    int errors = 0;
    int frames = 0;          // complete frames appended
    int unfinishedBytes = 0; // of a last frame cut short by the end of the file
    qint64 notRead = 0;      // bytes past what the sample buffer holds (4 MiB): not read
    qint64 skipped = 0;      // bytes read that no frame took (a frame cut by the 4 MiB aside)
    int blocks = 0;          // blocks of the chain (SampleBuffer::ChainBlocks)
    QString error;           // why the file was not opened (a device or pipe is refused)
    std::vector<ArchiveDamage> damage; // the skipped bytes, where and why

    // Opened, and at least one block came of it: a file without one (random bytes, another
    // program's file) is no archive and is refused as a whole.
    bool usable() const { return opened && blocks > 0; }
};

// Clears the buffer and fills it from the file, at most SampleBuffer::DataSize bytes of it;
// a last frame cut short counts as one error. On an open failure, and for a target that is
// not a regular file, the buffer is untouched.
// The end frame of the file sets only the archive instrument number: the instrument number
// stays 0 after the clear, since a file says nothing about the instrument now connected.
ArchiveReadResult ReadArchiveFile(const QString& path, SampleBuffer& buffer);

// Texts for the windows around a read-back and a finished download.
// The refusal of a file that opened but holds no archive block.
QString ArchiveNoBlockText();
// The log line for a file read with bytes skipped: how many.
QString ArchiveSkippedText(qint64 skipped);
// The log line for a file larger than the buffer: how many bytes were left unread.
QString ArchiveNotReadText(qint64 notRead);
// The log lines a usable read-back adds before its report: bytes skipped, then the tail left
// out; none for a clean file.
QStringList ReadBackWarnings(const ArchiveReadResult& result);
QString ReadStartText(); // "Старт чтения архива": status line and log before reading
QString OpenFileErrorText(); // "Error open file": read-back status panel and export box
QString ReadFinishedText();  // "Чтение архива завершено"
QString ArchiveLoadedText(uint32_t instrumentNumber); // "Архив загружен %07d"

struct LoadReport {
    QString mainStatus;  // main window, status panel 3
    QString chartStatus; // chart window, status panel 2
};
// What a finished load shows: "Архив загружен" with the instrument number on the main window
// and the archive instrument number on the chart window, each `message` while its number is 0.
LoadReport LoadedReport(const SampleBuffer& buffer, const QString& message);

struct ReadBackReport {
    LoadReport loaded;
    QString chartFile;   // chart window, status panel 3
    QString chartErrors; // chart window, status panel 1: "Error=%d", a blank when none
};
ReadBackReport ReadBackReportTexts(const QString& path, const ArchiveReadResult& result,
                                   const SampleBuffer& buffer);

// --- Text export and block listing

struct ExportOptions {
    // Points the chart window holds: the interval line ends at this sample. Unset while no
    // chart exists: the end of the last block.
    std::optional<int> chartPoints;
    // "in=%d", the samples of the current block written so far; at most every 100 ms.
    std::function<void(const QString&)> progress;
    // Receives the interval line.
    std::function<void(const QString&)> log;
};

struct ExportResult {
    bool opened = false;  // false: "Error open file", nothing written
    bool written = false; // every byte reached the file
    QString error;        // why not, naming the file; empty when written
    int blocks = 0;
    int samples = 0;
};

// Appends the whole buffer as text to `path` (refused when it is not a regular file), from
// the export cursor's first block on;
// `savedAt` is the moment the export began (the one its file name proposal was built from).
ExportResult ExportText(const QString& path, SampleBuffer& buffer, const QDateTime& savedAt,
                        const ExportOptions& options = {});

// The block under the walk cursor in the export's layout, one memo line each: the block line,
// the sample lines, and the closing line with the last sample's date and time.
QStringList ListBlock(SampleBuffer& buffer);

// --- Print layout file

// Millimetres of the printed page, as the print window's edits hold them.
struct PrintLayout {
    int marginLeft = 20;    // Margin_Left
    int marginTop = 5;      // Margin_Top
    int marginBottom = 130; // Margin_Bot: the chart's height
    int textLeft = 20;      // Text_Left
    int textTop = 160;      // Text_Top

    bool operator==(const PrintLayout&) const = default;
};

struct LayoutFileResult {
    PrintLayout layout;
    bool found = false;
    QString logLine; // "Файл Подпись.txt считан" or "... отсутствует"
    qint64 bytesRead = 0; // how far into the file the reading went
};

QString LayoutFileName(); // "Подпись.txt", in the program's own folder

// Reads the first two lines of the file: margins from line 1, text position from line 2, and
// nothing after them. Only the first 320 characters of a line count; the rest of a first line
// is skipped up to the next line, but a first line longer than 64 KiB ends the reading there.
// A value out of its range takes its fallback; a line or number that is not there leaves the
// value `current` gives. A file that cannot be opened gives the defaults of PrintLayout.
LayoutFileResult ReadLayoutFile(const QString& path, const PrintLayout& current = {});
