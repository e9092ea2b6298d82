/*
 * Collects the new part of each instrument's archive into dated binary files, keeps per-instrument
 * state so the next run continues where this one ended, and can also store the samples in a
 * database. collectCommand merges a KEY=VALUE file with the command line into targets and drives
 * one Line per port in the given order. Line::collect identifies the instrument, reads its number,
 * clock and configuration, then reads the whole archive or continues from the last stored sample,
 * reading by date across gaps. FrameTimes times the samples of each frame, CollectFile appends
 * whole frames, and CollectState records the last sample and the files a database still owes.
 */
#include "Collector.h"

#include "CheckedFile.h"
#include "CliCommon.h"
#include "InstrumentScan.h"
#include "Journal.h"
#include "Rgarc.h"
#include "SampleStore.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace cli {

namespace {

using namespace std::chrono;

// Sub-types sent with the archive command and compared with byte 2 of its reply frames.
constexpr uint8_t SubByDate = 13;
constexpr uint8_t SubNext = 3;
constexpr uint8_t SubOpener = 2;
constexpr uint8_t SubEnd = 7;
constexpr uint8_t SubFullRead = 16;
constexpr uint8_t SubContinue = 18;
// Far more than any archive's packets: a guard against a line that never ends a read.
constexpr int PacketGuard = 60000;

// Kept in each instrument's folder, next to its config-*.bin snapshots.
const QString StateName = QStringLiteral("collect.state");

// Seconds since 1970-01-01 of the date and time as written, any time zone ignored and milliseconds
// dropped: 1970-01-02 00:01:05 gives 86400 + 65 = 86465. Instrument and host times go through the
// same count, so their difference is a drift in seconds.
int64_t civilOf(const QDateTime& t) {
    const QDate d = t.date();
    const year_month_day ymd{year(d.year()), month(unsigned(d.month())), day(unsigned(d.day()))};
    return sys_days(ymd).time_since_epoch().count() * 86400 +
           t.time().msecsSinceStartOfDay() / 1000;
}

// Turns a civilOf count back into 19 characters with 'T' as the date-time separator, which
// civilFromText reads back through ISO parsing.
QString civilText(int64_t civil) {
    char text[20];
    formatCivilTime(civil, 'T', text);
    return QString::fromLatin1(text, 19);
}

// Unreadable text gives no value; in the state file that leaves the last sample unset, so the next
// collection reads the whole archive.
std::optional<int64_t> civilFromText(const QString& text) {
    const QDateTime t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid())
        return std::nullopt;
    return civilOf(t);
}

// The samples one reply frame carries: the times of its first and last and its block's period.
struct FrameSamples {
    // Zero when the frame carries no samples or was not recognised; the other fields then keep
    // their defaults.
    int count = 0;
    int64_t first = 0, last = 0;
    int period = 1;
};

// Follows the blocks of a read frame by frame (address, function, sub-type, n, data).
class FrameTimes {
public:
    // An opener starts a block and sets its period and start time; each SubNext frame continues
    // from where the previous one ended. Every data word after the opener's eight header words
    // counts as one sample: with period 3, start 1000 and 4 samples, first is 1000, last 1009, and
    // the next frame starts at 1012. Any other sub-type, or a SubNext with no open block, yields
    // count 0 and leaves the position as it was.
    FrameSamples add(const uint8_t* frame, int length) {
        FrameSamples s;
        if (length < 4)
            return s;
        // A count byte promising more words than the length holds counts only the words received:
        // n = 10 in 14 bytes gives 5.
        const int words = std::min<int>(frame[3], (length - 4) / 2);
        const uint8_t* data = frame + 4;
        if (frame[2] == SubOpener && words >= 8) {
            // Big-endian period from the first header word; values outside 1..60 are replaced by
            // 3, so later steps never multiply by zero or less.
            const int period = data[0] << 8 | data[1];
            period_ = period >= 1 && period <= 60 ? period : 3;
            // Year from two bytes, high then low: high 0 means years after 2000 (0, 24 gives
            // 2024); otherwise high * 100 + low (20, 24 gives 2024).
            const int y = data[15] * 100 + data[14] + (data[15] == 0 ? 2000 : 0);
            const year_month_day ymd{year(y), month(data[13]), day(data[12])};
            // An impossible date closes the block, so the SubNext frames that follow are ignored
            // until another opener.
            if (!ymd.ok()) {
                open_ = false;
                return s;
            }
            // Start time in the civilOf count, from the day, hour, minute and second bytes at data
            // offsets 12, 11, 10 and 9.
            next_ = sys_days(ymd).time_since_epoch().count() * 86400 + data[11] * 3600 +
                    data[10] * 60 + data[9];
            open_ = true;
            s.count = words - 8;
        } else if (frame[2] == SubNext && open_) {
            s.count = words;
        } else {
            return s;
        }
        s.period = period_;
        s.first = next_;
        // A frame with no samples gets last equal to first rather than one period before it.
        s.last = next_ + int64_t(std::max(s.count - 1, 0)) * period_;
        next_ += int64_t(s.count) * period_;
        return s;
    }

private:
    bool open_ = false;
    int period_ = 1;
    int64_t next_ = 0;
};

// Writes a time as eight bytes: lead, then second, minute, hour, day, month, year % 100 and year /
// 100, the order FrameTimes reads from an opener. 86465 becomes lead, 5, 1, 0, 2, 1, 70, 19.
void putStamp(uint8_t* out, uint8_t lead, int64_t civil) {
    const auto t = sys_seconds(seconds(civil));
    const auto d = floor<days>(t);
    const year_month_day ymd{d};
    const hh_mm_ss hms{t - d};
    const int y = int(ymd.year());
    out[0] = lead;
    out[1] = uint8_t(hms.seconds().count());
    out[2] = uint8_t(hms.minutes().count());
    out[3] = uint8_t(hms.hours().count());
    out[4] = uint8_t(unsigned(ymd.day()));
    out[5] = uint8_t(unsigned(ymd.month()));
    out[6] = uint8_t(y % 100);
    out[7] = uint8_t(y / 100);
}

