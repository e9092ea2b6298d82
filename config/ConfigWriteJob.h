// A write of the parameter image to the instrument from start to end: the archive paused (or
// stopped and deleted first when the archive volume changes), the blocks, the commit, and the
// archive resumed. The window's DelayCMD timer and the command line's loop drive it with
// tick(); both only answer its questions.
#pragma once

#include "Commands.h"
#include "Transfer.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

class Modbus;
class RgDevice;

enum class ConfigWriteQuestion {
    StopArchive,   // a running archive is stopped for the write
    DeleteArchive, // a new archive volume deletes the archive first
};
// "Останавливать архив?", "Удалять архив?"; the title is "Подтвердите" for both.
QString ConfigWriteQuestionText(ConfigWriteQuestion question);

// What the job asks and shows; the window and the command line answer in their own way.
class ConfigWriteHost {
public:
    virtual ~ConfigWriteHost() = default;
    virtual bool confirm(ConfigWriteQuestion question) = 0;
    // The deletion was declined: the edited archive volume is back at the instrument's.
    virtual void archiveVolumeKept(uint8_t /*volume*/) {}
    // Just before a running archive would be paused: a host that has not read the archive
    // state since connecting reads it now.
    virtual void beforeArchivePause() {}
    virtual void log(const QString&) {}
    virtual void progress(int /*percent*/) {}
    virtual void messageBox(const QString&) {}
    // Item index of the output-mode selector, captured before a write; -1 when none.
    virtual int outputModeIndex() const { return -1; }
    // A write sequence has ended, taken or not: the fixed-current panel follows the archive.
    virtual void writeEnded() {}
    // The write is to end as soon as it consistently can (a signal, the window closed).
    virtual bool stopRequested() const { return false; }
};

enum class ConfigWriteOutcome {
    Pending,        // not started yet, or waiting for the archive's deletion
    Written,        // the blocks and the commit were taken
    NothingRead,    // no configuration read since connecting: nothing to start from
    StopDeclined,   // the user kept the running archive: nothing was sent
    StopRefused,    // the instrument did not take the archive's stop: nothing was written
    DeletionFailed, // the instrument did not take the stop or the deletion: nothing written
    FileUnusable,   // the calibration file could not be used
    BlockRefused,   // a block was not taken: no commit followed
    CommitRefused,  // the blocks were taken, the commit was not
    Stopped,        // a stop came first: the blocks before it were sent, no commit
    VerifyFailed,   // committed, but what was read back differs from what was sent
};

class ConfigWriteJob : private TransferView {
public:
    ConfigWriteJob(Modbus& modbus, RgDevice& device, const uint8_t& deviceAddress,
                   ArchiveControl& archive, ConfigWriteHost& host);

    // "Запись": the edited configuration. An archive volume that differs from the
    // instrument's asks whether to delete the archive; yes stops and deletes it and writes on
    // the tick that ends the deletion, no keeps the instrument's volume and writes at once.
    // False when nothing was started (see outcome()).
    bool startConfiguration();
    // The factory settings, or the calibration block of `calibrationFile`, written at once.
    bool start(WriteKind kind, const QString& calibrationFile = QString());

    // One step: the archive's sequencer (deletion, resume), and the write that waited for the
    // deletion. Every DelayIntervalMs while busy().
    void tick();
    // Ticks are still wanted: a deletion or a resume is under way.
    bool busy() const;
    // The write sequence is running (its exchanges wait with the event loop running), or
    // ticks are still wanted.
    bool underWay() const { return writing_ || busy(); }
    // When the next tick is due: DelayIntervalMs after the last step, or now when it sends
    // nothing (a resume after a write that paused nothing).
    std::chrono::steady_clock::time_point nextTickAt() const;

    ConfigWriteOutcome outcome() const { return outcome_; }
    // The image blocks the last write sent and the instrument took, of how many.
    int blocksWritten() const { return transfer_.blocksWritten(); }
    int blocksInWrite() const { return transfer_.blocksInWrite(); }
    int blocksInSequence() const { return transfer_.blocksInSequence(); }
    // Reading the written blocks back after every write; on unless switched off.
    void setVerify(bool on) { transfer_.setVerify(on); }
    const std::vector<ImageDifference>& verifyDifferences() const {
        return transfer_.verifyDifferences();
    }
    // The last write stopped a running archive for itself (and resumes it after).
    bool pausedArchive() const { return pausedArchive_; }

private:
    void write();

    // TransferView: the sequence's output goes to the host; the pause and the resume are the
    // job's.
    void log(const QString& text) override { host_.log(text); }
    void progress(int percent) override { host_.progress(percent); }
    void messageBox(const QString& text) override { host_.messageBox(text); }
    int outputModeIndex() const override { return host_.outputModeIndex(); }
    bool stopRequested() const override { return host_.stopRequested(); }
    bool pauseArchiveForWrite() override;
    void writeFinished() override;

    RgDevice& device_;
    ArchiveControl& archive_;
    ConfigWriteHost& host_;
    ConfigTransfer transfer_;
    WriteKind kind_ = WriteKind::Configuration;
    QString calibrationFile_;
    // The archive volume a write that waits for the deletion brings.
    std::optional<uint8_t> volumeAfterDeletion_;
    bool waitingForDeletion_ = false;
    bool stopDeclined_ = false;
    bool pausedArchive_ = false;
    bool writing_ = false;
    ConfigWriteOutcome outcome_ = ConfigWriteOutcome::Pending;
    std::chrono::steady_clock::time_point lastStep_{};
};
