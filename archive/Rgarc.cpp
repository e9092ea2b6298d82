#include "Rgarc.h"

#include "ArchiveCalendar.h"
#include "CheckedFile.h"
#include "Cp1251.h"
#include "ImageTexts.h"
#include "Rg45p.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// --- File names

QString underBase(const QString& base, const QString& relative) {
    QString path = QDir::fromNativeSeparators(base);
    if (path.isEmpty())
        return relative;
    if (!path.endsWith(u'/')) // the root folder already ends with one
        path += u'/';
    return path + relative;
}

QString withFolder(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    return path;
}

// --- Frames of an archive file

constexpr uint8_t ArchiveFunction = 65;
constexpr uint8_t SubTypeOpener = 2;
constexpr uint8_t SubTypeMore = 3;
constexpr uint8_t SubTypeEnd = 7;
// Stored instead of the end sub-type: the number it carries is the archive's, not that of the
// instrument now connected.
constexpr uint8_t SubTypeEndReadBack = 8;
constexpr int FilePiece = 121;

// --- Text layout

constexpr int LineWidth = 80;
constexpr int TimeWidth = 10; // "hh:mm:ss  " in front of every tenth sample
constexpr int ValueWidth = 7;
constexpr int ValuesPerLine = 10;
constexpr int ProgressInterval = 100; // ms
constexpr int WriteChunk = 1 << 16;

// Interval line columns, counted from 0.
constexpr int FirstDateColumn = 37;
constexpr int FirstTimeColumn = 48;
constexpr int LastDateColumn = 61;
constexpr int LastTimeColumn = 72;
constexpr int DateWidth = 10;
constexpr int ClockWidth = 8;

QString separatorLine() {
    return QString(LineWidth, u'-');
}

QString dateText(int day, int month, int year) {
    return QString::asprintf("%02d-%02d-%04d", day, month, year);
}

QString clockText(int secondOfDay) {
    return QString::asprintf("%02d:%02d:%02d", secondOfDay / 3600, secondOfDay / 60 % 60,
                             secondOfDay % 60);
}

// A moment of the running sample time: day number and second of the day.
struct RunningTime {
    int day = 0;
    int second = 0;

    void advance(int period) {
        second += period;
        if (second >= 86400) {
            second -= 86400;
            ++day;
        }
    }
};

// "Датчик %4s Такт %3dс Диапазон МИН %6.1f МАКС %6.1f(%4s) %02d-%02d-%04d  %02d:%02d:%02d";
// without a unit its place is left blank.
QString blockLine(const SampleBuffer::BlockHeader& h, bool withUnit, const CalendarDate& date,
                  int secondOfDay) {
    QString line = QStringLiteral("Датчик ") + padLeft(sensorShortName(h.sensorType), 4) +
                   QString::asprintf(" Такт %3dс Диапазон МИН %6.1f МАКС %6.1f", h.period,
                                     h.minimum * 0.1, h.maximum * 0.1);
    if (withUnit)
        line += u'(' + padLeft(RgDevice::unitsSuffix(h.sensorType, h.unitCode), 4) +
                QStringLiteral(") ");
    else
        line += QString(7, u' ');
    return line + dateText(date.day, date.month, date.year) + QStringLiteral("  ") +
           clockText(secondOfDay);
}

CalendarDate dateOf(const SampleBuffer::BlockTime& t) {
    return CalendarDate{t.day, t.month, t.year};
}

// One line of samples being built: the running time of its first sample, then up to ten values
// of seven columns. Plain ASCII, so the export writes it without conversion.
class SampleLine {
public:
    bool empty() const { return values_ == 0; }
    bool full() const { return values_ == ValuesPerLine; }
    const char* data() const { return text_; }
    int size() const { return used_; }

    void add(float value, int secondOfDay) {
        if (values_ == ValuesPerLine)
            clear();
        if (values_ == 0) {
            // TimeWidth characters, more only for the hours of a damaged time stamp.
            used_ = std::snprintf(text_, TimeWidth + 8, "%02d:%02d:%02d  ", secondOfDay / 3600,
                                  secondOfDay / 60 % 60, secondOfDay % 60);
        }
        // printf's "%7.1f" without the C locale's say in the decimal point.
        char digits[32];
        const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<double>(value),
                                       std::chars_format::fixed, 1)
                             .ptr;
        const int length = static_cast<int>(end - digits);
        const int pad = std::max(0, ValueWidth - length);
        std::memset(text_ + used_, ' ', static_cast<size_t>(pad));
        std::memcpy(text_ + used_ + pad, digits, static_cast<size_t>(length));
        used_ += pad + length;
        ++values_;
    }
    void clear() {
        values_ = 0;
        used_ = 0;
    }

