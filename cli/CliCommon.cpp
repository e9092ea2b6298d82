/*
 * Holds the helpers every command shares: error and info lines on standard error, parsing of the
 * line options, loading a configuration image, and the CliView and PortSession that answer for the
 * window during a connection. PortSession builds its port, Modbus, device, view and connection
 * from LineOptions. It points the view back at the device and the session, so CliView's callbacks
 * can accept the version and read the archive state. Commands call connect or open before any
 * request, and stopped when a signal ends the run.
 */
#include "CliCommon.h"

#include "CheckedFile.h"
#include "CliStop.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace cli {

// Text goes out in the local 8-bit encoding for the terminal, unlike the UTF-8 of result lines.
void error(const QString& text) {
    std::fprintf(stderr, "tars45-cli: %s\n", text.toLocal8Bit().constData());
}

void say(const QString& text) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

// MbNoReply gets its own message; any other result byte is named through errorCodeName.
int requestFailed(uint8_t result) {
    error(result == MbNoReply ? QStringLiteral("no valid reply from the instrument.")
                              : QStringLiteral("the instrument refused the request (%1).")
                                    .arg(QString::fromLatin1(errorCodeName(result))));
    return InstrumentError;
}

// --verbose takes no value and is checked first. Every other option is recognised only when a
// value follows, so a trailing --port is returned as Other for the caller to reject. --baud stores
// the rate's position in BaudTable, not the rate itself.
LineOption takeLineOption(const QStringList& args, int& i, LineOptions& line) {
    const QString& a = args[i];
    if (a == QLatin1String("--verbose")) {
        line.verbose = true;
        return LineOption::Taken;
    }
    if (i + 1 >= args.size())
        return LineOption::Other;
    bool ok = false;
    if (a == QLatin1String("--port")) {
        line.port = args[++i];
    } else if (a == QLatin1String("--baud")) {
        const int baud = args[++i].toInt(&ok);
        const auto at = std::find(std::begin(BaudTable), std::end(BaudTable), baud);
        if (!ok || at == std::end(BaudTable)) {
            error(QStringLiteral("the baud rate must be one of 2400, 4800, 9600, 19200, "
                                 "38400, 57600, 115200."));
            return LineOption::Bad;
        }
        line.baudIndex = int(at - std::begin(BaudTable));
    } else if (a == QLatin1String("--address")) {
        const int address = args[++i].toInt(&ok);
        if (!ok || address < 0 || address > 255) {
            error(QStringLiteral("the address must be a number from 0 to 255."));
            return LineOption::Bad;
        }
        line.address = uint8_t(address);
    } else if (a == QLatin1String("--timeout")) {
        // timeoutMs is written before it is validated, so a Bad result leaves the rejected value
        // in `line`.
        line.timeoutMs = args[++i].toInt(&ok);
        if (!ok || line.timeoutMs < 1) {
            error(QStringLiteral("the timeout is a number of milliseconds."));
            return LineOption::Bad;
        }
    } else {
        return LineOption::Other;
    }
    return LineOption::Taken;
}

int loadImage(const QString& path, QByteArray& image) {
    QFile file;
    if (const QString failure = OpenInputFile(file, path); !failure.isEmpty()) {
        error(QStringLiteral("cannot open %1.").arg(failure));
        return UsageError;
    }
    // Reading one byte more than ImageSize detects a file that is too long without reading all of
    // it.
    image = file.read(ImageSize + 1);
    if (image.size() != ImageSize) {
        // The real size, not the few bytes read to tell that it is wrong.
        const qint64 size = file.isSequential() ? image.size() : file.size();
        error(QStringLiteral("%1 holds %2 bytes; a configuration file holds exactly %3.")
                  .arg(path)
                  .arg(size)
                  .arg(ImageSize));
        return UsageError;
    }
    return Ok;
}

void defaultPort(LineOptions& line) {
    if (line.port.isEmpty())
        line.port = qEnvironmentVariable("TARS45_PORTS").section(u':', 0, 0);
}

