// Checked file writes. Every file the program writes goes through CheckedFile (or the
// WriteWholeFile shortcut), so that
//  - a target that exists and is not a regular file (a device node, a pipe, a socket, a folder)
//    is refused before anything is opened or renamed, and left as it was;
//  - every write, flush and commit is checked, and the first failure is kept with a Russian
//    text that names the file, for a message box, the log or standard error.
// Replace writes beside the target and renames on commit(), so a failure never leaves half a
// file; Append adds to the end of the file (created when missing) and keeps what was written
// before a failure.
#pragma once

#include <QByteArrayView>
#include <QString>

#include <memory>

class QFile;
class QFileDevice;

class CheckedFile {
public:
    // AppendNew: Append to a file this open creates; one that exists already is refused.
    enum class Mode { Replace, Append, AppendNew };

    explicit CheckedFile(QString path);
    ~CheckedFile(); // an uncommitted Replace is discarded; an Append is flushed and closed
    CheckedFile(const CheckedFile&) = delete;
    CheckedFile& operator=(const CheckedFile&) = delete;

    // False when the target is refused or cannot be opened; error() says why.
    bool open(Mode mode);
    bool isOpen() const;

    // Each returns false once anything has failed, and keeps the first failure.
    bool write(QByteArrayView bytes);
    bool flush(); // hands what was written to the system (Append: a cut cable keeps it)
    // Flushes and waits until the disk has it (fsync): for data whose only other copy is
    // about to go.
    bool sync();
    // Flushes and closes; a Replace takes the target's place only now. True when every byte
    // reached the file.
    bool commit();

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    QString path() const { return path_; }

    // Empty when `path` may be written: missing, or a regular file (a link to one counts).
    // Otherwise the refusal text.
    static QString refusal(const QString& path);

private:
    bool fail(const QString& what);

    QString path_;
    std::unique_ptr<QFileDevice> file_;
    Mode mode_ = Mode::Replace;
    QString error_;
    bool committed_ = false;
};

// Writes `bytes` as the whole of `path` (Replace). Empty on success, else the failure text.
QString WriteWholeFile(const QString& path, QByteArrayView bytes);

// Opens `path` for reading only when it is a regular file (a link to one counts): a pipe would
// block the reader and a device might never end. Empty on success, else the reason, naming
// the file.
QString OpenInputFile(QFile& file, const QString& path);
