// Moving the parameter image between the configurator, the instrument and files: reading the
// configuration, the write sequences (configuration, factory settings, calibration), the
// binary file and the text dump.
#pragma once

#include "ImageFields.h"

#include <QString>

#include <cstdint>
#include <vector>

class Modbus;
class RgDevice;

// What a transfer asks of the window or of the command line.
class TransferView {
public:
    virtual ~TransferView() = default;
    virtual void log(const QString&) {}
    virtual void progress(int /*percent*/) {}
    virtual void messageBox(const QString&) {}
    // Stops a running archive before anything is sent; false when the user declines.
    virtual bool pauseArchiveForWrite() { return true; }
    // Called at the end of every write sequence: resume a paused archive later and refresh
    // the fixed-current panel.
    virtual void writeFinished() {}
    // Item index of the output-mode selector, captured before a write; -1 when none.
    virtual int outputModeIndex() const { return -1; }
    // The write is to end early (a signal, the window closed); asked between requests.
    virtual bool stopRequested() const { return false; }
};

enum class WriteKind { Configuration, Factory, Calibration };

// Where the last write sequence ended.
enum class WriteEnd {
    Written,       // every block and the commit were taken
    NotPaused,     // the archive was not stopped for it: nothing was sent
    FileUnusable,  // the calibration file could not be used: nothing was sent
    BlockRefused,  // a block was not taken: no commit followed
    CommitRefused, // the blocks were taken, the commit was not
    Stopped,       // a stop came before every block was in: no commit was sent
    VerifyFailed,  // written and committed, but the blocks read back differ or went unread
};

class ConfigTransfer {
public:
    static constexpr int CalibrationBytesNeeded = 108; // offsets 64..107 reach the instrument

    ConfigTransfer(Modbus& modbus, RgDevice& device, const uint8_t& deviceAddress,
                   TransferView& view)
        : mb_(modbus), device_(device), address_(deviceAddress), view_(view) {}

    // Eight reads of 32 words through the image window into deviceImage, which then becomes
    // the edited image too, unless `KeepEdits` keeps the edited one.
    enum ReadMode { ReplaceEdits, KeepEdits };
    bool readConfiguration(ReadMode mode = ReplaceEdits);
    // The write sequence of a kind; `calibrationFile` names the .bin file for Calibration.
    // False when the user declined to stop the archive, the calibration file was unusable or
    // the instrument did not take a block (the sequence then ends there, without a commit).
    // A configuration write sends only the blocks holding a byte that differs from
    // deviceImage, the instrument's image as last read or written (all of them while no read
    // has been made); the commit follows in any case. After the commit the blocks sent are
    // read back and compared unless verification is off: a difference is logged field by
    // field, shown in a message box, ends the sequence as VerifyFailed and leaves what was
    // read in deviceImage.
    bool writeSequence(WriteKind kind, const QString& calibrationFile = QString());
    WriteEnd writeEnd() const { return writeEnd_; }
    // The image blocks of the last write sequence that the instrument took, how many were to
    // be sent, and how many the whole sequence has (the commit not counted).
    int blocksWritten() const { return blocksWritten_; }
    int blocksInWrite() const { return blocksInWrite_; }
    int blocksInSequence() const { return blocksInSequence_; }
    // Reading back after a write; on unless switched off.
    void setVerify(bool on) { verify_ = on; }
    bool verify() const { return verify_; }
    // What the last read-back found different (sent as a, read as b); empty when it matched.
    const std::vector<ImageDifference>& verifyDifferences() const { return verifyDifferences_; }

    // deviceImage as a 1024-byte file, and as the 64-record text dump. Both are written
    // beside the target and renamed, so a failure never leaves half a file; a target that is
    // not a regular file is refused. On failure saveError() says why (also in the log).
    bool saveBinary(const QString& path);
    bool saveTextDump(const QString& path);
    QString saveError() const { return saveError_; }

    // The hidden service buttons: one 8-word read (not stored) and one 8-word block write.
    uint8_t PackRd();
    uint8_t PackWr();

private:
    struct Block {
        int wordOffset;
        int words;
        int sourceWord; // the buffer's words it carries
    };
    // Reads the blocks back and compares them with `sent` (memory order).
    void verifyWritten(const std::vector<Block>& blocks, const ParamImage& sent);
    // A block at `wordOffset` carrying the buffer's words from `sourceWord` (default: the same).
    uint8_t writeBlock(int wordOffset, int words, int sourceWord = -1);
    bool loadCalibration(const QString& path);
    bool saveFile(const QString& path, const QByteArray& data);

    Modbus& mb_;
    RgDevice& device_;
    const uint8_t& address_;
    TransferView& view_;
    QString saveError_;
    WriteEnd writeEnd_ = WriteEnd::Written;
    int blocksWritten_ = 0;
    int blocksInWrite_ = 0;
    int blocksInSequence_ = 0;
    bool verify_ = true;
    std::vector<ImageDifference> verifyDifferences_;
};
