// The chart window's printing and exports: the print job, the picture and the table.
#include "ChartExports.h"
#include "ChartWidget.h"
#include "Dialogs.h"
#include "Folders.h"
#include "PrintChart.h"
#include "Rgmon.h"
#include "Rgprn.h"

#include "ui_Rgmon.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontDialog>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <cmath>

namespace {

// Builds a file name in folder from the current time as ddMMyy-hhmmss, followed by suffix, which
// must carry its own dot.
QString proposal(const QString& folder, const QString& suffix) {
    return QDir(folder).filePath(
        QDateTime::currentDateTime().toString(QStringLiteral("ddMMyy-hhmmss")) + suffix);
}

} // namespace

void TRgWin::rememberExportFolder(const QString& path) {
    // Stores the folder of the chosen file, not the file itself, in native separators.
    folders_.exports = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
}

void TRgWin::addExportActions() {
    // The print font starts at the shared default. chooseFont is a replaceable function, here Qt's
    // non-native font dialog, and returns nothing when the dialog is cancelled.
    FontDialog = DefaultPrintFont();
    chooseFont = [](QWidget* parent, const QFont& current) -> std::optional<QFont> {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, current, parent, QStringLiteral("Шрифт печати"),
                                             QFontDialog::DontUseNativeDialog);
        if (!ok)
            return std::nullopt;
        return f;
    };
    auto* picture = new QAction(QStringLiteral("Сохранить рисунок"), this);
    picture->setObjectName(QStringLiteral("ActionSavePicture"));
    auto* csv = new QAction(QStringLiteral("Сохранить CSV"), this);
    csv->setObjectName(QStringLiteral("ActionSaveCsv"));
    // Both actions go into the archive menu just before the print action.
    ui->MenuArchive->insertAction(ui->ActionPrint, picture);
    ui->MenuArchive->insertAction(ui->ActionPrint, csv);
    connect(picture, &QAction::triggered, this, &TRgWin::SavePictureClick);
    connect(csv, &QAction::triggered, this, &TRgWin::SaveCsvClick);
}

void TRgWin::PrintFontClick() {
    // With no chooser set, the click does nothing; a cancelled choice keeps the current font.
    if (!chooseFont)
        return;
    if (const auto f = chooseFont(this, FontDialog))
        FontDialog = *f;
}

bool TRgWin::PrintChart() {
    // Nothing is printed while a worker holds the buffer.
    if (bufferHeld_)
        return false;
    // Settings are reloaded before each print. Without a settings object, the default PrintLayout
    // is used.
    if (printSettings_)
        printSettings_->LoadPrintSettings();
    const PrintLayout layout = printSettings_ ? printSettings_->printLayout() : PrintLayout{};
    // The widget's data is printed when it has any, otherwise the window's own data_.
    const ChartData& data = ui->Chart->data() ? *ui->Chart->data() : data_;
    const ChartScene& scene = ui->Chart->scene(); // markers and selection stay off the paper
    // The caption comes from the window's buffer and view range, not from the widget's scene.
    const PrintCaption caption = PrintCaptionFor(buffer_, view_.ViewStart, view_.ViewEnd);
    const auto log = [this](const QString& text) { report(text); };

    // Only the system's default printer is tried; when there is none, the page goes into a PDF
    // file instead.
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (!info.isNull()) {
        // HighResolution makes the painter work at the printer's own resolution, from which
        // DrawPrintPage derives its scale.
        QPrinter printer(info, QPrinter::HighResolution);
        QPainter painter;
        const QString failure = QStringLiteral("Ошибка печати на принтере ") + info.printerName();
        // Each failure is both logged and shown in a dialog, and the call returns false.
        if (!painter.begin(&printer)) {
            log(failure);
            dialogs_.message(this, failure, Dialogs::Severity::Error);
            return false;
        }
        DrawPrintPage(painter, data, scene, layout, caption, FontDialog);
        if (!painter.end()) {
            log(failure);
            dialogs_.message(this, failure, Dialogs::Severity::Error);
            return false;
        }
        log(QStringLiteral("График отправлен на принтер ") + info.printerName());
        return true;
    }

    // No printer here: the page goes into a PDF file instead.
    const QString path =
        dialogs_.saveFile(this, QStringLiteral("Печать графика в файл PDF"),
                          PdfFileProposal(folders_.exportFolder(), QDateTime::currentDateTime()),
                          QStringLiteral("PDF (*.pdf)"), QStringLiteral("pdf"));
    // A cancelled dialog returns false without a message.
    if (path.isEmpty())
        return false;
    // The folder is remembered as soon as a path is chosen, even if printing then fails.
    rememberExportFolder(path);
    const QString failure = PrintChartToPdf(path, data, scene, layout, caption, FontDialog);
    if (!failure.isEmpty()) {
        log(failure);
        dialogs_.message(this, failure, Dialogs::Severity::Error);
        return false;
    }
    log(QStringLiteral("Принтер не найден: график напечатан в файл ") +
        QDir::toNativeSeparators(path));
    return true;
}

