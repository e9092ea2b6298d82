#include "FlashCommand.h"

#include "CliBlockList.h"
#include "CliStop.h"
#include "Connection.h"
#include "DumpReader.h"
#include "FlashDump.h"
#include "ImageTexts.h"
#include "Rg45p.h"
#include "Rgcom.h"
#include "Rgggf.h"
#include "Rgmbus.h"

#include <algorithm>
#include <cstdio>

namespace {

enum Exit { Ok = 0, InstrumentError = 1, UsageError = 2 };

void error(const QString& text) {
    std::fprintf(stderr, "tars45-cli: %s\n", text.toLocal8Bit().constData());
}

class FlashView : public ConnectionView, public DownloadView {
public:
    explicit FlashView(bool verbose) : verbose_(verbose) {}
    void ShowStatus(const QString& text) override { log(text); }
    void messageBox(const QString& text) override { error(text); }
    void log(const QString& text) override {
        if (verbose_)
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }

private:
    bool verbose_;
};

struct FlashOptions {
    QString port;
    int baudIndex = DefaultBaudIndex;
    uint8_t address = 1;
    int timeoutMs = 8000;
    bool verbose = false;
    bool hex = false;
    QString pages;
    QString dir;
    QStringList words;
};

bool parse(const QStringList& args, FlashOptions& o) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (a == QLatin1String("--port") && hasValue) {
            o.port = args[++i];
        } else if (a == QLatin1String("--baud") && hasValue) {
            const int baud = args[++i].toInt(&ok);
            const auto at = std::find(std::begin(BaudTable), std::end(BaudTable), baud);
            if (!ok || at == std::end(BaudTable)) {
                error(QStringLiteral("the baud rate must be one of 2400, 4800, 9600, 19200, "
                                     "38400, 57600, 115200."));
                return false;
            }
            o.baudIndex = int(at - std::begin(BaudTable));
        } else if (a == QLatin1String("--address") && hasValue) {
            const int address = args[++i].toInt(&ok);
            if (!ok || address < 0 || address > 255) {
                error(QStringLiteral("the address must be a number from 0 to 255."));
                return false;
            }
            o.address = uint8_t(address);
        } else if (a == QLatin1String("--timeout") && hasValue) {
            o.timeoutMs = args[++i].toInt(&ok);
            if (!ok || o.timeoutMs < 1) {
                error(QStringLiteral("the timeout is a number of milliseconds."));
                return false;
            }
        } else if (a == QLatin1String("--pages") && hasValue) {
            o.pages = args[++i];
        } else if (a == QLatin1String("--dir") && hasValue) {
            o.dir = args[++i];
        } else if (a == QLatin1String("--hex")) {
            o.hex = true;
        } else if (a == QLatin1String("--verbose")) {
            o.verbose = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            error(QStringLiteral("unknown option %1.").arg(a));
            return false;
        } else {
            o.words << a;
        }
    }
    if (o.port.isEmpty())
        o.port = qEnvironmentVariable("TARS45_PORTS").section(u':', 0, 0);
    return true;
}

int dumpFlash(const FlashOptions& o) {
    if (o.pages.isEmpty() || o.dir.isEmpty()) {
        error(QStringLiteral("flash dump needs --pages N and --dir D."));
        return UsageError;
    }
    const PageCount count = ParsePageCount(o.pages);
    if (!count.error.isEmpty()) {
        error(QStringLiteral("--pages: %1").arg(count.error));
        return UsageError;
    }
    if (o.port.isEmpty()) {
        error(QStringLiteral("no serial device: give --port DEVICE."));
        return UsageError;
    }
    ComPort port;
    Modbus mb(port);
    RgDevice device;
    uint8_t address = o.address;
    FlashView view(o.verbose);
    port.setPorts({{1, o.port}});
    port.setBaudIndex(o.baudIndex);
    ComTimeouts timeouts;
    timeouts.total = std::chrono::milliseconds(o.timeoutMs);
    timeouts.interval = std::min(timeouts.interval, timeouts.total);
    port.setTimeouts(timeouts);
    port.messageLog = [](const QString& text) { error(text); };

    std::atomic<bool> running{true};
    const StopOnSignal stopper(running, port.line);
    const auto stopped = [&] {
        port.ComClose();
        error(QStringLiteral("stopped by signal %1.").arg(stopper.signal()));
        return stopper.exitStatus();
    };
    Connection connection(port, mb, device, address, view);
    const bool connected = connection.ConnectToggle(1, false, false);
    if (stopper.signal())
        return stopped();
    if (!connected) {
        if (!port.lastError().isEmpty())
            error(QStringLiteral("cannot open %1.").arg(o.port));
        else
            error(QStringLiteral("no instrument answers on %1 at address %2.")
                      .arg(o.port)
                      .arg(address));
        return InstrumentError;
    }

    SampleBuffer buffer;
    FlashDump dump(mb, buffer, address, running, view);
    FlashDumpRequest request;
    request.pages = count.pages;
    request.hex = o.hex;
    request.baseDir = o.dir;
    port.line.claimRun();
    port.line.adoptRun();
    dump.run(request);
    port.line.releaseRun();
    // A file that took no page is not named as if it held the dump.
    if (dump.fileError().isEmpty() && dump.pagesRead() > 0)
        std::printf("file: %s\n", qPrintable(dump.filePath()));
    std::printf("pages: %d\n", dump.pagesRead());
    std::fflush(stdout);
    if (stopper.signal())
        return stopped();
    if (!dump.fileError().isEmpty())
        return UsageError; // already on standard error
    if (dump.failedRequests() > 0) {
        error(QStringLiteral("%1 page requests got no reply; their lines hold zeros.")
                  .arg(dump.failedRequests()));
        return InstrumentError;
    }
    return Ok;
}

int loadDump(const QString& path) {
    SampleBuffer buffer;
    const DumpReadResult result = ReadFlashDumpFile(path, buffer);
    if (!result.opened) {
        error(result.error);
        return UsageError;
    }
    printArchiveBlocks(buffer);
    std::printf("pages: %d\n", result.pages);
    std::printf("blocks: %d\n", result.blocks);
    std::printf("ended at an empty page: %s\n", result.endedAtEmptyPage ? "yes" : "no");
    return Ok;
}

std::optional<int> flashRun(const QStringList& args);

} // namespace

std::optional<int> flashCommand(const QStringList& args) {
    // The first word that is neither an option nor an option's value names the command.
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (QStringList{"--port", "--baud", "--address", "--timeout", "--pages", "--dir"}.contains(
                a))
            ++i;
        else if (!a.startsWith(QLatin1String("--")))
            return a == QLatin1String("flash") ? flashRun(args) : std::optional<int>();
    }
    return std::nullopt;
}

namespace {

std::optional<int> flashRun(const QStringList& args) {
    FlashOptions o;
    if (!parse(args, o))
        return UsageError;
    if (o.words.size() < 2 || o.words[0] != QLatin1String("flash"))
        return std::nullopt;
    if (o.words.size() == 2 && o.words[1] == QLatin1String("dump"))
        return dumpFlash(o);
    if (o.words.size() == 3 && o.words[1] == QLatin1String("load"))
        return loadDump(o.words[2]);
    error(QStringLiteral("flash commands: flash dump --pages N [--hex] --dir D, "
                         "flash load FILE.txt."));
    return UsageError;
}

} // namespace