// --- the command line ---------------------------------------------------------------------

struct Target {
    QString port;
    // An index into BaudTable, not a speed.
    int baudIndex = DefaultBaudIndex;
    uint8_t address = 1;
    QString name;
    bool expected = true; // silent: an error; else (from a range) looked for only
};

struct CollectOptions {
    std::vector<Target> targets;
    QString dir;
    QString db;
    QString report;
    // 0 means a single attempt to open a port; more means retrying every 200 ms until that many
    // seconds have passed.
    int waitSeconds = 0;
    int timeoutMs = 1000;
    bool verbose = false;
};

const char* const CollectUsage =
    "Usage: tars45-cli collect (--port P [--baud B] [--addresses LIST] ... | --roster FILE)\n"
    "                          --dir DIR [--db URL] [--report FILE] [--wait S] [--timeout MS]\n"
    "       tars45-cli collect --config FILE [options]\n"
    "  Collects what every instrument recorded since the last collection into\n"
    "  DIR/<number>/<ddmmyy>/<hhmmss>.BIN; the instrument's archive is never cleared.\n"
    "  --port P          a port; repeatable, each with the --baud and --addresses after it\n"
    "  --addresses LIST  1-247, 5 or 1,5,17 (default 1); a single address must answer, the\n"
    "                    addresses of a range are looked for\n"
    "  --roster FILE     one instrument a line: port, speed, address, an optional name\n"
    "  --db URL          also store the samples: sqlite:PATH or\n"
    "                    postgresql://[user@]host[:port]/dbname\n"
    "  --report FILE     the lines as JSON, one object a line\n"
    "  --wait S          wait up to S seconds for a port another program holds (default 0)\n"
    "  --timeout MS      reply time-out (default 1000)\n"
    "  --config FILE     the options as KEY=VALUE lines (port, baud, addresses, roster, dir,\n"
    "                    db, report, wait, timeout; # starts a comment); relative paths are\n"
    "                    taken from FILE's folder. Options given as well win; a --port or\n"
    "                    --roster replaces the file's instruments\n"
    "Prints one line per instrument: port, address, factory number, ok or the error,\n"
    "new samples, clock drift in seconds, file (tab-separated).\n"
    "Exit status: 0 all collected, 1 any failed (the others are still collected), 2 bad usage.\n";

const char* const DbUsage = "Usage: tars45-cli db import DIR --db URL\n"
                            "  Stores every sample of the archive files under DIR (as collect and\n"
                            "  archive download make them) in the database; samples already there\n"
                            "  are skipped.\n";

// Prints the reason and the usage text on standard error and returns the usage status, so a caller
// can return its result directly.
int badUsage(const QString& text, const char* usage) {
    error(text);
    std::fputs(usage, stderr);
    return UsageError;
}

// The addresses were checked as they were given.
void addTargets(std::vector<Target>& targets, const QString& port, int baudIndex,
                const QString& addresses) {
    const std::vector<uint8_t> list = parseAddressList(addresses).value_or(std::vector<uint8_t>{});
    // A lone address must answer; one of a range may be missing.
    const bool range = addresses.contains(u'-');
    // One target per address: "1-247" gives 247 targets, tried in turn on the same port.
    for (const uint8_t a : list)
        targets.push_back({port, baudIndex, a, QString(), !range});
}

// One KEY=VALUE line of a collector's configuration file, as the option it stands for and
// where it came from, so that its errors name the line.
struct Setting {
    QString option;
    QString value;
    QString where; // "FILE:LINE: "
};

// Each key becomes the option --key; the command line's --address alias has no key here.
constexpr const char* ConfigKeys[] = {"port", "baud",   "addresses", "roster", "dir",
                                      "db",   "report", "wait",      "timeout"};

// Stops at the first bad line, with `why` naming FILE:LINE; line numbers count blank and # lines
// too. Values stay text for apply to check, except that roster, dir and report become absolute
// paths from FILE's folder; db is left as written.
bool readConfig(const QString& path, std::vector<Setting>& settings, QString& why) {
    QFile file;
    if (const QString failure = OpenInputFile(file, path); !failure.isEmpty()) {
        why = QStringLiteral("cannot open %1.").arg(failure);
        return false;
    }
    // A service runs from "/": its paths are the file's, wherever it is read from.
    const QDir folder = QFileInfo(path).absoluteDir();
    QTextStream in(&file);
    int number = 0;
    while (!in.atEnd()) {
        ++number;
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QString where = QStringLiteral("%1:%2: ").arg(path).arg(number);
        // Split at the first '=', so a value may itself hold '=', as a database URL can.
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) {
            why = where + QStringLiteral("a line is KEY=VALUE.");
            return false;
        }
        const QString key = line.left(eq).trimmed();
        QString value = line.mid(eq + 1).trimmed();
        if (std::none_of(std::begin(ConfigKeys), std::end(ConfigKeys),
                         [&](const char* k) { return key == QLatin1String(k); })) {
            why = where + QStringLiteral("unknown key %1.").arg(key);
            return false;
        }
        if (value.isEmpty()) {
            why = where + QStringLiteral("%1 needs a value.").arg(key);
            return false;
        }
        if (key == QLatin1String("roster") || key == QLatin1String("dir") ||
            key == QLatin1String("report"))
            value = QDir::cleanPath(folder.absoluteFilePath(value));
        settings.push_back({QStringLiteral("--") + key, value, where});
    }
    return true;
}

