#include "Rgport.h"

#include "ArchiveCalendar.h"
#include "CheckedFile.h"
#include "Rgarc.h"
#include "Rgggf.h"
#include "Rgmbus.h"

#include <algorithm>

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

QString clockLine(const char* format, const QDateTime& t) {
    return QString::asprintf(format, t.date().day(), t.date().month(), t.date().year() / 100,
                             t.date().year() % 100, t.time().hour(), t.time().minute(),
                             t.time().second());
}

} // namespace

bool ArchiveDownload::openingRequest(const DownloadRequest& request, bool& refused) {
    refused = false;
    if (request.mode != ReadMode::Interval)
        return mb_.MbArchiveCmd(address_, nullptr,
                                openingSubType(request.mode, request.clearAfterRead),
                                MbLogSent | MbLogReply) == 0;
    const QDateTime& b = request.begin;
    const QDateTime& e = request.end;
    const int beginDay = dayNumber(b.date().day(), b.date().month(), b.date().year());
    const int endDay = dayNumber(e.date().day(), e.date().month(), e.date().year());
    const int beginSecond = b.time().msecsSinceStartOfDay() / 1000;
    const int endSecond = e.time().msecsSinceStartOfDay() / 1000;
    buffer_.SetInterval(beginDay, beginSecond, endDay, endSecond);
    if (endDay < beginDay || (endDay == beginDay && endSecond <= beginSecond)) {
        view_.log(QStringLiteral("Ошибка выбора интервала!!"));
        refused = true;
        return false;
    }
    view_.log(dateLine("Чтение архива от %02d-%02d-%04d  %02d-%02d-%02d", b));
    view_.log(dateLine("              до %02d-%02d-%04d  %02d-%02d-%02d", e));
    uint8_t payload[16];
    putStamp(payload, SubInterval, b);
    putStamp(payload + 8, uint8_t(e.time().msec() & 0xFF), e);
    return mb_.MbArchiveCmd(address_, payload, SubInterval, MbLogSent | MbLogReply) == 0;
}

bool ArchiveDownload::run(const DownloadRequest& request) {
    loading_ = true;
    packets_ = 0;
    message_.clear();
    refused_ = false;
    const QDateTime started = clock();

    // 1. The day's file, named after the instrument number known now.
    filePath_ = ArchiveFileName(request.baseDir, buffer_.InstrumentNumber(), started);
    fileError_.clear();
    CheckedFile file(filePath_);
    if (!file.open(CheckedFile::Mode::Append)) {
        fileError_ = file.error();
        view_.log(fileError_);
        view_.messageBox(QStringLiteral("Error open archive file")); // the buffer still loads
    }
    const auto writeFrame = [&](const uint8_t* frame, int accepted) {
        if (!file.isOpen() || !file.ok() || accepted < 4)
            return;
        // The frame without its CRC, never more than was received.
        const int length = std::min(4 + 2 * int(frame[3]), accepted - 2);
        if (length < 4)
            return;
        // Flushed frame by frame: a pulled cable or a crash keeps what arrived.
        if (!file.write(QByteArrayView(frame, length)) || !file.flush()) {
            fileError_ = file.error();
            view_.log(fileError_);
            view_.messageBox(fileError_); // once: the file takes nothing after a failure
        }
    };

    // 2. The opening request.
    bool refused = false;
    const bool answered = openingRequest(request, refused);
    if (refused) {
        file.commit();
        message_ = QStringLiteral("Ошибка выбора интервала!!");
        refused_ = true;
        loading_ = false;
        return true;
    }
    // 3.
    view_.log(clockLine("Старт чтения архива %02d-%02d-%02d%02d %02d:%02d:%02d", started));

    bool result = true;
    const uint8_t* reply = mb_.reply();
    if (!answered || reply[3] == 0) {
        // 4.
        message_ = QStringLiteral("Запрашиваемое время отсутствует");
        result = false;
    } else {
        // 5.
        buffer_.Clear();
        writeFrame(reply, mb_.replyLength());
        buffer_.AppendFrame(reply, mb_.replyLength() - 2);
        packets_ = 1;
        // 6.
        for (bool more = true; more;) {
            ++packets_;
            const bool ok =
                mb_.MbArchiveCmd(address_, nullptr, SubNext, MbLogSent | MbLogReply) == 0;
            if (!ok) {
                message_ = QStringLiteral("Ошибка чтения архива");
                more = false;
            } else {
                if (reply[3] > 0)
                    buffer_.AppendFrame(reply, mb_.replyLength() - 2);
                if (reply[3] == 0 || reply[2] == SubEnd) {
                    message_ = QStringLiteral("Чтение архива завершено");
                    more = false;
                }
            }
            if (packets_ > packetLimit) {
                message_ = QStringLiteral("Архив слишком длинный");
                more = false;
            }
            view_.mainStatus(QString::asprintf("npac=%d", more ? packets_ : 0));
            if (ok)
                writeFrame(reply, mb_.replyLength());
            if (!loading_)
                more = false;
        }
    }

    // 7.
    if (file.isOpen() && !file.commit() && fileError_.isEmpty()) {
        fileError_ = file.error();
        view_.log(fileError_);
        view_.messageBox(fileError_);
    }
    if (loading_) {
        // "Архив загружен" only for a read that ran to its end: a missing interval, a failed
        // exchange or an over-long archive keep their own message.
        const bool complete = message_ == ReadFinishedText();
        const LoadReport report =
            complete ? LoadedReport(buffer_, message_) : LoadReport{message_, message_};
        message_ = report.mainStatus;
        view_.mainStatus(report.mainStatus);
        view_.chartStatus(report.chartStatus);
    } else {
        message_ = QStringLiteral("Загрузка прервана");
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
    result_ = download_.run(request_);
}
