/*
 * Parses a "scan" command line into a ScanRequest of ports, speeds and addresses, then runs
 * scanInstruments through a PortProbe that works over one ComPort. When the words are not a scan
 * command it returns nothing, so another command can take them. Progress callbacks write skipped
 * ports, and with --verbose every try, to standard error through say. Each answer is printed as
 * one line on standard output. The exit status is Ok when something answered, InstrumentError when
 * nothing did or there is no port, and UsageError for bad arguments.
 */
#include "cli_scan.h"

#include "CliCommon.h"
#include "InstrumentScan.h"
#include "Rgcom.h"

#include <cstdio>

using namespace cli;

namespace {

const char* const ScanUsage =
    "Usage: tars45-cli scan [--port DEVICE]... [--baud N|all] [--addresses LIST] [--all-speeds]\n"
    "                       [--verbose]\n"
    "\n"
    "Lists every instrument that answers, one line each:\n"
    "  port=DEVICE baud=N address=A version=v.V1.V2.BUILD generation=G factory-number=N\n"
    "\n"
    "  --port DEVICE     a serial device to scan; may be repeated (default: every port of\n"
    "                    this machine and the paths of TARS45_PORTS)\n"
    "  --baud N|all      one speed, or all seven (default)\n"
    "  --addresses LIST  addresses as 1-247 (default), 5, or 1,5,17 and 1-10,20\n"
    "  --all-speeds      go on trying every speed on a port after an instrument answered\n"
    "                    (by default the port's remaining addresses are tried at the speed\n"
    "                    of the first answer only: a line runs at one speed)\n"
    "  --verbose         show every try, the tries planned and the time left on standard\n"
    "                    error\n"
    "\n"
    "Exit status: 0 at least one instrument answered, 1 none did, 2 bad usage.\n";

// Shows the message and then the whole usage on standard error, and gives back UsageError for the
// caller to return as the exit status.
int usageError(const QString& text) {
    error(text);
    std::fputs(ScanUsage, stderr);
    return UsageError;
}

} // namespace

std::optional<int> scanCommand(const QStringList& args) {
    QStringList words;
    QStringList ports;
    QString baud = QStringLiteral("all");
    QString addresses = QStringLiteral("1-247");
    bool verbose = false;
    bool allSpeeds = false;
    bool help = false;
    QString bad;
    // Plain words are collected so the command name can be checked. A word right after an unknown
    // option is taken as that option's value and is not collected.
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // An option that takes a value uses the next word only if there is one. "--port" as the
        // last word falls through to the "--" branch and is reported as an unknown option.
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--port") && hasValue)
            ports << args[++i];
        else if (a == QLatin1String("--baud") && hasValue)
            baud = args[++i];
        else if ((a == QLatin1String("--addresses") || a == QLatin1String("--address")) && hasValue)
            addresses = args[++i];
        else if (a == QLatin1String("--timeout") && hasValue)
            ++i; // a scan waits per try as long as a reply can take; no time-out to set
        else if (a == QLatin1String("--verbose"))
            verbose = true;
        else if (a == QLatin1String("--all-speeds"))
            allSpeeds = true;
        else if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            help = true;
        else if (a.startsWith(QLatin1String("--")))
            bad = a;
        else if (i == 0 || args[i - 1] != bad)
            words << a; // not the value of another command's option ("--out scan")
    }
    // This check comes before --help and unknown options, so another command's "--help" or options
    // are not answered here.
    if (words.isEmpty() || words.first() != QLatin1String("scan"))
        return std::nullopt;
    if (help) {
        std::fputs(ScanUsage, stdout);
        return Ok;
    }
    if (!bad.isEmpty())
        return usageError(QStringLiteral("unknown option %1.").arg(bad));
    // Any plain word besides "scan" itself is refused, for example "scan COM3" without --port.
    if (words.size() != 1)
        return usageError(QStringLiteral("scan takes no arguments: %1.").arg(words.join(u' ')));

    ScanRequest request;
    // Every answering instrument is listed, not only the first.
    request.stopAtFirst = false;
    request.allSpeeds = allSpeeds;
    if (baud == QLatin1String("all")) {
        request.bauds = scanBaudOrder(-1);
    } else {
        bool ok = false;
        const int b = baud.toInt(&ok);
        // Only a number that equals one of the seven BaudTable speeds is taken. "9600" gives
        // {9600}, while "9601" or "fast" leave bauds empty and fall into the usage error below.
        for (int k = 0; k < 7; ++k)
            if (ok && BaudTable[k] == b)
                request.bauds = {b};
        if (request.bauds.empty())
            return usageError(QStringLiteral("the baud rate must be all or one of 2400, 4800, "
                                             "9600, 19200, 38400, 57600, 115200."));
    }
    // parseAddressList returns nothing for a list it cannot read, and that becomes a usage error.
    const std::optional<std::vector<uint8_t>> list = parseAddressList(addresses);
    if (!list)
        return usageError(
            QStringLiteral("the addresses must be numbers 0..255 as 1-247, 5 or 1,5,17."));
    request.addresses = *list;
    // Ports given with --port replace the machine's list. listPorts is consulted only when none
    // are given.
    if (ports.isEmpty())
        for (const PortEntry& entry : listPorts())
            request.ports.push_back({0, entry.device});
    for (const QString& device : ports)
        request.ports.push_back({0, device});
    // No port at all is an instrument error, not a usage error.
    if (request.ports.empty()) {
        error(QStringLiteral("no serial ports on this machine: give --port DEVICE."));
        return InstrumentError;
    }

    // One ComPort serves every try; the probe opens the devices through it in turn.
    ComPort port;
    PortProbe probe(port);
    ScanProgress progress;
    if (verbose)
        progress.trying = [](const ScanStep& s) {
            say(QStringLiteral("try %1/%2 %3 baud=%4 address=%5 left_s=%6")
                    .arg(s.index + 1)
                    .arg(s.total)
                    .arg(s.port.device)
                    .arg(s.baud)
                    .arg(s.address)
                    .arg(QString::number(s.left.count() / 1000.0, 'f', 1)));
        };
    // Skipped ports say why and what helps, also without --verbose.
    progress.log = [](const QString& text) { say(text); };
    progress.found = [](const ScanFound& f) {
        // The factory number is zero-padded to seven digits, so 42 prints "0000042". It prints "?"
        // when the answer carried none.
        const QString number =
            f.factoryNumber ? QString::asprintf("%07u", *f.factoryNumber) : QStringLiteral("?");
        // Version bytes 2 and 3 form the build number, high byte first. {1, 91, 0, 23} prints
        // "v.01.91.0023".
        std::printf("port=%s baud=%d address=%d version=v.%02d.%02d.%04d generation=%d "
                    "factory-number=%s\n",
                    f.port.device.toLocal8Bit().constData(), f.baud, f.address, f.version[0],
                    f.version[1], f.version[2] << 8 | f.version[3], f.generation,
                    number.toLocal8Bit().constData());
        // Each line is flushed as it is found, so a reader sees the answers before the scan ends.
        std::fflush(stdout);
    };
    // The cancel flag is constant false, so a command-line scan runs through all its tries.
    const std::atomic<bool> never{false};
    const ScanResult result = scanInstruments(
        request,
        [&probe](const QString& device, int b, uint8_t address, bool number) {
            return probe(device, b, address, number);
        },
        progress, never);
    if (result.found.empty()) {
        error(QStringLiteral("no instrument answered."));
        return InstrumentError;
    }
    return Ok;
}