// Appends one expected target per line. Fields are separated by blanks, commas or semicolons, so
// "COM1, 9600, 5 boiler room" gives port COM1, speed 9600, address 5 and name "boiler room". The
// speed must appear in BaudTable exactly. The first bad line stops the read with its FILE:LINE.
bool readRoster(const QString& path, std::vector<Target>& targets, QString& why) {
    QFile file;
    if (const QString failure = OpenInputFile(file, path); !failure.isEmpty()) {
        why = QStringLiteral("cannot open %1.").arg(failure);
        return false;
    }
    QTextStream in(&file);
    int number = 0;
    while (!in.atEnd()) {
        ++number;
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList f = line.split(QRegularExpression(QStringLiteral("[\\s,;]+")));
        bool speedOk = false, addressOk = false;
        const int baud = f.value(1).toInt(&speedOk);
        const int address = f.value(2).toInt(&addressOk);
        const auto at = std::find(std::begin(BaudTable), std::end(BaudTable), baud);
        if (f.size() < 3 || !speedOk || at == std::end(BaudTable) || !addressOk || address < 0 ||
            address > 255) {
            why = QStringLiteral("%1:%2: a line is: port speed address [name].")
                      .arg(path)
                      .arg(number);
            return false;
        }
        targets.push_back(
            {f[0], int(at - std::begin(BaudTable)), uint8_t(address), f.mid(3).join(u' '), true});
    }
    // Judged on the whole list; collectCommand never combines ports with a roster, so the list is
    // empty here only when the file named no instrument.
    if (targets.empty()) {
        why = QStringLiteral("%1 lists no instrument.").arg(path);
        return false;
    }
    return true;
}

// --- one port, one instrument -------------------------------------------------------------

struct Result {
    QString port;
    int address = 0;
    uint32_t factoryNumber = 0;
    QString error; // empty: ok
    int64_t newSamples = 0;
    // Instrument clock minus host clock in seconds; unset when the clock could not be read.
    std::optional<int64_t> drift;
    QString file;
};

// One port's connection, reused for the consecutive targets on that port: collect sets address_
// per target, and the port stays open between them.
class Line {
public:
    explicit Line(const CollectOptions& o)
        : view_(o.verbose), connection_(port_, mb_, device_, address_, view_) {
        view_.device = &device_;
        port_.messageLog = [this](const QString& text) { view_.log(text); };
        ComTimeouts timeouts;
        // The --timeout value becomes the total reply time, and the interval is cut down to it
        // when larger.
        timeouts.total = milliseconds(o.timeoutMs);
        timeouts.interval = std::min(timeouts.interval, timeouts.total);
        port_.setTimeouts(timeouts);
    }

    // Opens `device` under the port lock, waiting up to `waitSeconds` for another holder.
    bool open(const QString& device, int baudIndex, int waitSeconds, QString& why) {
        // Kept open when the same device and speed are asked for again, as for the next address on
        // a port.
        if (port_.isOpen() && device == portDevice_ && port_.baudIndex() == baudIndex)
            return true;
        port_.setBaudIndex(baudIndex);
        // Closed first, so a change of speed reopens the device.
        port_.ComClose();
        portDevice_ = device;
        const auto deadline = steady_clock::now() + seconds(waitSeconds);
        for (;;) {
            // With waitSeconds 0 the deadline is now, so one failed attempt ends the loop.
            if (port_.openAndInit(device, port_.baud()))
                return true;
            if (steady_clock::now() >= deadline) {
                why = port_.lastError();
                // The trailing period goes because the text is embedded in "cannot open the port:
                // ...".
                if (why.endsWith(u'.'))
                    why.chop(1);
                return false;
            }
            std::this_thread::sleep_for(milliseconds(200));
        }
    }
    void close() { port_.ComClose(); }

    Result collect(const Target& t, const CollectOptions& o, SampleStore* store);

private:
    // True when MbArchiveCmd returns 0; the reply frame is then read through mb_.reply(). Sent and
    // received frames are logged.
    bool archiveRequest(uint8_t sub, const uint8_t* payload = nullptr) {
        return mb_.MbArchiveCmd(address_, payload, sub, MbLogSent | MbLogReply) == 0;
    }
    QString checkConfiguration(const QString& folder, uint32_t number);

    uint8_t address_ = 1;
    QString portDevice_;
    ComPort port_;
    Modbus mb_{port_};
    RgDevice device_;
    CliView view_;
    // Declared last: its constructor takes the port, Modbus, device, address and view, all of
    // which are built before it.
    Connection connection_;
};

// The day's file of one collection, made with the first frame that carries samples and
// recorded in the state before that frame goes in, so that a collection killed on the way
// is found by the next one.
class CollectFile {
public:
    // `state` is the caller's; it is overwritten once the unclean mark is on disk.
    CollectFile(QString base, uint32_t number, QString folder, CollectState& state)
        : base_(std::move(base)), number_(number), folder_(std::move(folder)), state_(state) {}