private:
    // Ten values of at most 9 characters each (range and codes bound them) behind the time.
    char text_[TimeWidth + ValuesPerLine * 12 + 8]{};
    int used_ = 0;
    int values_ = 0;
};

// Reads the samples of the block whose header was just decoded and hands every finished line
// of samples to `sink`, the shorter last one included; an empty last line is not handed on.
// `time` starts at the block's start and ends at its last sample. Returns the sample count.
template <class Sink, class Tick>
int formatSamples(SampleBuffer& buffer, int period, RunningTime& time, Sink&& sink, Tick&& tick) {
    SampleLine line;
    RunningTime running = time;
    int count = 0;
    float value = 0;
    while (buffer.NextSample(value)) {
        line.add(value, running.second);
        time = running;
        running.advance(period);
        ++count;
        if (line.full())
            sink(line);
        tick(count);
    }
    if (!line.empty() && !line.full())
        sink(line);
    return count;
}

// Buffered cp1251 output of lines ending in ExportLineEnd.
class TextFile {
public:
    explicit TextFile(CheckedFile& file) : file_(file) { bytes_.reserve(WriteChunk + 1024); }

    void line(QStringView text) {
        cp1251::append(bytes_, text);
        end();
    }
    void line(const char* ascii, int size) {
        bytes_.append(ascii, size);
        end();
    }
    // True when every byte reached the file.
    bool finish() {
        flush();
        return file_.commit();
    }

private:
    void end() {
        bytes_.append(ExportLineEnd);
        if (bytes_.size() >= WriteChunk)
            flush();
    }
    void flush() {
        if (!bytes_.isEmpty())
            file_.write(bytes_);
        bytes_.clear();
    }

    CheckedFile& file_;
    QByteArray bytes_;
};

// "Интервал архивных данных" with the times of the first sample and of sample `last`.
QString intervalLine(const SampleBuffer& buffer, int last) {
    QString line = QStringLiteral("Интервал архивных данных").leftJustified(LineWidth, u' ');
    const auto place = [&line](int column, int width, const QString& text) {
        line.replace(column, width, text.leftJustified(width, u' ', true));
    };
    if (const auto first = buffer.SampleTime(0)) {
        place(FirstDateColumn, DateWidth, first->date);
        place(FirstTimeColumn, ClockWidth, first->time);
    }
    if (const auto end = buffer.SampleTime(last)) {
        place(LastDateColumn, DateWidth, end->date);
        place(LastTimeColumn, ClockWidth, end->time);
    }
    return line;
}

// --- Layout file

constexpr int LayoutLineLength = 320;
// How far the end of an over-long first line is looked for: a file with longer lines is no
// layout file, and its reading stops there.
constexpr qint64 LayoutLineTailLimit = 64 * 1024;

// The first LayoutLineLength bytes of the next line, without its end. With `skipTail` the rest
// of a longer line is read past, as far as LayoutLineTailLimit; false when its end was not met
// there (nothing after it is to be read).
bool readLayoutLine(QFile& file, QByteArray& line, bool skipTail) {
    line = file.readLine(LayoutLineLength + 1);
    if (line.endsWith('\n')) {
        line.chop(1);
        return true;
    }
    line.truncate(LayoutLineLength);
    if (!skipTail || file.atEnd())
        return true;
    char piece[4096];
    for (qint64 skipped = 0; skipped < LayoutLineTailLimit;) {
        const qint64 got = file.readLine(piece, sizeof piece);
        if (got <= 0)
            return true;
        if (piece[got - 1] == '\n')
            return true;
        skipped += got;
    }
    return false;
}

// The whole numbers at the start of `text` as scanf's "%d%d..." reads them: each after optional
// white space, with an optional sign; reading stops at the first that is not there. Numbers too
// large for an int come back as a value outside every range.
std::vector<int64_t> scanNumbers(QByteArrayView text, int count) {
    std::vector<int64_t> numbers;
    qsizetype i = 0;
    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (static_cast<int>(numbers.size()) < count) {
        while (i < text.size() && isSpace(text[i]))
            ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            negative = text[i++] == '-';
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            break;
        int64_t value = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{1} << 40);
        numbers.push_back(negative ? -value : value);
    }
    return numbers;
}

