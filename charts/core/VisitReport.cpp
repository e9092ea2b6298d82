/*
 * Builds the instrument visit report as a multi-page A4 PDF in memory, then writes it through the
 * checked file writer. writeVisitReport opens a QPdfWriter over a byte buffer and hands a
 * PageWriter to each section in a fixed order: identity, clock, configuration, differences,
 * journal and, when an archive path is set, the archive pages. PageWriter keeps a vertical cursor
 * and breaks pages. The archive part reads the file itself, draws its chart into a band reserved
 * from the PageWriter, then adds the check findings and marker statistics. Any failure, an
 * unreadable archive included, returns before the file is written.
 */
#include "VisitReport.h"

#include "ArchiveCheck.h"
#include "ChartData.h"
#include "ChartRenderer.h"
#include "ChartSetpoints.h"
#include "CheckedFile.h"
#include "Journal.h"
#include "MarkerStats.h"
#include "Rgarc.h"
#include "Rgggf.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Lines of text down A4 pages, a new page when the next one does not fit.
class PageWriter {
public:
    // All sizes are in the writer's dots. At 300 dpi one millimetre is 11.81 dots, so the 15 mm
    // margin is 177 dots on every side and the text column is the page width minus 354.
    PageWriter(QPdfWriter& pdf, QPainter& painter) : pdf_(pdf), p_(painter) {
        const double dotsPerMm = pdf.resolution() / 25.4;
        margin_ = static_cast<int>(15 * dotsPerMm);
        width_ = pdf.width() - 2 * margin_;
        bottom_ = pdf.height() - margin_;
        // y_ is the top of the next line. Every write and take moves it down, and newPage puts it
        // back at the margin.
        y_ = margin_;
        body_ = QFont(QStringLiteral("DejaVu Sans"));
        body_.setPointSizeF(9);
        heading_ = body_;
        heading_.setBold(true);
        heading_.setPointSizeF(12);
        title_ = heading_;
        title_.setPointSizeF(16);
    }

    // Turns false once any page break has failed; writeVisitReport treats that as a failed report.
    bool ok() const { return ok_; }
    int width() const { return width_; }
    int left() const { return margin_; }

    void title(const QString& text) { write(text, title_, 0.6); }
    void heading(const QString& text) {
        // A heading never stays alone at the foot of a page.
        const int need = height(text, heading_) + 3 * height(QStringLiteral("X"), body_);
        // The space asked for is the heading plus three body lines; with less left, the page
        // breaks before the heading.
        if (y_ + need > bottom_)
            newPage();
        // Half a body line of space goes above every heading, at the top of a fresh page too.
        y_ += height(QStringLiteral("X"), body_) / 2;
        write(text, heading_, 0.3);
    }
    void line(const QString& text, int indent = 0) { write(text, body_, 0.0, indent); }

    // A rectangle of `heightDots` at the current place, on a new page when it does not fit.
    QRect take(int heightDots) {
        if (y_ + heightDots > bottom_)
            newPage();
        // The cursor is read after any page break, so on a new page the rectangle starts at the
        // top margin.
        const QRect r(margin_, y_, width_, heightDots);
        y_ += heightDots;
        return r;
    }

private:
    int height(const QString& text, const QFont& font) const {
        const QFontMetrics m(font, &pdf_);
        // Height of the text wrapped to the full column width, measured for the PDF device. The 1
        // << 20 height only leaves the wrapping unbounded.
        return m.boundingRect(QRect(0, 0, width_, 1 << 20), Qt::TextWordWrap, text).height();
    }
    void write(const QString& text, const QFont& font, double after, int indent = 0) {
        p_.setFont(font);
        // An empty line is drawn as a blank, so it still takes one line's height.
        const QString shown = text.isEmpty() ? QStringLiteral(" ") : text;
        const QRect bounds(margin_ + indent, 0, width_ - indent, 1 << 20);
        // The wrapped height uses the width minus the indent. A long line can span several rows
        // and is moved whole to the next page.
        const int h = p_.boundingRect(bounds, Qt::TextWordWrap, shown).height();
        if (y_ + h > bottom_)
            newPage();
        p_.drawText(QRect(margin_ + indent, y_, width_ - indent, h), Qt::TextWordWrap, shown);
        // The space after a text is in proportion to its own height: a title 80 dots high with
        // after 0.6 leaves 48 dots more.
        y_ += h + static_cast<int>(after * h);
    }
    void newPage() {
        // The cursor is reset even when the writer refuses a new page; the failure is only
        // recorded in ok_.
        if (!pdf_.newPage())
            ok_ = false;
        y_ = margin_;
    }

    QPdfWriter& pdf_;
    QPainter& p_;
    int margin_ = 0, width_ = 0, bottom_ = 0, y_ = 0;
    QFont body_, heading_, title_;
    bool ok_ = true;
};