    // Appends one reply frame, cut to 4 + 2n bytes and never past the received length less its
    // last two bytes; a frame shorter than 4 bytes is skipped without error. The first write picks
    // a free name, NAME then NAME-2 up to NAME-999, writes the state with clean=0 and this file,
    // and only then appends. After any failure every write returns false.
    bool write(const uint8_t* frame, int accepted) {
        if (!error_.isEmpty())
            return false;
        // E.g. n = 3 in a 12-byte reply: min(10, 10) = 10 bytes written.
        const int length = std::min(4 + 2 * int(frame[3]), accepted - 2);
        if (length < 4)
            return true;
        if (!file_) {
            QString path = ArchiveFilePath(base_, number_, QDateTime::currentDateTime());
            QDir().mkpath(QFileInfo(path).path());
            const qsizetype dot = path.lastIndexOf(u'.');
            const QString stem = path.left(dot), suffix = path.mid(dot);
            for (int n = 1; n <= 999 && !file_; ++n) {
                const QString candidate =
                    n == 1 ? path : QStringLiteral("%1-%2%3").arg(stem).arg(n).arg(suffix);
                auto f = std::make_unique<CheckedFile>(candidate);
                // AppendNew fails on an existing name, which moves on to the next; a failure on a
                // name that does not exist is a real error and ends the search.
                if (f->open(CheckedFile::Mode::AppendNew)) {
                    file_ = std::move(f);
                    path_ = candidate;
                } else if (!QFileInfo::exists(candidate)) {
                    return fail(f->error());
                }
            }
            if (!file_)
                return fail(QStringLiteral("no free file name for %1.").arg(path));
            CollectState marked = state_;
            marked.clean = false;
            marked.file = path_;
            // The state reaches disk before the first frame, so a run killed mid-frame leaves
            // clean=0 pointing at this file for the next run to recover from.
            if (const QString why = marked.write(folder_); !why.isEmpty())
                return fail(why);
            state_ = marked;
        }
        // Flushed per frame, so a killed run loses at most the frame being written.
        if (!file_->write(QByteArrayView(frame, length)) || !file_->flush())
            return fail(file_->error());
        whole_ += length;
        return true;
    }

    // Synced and closed; false when anything failed. The file of a failed collection holding
    // nothing is removed.
    bool finish() {
        if (!file_)
            return error_.isEmpty();
        // Synced and committed only when nothing failed earlier; a failed sync or commit supplies
        // the error.
        const bool ok = error_.isEmpty() && file_->sync() && file_->commit();
        if (!ok && error_.isEmpty())
            error_ = file_->error();
        file_.reset();
        // A frame cut by the failure goes: the file keeps whole frames only, or goes itself.
        if (!ok) {
            if (whole_ == 0)
                QFile::remove(path_);
            else
                QFile::resize(path_, whole_);
        }
        return ok;
    }
    // True once a file was opened, even when finish later removed it.
    bool made() const { return !path_.isEmpty(); }
    QString path() const { return path_; }
    QString error() const { return error_; }

private:
    // Keeps the first reason; later failures only return false.
    bool fail(const QString& why) {
        if (error_.isEmpty())
            error_ = why;
        return false;
    }

    QString base_;
    uint32_t number_;
    QString folder_;
    CollectState& state_;
    std::unique_ptr<CheckedFile> file_;
    QString path_;
    qint64 whole_ = 0; // bytes of the frames written whole
    QString error_;
};

