/*
 * Writes a configuration image to a connected instrument through the session's ConfigWriteJob,
 * stepping the job by hand until it is idle. The job's outcome becomes printed lines, error
 * messages and an exit status. A StopOnSignal flag is checked between stages: before anything is
 * sent, a signal closes the port with NothingSent. Once the job has finished, a signal instead
 * reports what the stopped write did. The instrument's configuration is always read first, and
 * only then is the edit image overwritten with the file's bytes.
 */
#include "ConfigWriteCommand.h"

#include "CliJournal.h"
#include "CliStop.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

namespace cli {

namespace {

const QString NothingSent = QStringLiteral("configuration not written (nothing sent)");

// What a write that a signal stopped did, and the archive's state after it.
QString writeSummary(const ConfigWriteJob& job, const ArchiveControl& archive) {
    QString text;
    switch (job.outcome()) {
    case ConfigWriteOutcome::Written:
        text = QStringLiteral("configuration written");
        break;
    case ConfigWriteOutcome::Stopped:
        text = QStringLiteral("configuration not written (%1 of %2 blocks sent, no commit: the "
                              "instrument keeps its previous configuration)")
                   .arg(job.blocksWritten())
                   .arg(job.blocksInWrite());
        break;
    default:
        text = QStringLiteral("configuration not written (the instrument did not take it)");
        break;
    }
    if (job.pausedArchive())
        text += archive.ArchiveState == ArchiveControl::Running
                    ? QStringLiteral("; archive running again")
                    : QStringLiteral("; archive left stopped: the instrument did not take its "
                                     "restart");
    return text;
}

int stoppedBy(PortSession& session, const StopOnSignal& stopper, const QString& what) {
    // The port is closed before the message, and the exit status is the one the stopper gives for
    // its signal.
    session.port().ComClose();
    error(QStringLiteral("stopped by signal %1: %2.").arg(stopper.signal()).arg(what));
    return stopper.exitStatus();
}

} // namespace

int writeConfiguration(const LineOptions& line, const QByteArray& image, bool verify) {
    PortSession session(line);
    // The same flag is handed to the stopper and, by pointer, to the view.
    std::atomic<bool> carryOn{true};
    // Not the line's cancel: a block cut off halfway would leave nobody knowing what arrived.
    const StopOnSignal stopper(carryOn);
    session.view().carryOn = &carryOn;
    ConfigTransfer transfer(session.modbus(), session.device(), session.address(), session.view());
    const int connected = session.connect();
    // The signal is checked before the connect status, so a signal during connect is reported as a
    // stop rather than as a failed connection.
    if (stopper.signal())
        return stoppedBy(session, stopper, NothingSent);
    if (connected != Ok)
        return connected;
    // The write starts from what the instrument holds, as in the window.
    const bool read = transfer.readConfiguration();
    if (stopper.signal())
        return stoppedBy(session, stopper, NothingSent);
    if (!read) {
        error(QStringLiteral("the configuration could not be read before writing."));
        return InstrumentError;
    }
    // Exactly ImageSize bytes are taken from `image`; the device state read above is left as it
    // is.
    std::memcpy(session.device().editImage.data(), image.constData(), ImageSize);
    ConfigWriteJob& job = session.writeJob();
    job.setVerify(verify);
    // The journal is built before the job starts and lives until the function returns.
    const ConfigWriteJournal journal(session, job);
    job.startConfiguration();
    // The archive paused for the write is resumed on a later step, as the window's timer does;
    // a signal waits for it too.
    while (job.busy()) {
        std::this_thread::sleep_until(job.nextTickAt());
        job.tick();
    }
    // A closing read tells whether the instrument still answers after the commit.
    bool answers = true;
    // Runs only after a Written outcome with no signal; a return of 0 from the two-register read
    // counts as an answer.
    if (!stopper.signal() && job.outcome() == ConfigWriteOutcome::Written)
        answers =
            session.modbus().MbReadRegs(session.address(), 191, 2, MbLogSent | MbLogReply) == 0;
    if (stopper.signal())
        return stoppedBy(session, stopper, writeSummary(job, session.archive()));
    // VerifyFailed counts as committed: the blocks went in and their count is printed, but the
    // exit status is still InstrumentError.
    const bool committed = job.outcome() == ConfigWriteOutcome::Written ||
                           job.outcome() == ConfigWriteOutcome::VerifyFailed;
    if (committed)
        std::printf("blocks sent: %d of %d\n", job.blocksWritten(), job.blocksInSequence());
    if (job.outcome() == ConfigWriteOutcome::VerifyFailed) {
        const auto& differences = job.verifyDifferences();
        // Each differing field goes to standard error; an empty list means the read-back itself
        // failed.
        for (const ImageDifference& d : differences) {
            const QString what = d.field ? d.field->tab + u'\t' + d.field->caption
                                         : uncoveredOffsetText(d.offset) + QStringLiteral("\t—");
            error(QStringLiteral("verify: %1\twritten %2\tread %3").arg(what, d.a, d.b));
        }
        error(differences.empty()
                  ? QStringLiteral("the written blocks could not be read back.")
                  : QStringLiteral("the configuration read back differs from what was written."));
        return InstrumentError;
    }
    // Here committed can only mean Written, since VerifyFailed has already returned above.
    if (committed && verify)
        std::printf("verified: the instrument holds what was written\n");
    // Stopped without a signal, and every outcome other than Written, ends here.
    if (job.outcome() != ConfigWriteOutcome::Written) {
        error(QStringLiteral("the instrument did not take the configuration."));
        return InstrumentError;
    }
    // The answer check comes last, so a write that was taken but left the instrument silent is
    // still an error.
    if (!answers) {
        error(QStringLiteral("the instrument stopped answering during the write."));
        return InstrumentError;
    }
    return Ok;
}

} // namespace cli
