/*
 * Writes the parameter image to the instrument through a ConfigTransfer and maps how the transfer
 * ended onto a ConfigWriteOutcome. start writes at once. startConfiguration may first have the
 * archive deleted; the write then waits until tick finds the archive control's PendingConfigWrite
 * at WriteDue. The job is also the transfer's TransferView. It forwards output to the host, asks
 * the host whether to stop the archive, and has the resume scheduled when a sequence ends.
 * lastStep_ records the time of each step, and nextTickAt uses it to pace ticks.
 */
#include "ConfigWriteJob.h"

#include "Rg45p.h"

QString ConfigWriteQuestionText(ConfigWriteQuestion question) {
    return question == ConfigWriteQuestion::StopArchive ? QStringLiteral("Останавливать архив?")
                                                        : QStringLiteral("Удалять архив?");
}

ConfigWriteJob::ConfigWriteJob(Modbus& modbus, RgDevice& device, const uint8_t& deviceAddress,
                               ArchiveControl& archive, ConfigWriteHost& host)
    : device_(device), archive_(archive), host_(host),
      transfer_(modbus, device, deviceAddress, *this) {}

// Each start clears what a previous run left: the outcome, the calibration file and any pending
// volume.
bool ConfigWriteJob::startConfiguration() {
    outcome_ = ConfigWriteOutcome::Pending;
    kind_ = WriteKind::Configuration;
    calibrationFile_.clear();
    volumeAfterDeletion_.reset();
    // Without a configuration read since connecting there is no image to write from. The outcome
    // is NothingRead and false is returned.
    if (!device_.testLinkFlag(LS_CONFIG_READ)) {
        outcome_ = ConfigWriteOutcome::NothingRead;
        return false;
    }
    const uint8_t volume = device_.editImage.u8(Field::aVlm);
    bool deleteFirst = false;
    // Only an edited volume that differs from the instrument's saved one asks about deletion.
    if (volume != device_.savedArchiveVolume) {
        if (host_.confirm(ConfigWriteQuestion::DeleteArchive)) {
            deleteFirst = true;
            // Taken as the instrument's once the deletion has happened.
            volumeAfterDeletion_ = volume;
        } else {
            // Declined: the edited volume is put back, so the write sends the instrument's own
            // volume.
            device_.editImage.setU8(Field::aVlm, device_.savedArchiveVolume);
            host_.archiveVolumeKept(device_.savedArchiveVolume);
        }
    }
    if (!deleteFirst) {
        host_.log(QStringLiteral("Объем архива не записан."));
        // Here the write runs to its end before returning. True only means something was started,
        // so the caller reads outcome() for the result.
        write();
        return true;
    }
    // If the deletion cannot be started, nothing is written and the pending volume is dropped.
    if (!archive_.deleteBeforeWrite()) {
        volumeAfterDeletion_.reset();
        outcome_ = ConfigWriteOutcome::DeletionFailed;
        return false;
    }
    // The write now waits for the tick that sees the deletion done.
    waitingForDeletion_ = true;
    lastStep_ = std::chrono::steady_clock::now();
    return true;
}

bool ConfigWriteJob::start(WriteKind kind, const QString& calibrationFile) {
    outcome_ = ConfigWriteOutcome::Pending;
    kind_ = kind;
    calibrationFile_ = calibrationFile;
    volumeAfterDeletion_.reset();
    write();
    // True only when the whole sequence was written.
    return outcome_ == ConfigWriteOutcome::Written;
}