// Reads the configuration and compares it with the newest config-*.bin in the folder; the names
// carry yyyyMMdd-HHmmss, so name order is time order. An equal image returns empty, while a
// different or first one is saved under the current time and journalled. An unreadable snapshot
// counts as none. Returns a reason when something fails, which the caller keeps as a problem.
QString Line::checkConfiguration(const QString& folder, uint32_t number) {
    ConfigTransfer transfer(mb_, device_, address_, view_);
    if (!transfer.readConfiguration())
        return QStringLiteral("the configuration could not be read");
    const QByteArray image(reinterpret_cast<const char*>(device_.deviceImage.data()), ImageSize);
    QDir dir(folder);
    const QStringList saved =
        dir.entryList({QStringLiteral("config-*.bin")}, QDir::Files, QDir::Name);
    QByteArray before;
    if (!saved.isEmpty()) {
        QFile last;
        if (OpenInputFile(last, dir.filePath(saved.last())).isEmpty())
            before = last.readAll();
    }
    if (before == image)
        return {};
    const QDateTime now = QDateTime::currentDateTime();
    const QString name =
        QStringLiteral("config-%1.bin").arg(now.toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QDir().mkpath(folder);
    if (const QString why = WriteWholeFile(dir.filePath(name), image); !why.isEmpty())
        return why;
    // Into the same journal the writes go to: the first image saved, then each field that
    // changed since the last one, named as the tabs name it.
    std::vector<JournalField> fields;
    // No usable earlier image, one of the wrong size included, gives a single field naming the
    // saved file; otherwise one field per changed value.
    if (before.size() != ImageSize) {
        fields.push_back({QStringLiteral("Конфигурация"), QString(), name});
    } else {
        ParamImage a;
        std::memcpy(a.bytes.data(), before.constData(), ImageSize);
        fields = journalFieldsForImages(a, device_.deviceImage, device_.generation,
                                        device_.fourChannel != 0);
    }
    return appendJournal(
        folder,
        journalEntries(number, QStringLiteral("Сбор: конфигурация прибора"), fields, JournalOk));
}

// Opens the port, identifies the instrument and reads its number, then its clock and
// configuration, which can only add problems. The state chooses the read: with no last sample the
// whole archive, otherwise a continued read with by-date reads over gaps and after its end. The
// file is finished before the state is written, and the database transaction comes last. The first
// reason wins, in order: file, state, read, database, then problems.
Result Line::collect(const Target& t, const CollectOptions& o, SampleStore* store) {
    Result r;
    r.port = t.port;
    r.address = t.address;
    address_ = t.address;
    const QDateTime started = QDateTime::currentDateTime();
    QString why;
    if (!open(t.port, t.baudIndex, o.waitSeconds, why)) {
        r.error = QStringLiteral("cannot open the port: %1").arg(why);
        return r;
    }
    // The exact text "no reply" is compared in collectCommand to drop the silent addresses of a
    // range.
    if (!connection_.IdentifyInstrument()) {
        r.error =
            connection_.refused() ? QStringLiteral("firmware too old") : QStringLiteral("no reply");
        return r;
    }
    uint8_t result = 0;
    const std::optional<uint32_t> number =
        readLong(mb_, address_, FactoryNumberRegister, 4, result);
    if (!number) {
        r.error = QStringLiteral("the factory number could not be read");
        return r;
    }
    r.factoryNumber = *number;
    const QString folder = instrumentFolder(o.dir, *number);
    QDir().mkpath(folder);

    // The clock: its drift from this computer's, and the end of a read by date.
    const std::optional<QDateTime> clock = readClock(mb_, address_, ClockRegister, result);
    // Host time is taken right after the clock read; drift is instrument minus host, so 12:00:05
    // read at 12:00:00 gives 5. sinceClock lets the instrument's present time be estimated later
    // without another read.
    const QDateTime host = QDateTime::currentDateTime();
    QElapsedTimer sinceClock;
    sinceClock.start();
    if (clock)
        r.drift = civilOf(*clock) - civilOf(host);
    // Problems never stop the collection and are reported only when nothing else failed.
    QStringList problems;
    if (!clock)
        problems << QStringLiteral("the clock could not be read");
    if (const QString bad = checkConfiguration(folder, *number); !bad.isEmpty())
        problems << bad;

    const bool wantDb = !o.db.isEmpty();
    // What was stored before; a collection that did not end cleanly stored up to the last
    // sample its file holds.
    CollectState state = CollectState::read(folder);
    // A previous run stopped after marking its file: that file's last sample moves `last` forward
    // when it is later, and the file joins the database backlog when a database is used.
    if (!state.clean) {
        if (const auto tail = lastSampleOfFile(state.file);
            tail && (!state.last || tail->first > *state.last)) {
            state.last = tail->first;
            state.period = tail->second;
        }
        if (wantDb && QFileInfo::exists(state.file) && !state.pending.contains(state.file))
            state.pending << state.file;
        state.clean = true;
    }

    // The file may rewrite `state` when it marks itself, so the recovery above must come first.
    CollectFile file(o.dir, *number, folder, state);
    // Advanced by store1, and written to the state only after the file is finished.
    std::optional<int64_t> last = state.last;
    int period = std::max(state.period, 1);
    // Read after each request; store1 writes the frame it holds at that moment, so it must run
    // before the next request.
    const uint8_t* reply = mb_.reply();
    FrameTimes times;
    bool readOk = true;
    // Counts the frames of every read in this collection, by-date reads included, against
    // PacketGuard.
    int packets = 0;
    // Stores the samples of a frame (all of them newer than the last stored).
    const auto store1 = [&](const FrameSamples& s) {
        if (!file.write(reply, mb_.replyLength()))
            return false;
        r.newSamples += s.count;
        last = s.last;
        period = s.period;
        return true;
    };
    // A read by date of (last, to]: what a continued read cannot join.
    const auto byDate = [&](int64_t to) {
        uint8_t payload[16];
        putStamp(payload, SubByDate, *last + 1);
        putStamp(payload + 8, 0, to);
        FrameTimes dated;
        bool more = archiveRequest(SubByDate, payload);
        if (!more)
            return false;
        while (more && ++packets < PacketGuard) {
            if (reply[3] == 0 || reply[2] == SubEnd)
                return true;
            const FrameSamples s = dated.add(reply, mb_.replyLength() - 2);
            if (s.count > 0 && s.last > *last && !store1(s))
                return false;
            more = archiveRequest(SubNext);
        }
        return more;
    };

    if (!last) {
        // The first collection of this instrument: its whole archive.
        bool more = archiveRequest(SubFullRead);
        readOk = more;
        while (more && ++packets < PacketGuard) {
            // An end frame goes into the file only when a file already exists, so a collection
            // with nothing new makes no file.
            if (reply[3] == 0 || reply[2] == SubEnd) {
                if (file.made())
                    file.write(reply, mb_.replyLength());
                break;
            }
            const FrameSamples s = times.add(reply, mb_.replyLength() - 2);
            if (s.count > 0 && !store1(s)) {
                readOk = false;
                break;
            }
            more = readOk = archiveRequest(SubNext);
        }
    } else {
        // A continued read; a packet that does not join the last stored sample (a gap: the
        // instrument was read by someone else, a collection was killed after the instrument
        // sent more than was stored) is fetched by date instead, and the continued read
        // taken up again after it.
        bool more = archiveRequest(SubContinue);
        readOk = more;
        while (more && ++packets < PacketGuard) {
            if (reply[3] == 0 || reply[2] == SubEnd) {
                if (file.made())
                    file.write(reply, mb_.replyLength());
                break;
            }
            const FrameSamples s = times.add(reply, mb_.replyLength() - 2);
            bool ok = true;
            uint8_t next = SubNext;
            // With last 1000 and period 3: a frame ending at or before 1000 is skipped; one
            // starting at 1001 to 1003 joins and is stored; one starting at 1010 is a gap, fetched
            // by date up to its own last sample. After a gap the continued read is asked for again
            // and times restarts, so its samples count only from the next opener.
            if (s.count == 0 || s.last <= *last) {
                // Stored already.
            } else if (s.first > *last && s.first <= *last + period) {
                ok = store1(s);
            } else {
                ok = byDate(s.last);
                times = FrameTimes();
                next = SubContinue;
            }
            if (!ok) {
                readOk = false;
                break;
            }
            more = readOk = archiveRequest(next);
        }
        // Anything after the last stored sample that the continued read did not bring.
        if (readOk && file.error().isEmpty() && clock) {
            const int64_t now = civilOf(*clock) + sinceClock.elapsed() / 1000 + 60;
            readOk = byDate(now);
        }
    }

    // When finishing fails the state is not rewritten, so the clean=0 mark written with the first
    // frame stays for the next run.
    const bool fileOk = file.finish();
    if (!fileOk) {
        r.error = file.error();
    } else {
        if (file.made()) {
            r.file = file.path();
            state.file = file.path();
            if (wantDb) // until a database has taken it, even one that refused today
                state.pending << file.path();
        }
        state.last = last;
        state.period = period;
        state.clean = true;
        if (const QString bad = state.write(folder); !bad.isEmpty())
            r.error = bad;
    }
    if (r.error.isEmpty() && !readOk)
        r.error = QStringLiteral("the archive read failed (no valid reply)");

    // The database, in one transaction: every file it has not taken yet.
    if (store) {
        QString dbError;
        int64_t count = 0;
        InstrumentRow row;
        row.factoryNumber = *number;
        const uint8_t* v = connection_.versionBytes();
        // Four version bytes as two 2-digit fields and one 16-bit field: 1, 2, 1, 2 gives
        // 01.02.0258.
        row.version = QString::asprintf("%02d.%02d.%04d", v[0], v[1], v[2] << 8 | v[3]);
        row.generation = device_.generation;
        row.name = t.name;
        row.port = t.port;
        row.address = t.address;
        row.lastSeen = host;
        bool ok = store->begin() && store->instrument(row);
        for (const QString& path : state.pending)
            if (ok && QFileInfo::exists(path))
                ok = store->addFile(*number, path, count);
        CollectionRow c;
        c.started = started;
        c.finished = QDateTime::currentDateTime();
        c.factoryNumber = *number;
        c.newSamples = r.newSamples;
        c.result = r.error.isEmpty() ? QStringLiteral("ok") : r.error;
        c.driftSeconds = r.drift.value_or(0);
        ok = ok && store->collection(c) && store->commit();
        if (!ok) {
            dbError = store->error();
            store->rollback();
            if (r.error.isEmpty())
                r.error = QStringLiteral("database: %1").arg(dbError);
        } else if (fileOk) {
            state.pending.clear();
            if (const QString bad = state.write(folder); !bad.isEmpty() && r.error.isEmpty())
                r.error = bad;
        }
    }
    if (r.error.isEmpty() && !problems.isEmpty())
        r.error = problems.join(QStringLiteral("; "));
    return r;
}

// Keeps each instrument on one tab-separated output line.
QString oneLine(QString text) {
    text.replace(u'\t', u' ').replace(u'\n', u' ');
    return text;
}

} // namespace