void takeNumber(int& value, const std::vector<int64_t>& numbers, size_t index, int lowest,
                int highest, int fallback) {
    if (index >= numbers.size())
        return;
    const int64_t n = numbers[index];
    value = n >= lowest && n <= highest ? static_cast<int>(n) : fallback;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// File names

QString ArchiveFilePath(const QString& base, uint32_t instrumentNumber, const QDateTime& when) {
    const QDate d = when.date();
    const QTime t = when.time();
    return underBase(base, QString::asprintf("%07u/%02d%02d%02d/%02d%02d%02d.BIN", instrumentNumber,
                                             d.day(), d.month(), d.year() % 100, t.hour(),
                                             t.minute(), t.second()));
}

QString ArchiveFileName(const QString& base, uint32_t instrumentNumber, const QDateTime& when) {
    return withFolder(ArchiveFilePath(base, instrumentNumber, when));
}

QString DumpFileName(const QString& base, const QDateTime& when) {
    const QDate d = when.date();
    const QTime t = when.time();
    return withFolder(
        underBase(base, QString::asprintf("%04d%02d%02d/%02d%02d%02d.txt", d.year(), d.month(),
                                          d.day(), t.hour(), t.minute(), t.second())));
}

QString ExportFileName(const QString& base, const QDateTime& when) {
    const QDate d = when.date();
    const QTime t = when.time();
    // Only a proposal for the save dialog: its folder is made when a file goes into it.
    return underBase(base,
                     QString::asprintf("%02d-%02d-%04d/%02d-%02d-%02d.txt", d.day(), d.month(),
                                       d.year(), t.hour(), t.minute(), t.second()));
}

// ---------------------------------------------------------------------------------------------
// Reading back

FrameAssembler::FrameAssembler(SampleBuffer& buffer) : buffer_(buffer) {
    resetFrame();
}

void FrameAssembler::resetFrame() {
    frame_.fill(0);
    frame_[0] = 1;
    frame_[1] = ArchiveFunction;
    frame_[2] = SubTypeMore;
    position_ = 0;
}

void FrameAssembler::Feed(const uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        at_ = fed_ + i;
        feed(bytes[i]);
    }
    fed_ += count;
}

void FrameAssembler::refused(ArchiveDamage::Reason reason, uint8_t byte) {
    ++errors_;
    if (!cause_)
        cause_ = ArchiveDamage{0, 0, reason, byte};
    resynchronise(byte);
}

std::vector<ArchiveDamage> FrameAssembler::Damage(bool cutByLimit) const {
    std::vector<ArchiveDamage> all = damage_;
    const qint64 pendingStart = fed_ - position_;
    if (pendingStart > framedEnd_) {
        ArchiveDamage d = cause_.value_or(ArchiveDamage{});
        d.offset = framedEnd_;
        d.length = pendingStart - framedEnd_;
        all.push_back(d);
    }
    if (position_ > 0 && !cutByLimit)
        all.push_back({pendingStart, position_, ArchiveDamage::Reason::CutShort, 0});
    return all;
}

void FrameAssembler::resynchronise(uint8_t byte) {
    frame_[0] = byte;
    position_ = 1;
}

void FrameAssembler::feed(uint8_t byte) {
    if (!sync_ && byte != 0)
        sync_ = byte;
    frame_[position_] = byte;
    switch (position_) {
    case 0:
        if (byte == sync_)
            position_ = 1;
        return;
    case 1:
        if (byte == ArchiveFunction)
            position_ = 2;
        else
            frame_[0] = byte;
        return;
    case 2:
        if (byte == SubTypeOpener || byte == SubTypeEnd) {
            blockSeen_ = true;
            if (byte == SubTypeEnd)
                frame_[2] = SubTypeEndReadBack;
            position_ = 3;
        } else if (byte == SubTypeMore && blockSeen_) {
            position_ = 3;
        } else if (byte == ArchiveFunction) {
            frame_[0] = byte; // the 65 before was an address; this one may be the function
        } else {
            refused(ArchiveDamage::Reason::FrameType, byte);
        }
        return;
    case 3:
        // No reply carries more than 64 words: a larger count is damage, and taking it would
        // run past the frame.
        if (byte > MaxWords) {
            refused(ArchiveDamage::Reason::WordCount, byte);
            return;
        }
        break;
    default:
        break;
    }
    ++position_;
    if (position_ == 4 + 2 * frame_[3]) {
        buffer_.AppendFrame(frame_.data(), position_);
        ++frames_;
        framed_ += position_;
        // A frame is the last bytes fed: what lies between it and the frame before was skipped.
        const qint64 start = at_ + 1 - position_;
        if (start > framedEnd_) {
            ArchiveDamage d = cause_.value_or(ArchiveDamage{});
            d.offset = framedEnd_;
            d.length = start - framedEnd_;
            damage_.push_back(d);
        }
        framedEnd_ = at_ + 1;
        cause_.reset();
        resetFrame();
    }
}

