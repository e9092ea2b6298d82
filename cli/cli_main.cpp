// tars45-cli: the configurator's instrument operations for scripts. It drives the same
// connection and transfer code as the window; only the questions are answered in advance.
#include "ArchiveChartCommand.h"
#include "ArchivePrintCommand.h"
#include "CliArchiveMarkers.h"
#include "CliBlockList.h"
#include "CliStop.h"
#include "Commands.h"
#include "Connection.h"
#include "FlashCommand.h"
#include "ImageTexts.h"
#include "ProgramsCommand.h"
#include "Rg45p.h"
#include "Rgarc.h"
#include "Rgcom.h"
#include "Rgggf.h"
#include "Rgmbus.h"
#include "Rgport.h"
#include "Transfer.h"
#include "cli_scan.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

enum Exit { Ok = 0, InstrumentError = 1, UsageError = 2 };

const char* const Usage =
    "Usage: tars45-cli [--port DEVICE] [--baud N] [--address N] [--verbose] COMMAND\n"
    "\n"
    "Commands:\n"
    "  identify                 identify the instrument: version, generation, fourth channel\n"
    "  config read --out FILE   read the configuration into a 1024-byte .bin file\n"
    "  config write FILE        write the configuration from a .bin file to the instrument\n"
    "  config dump FILE         print the text dump of a .bin file\n"
    "  clock read               print the instrument's clock as YYYY-MM-DD HH:MM:SS\n"
    "  clock sync               set the instrument's clock to this computer's\n"
    "  clock set \"YYYY-MM-DD HH:MM:SS\"   set the instrument's clock\n"
    "  archive start|stop       start or stop the archive process\n"
    "  value                    one reading of the measured value, as the display shows it\n"
    "  register read N          read holding register N (unsigned decimal); any Modbus slave\n"
    "  register write N VALUE   write holding register N; any Modbus slave\n"
    "  archive download --mode full|continue|interval [--from \"YYYY-MM-DD HH:MM:SS\"\n"
    "                   --to \"YYYY-MM-DD HH:MM:SS\"] [--clear-after-read] [--dir BASE]\n"
    "                           load the archive into BASE/<number>/<ddmmyy>/<hhmmss>.BIN\n"
    "  archive export FILE.BIN --out FILE.txt   append the text export of an archive file\n"
    "  archive info FILE.BIN    list the blocks of an archive file\n"
    "  archive chart FILE.BIN --out chart.png [--size WxH] [--view FIRST:LAST] [--seconds]\n"
    "                           draw the chart of an archive file as a PNG\n"
    "  archive markers FILE.BIN --m1 I --m2 J   the two chart marker readouts at samples I, J\n"
    "  archive print FILE.BIN --pdf OUT.pdf [--view FIRST:LAST] [--layout Подпись.txt]\n"
    "                           print the chart of an archive file into a PDF\n"
    "  archive csv FILE.BIN --out F.csv [--view FIRST:LAST]   the samples as UTF-8 CSV\n"
    "  programs read --out FILE read the regulator programs into a program file\n"
    "  programs write FILE      write the programs of a program file to the instrument\n"
    "  programs list FILE       list the programs of a program file\n"
    "  flash dump --pages N [--hex] --dir D   dump N archive flash pages into\n"
    "                           D/<yyyymmdd>/<hhmmss>.txt\n"
    "  flash load FILE.txt      read a flash dump back and list the blocks it rebuilds\n"
    "  scan                     list every instrument on the ports (tars45-cli scan --help)\n"
    "\n"
    "Options:\n"
    "  --port DEVICE   serial device (default: the first path of TARS45_PORTS)\n"
    "  --baud N        2400, 4800, 9600, 19200 (default), 38400, 57600 or 115200\n"
    "  --address N     Modbus address of the instrument, 0..255 (default 1)\n"
    "  --timeout MS    how long to wait for a reply (default 8000)\n"
    "  --verbose       show the log lines of the operations on standard error\n"
    "\n"
    "Exit status: 0 success, 1 instrument error or no reply, 2 bad usage or file error;\n"
    "a download stopped by SIGINT or SIGTERM keeps its file and ends with 130 or 143.\n";

