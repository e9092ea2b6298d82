#include "Rgport.h"

#include "ArchiveCalendar.h"
#include "CheckedFile.h"
#include "Rgarc.h"
#include "Rgggf.h"
#include "Rgmbus.h"
#include "Setpoints.h"
#include "Transfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <optional>

namespace {

constexpr uint8_t SubNext = 3;
constexpr uint8_t SubEnd = 7;
constexpr uint8_t SubInterval = 13;

uint8_t openingSubType(ReadMode mode, bool clearAfter) {
    if (mode == ReadMode::Full)
        return clearAfter ? 17 : 16;
    return clearAfter ? 19 : 18;
}

// The 8-byte archive stamp: lead byte, second, minute, hour, day, month, year % 100, year / 100.
void putStamp(uint8_t* out, uint8_t lead, const QDateTime& t) {
    out[0] = lead;
    out[1] = uint8_t(t.time().second());
    out[2] = uint8_t(t.time().minute());
    out[3] = uint8_t(t.time().hour());
    out[4] = uint8_t(t.date().day());
    out[5] = uint8_t(t.date().month());
    out[6] = uint8_t(t.date().year() % 100);
    out[7] = uint8_t(t.date().year() / 100);
}

QString dateLine(const char* format, const QDateTime& t) {
    return QString::asprintf(format, t.date().day(), t.date().month(), t.date().year(),
                             t.time().hour(), t.time().minute(), t.time().second());
}

int64_t secondsOf(const QDateTime& t) {
    const QDate d = t.date();
    return archiveSeconds(dayNumber(d.day(), d.month(), d.year()),
                          t.time().msecsSinceStartOfDay() / 1000);
}

int64_t millisecondsBetween(std::chrono::steady_clock::time_point from,
                            std::chrono::steady_clock::time_point to) {
    return std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

QString clockLine(const char* format, const QDateTime& t) {
    return QString::asprintf(format, t.date().day(), t.date().month(), t.date().year() / 100,
                             t.date().year() % 100, t.time().hour(), t.time().minute(),
                             t.time().second());
}

// Opens the first free name of the day's file: `path`, else its stem with "-2", "-3", ...
// Two downloads started within one second have the same time in their name; each must have a
// file of its own. On success `path` is the name taken.
bool openOwnFile(std::optional<CheckedFile>& file, QString& path) {
    const qsizetype dot = path.lastIndexOf(u'.');
    const QString stem = dot < 0 ? path : path.left(dot);
    const QString suffix = dot < 0 ? QString() : path.mid(dot);
    for (int n = 1; n <= 999; ++n) {
        const QString candidate =
            n == 1 ? path : QStringLiteral("%1-%2%3").arg(stem).arg(n).arg(suffix);
        file.emplace(candidate);
        if (file->open(CheckedFile::Mode::AppendNew)) {
            path = candidate;
            return true;
        }
        const QFileInfo taken(candidate);
        if (!taken.exists() && !taken.isSymLink())
            return false; // a failure of its own, not a name in use
    }
    return false;
}

} // namespace

QString DownloadProgressText(const DownloadProgress& progress) {
    const int64_t seconds = progress.elapsedMs / 1000;
    QString text =
        QString::asprintf("npac=%d  %02d:%02d:%02d", progress.packets, int(seconds / 3600),
                          int(seconds / 60 % 60), int(seconds % 60));
    if (progress.waitingMs >= LateReplyMs) {
        text += QString::asprintf("  ожидание ответа %d с", int(progress.waitingMs / 1000));
    } else if (progress.elapsedMs >= 500) {
        const double rate = 1000.0 * progress.packets / double(progress.elapsedMs);
        text += QStringLiteral("  %1 пак/с").arg(QLocale(QLocale::Russian).toString(rate, 'f', 1));
    }
    return text;
}

QString DownloadCountText(const DownloadProgress& progress) {
    QString text = QStringLiteral("Пакетов: %1, ").arg(progress.packets);
    if (progress.elapsedMs >= 500) {
        const double rate = 1000.0 * progress.packets / double(progress.elapsedMs);
        text += QStringLiteral("%1 пак/с, ")
                    .arg(QLocale(QLocale::Russian).toString(rate, 'f', rate < 10 ? 1 : 0));
    }
    const int64_t seconds = progress.elapsedMs / 1000;
    text += seconds >= 3600
                ? QString::asprintf("прошло %d:%02d:%02d", int(seconds / 3600),
                                    int(seconds / 60 % 60), int(seconds % 60))
                : QString::asprintf("прошло %02d:%02d", int(seconds / 60), int(seconds % 60));
    return text;
}

QString DownloadFileText(DownloadOutcome outcome, const QString& path) {
    const QString shown = QDir::toNativeSeparators(path);
    if (outcome == DownloadOutcome::Complete)
        return QStringLiteral("Архив записан в файл %1").arg(shown);
    return QStringLiteral("Архив прочитан не полностью: файл %1 содержит часть архива").arg(shown);
}

int CoveredPercent(int64_t from, int64_t to, int64_t reached) {
    if (to <= from)
        return -1;
    const int64_t covered = std::clamp<int64_t>(reached - from, 0, to - from);
    return int(covered * 100 / (to - from));
}

DownloadProgress ArchiveDownload::progress() const {
    const std::lock_guard lock(progressMutex_);
    DownloadProgress p;
    p.packets = progressPackets_;
    p.percent = covered_.percent();
    if (running_) {
        const auto now = std::chrono::steady_clock::now();
        p.elapsedMs = millisecondsBetween(startedAt_, now);
        p.waitingMs = millisecondsBetween(answeredAt_, now);
    } else {
        p.elapsedMs = millisecondsBetween(startedAt_, answeredAt_);
    }
    return p;
}

void ArchiveDownload::answered() {
    const std::lock_guard lock(progressMutex_);
    answeredAt_ = std::chrono::steady_clock::now();
    progressPackets_ = packets_;
}

void CoveredTime::reset(bool spanKnown, int64_t from, int64_t to) {
    *this = CoveredTime();
    spanKnown_ = spanKnown;
    from_ = from;
    to_ = to;
}

void CoveredTime::add(const uint8_t* frame, int length) {
    if (length < 4)
        return;
    const int words = std::min<int>(frame[3], (length - 4) / 2);
    const uint8_t* data = frame + 4;
    if (frame[2] == SubEnd || words == 0) {
        complete(); // the instrument has nothing more
        return;
    }
    if (frame[2] == 2 && words >= 8) {
        // A block opens: its header holds the period and the time of its first sample.
        const int period = data[0] << 8 | data[1];
        blockPeriod_ = period >= 1 && period <= 60 ? period : 3;
        const int year = data[15] * 100 + data[14] + (data[15] == 0 ? 2000 : 0);
        blockStart_ = archiveSeconds(dayNumber(data[12], data[13], year),
                                     data[11] * 3600 + data[10] * 60 + data[9]);
        blockSamples_ = words - 8;
    } else if (blockPeriod_ > 0) {
        blockSamples_ += words;
    } else {
        return; // samples of a block whose opening was not seen
    }
    if (!spanKnown_)
        return; // no total known in advance: nothing to give a share of until the end
    const int percent = CoveredPercent(from_, to_, blockStart_ + blockSamples_ * blockPeriod_);
    percent_ = std::max(percent_, percent);
}

void ArchiveDownload::packetDone(const uint8_t* reply, int length) {
    const std::lock_guard lock(progressMutex_);
    covered_.add(reply, length);
}

bool ArchiveDownload::intervalRefused(const DownloadRequest& request) {
    const QDateTime& b = request.begin;
    const QDateTime& e = request.end;
    const int beginDay = dayNumber(b.date().day(), b.date().month(), b.date().year());
    const int endDay = dayNumber(e.date().day(), e.date().month(), e.date().year());
    const int beginSecond = b.time().msecsSinceStartOfDay() / 1000;
    const int endSecond = e.time().msecsSinceStartOfDay() / 1000;
    buffer_.SetInterval(beginDay, beginSecond, endDay, endSecond);
    if (endDay < beginDay || (endDay == beginDay && endSecond <= beginSecond)) {
        view_.log(QStringLiteral("Ошибка выбора интервала!!"));
        return true;
    }
    return false;
}

bool ArchiveDownload::openingRequest(const DownloadRequest& request) {
    if (request.mode != ReadMode::Interval)
        return mb_.MbArchiveCmd(address_, nullptr,
                                openingSubType(request.mode, request.clearAfterRead),
                                MbLogSent | MbLogReply) == 0;
    const QDateTime& b = request.begin;
    const QDateTime& e = request.end;
    view_.log(dateLine("Чтение архива от %02d-%02d-%04d  %02d-%02d-%02d", b));
    view_.log(dateLine("              до %02d-%02d-%04d  %02d-%02d-%02d", e));
    uint8_t payload[16];
    putStamp(payload, SubInterval, b);
    putStamp(payload + 8, uint8_t(e.time().msec() & 0xFF), e);
    return mb_.MbArchiveCmd(address_, payload, SubInterval, MbLogSent | MbLogReply) == 0;
}

namespace {

// The configuration read and write of a download speak only through its log: a failure is
// a line there, never a message box that would hold up the archive.
class ConfigLog : public TransferView {
public:
    explicit ConfigLog(DownloadView& view) : view_(view) {}
    void log(const QString& text) override { view_.log(text); }

private:
    DownloadView& view_;
};

} // namespace

void ArchiveDownload::takeConfiguration(const DownloadRequest& request) {
    if (request.configuration) {
        configImage_ = request.configuration;
        return;
    }
    RgDevice device;
    ConfigLog log(view_);
    ConfigTransfer transfer(mb_, device, address_, log);
    if (transfer.readConfiguration())
        configImage_ = device.deviceImage;
}

void ArchiveDownload::saveConfiguration() {
    const QString path = ConfigPathBeside(filePath_);
    if (!configImage_) {
        configError_ = QStringLiteral("Конфигурация прибора не прочитана: файл %1 не записан")
                           .arg(QDir::toNativeSeparators(path));
        view_.log(configError_);
        return;
    }
    RgDevice device;
    device.deviceImage = *configImage_;
    ConfigLog log(view_);
    ConfigTransfer transfer(mb_, device, address_, log);
    if (!transfer.saveBinary(path)) {
        configError_ = transfer.saveError(); // logged by the writer
        return;
    }
    configPath_ = path;
    view_.log(QStringLiteral("Конфигурация прибора записана в файл %1")
                  .arg(QDir::toNativeSeparators(path)));
}

QString DownloadOutcomeText(DownloadOutcome outcome) {
    switch (outcome) {
    case DownloadOutcome::Complete:
        return ReadFinishedText();
    case DownloadOutcome::Refused:
        return QStringLiteral("Ошибка выбора интервала!!");
    case DownloadOutcome::TimeAbsent:
        return QStringLiteral("Запрашиваемое время отсутствует");
    case DownloadOutcome::ReadError:
        return QStringLiteral("Ошибка чтения архива");
    case DownloadOutcome::TooLong:
        return QStringLiteral("Архив слишком длинный");
    case DownloadOutcome::NotSaved:
        return QStringLiteral("Архив в приборе не очищен: файл архива не сохранён");
    case DownloadOutcome::Stopped:
        break;
    }
    return QStringLiteral("Загрузка прервана");
}

bool ArchiveDownload::run(const DownloadRequest& request) {
    // The caller sets the loading flag before the run starts, so that a stop that comes first
    // is not overwritten here.
    packets_ = 0;
    message_.clear();
    outcome_ = DownloadOutcome::Stopped;
    fileWritten_ = false;
    configWanted_ = false;
    configImage_.reset();
    configPath_.clear();
    configError_.clear();
    const QDateTime started = clock();
    {
        const std::lock_guard lock(progressMutex_);
        running_ = true;
        startedAt_ = answeredAt_ = std::chrono::steady_clock::now();
        progressPackets_ = 0;
        const bool byDate = request.mode == ReadMode::Interval;
        covered_.reset(byDate, byDate ? secondsOf(request.begin) : 0,
                       byDate ? secondsOf(request.end) : 0);
    }

    // 1. The day's file, named after the instrument number known now. It is made when the
    // first frame comes: a failed or empty download leaves no empty file behind.
    const uint32_t knownNumber = buffer_.InstrumentNumber();
    filePath_ = ArchiveFilePath(request.baseDir, knownNumber, started);
    fileError_.clear();
    std::optional<CheckedFile> file; // made with the first frame, under a name of its own
    bool fileTried = false;
    bool fileMade = false; // by this run: only such a file may be removed
    // The instrument clears its archive once it has sent the end packet, and any request may
    // bring that: before each one, every frame so far must be on the disk. A file that failed
    // ends the read at once, so the archive stays.
    const bool clearing = request.clearAfterRead && request.mode != ReadMode::Interval;
    const auto writeFrame = [&](const uint8_t* frame, int accepted) {
        if (accepted < 4)
            return;
        // The frame without its CRC, never more than was received.
        const int length = std::min(4 + 2 * int(frame[3]), accepted - 2);
        if (length < 4)
            return;
        if (!fileTried) {
            // An archive with nothing in it (the end packet at once) makes no file either.
            if (frame[2] == SubEnd || frame[3] == 0)
                return;
            fileTried = true;
            QDir().mkpath(QFileInfo(filePath_).path());
            const QString asked = filePath_;
            if (openOwnFile(file, filePath_)) {
                fileMade = true;
                if (filePath_ != asked)
                    view_.log(QStringLiteral("%1 уже записан другой загрузкой, архив пишется в %2")
                                  .arg(asked, filePath_));
            } else {
                fileError_ = file->error();
                view_.log(fileError_);
                view_.messageBox(
                    QStringLiteral("Error open archive file")); // the buffer still loads
            }
        }
        if (!file || !file->isOpen() || !file->ok())
            return;
        // Flushed frame by frame: a pulled cable or a crash keeps what arrived.
        if (!file->write(QByteArrayView(frame, length)) ||
            !(clearing ? file->sync() : file->flush())) {
            fileError_ = file->error();
            view_.log(fileError_);
            view_.messageBox(fileError_); // once: the file takes nothing after a failure
        } else {
            fileWritten_ = true;
        }
    };

    // 2. The opening request; not even that after a stop that came before the run began. The
    // configuration to keep beside the file is the one the archive was recorded with up to
    // now: taken before the read, never after a refused interval.
    const bool refused = loading_ && request.mode == ReadMode::Interval && intervalRefused(request);
    if (loading_ && !refused && request.saveConfiguration) {
        configWanted_ = true;
        takeConfiguration(request);
    }
    const bool opened = loading_ && !refused && openingRequest(request);
    answered();
    if (refused) {
        outcome_ = DownloadOutcome::Refused;
        message_ = DownloadOutcomeText(outcome_);
        loading_ = false;
        const std::lock_guard lock(progressMutex_);
        running_ = false;
        return true;
    }
    // 3.
    view_.log(clockLine("Старт чтения архива %02d-%02d-%02d%02d %02d:%02d:%02d", started));

    bool result = true;
    const uint8_t* reply = mb_.reply();
    if (!loading_) {
        // Stopped: the message says so below.
    } else if (!opened || reply[3] == 0) {
        // 4.
        outcome_ = DownloadOutcome::TimeAbsent;
        result = false;
    } else {
        // 5. The instrument number outlives the clearing: a read that ends without the end
        // packet (stopped, failed) must not send the next one's frames to 0000000/.
        buffer_.Clear();
        buffer_.SetInstrumentNumber(knownNumber);
        writeFrame(reply, mb_.replyLength());
        buffer_.AppendFrame(reply, mb_.replyLength() - 2);
        packets_ = 1;
        answered();
        packetDone(reply, mb_.replyLength() - 2);
        const bool keep = clearing && !fileError_.isEmpty();
        if (keep)
            outcome_ = DownloadOutcome::NotSaved;
        // 6.
        for (bool more = !keep; more;) {
            ++packets_;
            const bool ok =
                mb_.MbArchiveCmd(address_, nullptr, SubNext, MbLogSent | MbLogReply) == 0;
            answered();
            if (ok)
                packetDone(reply, mb_.replyLength() - 2);
            if (!ok) {
                outcome_ = DownloadOutcome::ReadError;
                more = false;
            } else {
                if (reply[3] > 0)
                    buffer_.AppendFrame(reply, mb_.replyLength() - 2);
                if (reply[3] == 0 || reply[2] == SubEnd) {
                    outcome_ = DownloadOutcome::Complete;
                    more = false;
                }
            }
            if (packets_ > packetLimit) {
                outcome_ = DownloadOutcome::TooLong;
                more = false;
            }
            if (more) {
                const DownloadProgress now = progress();
                view_.progress(now);
                view_.mainStatus(DownloadProgressText(now));
            } else {
                view_.mainStatus(QStringLiteral("npac=0"));
            }
            if (ok)
                writeFrame(reply, mb_.replyLength());
            if (more && clearing && !fileError_.isEmpty()) {
                outcome_ = DownloadOutcome::NotSaved;
                more = false;
                view_.mainStatus(QStringLiteral("npac=0"));
            }
            if (!loading_)
                more = false;
        }
    }

    // 7.
    if (file && file->isOpen() && !file->commit() && fileError_.isEmpty()) {
        fileError_ = file->error();
        view_.log(fileError_);
        view_.messageBox(fileError_);
    }
    // Not even the first frame reached a file this run created: no empty file stays.
    if (fileMade && !fileWritten_ && QFileInfo(filePath_).size() == 0)
        QFile::remove(filePath_);
    // Beside the file this run made, whatever the read's end; no file, no configuration.
    if (configWanted_ && fileMade && fileWritten_)
        saveConfiguration();
    if (loading_) {
        // "Архив загружен" only for a read that ran to its end: a missing interval, a failed
        // exchange or an over-long archive keep their own message.
        const QString text = DownloadOutcomeText(outcome_);
        const LoadReport report = outcome_ == DownloadOutcome::Complete
                                      ? LoadedReport(buffer_, text)
                                      : LoadReport{text, text};
        message_ = report.mainStatus;
        view_.mainStatus(report.mainStatus);
        view_.chartStatus(report.chartStatus);
    } else {
        outcome_ = DownloadOutcome::Stopped;
        message_ = DownloadOutcomeText(outcome_);
        view_.mainStatus(message_);
        view_.chartStatus(message_);
    }
    // 8.
    view_.log(message_);
    const QDateTime stopped = clock();
    view_.log(clockLine("Стоп  чтения архива %02d-%02d-%02d%02d %02d:%02d:%02d", stopped));
    const qint64 elapsed = std::max<qint64>(0, started.secsTo(stopped));
    view_.log(QString::asprintf("Интервал %02d:%02d:%02d Считано %04d блоков ", int(elapsed / 3600),
                                int(elapsed / 60 % 60), int(elapsed % 60), packets_));
    {
        const std::lock_guard lock(progressMutex_);
        running_ = false;
        answeredAt_ = std::chrono::steady_clock::now();
        if (outcome_ == DownloadOutcome::Complete)
            covered_.complete();
        progressPackets_ = packets_;
    }
    view_.progress(progress());
    loading_ = false;
    view_.beep(1200, 1000);
    return result;
}

RgPort::RgPort(ArchiveDownload& download, DownloadRequest request, QObject* parent)
    : QThread(parent), download_(download), request_(std::move(request)) {
    // Qt gives the thread this name for debuggers.
    setObjectName(QStringLiteral("ThPort"));
}

void RgPort::run() {
    // The starter claimed the line for this run; from here the exchanges of this thread are
    // the run's, and the line is free again once the file is closed.
    LineOwner& line = download_.modbus().port().line;
    line.adoptRun();
    result_ = download_.run(request_);
    line.releaseRun();
}