// --- the state file -----------------------------------------------------------------------

CollectState CollectState::read(const QString& folder) {
    CollectState s;
    QFile file;
    if (!OpenInputFile(file, folder + u'/' + StateName).isEmpty())
        return s;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw);
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = line.left(eq), value = line.mid(eq + 1);
        if (key == QLatin1String("last"))
            s.last = civilFromText(value);
        else if (key == QLatin1String("period"))
            s.period = value.toInt();
        else if (key == QLatin1String("clean"))
            s.clean = value != QLatin1String("0");
        else if (key == QLatin1String("file"))
            s.file = value;
        else if (key == QLatin1String("pending") && !value.isEmpty())
            s.pending << value;
    }
    return s;
}

// last and period are written together, and only when last is set; each pending file gets its own
// line.
QString CollectState::write(const QString& folder) const {
    QByteArray text = "# tars45-cli collect: the last sample stored in the archive files\n";
    if (last)
        text +=
            "last=" + civilText(*last).toUtf8() + "\nperiod=" + QByteArray::number(period) + '\n';
    text += clean ? "clean=1\n" : "clean=0\n";
    if (!file.isEmpty())
        text += "file=" + file.toUtf8() + '\n';
    for (const QString& p : pending)
        text += "pending=" + p.toUtf8() + '\n';
    return WriteWholeFile(folder + u'/' + StateName, text);
}

// Walks stored frames by their own count byte, 4 + 2n bytes each, matching how CollectFile cuts
// them. Stops at a function byte other than 0x41 or a frame running past the end. Gives the last
// sample time and period of the last frame with samples; an empty path, an unreadable file or no
// samples give nothing.
std::optional<std::pair<int64_t, int>> lastSampleOfFile(const QString& path) {
    QFile file;
    if (path.isEmpty() || !OpenInputFile(file, path).isEmpty())
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    const qsizetype n = bytes.size();
    FrameTimes times;
    std::optional<std::pair<int64_t, int>> last;
    for (qsizetype at = 0; at + 4 <= n;) {
        const int length = 4 + 2 * p[at + 3];
        if (p[at + 1] != 0x41 || at + length > n)
            break; // damage or a frame cut short: what came before stands
        const FrameSamples s = times.add(p + at, length);
        if (s.count > 0)
            last = std::pair{s.last, s.period};
        at += length;
    }
    return last;
}