QString baudText(int baud) {
    // A zero or negative speed prints a dash.
    return baud > 0 ? QString::number(baud) + QStringLiteral(" бит/с") : QStringLiteral("—");
}

void identitySection(PageWriter& w, const VisitReportData& d) {
    w.heading(QStringLiteral("Прибор"));
    w.line(QStringLiteral("Заводской номер: ") + QString::asprintf("%07u", d.factoryNumber));
    w.line(QStringLiteral("Версия: ") + versionText(d.version));
    // The four-channel note is appended only when set; otherwise %2 becomes empty.
    w.line(QStringLiteral("Поколение: %1%2")
               .arg(d.generation)
               .arg(d.fourChannel ? QStringLiteral(", четырёхканальный") : QString()));
    w.line(QStringLiteral("Порт: ") + (d.port.isEmpty() ? QStringLiteral("—") : d.port));
    w.line(QStringLiteral("Адрес: %1").arg(d.address));
    w.line(QStringLiteral("Скорость: ") + baudText(d.baud));
}

void clockSection(PageWriter& w, const VisitReportData& d) {
    w.heading(QStringLiteral("Часы"));
    if (!d.clock) {
        w.line(QStringLiteral("Часы прибора не прочитаны"));
        return;
    }
    w.line(QStringLiteral("Часы прибора: ") +
           d.clock->toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    // Drift is printed with an explicit sign, such as +5 or -3 seconds. The line is left out when
    // no drift was measured.
    if (d.driftSeconds)
        w.line(QStringLiteral("Уход от часов ПК: %1 с")
                   .arg(QString::asprintf("%+lld", static_cast<long long>(*d.driftSeconds))));
}

void configurationSection(PageWriter& w, const VisitReportData& d) {
    w.heading(QStringLiteral("Конфигурация"));
    // The fields come in offset order; each tab lists its own, tabs in order of first use.
    QStringList tabs;
    for (const ImageField& f : imageFields())
        if (!tabs.contains(f.tab))
            tabs << f.tab;
    for (const QString& tab : tabs) {
        w.line(QStringLiteral("Вкладка «%1»").arg(tab));
        // Each field line is indented by a thirtieth of the text column: at 300 dpi portrait, 2126
        // / 30 = 70 dots.
        for (const ImageField& f : imageFields())
            if (f.tab == tab)
                w.line(f.caption + QStringLiteral(": ") + imageFieldText(f, d.image),
                       w.width() / 30);
    }
}

void differencesSection(PageWriter& w, const VisitReportData& d) {
    w.heading(QStringLiteral("Отличия от заводских установок"));
    // The factory image is the first operand, so diff.a is the factory value and diff.b the
    // instrument's.
    const std::vector<ImageDifference> differences = diffImages(d.factory, d.image);
    if (differences.empty())
        w.line(QStringLiteral("Отличий нет"));
    for (const ImageDifference& diff : differences) {
        // A difference outside every listed field is named by its offset instead.
        const QString name = diff.field
                                 ? diff.field->tab + QStringLiteral(" / ") + diff.field->caption
                                 : uncoveredOffsetText(diff.offset);
        w.line(name + QStringLiteral(": заводская ") + diff.a + QStringLiteral(", в приборе ") +
               diff.b);
    }
}

void journalSection(PageWriter& w, const VisitReportData& d) {
    w.heading(QStringLiteral("Журнал"));
    if (d.journal.isEmpty())
        w.line(QStringLiteral("Журнал пуст"));
    for (const QString& line : d.journal)
        w.line(line);
}

bool archiveSections(PageWriter& w, QPainter& painter, const QString& path, QString* error) {
    auto buffer = std::make_unique<SampleBuffer>();
    const ArchiveReadResult read = ReadArchiveFile(path, *buffer);
    // There are three failure texts. A file not opened and without a message gets a generic text
    // naming the path. One not opened but with its own message keeps that message. One opened but
    // unusable gets ArchiveNoBlockText. No archive heading has been written at this point.
    if (!read.usable()) {
        *error = !read.opened
                     ? (read.error.isEmpty()
                            ? QStringLiteral("Не открыт файл ") + QDir::toNativeSeparators(path)
                            : read.error)
                     : ArchiveNoBlockText();
        return false;
    }
    w.heading(QStringLiteral("Архив"));
    w.line(QStringLiteral("Файл: ") + QDir::toNativeSeparators(path));
    w.line(QStringLiteral("Заводской номер в архиве: ") +
           QString::asprintf("%07u", buffer->ArchiveInstrumentNumber()));

    ChartData data;
    data.reset(*buffer);
    // The chart keeps its screen proportions of fonts and lines: drawn in screen pixels
    // scaled up to the PDF's resolution, the data line still through the device's columns.
    QPaintDevice* device = painter.device();
    const double scale = std::max(1.0, device->logicalDpiX() / 96.0);
    // A 110 mm band of the full text width is reserved through the writer, which breaks the page
    // first if the band does not fit. At 300 dpi the band is 33000 / 25.4 → 1299 dots.
    const QRect place = w.take(static_cast<int>(110 * device->logicalDpiY() / 25.4));
    // The band is divided by the scale so the renderer works in screen pixels: 1299 dots at scale
    // 3.125 become lround(415.68) = 416 pixels tall.
    const QRect chart(static_cast<int>(std::lround(place.left() / scale)),
                      static_cast<int>(std::lround(place.top() / scale)),
                      std::max(1, static_cast<int>(std::lround(place.width() / scale))),
                      std::max(1, static_cast<int>(std::lround(place.height() / scale))));
    // The scene covers the whole archive, from sample 0 to at least 1, sized by the chart width in
    // screen pixels. Its markers are used for the statistics below.
    const ChartScene scene = OpenedChartScene(
        *buffer, data, 0, static_cast<float>(std::max(1, data.sampleCount())), chart.width());
    // The scale is undone before the next text, which PageWriter places in device dots.
    painter.save();
    painter.scale(scale, scale);
    ChartRenderer().render(painter, chart, data, scene);
    painter.restore();

    w.heading(QStringLiteral("Проверка архива"));
    const std::vector<ArchiveFinding> findings = CheckArchive(*buffer, read.damage);
    if (findings.empty())
        w.line(QStringLiteral("Замечаний нет"));
    for (const ArchiveFinding& f : findings)
        w.line(FindingLine(f).replace(u'\t', QStringLiteral("  ")));

    w.heading(QStringLiteral("Между маркерами"));
    MarkerSummary summary;
    summary.reset(*buffer);
    // The statistics cover the samples between the two markers that the opening scene chose.
    const MarkerStats stats = summary.stats(scene.marker1, scene.marker2);
    const MarkerStatsTexts t = markerStatsTexts(stats);
    w.line(QStringLiteral("Маркеры: отсчёты %1 и %2").arg(scene.marker1).arg(scene.marker2));
    // simplified() collapses the blanks left by empty parts, so a value with no unit or date reads
    // without double spaces.
    const auto joined = [](const QStringList& parts) { return parts.join(u' ').simplified(); };
    w.line(QStringLiteral("Минимум: ") + joined({t.minValue, t.minUnit, t.minDate, t.minTime}));
    w.line(QStringLiteral("Максимум: ") + joined({t.maxValue, t.maxUnit, t.maxDate, t.maxTime}));
    w.line(QStringLiteral("Среднее: ") + joined({t.mean, t.meanUnit}));
    w.line(QStringLiteral("Отсчётов: ") + t.samples);
    // The mixed-unit note appears only when there were samples to summarise.
    if (!stats.sameUnit && stats.samples > 0)
        w.line(QStringLiteral("Между маркерами отсчёты разных единиц: значения не сводятся"));
    return true;
}

} // namespace

