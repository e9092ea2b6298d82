// The archive download: the function-65 exchanges that load the instrument's archive into the
// sample buffer and the day's archive file, and the worker thread that runs them.
#pragma once

#include <QDateTime>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>

class Modbus;
class SampleBuffer;

enum class ReadMode { Full, Continue, Interval };

struct DownloadRequest {
    ReadMode mode = ReadMode::Full;
    bool clearAfterRead = false; // ask the instrument to clear its archive after the read
    QDateTime begin, end;        // the interval of a read by date
    QString baseDir;             // the archive folder
};

// Where the download's output goes; called on the download's own thread.
class DownloadView {
public:
    virtual ~DownloadView() = default;
    virtual void log(const QString&) {}
    virtual void mainStatus(const QString&) {}  // status panel 3 of the main window
    virtual void chartStatus(const QString&) {} // status panel 2 of the chart window
    virtual void messageBox(const QString&) {}
    virtual void beep(int /*hz*/, int /*ms*/) {}
};

class ArchiveDownload {
public:
    static constexpr int PacketLimit = 20000;

    ArchiveDownload(Modbus& modbus, SampleBuffer& buffer, const uint8_t& address,
                    std::atomic<bool>& loading, DownloadView& view)
        : mb_(modbus), buffer_(buffer), address_(address), loading_(loading), view_(view) {}

    // DownloadArchive: false only when the instrument reported that the requested time is
    // absent. The loading flag is cleared at the end; clearing it earlier stops the loop.
    bool run(const DownloadRequest& request);

    // Tests shorten the limit so that an over-long archive needs no 20,000 exchanges.
    int packetLimit = PacketLimit;
    // Source of "now" for the file name and the log lines.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

    QString filePath() const { return filePath_; }
    int packets() const { return packets_; }
    QString message() const { return message_; }
    // The interval was refused before anything was sent ("Ошибка выбора интервала!!").
    bool refused() const { return refused_; }
    // Why the day's file missed frames (could not be opened or written); empty when it holds
    // every frame received.
    QString fileError() const { return fileError_; }

private:
    bool openingRequest(const DownloadRequest& request, bool& refused);

    Modbus& mb_;
    SampleBuffer& buffer_;
    const uint8_t& address_;
    std::atomic<bool>& loading_;
    DownloadView& view_;
    QString filePath_;
    int packets_ = 0;
    QString message_;
    QString fileError_;
    bool refused_ = false;
};

// The worker thread of one download ("ThPort"); it runs the download and ends.
class RgPort : public QThread {
    Q_OBJECT
public:
    RgPort(ArchiveDownload& download, DownloadRequest request, QObject* parent = nullptr);
    bool result() const { return result_; }

protected:
    void run() override;

private:
    ArchiveDownload& download_;
    DownloadRequest request_;
    bool result_ = false;
};