ArchiveReadResult ReadArchiveFile(const QString& path, SampleBuffer& buffer) {
    ArchiveReadResult result;
    // A device or a pipe has no end to wait for (/dev/zero): only regular files are read.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        result.error = QStringLiteral("%1: не обычный файл").arg(path);
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return result;
    }
    result.opened = true;
    buffer.Clear();
    FrameAssembler assembler(buffer);
    // No more than the buffer holds: the frames' data of a larger file could not all be kept.
    qint64 left = SampleBuffer::DataSize;
    uint8_t piece[FilePiece];
    for (qint64 got; left > 0 && (got = file.read(reinterpret_cast<char*>(piece),
                                                  std::min<qint64>(FilePiece, left))) > 0;) {
        assembler.Feed(piece, static_cast<int>(got));
        left -= got;
    }
    if (left == 0)
        result.notRead = std::max<qint64>(0, file.size() - SampleBuffer::DataSize);
    result.frames = assembler.Frames();
    result.unfinishedBytes = assembler.Pending();
    // A frame cut off by the end of the file is damage like any other.
    result.errors =
        assembler.Errors() + (result.unfinishedBytes > 0 && result.notRead == 0 ? 1 : 0);
    // A frame cut by the 4 MiB is counted in what was not read, not as skipped damage.
    result.skipped = assembler.Skipped() - (result.notRead > 0 ? result.unfinishedBytes : 0);
    result.damage = assembler.Damage(result.notRead > 0);
    result.blocks = buffer.ChainBlocks();
    return result;
}

QString ArchiveNotReadText(qint64 notRead) {
    return QStringLiteral("Буфер архива вмещает 4 МиБ; не прочитано байт: %1").arg(notRead);
}

QString ArchiveNoBlockText() {
    return QStringLiteral("В файле нет блоков архива");
}

QString ArchiveSkippedText(qint64 skipped) {
    return QStringLiteral("Пропущено байт вне кадров архива: %1").arg(skipped);
}

QStringList ReadBackWarnings(const ArchiveReadResult& result) {
    QStringList lines;
    if (result.skipped > 0)
        lines << ArchiveSkippedText(result.skipped);
    if (result.notRead > 0)
        lines << ArchiveNotReadText(result.notRead);
    return lines;
}

QString ReadStartText() {
    return QStringLiteral("Старт чтения архива");
}

QString OpenFileErrorText() {
    return QStringLiteral("Error open file");
}

QString ReadFinishedText() {
    return QStringLiteral("Чтение архива завершено");
}

QString ArchiveLoadedText(uint32_t instrumentNumber) {
    return QString::asprintf("Архив загружен %07u", instrumentNumber);
}

LoadReport LoadedReport(const SampleBuffer& buffer, const QString& message) {
    LoadReport report;
    report.mainStatus =
        buffer.InstrumentNumber() != 0 ? ArchiveLoadedText(buffer.InstrumentNumber()) : message;
    report.chartStatus = buffer.ArchiveInstrumentNumber() != 0
                             ? ArchiveLoadedText(buffer.ArchiveInstrumentNumber())
                             : report.mainStatus;
    return report;
}

ReadBackReport ReadBackReportTexts(const QString& path, const ArchiveReadResult& result,
                                   const SampleBuffer& buffer) {
    ReadBackReport report;
    report.loaded = LoadedReport(buffer, ReadFinishedText());
    report.chartFile = path;
    report.chartErrors =
        result.errors != 0 ? QString::asprintf("Error=%d", result.errors) : QStringLiteral(" ");
    return report;
}

// ---------------------------------------------------------------------------------------------
// Export and listing