void error(const QString& text) {
    std::fprintf(stderr, "tars45-cli: %s\n", text.toLocal8Bit().constData());
}

// Answers what the window would ask: the archive is stopped for a write and started again
// afterwards, the archive volume is never changed (that would delete the archive).
class CliView : public ConnectionView,
                public TransferView,
                public DownloadView,
                public ArchiveView {
public:
    CliView(Modbus& mb, const uint8_t& address, bool verbose)
        : archive(mb, address, *this), mb_(mb), address_(address), verbose_(verbose) {}

    void ShowStatus(const QString& text) override { log(text); }
    void messageBox(const QString& text) override { error(text); }
    void versionAccepted(const uint8_t* version) override {
        if (device)
            device->acceptVersion(version);
    }
    void mainStatus(const QString&) override {}
    void log(const QString& text) override {
        if (verbose_)
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
    // A script has said what it wants: a running archive is stopped for a write.
    bool question(const QString&, const QString&) override { return true; }

    // The archive process as the instrument reports it; the request's result byte.
    uint8_t readArchiveState() {
        const uint8_t result =
            mb_.MbReadRegs(address_, ArchiveProcessRegister, 1, MbLogSent | MbLogReply);
        if (result == 0)
            archive.stateRead(uint16_t(mb_.reply()[3] << 8 | mb_.reply()[4]));
        return result;
    }
    bool pauseArchiveForWrite() override {
        // An instrument without the register has no archive to keep.
        return readArchiveState() != 0 || archive.PauseArchiveForWrite();
    }
    void writeFinished() override {
        archive.ResumeArchiveLater();
        if (archive.ArchiveState == ArchiveControl::PausedForWrite)
            std::this_thread::sleep_for(std::chrono::milliseconds(ArchiveControl::DelayIntervalMs));
        archive.tick();
    }

    RgDevice* device = nullptr;
    ArchiveControl archive;

private:
    Modbus& mb_;
    const uint8_t& address_;
    bool verbose_;
};

struct Options {
    QString port;
    int baudIndex = DefaultBaudIndex;
    uint8_t address = 1;
    bool verbose = false;
    QStringList words;            // the command and its own arguments
    QMap<QString, QString> named; // --mode, --from, --to, --dir
    bool clearAfterRead = false;
    int timeoutMs = 8000;
};

bool parse(const QStringList& args, Options& o) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--port") && hasValue) {
            o.port = args[++i];
        } else if (a == QLatin1String("--baud") && hasValue) {
            bool ok = false;
            const int baud = args[++i].toInt(&ok);
            o.baudIndex = -1;
            for (int k = 0; k < 7; ++k)
                if (ok && BaudTable[k] == baud)
                    o.baudIndex = k;
            if (o.baudIndex < 0) {
                error(QStringLiteral("the baud rate must be one of 2400, 4800, 9600, 19200, "
                                     "38400, 57600, 115200."));
                return false;
            }
        } else if (a == QLatin1String("--address") && hasValue) {
            bool ok = false;
            const int address = args[++i].toInt(&ok);
            if (!ok || address < 0 || address > 255) {
                error(QStringLiteral("the address must be a number from 0 to 255."));
                return false;
            }
            o.address = static_cast<uint8_t>(address);
        } else if ((a == QLatin1String("--mode") || a == QLatin1String("--from") ||
                    a == QLatin1String("--to") || a == QLatin1String("--dir")) &&
                   hasValue) {
            o.named[a] = args[++i];
        } else if (a == QLatin1String("--timeout") && hasValue) {
            bool ok = false;
            o.timeoutMs = args[++i].toInt(&ok);
            if (!ok || o.timeoutMs < 1) {
                error(QStringLiteral("the timeout is a number of milliseconds."));
                return false;
            }
        } else if (a == QLatin1String("--clear-after-read")) {
            o.clearAfterRead = true;
        } else if (a == QLatin1String("--verbose")) {
            o.verbose = true;
        } else if (a.startsWith(QLatin1String("--")) && a != QLatin1String("--out")) {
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

class Session {
public:
    explicit Session(const Options& o)
        : options_(o), address_(o.address), view_(mb_, address_, o.verbose),
          connection_(port_, mb_, device_, address_, view_),
          transfer_(mb_, device_, address_, view_) {
        view_.device = &device_;
        port_.setPorts({{1, o.port}});
        port_.setBaudIndex(o.baudIndex);
        ComTimeouts timeouts;
        timeouts.total = std::chrono::milliseconds(o.timeoutMs);
        timeouts.interval = std::min(timeouts.interval, timeouts.total);
        port_.setTimeouts(timeouts);
        port_.messageLog = [](const QString& text) { error(text); };
    }

    int connect() {
        if (options_.port.isEmpty()) {
            error(QStringLiteral("no serial device: give --port DEVICE."));
            return UsageError;
        }
        if (connection_.ConnectToggle(1, false, false))
            return Ok;
        if (!port_.lastError().isEmpty()) // the port's own reason is already printed
            error(QStringLiteral("cannot open %1.").arg(options_.port));
        else if (!connection_.refused())
            error(QStringLiteral("no instrument answers on %1 at address %2.")
                      .arg(options_.port)
                      .arg(address_));
        return InstrumentError;
    }

    int identify() {
        if (const int rc = connect())
            return rc;
        const uint8_t* v = connection_.versionBytes();
        std::printf("version: v.%02d.%02d.%04d\n", v[0], v[1], v[2] << 8 | v[3]);
        std::printf("generation: %d\n", device_.generation);
        std::printf("four-channel: %s\n", device_.fourChannel ? "yes" : "no");
        return Ok;
    }

    int readConfig(const QString& out) {
        if (const int rc = connect())
            return rc;
        if (!transfer_.readConfiguration()) {
            error(QStringLiteral("the configuration could not be read."));
            return InstrumentError;
        }
        if (!transfer_.saveBinary(out)) {
            error(transfer_.saveError());
            return UsageError;
        }
        return Ok;
    }

    int writeConfig(const QString& in) {
        QByteArray image;
        if (const int rc = loadImage(in, image))
            return rc;
        if (const int rc = connect())
            return rc;
        // The write starts from what the instrument holds, as in the window.
        if (!transfer_.readConfiguration()) {
            error(QStringLiteral("the configuration could not be read before writing."));
            return InstrumentError;
        }
        std::memcpy(device_.editImage.data(), image.constData(), ImageSize);
        if (device_.editImage.u8(Field::aVlm) != device_.savedArchiveVolume) {
            error(QStringLiteral("the archive volume differs from the instrument's; it is kept "
                                 "at %1 (changing it deletes the archive).")
                      .arg(device_.savedArchiveVolume));
            device_.editImage.setU8(Field::aVlm, device_.savedArchiveVolume);
        }
        view_.log(QStringLiteral("Объем архива не записан."));
        if (!transfer_.writeSequence(WriteKind::Configuration)) {
            error(QStringLiteral("the instrument did not take the configuration."));
            return InstrumentError;
        }
        // A closing read tells whether the instrument still answers after the commit.
        if (mb_.MbReadRegs(address_, 191, 2, MbLogSent | MbLogReply) != 0) {
            error(QStringLiteral("the instrument stopped answering during the write."));
            return InstrumentError;
        }
        return Ok;
    }

    int clockRead() {
        if (const int rc = connect())
            return rc;
        uint8_t result = 0;
        const std::optional<QDateTime> when = readClock(mb_, address_, ClockRegister, result);
        if (result != 0)
            return requestFailed(result);
        if (!when) {
            error(QStringLiteral("the instrument's clock holds no valid date and time."));
            return InstrumentError;
        }
        std::printf("%s\n", qPrintable(when->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
        return Ok;
    }

    int clockWrite(uint16_t reg, const QDateTime& when) {
        if (const int rc = connect())
            return rc;
        const uint8_t result = writeClock(mb_, address_, reg, when);
        return result != 0 ? requestFailed(result) : Ok;
    }

    int archive(bool start) {
        if (const int rc = connect())
            return rc;
        if (const uint8_t result = view_.readArchiveState())
            return requestFailed(result);
        if (view_.archive.ArchiveRunning() != start && !view_.archive.StartStop())
            return InstrumentError;
        return Ok;
    }

    int value() {
        if (const int rc = connect())
            return rc;
        // Precision and units come from the configuration.
        if (!transfer_.readConfiguration()) {
            error(QStringLiteral("the configuration could not be read."));
            return InstrumentError;
        }
        uint8_t result = 0;
        const std::optional<uint32_t> v = readLong(mb_, address_, MeasuredValueRegister, 2, result);
        if (!v)
            return requestFailed(result);
        std::printf("%s\n", qPrintable(device_.measuredValueText(static_cast<int32_t>(*v))));
        return Ok;
    }

    // Plain Modbus: no identification, so any slave answers.
    int registerAccess(uint16_t reg, std::optional<uint16_t> write) {
        if (options_.port.isEmpty()) {
            error(QStringLiteral("no serial device: give --port DEVICE."));
            return UsageError;
        }
        if (!port_.openAndInit(options_.port, port_.baud())) {
            error(QStringLiteral("cannot open %1: %2.").arg(options_.port, port_.lastError()));
            return InstrumentError;
        }
        const uint8_t result = write ? mb_.MbWriteZad(address_, reg, *write, MbLogSent | MbLogReply)
                                     : mb_.MbReadRegs(address_, reg, 1, MbLogSent | MbLogReply);
        if (result != 0)
            return requestFailed(result);
        if (!write)
            std::printf("%u\n", unsigned(mb_.reply()[3]) * 256u + mb_.reply()[4]);
        return Ok;
    }

    int downloadArchive() {
        DownloadRequest request;
        const QString mode = options_.named.value(QStringLiteral("--mode"), QStringLiteral("full"));
        if (mode == QLatin1String("full"))
            request.mode = ReadMode::Full;
        else if (mode == QLatin1String("continue"))
            request.mode = ReadMode::Continue;
        else if (mode == QLatin1String("interval"))
            request.mode = ReadMode::Interval;
        else {
            error(QStringLiteral("the mode must be full, continue or interval."));
            return UsageError;
        }
        if (request.mode == ReadMode::Interval) {
            const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
            request.begin = QDateTime::fromString(options_.named.value("--from"), format);
            request.end = QDateTime::fromString(options_.named.value("--to"), format);
            if (!request.begin.isValid() || !request.end.isValid()) {
                error(QStringLiteral("an interval needs --from and --to as "
                                     "\"YYYY-MM-DD HH:MM:SS\"."));
                return UsageError;
            }
        }
        request.clearAfterRead = options_.clearAfterRead;
        request.baseDir = options_.named.value(QStringLiteral("--dir"), QStringLiteral("."));
        std::atomic<bool> loading{true};
        const StopOnSignal stopper(loading, port_.line);
        const int rc = connect();
        if (stopper.signal())
            return stopped(stopper);
        if (rc)
            return rc;
        // The folder carries the factory number, read as connecting reads it.
        uint8_t result = 0;
        if (const std::optional<uint32_t> number =
                readLong(mb_, address_, FactoryNumberRegister, 4, result))
            buffer_.SetInstrumentNumber(*number);
        ArchiveDownload download(mb_, buffer_, address_, loading, view_);
        port_.line.claimRun();
        port_.line.adoptRun();
        const bool found = download.run(request);
        port_.line.releaseRun();
        if (download.refused()) {
            error(download.message());
            return UsageError;
        }
        // A file that could not be written is not named as if it held the archive.
        if (download.fileError().isEmpty() && download.fileWritten())
            std::printf("file: %s\n", qPrintable(download.filePath()));
        std::printf("packets: %d\n", download.packets());
        if (stopper.signal())
            return stopped(stopper);
        if (!found || download.message() == QStringLiteral("Ошибка чтения архива") ||
            download.message() == QStringLiteral("Архив слишком длинный")) {
            error(download.message());
            return InstrumentError;
        }
        if (!download.fileError().isEmpty())
            return UsageError; // already on standard error
        return Ok;
    }

    // A download ended by SIGINT or SIGTERM: its file is kept, the port is released here.
    int stopped(const StopOnSignal& stopper) {
        port_.ComClose();
        error(QStringLiteral("stopped by signal %1.").arg(stopper.signal()));
        return stopper.exitStatus();
    }

    static int exportArchive(const QString& bin, const QString& out) {
        SampleBuffer buffer;
        ArchiveReadResult readResult;
        if (const int rc = readArchive(bin, buffer, &readResult))
            return rc;
        const ExportResult result = ExportText(out, buffer, QDateTime::currentDateTime());
        if (!result.written) {
            error(result.error);
            return UsageError;
        }
        return notReadStatus(bin, readResult);
    }

    static int archiveInfo(const QString& bin) {
        SampleBuffer buffer;
        ArchiveReadResult result;
        if (const int rc = readArchive(bin, buffer, &result))
            return rc;
        printArchiveBlocks(buffer);
        std::printf("instrument: %07u\n", buffer.ArchiveInstrumentNumber());
        std::printf("errors: %d\n", result.errors);
        return notReadStatus(bin, result);
    }

    static int dump(const QString& in) {
        QByteArray image;
        if (const int rc = loadImage(in, image))
            return rc;
        ParamImage p;
        std::memcpy(p.data(), image.constData(), ImageSize);
        const QByteArray text = imageTextDump(p);
        const bool written =
            std::fwrite(text.constData(), 1, text.size(), stdout) == size_t(text.size()) &&
            std::fputc('\n', stdout) != EOF && std::fflush(stdout) == 0;
        if (!written) {
            error(QStringLiteral("cannot write the dump to standard output: %1.")
                      .arg(QString::fromLocal8Bit(std::strerror(errno))));
            return UsageError;
        }
        return Ok;
    }

private:
    static int readArchive(const QString& path, SampleBuffer& buffer,
                           ArchiveReadResult* out = nullptr) {
        const ArchiveReadResult result = ReadArchiveFile(path, buffer);
        if (!result.opened) {
            error(QStringLiteral("cannot open %1.").arg(result.error));
            return UsageError;
        }
        if (out)
            *out = result;
        return Ok;
    }

    // A file larger than the sample buffer was read only in part: said, and not a success.
    static int notReadStatus(const QString& path, const ArchiveReadResult& result) {
        if (result.notRead == 0)
            return Ok;
        error(QStringLiteral("%1: the archive buffer holds 4 MiB; %2 bytes were not read.")
                  .arg(path)
                  .arg(result.notRead));
        return UsageError;
    }

    static int requestFailed(uint8_t result) {
        error(result == MbNoReply ? QStringLiteral("no valid reply from the instrument.")
                                  : QStringLiteral("the instrument refused the request (%1).")
                                        .arg(QString::fromLatin1(errorCodeName(result))));
        return InstrumentError;
    }

    static int loadImage(const QString& path, QByteArray& image) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            error(QStringLiteral("cannot open %1: %2.").arg(path, file.errorString()));
            return UsageError;
        }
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

    const Options& options_;
    ComPort port_;
    Modbus mb_{port_};
    RgDevice device_;
    uint8_t address_;
    CliView view_;
    SampleBuffer buffer_;
    Connection connection_;
    ConfigTransfer transfer_;
};

} // namespace

int main(int argc, char** argv) {
    if (const auto status = archiveChartCommand(argc, argv))
        return *status;
    if (const auto status = archivePrintCommand(argc, argv))
        return *status;
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    if (const std::optional<int> scanned = scanCommand(args))
        return *scanned;
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        std::fputs(Usage, stdout);
        return Ok;
    }
    if (args.size() >= 2 && args[0] == QLatin1String("archive") &&
        args[1] == QLatin1String("markers"))
        return ArchiveMarkersCommand(args.mid(2));
    if (const std::optional<int> flashed = flashCommand(args))
        return *flashed;
    Options o;
    if (!parse(args, o)) {
        std::fputs(Usage, stderr);
        return UsageError;
    }
    const QStringList& w = o.words;
    if (const auto status =
            programsCommand(w, {o.port, o.baudIndex, o.address, o.timeoutMs, o.verbose}))
        return *status;
    if (w == QStringList{QStringLiteral("identify")})
        return Session(o).identify();
    if (w.size() == 4 && w[0] == QLatin1String("config") && w[1] == QLatin1String("read") &&
        w[2] == QLatin1String("--out"))
        return Session(o).readConfig(w[3]);
    if (w.size() == 3 && w[0] == QLatin1String("config") && w[1] == QLatin1String("write"))
        return Session(o).writeConfig(w[2]);
    if (w.size() == 3 && w[0] == QLatin1String("config") && w[1] == QLatin1String("dump"))
        return Session::dump(w[2]);
    if (w == QStringList{QStringLiteral("clock"), QStringLiteral("read")})
        return Session(o).clockRead();
    if (w == QStringList{QStringLiteral("clock"), QStringLiteral("sync")})
        return Session(o).clockWrite(ClockSyncRegister, QDateTime::currentDateTime());
    if (w.size() == 3 && w[0] == QLatin1String("clock") && w[1] == QLatin1String("set")) {
        const QDateTime when = QDateTime::fromString(w[2], QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!when.isValid()) {
            error(QStringLiteral("the time must be given as \"YYYY-MM-DD HH:MM:SS\"."));
            return UsageError;
        }
        return Session(o).clockWrite(ClockRegister, when);
    }
    if (w.size() == 2 && w[0] == QLatin1String("archive") &&
        (w[1] == QLatin1String("start") || w[1] == QLatin1String("stop")))
        return Session(o).archive(w[1] == QLatin1String("start"));
    if (w == QStringList{QStringLiteral("archive"), QStringLiteral("download")})
        return Session(o).downloadArchive();
    if (w.size() == 5 && w[0] == QLatin1String("archive") && w[1] == QLatin1String("export") &&
        w[3] == QLatin1String("--out"))
        return Session::exportArchive(w[2], w[4]);
    if (w.size() == 3 && w[0] == QLatin1String("archive") && w[1] == QLatin1String("info"))
        return Session::archiveInfo(w[2]);
    if (w == QStringList{QStringLiteral("value")})
        return Session(o).value();
    if ((w.size() == 3 || w.size() == 4) && w[0] == QLatin1String("register") &&
        (w[1] == QLatin1String(w.size() == 3 ? "read" : "write"))) {
        bool ok = false;
        const uint reg = w[2].toUInt(&ok);
        if (!ok || reg > 65535) {
            error(QStringLiteral("the register must be a number from 0 to 65535."));
            return UsageError;
        }
        std::optional<uint16_t> value;
        if (w.size() == 4) {
            value = parseRegisterValue(w[3], QLocale::c());
            if (!value) {
                error(QStringLiteral("the value must be a number."));
                return UsageError;
            }
        }
        return Session(o).registerAccess(uint16_t(reg), value);
    }
    error(w.isEmpty() ? QStringLiteral("no command given.")
                      : QStringLiteral("unknown command: %1.").arg(w.join(u' ')));
    std::fputs(Usage, stderr);
    return UsageError;
}
