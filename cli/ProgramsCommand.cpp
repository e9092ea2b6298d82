#include "ProgramsCommand.h"

#include "Connection.h"
#include "ProgramTransfer.h"
#include "Rgcom.h"
#include "Rgggf.h"
#include "Rgmbus.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

enum Exit { Ok = 0, InstrumentError = 1, UsageError = 2 };

void error(const QString& text) {
    std::fprintf(stderr, "tars45-cli: %s\n", text.toLocal8Bit().constData());
}

class LineView : public ConnectionView, public ProgramTransferView {
public:
    explicit LineView(bool verbose) : verbose_(verbose) {}
    void ShowStatus(const QString& text) override { log(text); }
    void messageBox(const QString& text) override { error(text); }
    void log(const QString& text) const {
        if (verbose_)
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }

private:
    bool verbose_;
};

// One connection to the instrument for one transfer.
class ProgramSession {
public:
    ProgramSession(const ProgramsLine& line, SampleBuffer& buffer)
        : line_(line), address_(line.address), view_(line.verbose),
          connection_(port_, mb_, state_, address_, view_),
          transfer_(mb_, buffer, address_, view_) {
        port_.setPorts({{1, line.port}});
        port_.setBaudIndex(line.baudIndex);
        ComTimeouts timeouts;
        timeouts.total = std::chrono::milliseconds(line.timeoutMs);
        timeouts.interval = std::min(timeouts.interval, timeouts.total);
        port_.setTimeouts(timeouts);
        port_.messageLog = [](const QString& text) { error(text); };
        mb_.log = [this](const QString& text) { view_.log(text); };
    }

    int connect() {
        if (line_.port.isEmpty()) {
            error(QStringLiteral("no serial device: give --port DEVICE."));
            return UsageError;
        }
        if (connection_.ConnectToggle(1, false, false))
            return Ok;
        if (!port_.lastError().isEmpty())
            error(QStringLiteral("cannot open %1.").arg(line_.port));
        else if (!connection_.refused())
            error(QStringLiteral("no instrument answers on %1 at address %2.")
                      .arg(line_.port)
                      .arg(address_));
        return InstrumentError;
    }

    // The transfer's result: its log lines under --verbose, its failure on standard error.
    int finish(const ProgramOutcome& outcome) {
        for (const QString& text : outcome.log)
            view_.log(text);
        if (!outcome.ok) {
            error(outcome.log.isEmpty() ? QStringLiteral("the transfer failed.")
                                        : outcome.log.last());
            return InstrumentError;
        }
        return Ok;
    }

    ProgramTransfer& transfer() { return transfer_; }

private:
    ProgramsLine line_;
    uint8_t address_;
    ComPort port_;
    Modbus mb_{port_};
    LinkState state_;
    LineView view_;
    Connection connection_;
    ProgramTransfer transfer_;
};

// Loads a program file into `buffer`: Ok, or UsageError after saying why.
int load(SampleBuffer& buffer, const QString& path) {
    const ProgramOutcome opened = ProgramTransfer::openFile(buffer, path);
    if (!opened.ok) {
        error(QStringLiteral("cannot read %1.").arg(path));
        return UsageError;
    }
    return Ok;
}

int readPrograms(const ProgramsLine& line, const QString& out) {
    const auto buffer = std::make_unique<SampleBuffer>();
    buffer->ClearPrograms();
    ProgramSession session(line, *buffer);
    if (const int rc = session.connect())
        return rc;
    if (const int rc = session.finish(session.transfer().read()))
        return rc;
    const int programs = buffer->CountPrograms();
    if (programs == 0) {
        error(QStringLiteral("the instrument holds no programs; nothing was written."));
        return InstrumentError;
    }
    QString reason;
    if (!ProgramTransfer::saveFile(*buffer, out, &reason).ok) {
        error(reason);
        return UsageError;
    }
    std::printf("programs: %d\n", programs);
    return Ok;
}

int writePrograms(const ProgramsLine& line, const QString& in) {
    const auto buffer = std::make_unique<SampleBuffer>();
    if (const int rc = load(*buffer, in))
        return rc;
    const int programs = buffer->CountPrograms();
    if (programs == 0) {
        error(QStringLiteral("%1 holds no programs; nothing was sent.").arg(in));
        return UsageError;
    }
    ProgramSession session(line, *buffer);
    if (const int rc = session.connect())
        return rc;
    if (const int rc = session.finish(session.transfer().write()))
        return rc;
    std::printf("programs: %d\n", programs);
    return Ok;
}

int listPrograms(const QString& in) {
    const auto buffer = std::make_unique<SampleBuffer>();
    if (const int rc = load(*buffer, in))
        return rc;
    if (buffer->CountPrograms() == 0)
        error(QStringLiteral("%1 holds no programs.").arg(in));
    for (const QString& text : buffer->ListPrograms())
        std::printf("%s\n", text.toUtf8().constData());
    return Ok;
}

} // namespace

std::optional<int> programsCommand(const QStringList& w, const ProgramsLine& line) {
    if (w.isEmpty() || w[0] != QLatin1String("programs"))
        return std::nullopt;
    if (w.size() == 4 && w[1] == QLatin1String("read") && w[2] == QLatin1String("--out"))
        return readPrograms(line, w[3]);
    if (w.size() == 3 && w[1] == QLatin1String("write"))
        return writePrograms(line, w[2]);
    if (w.size() == 3 && w[1] == QLatin1String("list"))
        return listPrograms(w[2]);
    error(QStringLiteral("use: programs read --out FILE | programs write FILE | programs list "
                         "FILE."));
    return UsageError;
}