void TRgWin::SavePictureClick() {
    if (bufferHeld_)
        return;
    // The proposed name always ends in .png, though the dialog also offers SVG.
    const QString path = dialogs_.saveFile(
        this, QStringLiteral("Сохранить рисунок"), proposal(folders_.exportFolder(), ".png"),
        QStringLiteral("Рисунок PNG (*.png);;Рисунок SVG (*.svg)"), QStringLiteral("png"));
    if (path.isEmpty())
        return;
    rememberExportFolder(path);
    const ChartData& data = ui->Chart->data() ? *ui->Chart->data() : data_;
    // The picture is rendered at the widget's current size.
    const QString failure = SaveChartPicture(path, data, ui->Chart->scene(), ui->Chart->size());
    if (!failure.isEmpty()) {
        report(failure);
        dialogs_.message(this, failure, Dialogs::Severity::Error);
        return;
    }
    report(QStringLiteral("График сохранён в файл ") + QDir::toNativeSeparators(path));
}

void TRgWin::SaveCsvClick() {
    if (bufferHeld_)
        return;
    // An empty archive is reported as information before any dialog opens.
    if (data_.sampleCount() == 0) {
        const QString empty = QStringLiteral("Архив пуст: сохранять нечего");
        report(empty);
        dialogs_.message(this, empty, Dialogs::Severity::Information);
        return;
    }
    const QString path = dialogs_.saveFile(
        this, QStringLiteral("Сохранить CSV"), proposal(folders_.exportFolder(), ".csv"),
        QStringLiteral("Таблица CSV (*.csv)"), QStringLiteral("csv"));
    if (path.isEmpty())
        return;
    rememberExportFolder(path);
    int first = 0;
    // By default the whole archive is exported, samples 0 to count - 1.
    int last = data_.sampleCount() - 1;
    if (dialogs_.question(this, QStringLiteral("Сохранить CSV"),
                          QStringLiteral("Сохранить только видимую часть графика?\n"
                                         "(\"Нет\" — весь архив)"),
                          Dialogs::Default::Yes)) {
        // The visible range is truncated and clamped into the archive. A view of 10.6..250.2 over
        // 100 samples gives first 10 and last 99, and last is never below first.
        first = std::clamp(static_cast<int>(std::trunc(view_.ViewStart)), 0, last);
        last = std::clamp(static_cast<int>(std::trunc(view_.ViewEnd)), first, last);
    }
    // The rows are taken from the window's buffer, not from the chart data.
    const CsvResult result = ExportCsv(path, buffer_, first, last);
    if (!result.error.isEmpty()) {
        report(result.error);
        dialogs_.message(this, result.error, Dialogs::Severity::Error);
        return;
    }
    // The success line gives the row count the exporter reports.
    report(QStringLiteral("Сохранено в CSV: %1 значений, файл ").arg(result.rows) +
           QDir::toNativeSeparators(path));
}