ExportResult ExportText(const QString& path, SampleBuffer& buffer, const QDateTime& savedAt,
                        const ExportOptions& options) {
    ExportResult result;
    CheckedFile file(path);
    if (!file.open(CheckedFile::Mode::Append)) {
        result.error = file.error();
        return result;
    }
    result.opened = true;
    TextFile out(file);

    buffer.Rewind(SampleBuffer::RewindExport);
    const QDate d = savedAt.date();
    const QTime t = savedAt.time();
    out.line(separatorLine());
    out.line(QString::asprintf("Дата сохранения в текстовом виде     %02d-%02d-%04d "
                               "%02d:%02d:%02d     Регистратор %07u",
                               d.day(), d.month(), d.year(), t.hour(), t.minute(), t.second(),
                               buffer.ArchiveInstrumentNumber()));
    const QString interval =
        intervalLine(buffer, options.chartPoints.value_or(buffer.TotalSamples()));
    out.line(interval);
    if (options.log)
        options.log(interval);
    out.line(separatorLine());

    QElapsedTimer clock;
    clock.start();
    qint64 reported = 0;
    const auto tick = [&](int written) {
        if (!options.progress || clock.elapsed() - reported < ProgressInterval)
            return;
        reported = clock.elapsed();
        options.progress(QString::asprintf("in=%d", written));
    };
    const auto writeLine = [&out](const SampleLine& line) { out.line(line.data(), line.size()); };

    // A cleared buffer holds no block; its zeros are not a block to write.
    if (buffer.BlockLength(SampleBuffer::Cursor::Export) != 0) {
        do {
            const auto header = buffer.ReadBlockHeader(SampleBuffer::Cursor::Export);
            const auto start = buffer.ReadBlockTime(SampleBuffer::Cursor::Export);
            out.line(blockLine(header, true, dateOf(start), start.secondOfDay()));
            RunningTime last{dayNumber(start.day, start.month, start.year), start.secondOfDay()};
            result.samples += formatSamples(buffer, header.period, last, writeLine, tick);
            out.line(blockLine(header, true, dateOfDayNumber(last.day), last.second));
            out.line(separatorLine());
            ++result.blocks;
        } while (buffer.NextBlock(SampleBuffer::Cursor::Export) != 0);
    }
    result.written = out.finish();
    result.error = file.error();
    return result;
}

QStringList ListBlock(SampleBuffer& buffer) {
    QStringList lines;
    if (buffer.BlockLength(SampleBuffer::Cursor::Walk) == 0)
        return lines;
    buffer.Rewind(SampleBuffer::RewindSampleReader);
    const auto header = buffer.ReadBlockHeader(SampleBuffer::Cursor::Walk);
    const auto start = buffer.ReadBlockTime(SampleBuffer::Cursor::Walk);
    lines.reserve(buffer.BlockSampleCount(SampleBuffer::Cursor::Walk) / ValuesPerLine + 3);
    lines << blockLine(header, true, dateOf(start), start.secondOfDay());
    RunningTime last{dayNumber(start.day, start.month, start.year), start.secondOfDay()};
    formatSamples(
        buffer, header.period, last,
        [&lines](const SampleLine& line) {
            lines << QString::fromLatin1(line.data(), line.size());
        },
        [](int) {});
    lines << blockLine(header, false, dateOfDayNumber(last.day), last.second);
    return lines;
}

// ---------------------------------------------------------------------------------------------
// Layout file

QString LayoutFileName() {
    return QStringLiteral("Подпись.txt");
}

LayoutFileResult ReadLayoutFile(const QString& path, const PrintLayout& current) {
    LayoutFileResult result;
    QFile file;
    if (!OpenInputFile(file, path).isEmpty()) {
        result.logLine = QStringLiteral("Файл Подпись.txt отсутствует");
        return result;
    }
    result.found = true;
    result.layout = current;
    PrintLayout& l = result.layout;
    // Digits, signs and white space are the same in cp1251 and ASCII: the bytes are read as
    // they are.
    QByteArray line;
    bool more = true;
    if (!file.atEnd()) {
        more = readLayoutLine(file, line, true);
        const std::vector<int64_t> n = scanNumbers(line, 3);
        takeNumber(l.marginLeft, n, 0, 0, 40, 25);
        takeNumber(l.marginTop, n, 1, 0, 40, 10);
        takeNumber(l.marginBottom, n, 2, 60, 130, 130);
    }
    if (more && !file.atEnd()) {
        readLayoutLine(file, line, false);
        const std::vector<int64_t> n = scanNumbers(line, 2);
        takeNumber(l.textLeft, n, 0, 0, 40, 25);
        takeNumber(l.textTop, n, 1, 130, 180, 160);
    }
    result.bytesRead = file.pos();
    result.logLine = QStringLiteral("Файл Подпись.txt считан");
    return result;
}