void CliView::versionAccepted(const uint8_t* version) {
    if (device)
        device->acceptVersion(version);
}

void CliView::archiveVolumeKept(uint8_t volume) {
    error(QStringLiteral("the archive volume differs from the instrument's; it is kept at %1 "
                         "(changing it deletes the archive).")
              .arg(volume));
}

void CliView::beforeArchivePause() {
    // Connecting does not read the archive state; an instrument without the register has no
    // archive to keep, and its state stays stopped.
    if (session)
        session->readArchiveState();
}

void CliView::log(const QString& text) {
    if (verbose_)
        say(text);
}

PortSession::PortSession(const LineOptions& line)
    : line_(line), address_(line.address), view_(line.verbose),
      connection_(port_, mb_, device_, address_, view_) {
    // The view keeps raw pointers to the device and to this session. PortSession can be neither
    // copied nor moved, so those pointers stay tied to this object.
    view_.device = &device_;
    view_.session = this;
    port_.setPorts({{1, line.port}});
    port_.setBaudIndex(line.baudIndex);
    ComTimeouts timeouts;
    timeouts.total = std::chrono::milliseconds(line.timeoutMs);
    // The interval between bytes never exceeds the total time-out; if the default interval is
    // longer than a --timeout of 50, both become 50 ms.
    timeouts.interval = std::min(timeouts.interval, timeouts.total);
    port_.setTimeouts(timeouts);
    port_.messageLog = [](const QString& text) { error(text); };
}

int PortSession::connect() {
    if (line_.port.isEmpty()) {
        error(QStringLiteral("no serial device: give --port DEVICE."));
        return UsageError;
    }
    // After a failed connect, a port error adds a cannot-open line, a refusal adds nothing
    // further, and any other failure adds a no-answer line. All three return InstrumentError.
    if (connection_.ConnectToggle(1, false, false))
        return Ok;
    if (!port_.lastError().isEmpty()) // the port's own reason is already printed
        error(QStringLiteral("cannot open %1.").arg(line_.port));
    else if (!connection_.refused())
        error(QStringLiteral("no instrument answers on %1 at address %2.")
                  .arg(line_.port)
                  .arg(address_));
    return InstrumentError;
}

int PortSession::open() {
    if (line_.port.isEmpty()) {
        error(QStringLiteral("no serial device: give --port DEVICE."));
        return UsageError;
    }
    // Opens at the baud the constructor set from baudIndex, without identifying the instrument.
    if (!port_.openAndInit(line_.port, port_.baud())) {
        QString reason = port_.lastError();
        if (reason.endsWith(QLatin1Char('.')))
            reason.chop(1); // the line gets its own full stop
        error(QStringLiteral("cannot open %1: %2.").arg(line_.port, reason));
        return InstrumentError;
    }
    return Ok;
}

int PortSession::connect(const StopOnSignal& stopper) {
    const int rc = connect();
    return stopper.signal() ? stopped(stopper) : rc;
}

int PortSession::stopped(const StopOnSignal& stopper) {
    // The port is closed before returning, so the device is released even though the run ends with
    // the signal's status.
    port_.ComClose();
    error(QStringLiteral("stopped by signal %1.").arg(stopper.signal()));
    return stopper.exitStatus();
}

uint8_t PortSession::readArchiveState() {
    // Reads one register. On success the state is the 16-bit big-endian value at reply bytes 3 and
    // 4, after the address, function and byte-count bytes of the Modbus reply.
    const uint8_t result =
        mb_.MbReadRegs(address_, ArchiveProcessRegister, 1, MbLogSent | MbLogReply);
    if (result == 0)
        archive_.stateRead(uint16_t(mb_.reply()[3] << 8 | mb_.reply()[4]));
    return result;
}

void PortSession::logPackets() {
    // The hook captures this, so it must not be called after the session is gone.
    mb_.log = [this](const QString& text) { view_.log(text); };
}

} // namespace cli