bool writeVisitReport(const VisitReportData& d, const QString& pdfPath, QString* error) {
    QString failure;
    // error may be null; the failure is then reported only by the false return.
    const auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // The target is refused before any page is drawn.
    if (const QString refusal = CheckedFile::refusal(pdfPath); !refusal.isEmpty())
        return fail(refusal);
    const QString printError =
        QStringLiteral("Ошибка записи отчёта в файл ") + QDir::toNativeSeparators(pdfPath);
    QByteArray bytes;
    {
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        QPdfWriter pdf(&out);
        pdf.setCreator(QStringLiteral("Тарс-45"));
        pdf.setTitle(QStringLiteral("Отчёт о приборе"));
        // A4 portrait at 300 dpi with no page margins; PageWriter lays its own 15 mm margins in
        // dots.
        pdf.setResolution(300);
        pdf.setPageLayout(
            QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        QPainter painter;
        if (!painter.begin(&pdf))
            return fail(printError);
        PageWriter w(pdf, painter);
        w.title(QStringLiteral("Отчёт о приборе Тарс-45"));
        w.line(QStringLiteral("Составлен ") +
               d.made.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
        identitySection(w, d);
        clockSection(w, d);
        configurationSection(w, d);
        differencesSection(w, d);
        journalSection(w, d);
        // An archive that cannot be read fails the whole report. The painter is ended, the
        // archive's failure text is returned, and no PDF is written.
        if (!d.archivePath.isEmpty() && !archiveSections(w, painter, d.archivePath, &failure)) {
            painter.end();
            return fail(failure);
        }
        // A failed end, a refused page break or an empty buffer each count as a print error.
        if (!painter.end() || !w.ok() || bytes.isEmpty())
            return fail(printError);
    }
    // The bytes are written only after the scope has closed the painter and the PDF writer.
    if (const QString written = WriteWholeFile(pdfPath, bytes); !written.isEmpty())
        return fail(written);
    return true;
}
