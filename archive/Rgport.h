// The archive download: the function-65 exchanges that load the instrument's archive into the
// sample buffer and the day's archive file, and the worker thread that runs them.
#pragma once

#include "Rg45p.h"
#include "SampleBufferOwner.h"

#include <QDateTime>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

class Modbus;
class SampleBuffer;

enum class ReadMode { Full, Continue, Interval };

struct DownloadRequest {
    ReadMode mode = ReadMode::Full;
    bool clearAfterRead = false; // ask the instrument to clear its archive after the read
    QDateTime begin, end;        // the interval of a read by date
    QString baseDir;             // the archive folder
    // Save the instrument's configuration beside the archive file (ConfigPathBeside), as it
    // stands when the download starts: `configuration` when the caller holds an image read
    // from the instrument in this connection, else one read first through the same line.
    bool saveConfiguration = false;
    std::optional<ParamImage> configuration;
};

// How far a download has got.
struct DownloadProgress {
    int packets = 0;
    int64_t elapsedMs = 0;
    // Share of the time to cover that the packets read so far cover, 0..100; -1 while unknown.
    int percent = -1;
    // How long the exchange under way has waited for its reply; 0 outside a download.
    int64_t waitingMs = 0;
};

// A reply later than this is shown as a wait rather than a counter that stands still.
inline constexpr int64_t LateReplyMs = 1000;

// "npac=%d  hh:mm:ss  r,r пак/с" (no rate in the first half second); a reply later than
// LateReplyMs shows "ожидание ответа N с" instead of the rate.
QString DownloadProgressText(const DownloadProgress& progress);

// "Пакетов: N, R пак/с, прошло mm:ss" (h:mm:ss from an hour on; no rate in the first half
// second; the rate keeps a decimal below 10): what goes beside a bar that has no total.
QString DownloadCountText(const DownloadProgress& progress);

// The per cent of the span [from, to] (seconds) covered up to `reached`, clamped to 0..100;
// -1 for an empty or inverted span.
int CoveredPercent(int64_t from, int64_t to, int64_t reached);

// Follows the archive time that a download's reply frames cover, as a share of the span to
// cover (seconds as day number x 86400 + second of day). Kept apart from the download so that
// it can be tested and fuzzed on its own bytes.
class CoveredTime {
public:
    // A read by date knows its span; a full or continued read has no total known in advance
    // (how far back its oldest record lies says nothing of the packets to come), so its share
    // stays unknown until complete().
    void reset(bool spanKnown, int64_t from, int64_t to);
    // One reply frame, `length` bytes received without the CRC.
    void add(const uint8_t* frame, int length);
    // The end of the archive was reached.
    void complete() { percent_ = 100; }
    // 0..100, never going back; -1 while unknown.
    int percent() const { return percent_; }

private:
    bool spanKnown_ = false;
    int64_t from_ = 0;
    int64_t to_ = 0;
    int64_t blockStart_ = 0;
    int blockPeriod_ = 0; // 0: no block opened yet
    int64_t blockSamples_ = 0;
    int percent_ = -1;
};

// How a download ended; what the windows and the command line show of it comes from
// DownloadOutcomeText.
enum class DownloadOutcome {
    Complete,   // the end of the archive was reached
    Refused,    // the interval was refused before anything was sent
    TimeAbsent, // the opening request found no archive at the requested time
    ReadError,  // a packet after the first got no valid reply
    TooLong,    // more packets than the limit
    Stopped,    // the loading flag was cleared (the user or a signal)
    NotSaved,   // clearing was asked for, but the file failed: the read stopped, the archive stays
};

// "Чтение архива завершено", "Ошибка выбора интервала!!", "Запрашиваемое время отсутствует",
// "Ошибка чтения архива", "Архив слишком длинный", "Загрузка прервана".
QString DownloadOutcomeText(DownloadOutcome outcome);

// What the day's file of a download that ended so holds: "Архив записан в файл <path>" for a
// complete read, else "Архив прочитан не полностью: файл <path> содержит часть архива".
QString DownloadFileText(DownloadOutcome outcome, const QString& path);

// Where the download's output goes; called on the download's own thread.
class DownloadView {
public:
    virtual ~DownloadView() = default;
    virtual void log(const QString&) {}
    virtual void mainStatus(const QString&) {}  // status panel 3 of the main window
    virtual void chartStatus(const QString&) {} // status panel 2 of the chart window
    virtual void messageBox(const QString&) {}
    virtual void beep(int /*hz*/, int /*ms*/) {}
    // After every packet.
    virtual void progress(const DownloadProgress&) {}
};