// Each folder named by seven digits is one instrument: all its *.BIN files, at any depth and
// sorted by path, go in one transaction. A failure rolls back that instrument only, sets the
// failed status and goes on with the next. Unless quiet, each instrument prints its count of files
// and samples.
int importArchive(const QString& dir, const QString& url, bool quiet) {
    QString why;
    // The database is opened before DIR is checked, so an unreachable database is reported ahead
    // of a bad folder.
    const std::unique_ptr<SampleStore> store = SampleStore::open(url, why);
    if (!store) {
        error(why);
        return InstrumentError;
    }
    if (!QFileInfo(dir).isDir()) {
        error(QStringLiteral("%1 is no folder.").arg(dir));
        return UsageError;
    }
    int status = Ok;
    const QStringList numbers = QDir(dir).entryList(
        {QStringLiteral("[0-9][0-9][0-9][0-9][0-9][0-9][0-9]")}, QDir::Dirs, QDir::Name);
    for (const QString& folder : numbers) {
        const uint32_t number = folder.toUInt();
        QStringList files;
        QDirIterator it(dir + u'/' + folder, {QStringLiteral("*.BIN")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        files.sort();
        InstrumentRow row;
        row.factoryNumber = number;
        int64_t total = 0;
        bool ok = store->begin() && store->instrument(row);
        for (const QString& path : files) {
            int64_t count = 0;
            ok = ok && store->addFile(number, path, count);
            total += count;
        }
        ok = ok && store->commit();
        if (!ok) {
            error(QStringLiteral("%1: %2").arg(folder, store->error()));
            store->rollback();
            status = InstrumentError;
        } else if (!quiet) {
            std::printf("%s\tfiles %lld\tsamples %lld\n", qPrintable(folder),
                        qlonglong(files.size()), qlonglong(total));
        }
    }
    return status;
}

// Finds "db" anywhere, followed by "import". After it, --db takes the next word, the first
// non-option word is DIR, and anything else, a second DIR included, is a usage error; --db as the
// last word has no value and counts as unknown.
std::optional<int> dbCommand(const QStringList& args) {
    const qsizetype at = args.indexOf(QStringLiteral("db"));
    if (at < 0 || args.value(at + 1) != QLatin1String("import"))
        return std::nullopt;
    QString dir, url;
    for (qsizetype i = at + 2; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--db") && i + 1 < args.size())
            url = args[++i];
        else if (args[i] == QLatin1String("--help") || args[i] == QLatin1String("-h")) {
            std::fputs(DbUsage, stdout);
            return Ok;
        } else if (!args[i].startsWith(QLatin1String("--")) && dir.isEmpty())
            dir = args[i];
        else
            return badUsage(QStringLiteral("unknown argument %1.").arg(args[i]), DbUsage);
    }
    if (dir.isEmpty() || url.isEmpty())
        return badUsage(QStringLiteral("db import needs DIR and --db URL."), DbUsage);
    return importArchive(dir, url);
}

// Two passes over the arguments: the first finds --config and whether --port or --roster is given,
// so the file's settings are applied first and the second pass overrides them. Each option is
// checked as it is applied, and errors end with the usage status before any port is opened.
std::optional<int> collectCommand(const QStringList& args) {
    if (!args.contains(QStringLiteral("collect")))
        return std::nullopt;
    CollectOptions o;
    QString roster;
    QString port;
    int baudIndex = DefaultBaudIndex;
    QString addresses;
    bool anyPort = false;
    // Turns the pending port and its addresses into targets, address 1 when none came. baudIndex
    // is not reset here, so a --baud stays in force for the ports after it.
    const auto flushPort = [&] {
        if (!port.isEmpty())
            addTargets(o.targets, port, baudIndex,
                       addresses.isEmpty() ? QStringLiteral("1") : addresses);
        port.clear();
        addresses.clear();
    };
    // One option with its value, from the command line or (`where` its line) the file.
    const auto apply = [&](const QString& a, const QString& value,
                           const QString& where) -> std::optional<int> {
        const auto bad = [&](const QString& text) { return badUsage(where + text, CollectUsage); };
        bool ok = true;
        if (a == QLatin1String("--port")) {
            flushPort();
            port = value;
            anyPort = true;
        } else if (a == QLatin1String("--baud")) {
            const int baud = value.toInt(&ok);
            const auto found = std::find(std::begin(BaudTable), std::end(BaudTable), baud);
            if (!ok || found == std::end(BaudTable))
                return bad(QStringLiteral("the baud rate must be one of 2400, 4800, 9600, 19200, "
                                          "38400, 57600, 115200."));
            baudIndex = int(found - std::begin(BaudTable));
        } else if (a == QLatin1String("--addresses") || a == QLatin1String("--address")) {
            // Checked here rather than when the next port comes, so that a file's line is named.
            const std::optional<std::vector<uint8_t>> list = parseAddressList(value);
            if (!list || list->empty())
                return bad(
                    QStringLiteral("the addresses must be numbers 0..255 as 1-247, 5 or 1,5,17."));
            addresses = value;
        } else if (a == QLatin1String("--roster")) {
            roster = value;
        } else if (a == QLatin1String("--dir")) {
            o.dir = value;
        } else if (a == QLatin1String("--db")) {
            o.db = value;
        } else if (a == QLatin1String("--report")) {
            o.report = value;
        } else if (a == QLatin1String("--wait")) {
            o.waitSeconds = value.toInt(&ok);
            if (!ok || o.waitSeconds < 0)
                return bad(QStringLiteral("--wait takes whole seconds."));
        } else if (a == QLatin1String("--timeout")) {
            o.timeoutMs = value.toInt(&ok);
            if (!ok || o.timeoutMs < 1)
                return bad(QStringLiteral("the timeout is a number of milliseconds."));
        } else {
            return bad(QStringLiteral("unknown argument %1.").arg(a));
        }
        return std::nullopt;
    };

    // The file first, so that the command line's options take the place of its settings.
    QString config;
    bool instrumentsGiven = false;
    // Every word but collect and --verbose is taken to carry a value, which is skipped, so a value
    // such as a path is never read as an option. --help anywhere prints the usage and succeeds.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--help") || args[i] == QLatin1String("-h")) {
            std::fputs(CollectUsage, stdout);
            return Ok;
        }
        if (args[i] == QLatin1String("--port") || args[i] == QLatin1String("--roster"))
            instrumentsGiven = true;
        if (args[i] == QLatin1String("--config") && i + 1 < args.size())
            config = args[++i];
        else if (args[i] != QLatin1String("collect") && args[i] != QLatin1String("--verbose"))
            ++i; // an option's value is no option
    }
    if (!config.isEmpty()) {
        std::vector<Setting> settings;
        QString why;
        if (!readConfig(config, settings, why))
            return badUsage(why, CollectUsage);
        for (const Setting& s : settings)
            if (const std::optional<int> failed = apply(s.option, s.value, s.where))
                return failed;
        flushPort();
        // The command line's instruments replace the file's: its targets, roster and baud go,
        // while its other settings stay until overridden.
        if (instrumentsGiven) {
            o.targets.clear();
            roster.clear();
            anyPort = false;
            baudIndex = DefaultBaudIndex;
        }
    }
    // Any option given as the last word lacks its value and is refused; a --config already read is
    // skipped with its value.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("collect"))
            continue;
        if (a == QLatin1String("--verbose")) {
            o.verbose = true;
            continue;
        }
        if (i + 1 >= args.size())
            return badUsage(QStringLiteral("%1 needs a value.").arg(a), CollectUsage);
        if (a == QLatin1String("--config")) {
            ++i;
            continue;
        }
        if (const std::optional<int> failed = apply(a, args[++i], QString()))
            return failed;
    }
    flushPort();
    // A service's file as shipped names no instrument: it must say so, not collect nothing.
    if (!anyPort && roster.isEmpty())
        return badUsage(
            config.isEmpty()
                ? QStringLiteral("give --port (one or more) or --roster FILE.")
                : QStringLiteral("%1 names no instrument: set port= or roster= in it.").arg(config),
            CollectUsage);
    if (anyPort && !roster.isEmpty())
        return badUsage(QStringLiteral("give --port (one or more) or --roster FILE, not both."),
                        CollectUsage);
    if (o.dir.isEmpty())
        return badUsage(
            config.isEmpty()
                ? QStringLiteral("give the archive folder: --dir DIR.")
                : QStringLiteral("%1 names no archive folder: set dir= in it.").arg(config),
            CollectUsage);
    // Read only after all options, so the file read is the last roster named.
    if (!roster.isEmpty()) {
        QString why;
        if (!readRoster(roster, o.targets, why))
            return badUsage(why, CollectUsage);
    }
    if (!QDir().mkpath(o.dir)) {
        error(QStringLiteral("cannot make the folder %1.").arg(o.dir));
        return UsageError;
    }

    // The database; when it refuses, the files are still collected and the reason given.
    std::unique_ptr<SampleStore> store;
    QString dbError;
    // A URL that SampleStore cannot open but that starts with sqlite: or postgres only loses the
    // database: files are still collected and each instrument reports the reason. Anything else is
    // bad usage.
    if (!o.db.isEmpty()) {
        store = SampleStore::open(o.db, dbError);
        if (!store && !(o.db.startsWith(QLatin1String("sqlite:")) ||
                        o.db.startsWith(QLatin1String("postgres"))))
            return badUsage(dbError, CollectUsage);
        if (!store)
            error(QStringLiteral("database: %1").arg(dbError));
    }

    int status = Ok;
    QByteArray report;
    // Ports in turn, in the order given; one line per instrument.
    std::unique_ptr<Line> line;
    QString openPort;
    // A new Line for each change of port, so the targets of a port run together; going back to an
    // earlier port opens it again.
    for (const Target& t : o.targets) {
        if (!line || openPort != t.port) {
            if (line)
                line->close();
            line = std::make_unique<Line>(o);
            openPort = t.port;
        }
        Result r = line->collect(t, o, store.get());
        // A silent address of a range prints nothing and leaves the status alone.
        if (!t.expected && r.error == QLatin1String("no reply"))
            continue; // an address of a range that nobody has
        // Without the database, an otherwise good instrument still counts as failed.
        if (r.error.isEmpty() && !o.db.isEmpty() && !store)
            r.error = QStringLiteral("database: %1").arg(dbError);
        if (!r.error.isEmpty())
            status = InstrumentError;
        // Seven digits, zero-padded; an unread number (0) prints empty.
        const QString number =
            r.factoryNumber ? QStringLiteral("%1").arg(r.factoryNumber, 7, 10, QLatin1Char('0'))
                            : QString();
        const QString drift = r.drift ? QString::number(*r.drift) : QString();
        std::printf("%s\t%d\t%s\t%s\t%lld\t%s\t%s\n", qPrintable(oneLine(r.port)), r.address,
                    qPrintable(number),
                    qPrintable(r.error.isEmpty() ? QStringLiteral("ok") : oneLine(r.error)),
                    qlonglong(r.newSamples), qPrintable(drift), qPrintable(r.file));
        std::fflush(stdout);
        QJsonObject json{
            {QStringLiteral("port"), r.port},
            {QStringLiteral("address"), r.address},
            {QStringLiteral("factory_number"), number},
            {QStringLiteral("result"), r.error.isEmpty() ? QStringLiteral("ok") : r.error},
            {QStringLiteral("new_samples"), qint64(r.newSamples)},
            {QStringLiteral("drift_s"), r.drift ? QJsonValue(qint64(*r.drift)) : QJsonValue()},
            {QStringLiteral("file"), r.file}};
        // Collected in memory and written once at the end; a failed write ends with the usage
        // status instead of the instruments' status.
        report += QJsonDocument(json).toJson(QJsonDocument::Compact) + '\n';
    }
    if (line)
        line->close();
    if (!o.report.isEmpty()) {
        if (const QString why = WriteWholeFile(o.report, report); !why.isEmpty()) {
            error(why);
            return UsageError;
        }
    }
    return status;
}

} // namespace cli