void ConfigWriteJob::write() {
    waitingForDeletion_ = false;
    // The deleted archive's new volume becomes the saved instrument volume just before the blocks
    // go out. It is empty for writes that did not wait for a deletion.
    if (volumeAfterDeletion_) {
        device_.savedArchiveVolume = *volumeAfterDeletion_;
        volumeAfterDeletion_.reset();
    }
    // These flags are set during the sequence by pauseArchiveForWrite, so they are cleared before
    // it runs.
    stopDeclined_ = false;
    pausedArchive_ = false;
    // writing_ stays true while the exchanges run the event loop, so underWay() reports the write
    // as running.
    writing_ = true;
    transfer_.writeSequence(kind_, calibrationFile_);
    writing_ = false;
    switch (transfer_.writeEnd()) {
    case WriteEnd::Written:
        outcome_ = ConfigWriteOutcome::Written;
        break;
    case WriteEnd::NotPaused:
        // The same transfer end is split by whether the user said no or the instrument refused the
        // stop.
        outcome_ =
            stopDeclined_ ? ConfigWriteOutcome::StopDeclined : ConfigWriteOutcome::StopRefused;
        break;
    case WriteEnd::FileUnusable:
        outcome_ = ConfigWriteOutcome::FileUnusable;
        break;
    case WriteEnd::BlockRefused:
        outcome_ = ConfigWriteOutcome::BlockRefused;
        break;
    case WriteEnd::CommitRefused:
        outcome_ = ConfigWriteOutcome::CommitRefused;
        break;
    case WriteEnd::Stopped:
        outcome_ = ConfigWriteOutcome::Stopped;
        break;
    case WriteEnd::VerifyFailed:
        outcome_ = ConfigWriteOutcome::VerifyFailed;
        break;
    }
    lastStep_ = std::chrono::steady_clock::now();
}

void ConfigWriteJob::tick() {
    lastStep_ = std::chrono::steady_clock::now();
    archive_.tick();
    if (!waitingForDeletion_)
        return;
    // WriteDue means the deletion finished and the waiting write may go. Zero means the archive
    // control gave up. Any other value keeps waiting for the next tick.
    if (archive_.PendingConfigWrite == ArchiveControl::WriteDue) {
        // The flag is cleared first, so the write is made only once.
        archive_.PendingConfigWrite = 0;
        if (host_.stopRequested()) {
            // The deletion could not be called back; the write that waited for it is simply
            // not made, and the volume stays the instrument's.
            waitingForDeletion_ = false;
            volumeAfterDeletion_.reset();
            outcome_ = ConfigWriteOutcome::Stopped;
        } else {
            write();
        }
    } else if (archive_.PendingConfigWrite == 0) {
        // The instrument did not take the deletion; the archive control has said so.
        waitingForDeletion_ = false;
        volumeAfterDeletion_.reset();
        outcome_ = ConfigWriteOutcome::DeletionFailed;
    }
}

bool ConfigWriteJob::busy() const {
    return waitingForDeletion_ || archive_.DelayMode != ArchiveControl::Idle;
}

std::chrono::steady_clock::time_point ConfigWriteJob::nextTickAt() const {
    // A resume that follows a write which paused nothing sends nothing, so its tick is due at
    // once. Every other tick comes DelayIntervalMs after the last step.
    if (!waitingForDeletion_ && archive_.DelayMode == ArchiveControl::Resume &&
        archive_.ArchiveState != ArchiveControl::PausedForWrite)
        return std::chrono::steady_clock::now();
    return lastStep_ + std::chrono::milliseconds(ArchiveControl::DelayIntervalMs);
}

bool ConfigWriteJob::pauseArchiveForWrite() {
    host_.beforeArchivePause();
    // The host is asked only if the archive control calls the callback. The answer is kept so
    // write() can report StopDeclined.
    const bool paused = archive_.PauseArchiveForWrite([this] {
        const bool yes = host_.confirm(ConfigWriteQuestion::StopArchive);
        stopDeclined_ = !yes;
        return yes;
    });
    // Taken from the archive state rather than from the return value, so it is true only when the
    // archive really is paused for this write.
    pausedArchive_ = archive_.ArchiveState == ArchiveControl::PausedForWrite;
    return paused;
}

void ConfigWriteJob::writeFinished() {
    // Every sequence end has the archive's resume scheduled and tells the host, whether the write
    // was taken or not.
    archive_.ResumeArchiveLater();
    host_.writeEnded();
}