class ArchiveDownload {
public:
    static constexpr int PacketLimit = 20000;

    ArchiveDownload(Modbus& modbus, SampleBuffer& buffer, const uint8_t& address,
                    std::atomic<bool>& loading, DownloadView& view)
        : mb_(modbus), buffer_(buffer), address_(address), loading_(loading), view_(view) {}

    // DownloadArchive: false only when the instrument reported that the requested time is
    // absent. The caller sets the loading flag before; the run clears it at the end, and
    // clearing it earlier stops the run after its current exchange (cancel the line's run to
    // end that exchange at once). A flag already clear at the start sends nothing.
    bool run(const DownloadRequest& request);

    // Tests shorten the limit so that an over-long archive needs no 20,000 exchanges.
    int packetLimit = PacketLimit;
    // Source of "now" for the file name and the log lines.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

    Modbus& modbus() { return mb_; }
    // The day's file of the last run; it exists only when at least one frame came.
    QString filePath() const { return filePath_; }
    bool fileWritten() const { return fileWritten_; }
    // A snapshot for the window's thread, callable while the run goes on.
    DownloadProgress progress() const;
    int packets() const { return packets_; }
    // How the last run ended.
    DownloadOutcome outcome() const { return outcome_; }
    // The text the main window's status line shows for it: the outcome's, or "Архив загружен"
    // with the instrument number for a complete read.
    QString message() const { return message_; }
    // The interval was refused before anything was sent ("Ошибка выбора интервала!!").
    bool refused() const { return outcome_ == DownloadOutcome::Refused; }
    // Why the day's file missed frames (could not be opened or written); empty when it holds
    // every frame received.
    QString fileError() const { return fileError_; }
    // The configuration file of the last run, written beside the archive file; empty when none
    // was asked for or none was written (configError() then says why, when one was asked for
    // and the archive file exists). Its failure never changes the download's outcome.
    QString configPath() const { return configPath_; }
    QString configError() const { return configError_; }

private:
    // Logs and refuses an interval that ends before it begins; sends nothing.
    bool intervalRefused(const DownloadRequest& request);
    bool openingRequest(const DownloadRequest& request);
    // The image to save beside the archive file, taken before the archive read.
    void takeConfiguration(const DownloadRequest& request);
    // Writes it beside the archive file this run produced.
    void saveConfiguration();
    // Follows the time covered by a reply frame of `length` bytes without its CRC.
    void packetDone(const uint8_t* reply, int length);
    void answered();

    Modbus& mb_;
    SampleBuffer& buffer_;
    const uint8_t& address_;
    std::atomic<bool>& loading_;
    DownloadView& view_;
    QString filePath_;
    int packets_ = 0;
    DownloadOutcome outcome_ = DownloadOutcome::Stopped;
    QString message_;
    QString fileError_;
    bool fileWritten_ = false;
    bool configWanted_ = false;
    std::optional<ParamImage> configImage_;
    QString configPath_;
    QString configError_;

    // Progress, shared with the window's thread.
    mutable std::mutex progressMutex_;
    bool running_ = false;
    std::chrono::steady_clock::time_point startedAt_{};
    std::chrono::steady_clock::time_point answeredAt_{};
    int progressPackets_ = 0;
    CoveredTime covered_;
};

// The worker thread of one download ("ThPort"); it runs the download and ends. The starter
// sets the loading flag, claims the line (LineOwner::claimRun) and the buffer
// (SampleBufferOwner::claim, handed over with holdBuffer) before start(); the thread releases
// the line when the download has closed its file, before `finished`. The buffer stays claimed
// until the starter deletes this object after wait(), on its own thread, so that the window
// hears of the release at once, not through a queued event that may outlive it.
class RgPort : public QThread {
    Q_OBJECT
public:
    RgPort(ArchiveDownload& download, DownloadRequest request, QObject* parent = nullptr);
    bool result() const { return result_; }

    void holdBuffer(BufferClaim claim) { bufferClaim_ = std::move(claim); }

protected:
    void run() override;

private:
    ArchiveDownload& download_;
    DownloadRequest request_;
    bool result_ = false;
    BufferClaim bufferClaim_;
};
