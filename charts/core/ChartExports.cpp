/*
 * Writes the chart as a picture or the samples as a CSV table. SaveChartPicture renders through
 * ChartRenderer into a byte array in memory and writes the file only after the render succeeds.
 * ExportCsv walks the buffer's export cursor block by block, builds the rows in a byte array that
 * it flushes in pieces of about 1 MiB to a CheckedFile opened to replace the target, and commits
 * that file at the end. Samples outside [first, last] are read and counted but not written.
 */
#include "ChartExports.h"

#include "ChartFeed.h"
#include "CheckedFile.h"
#include "Rg45p.h"
#include "Rgggf.h"

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <charconv>

namespace {

QString writeFailure(const QString& path) {
    return QStringLiteral("Ошибка записи файла ") + QDir::toNativeSeparators(path);
}

// A field quoted only when it must be.
void appendField(QByteArray& out, const QString& text) {
    // A field holding a comma, quote or line break is wrapped in quotes with each inner quote
    // doubled, so a"b becomes "a""b"; any other field goes out as it is.
    const QByteArray utf8 = text.toUtf8();
    if (!utf8.contains(',') && !utf8.contains('"') && !utf8.contains('\n') &&
        !utf8.contains('\r')) {
        out.append(utf8);
        return;
    }
    out.append('"');
    for (char c : utf8) {
        if (c == '"')
            out.append('"');
        out.append(c);
    }
    out.append('"');
}

// Two zero-padded digits for values 0..99: 7 gives "07".
void appendTwo(QByteArray& out, int v) {
    out.append(static_cast<char>('0' + v / 10 % 10));
    out.append(static_cast<char>('0' + v % 10));
}

} // namespace

QString SaveChartPicture(const QString& path, const ChartData& data, const ChartScene& scene,
                         QSize size) {
    // A non-empty refusal is returned as is, before anything is rendered.
    if (QString refusal = CheckedFile::refusal(path); !refusal.isEmpty())
        return refusal;
    const QString suffix = QFileInfo(path).suffix().toLower();
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    if (suffix == QLatin1String("png")) {
        // The image is filled white first, because a new QImage's pixels are not initialised and
        // RGB32 has no alpha.
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        ChartRenderer().render(painter, image.rect(), data, scene);
        painter.end();
        if (!image.save(&out, "PNG"))
            return writeFailure(path);
    } else if (suffix == QLatin1String("svg")) {
        QSvgGenerator svg;
        svg.setOutputDevice(&out);
        svg.setSize(size);
        svg.setResolution(96); // the picture's physical size is the window's on a screen
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(QStringLiteral("График"));
        QPainter painter;
        if (!painter.begin(&svg))
            return writeFailure(path);
        ChartRenderer().render(painter, QRect(QPoint(0, 0), size), data, scene);
        if (!painter.end())
            return writeFailure(path);
    } else {
        return QStringLiteral("Рисунок сохраняется в файл PNG или SVG: ") +
               QDir::toNativeSeparators(path);
    }
    // An empty result counts as a failure even when the encoder reported success.
    if (bytes.isEmpty())
        return writeFailure(path);
    return WriteWholeFile(path, bytes);
}

CsvResult ExportCsv(const QString& path, SampleBuffer& buffer, int first, int last) {
    CsvResult result;
    CheckedFile file(path);
    if (!file.open(CheckedFile::Mode::Replace)) {
        result.error = file.error();
        return result;
    }
    QByteArray out;
    // Reserved at the flush threshold's size, so the buffer does not grow between flushes.
    out.reserve(1 << 20);
    out.append(QStringLiteral("Дата и время,Значение,Единица,Датчик,Блок\n").toUtf8());

    int index = 0;
    int blockNumber = 0;
    // index counts from 0 at the chain's start because the export cursor is rewound here first.
    buffer.Rewind(SampleBuffer::RewindExport);
    // An empty first block or first > last leaves only the header row in the file.
    if (buffer.BlockLength(SampleBuffer::Cursor::Export) != 0 && first <= last) {
        do {
            ++blockNumber;
            const auto header = buffer.ReadBlockHeader(SampleBuffer::Cursor::Export);
            const auto start = buffer.ReadBlockTime(SampleBuffer::Cursor::Export);
            QString sensor = ChartSensorName(header.sensorType);
            // Trailing commas and spaces are cut so the name does not end in a stray separator.
            while (sensor.endsWith(u',') || sensor.endsWith(u' '))
                sensor.chop(1);
            // The unit, the sensor and the block number are the same on every row of a block.
            QByteArray tail(",");
            appendField(tail, RgDevice::unitsSuffix(header.sensorType, header.unitCode).trimmed());
            tail.append(',');
            appendField(tail, sensor.trimmed());
            tail.append(',');
            tail.append(QByteArray::number(blockNumber));
            tail.append('\n');

            // The date is taken from the block's start plus dayOffset: with a start at second
            // 86340 and a period of 30, the third sample lands on 86400, wraps to 0 and moves to
            // the next day.
            const QDate day0(start.year, start.month, start.day);
            int dayOffset = 0;
            int second = start.secondOfDay();
            QByteArray date; // "yyyy-MM-ddT" of the current day
            const auto dateFor = [&] {
                const QDate d = day0.addDays(dayOffset);
                // An invalid date is written as 0000-00-00 so that the column keeps its shape.
                date = d.isValid() ? d.toString(Qt::ISODate).toLatin1() : QByteArray("0000-00-00");
                date.append('T');
            };
            dateFor();
            float value = 0;
            while (buffer.NextSample(value)) {
                if (index >= first && index <= last) {
                    out.append(date);
                    appendTwo(out, second / 3600);
                    out.append(':');
                    appendTwo(out, second / 60 % 60);
                    out.append(':');
                    appendTwo(out, second % 60);
                    out.append(',');
                    char digits[32];
                    // Fixed notation always uses a dot, whatever the locale.
                    const auto end = std::to_chars(digits, digits + sizeof digits, value,
                                                   std::chars_format::fixed)
                                         .ptr;
                    out.append(digits, static_cast<qsizetype>(end - digits));
                    out.append(tail);
                    ++result.rows;
                    // out is flushed once it comes within 256 bytes of 1 MiB, so it stays near its
                    // reserved size.
                    if (out.size() > (1 << 20) - 256) {
                        file.write(out);
                        out.clear();
                    }
                }
                ++index;
                // Times advance by the block's period, not by any time stored per sample.
                second += header.period;
                if (second >= 86400) {
                    second -= 86400;
                    ++dayOffset;
                    dateFor();
                }
            }
        } while (index <= last && buffer.NextBlock(SampleBuffer::Cursor::Export) != 0);
    }
    file.write(out);
    // A commit failure with no text of its own is reported as a write failure of the path.
    if (!file.commit())
        result.error = file.error().isEmpty() ? writeFailure(path) : file.error();
    return result;
}
