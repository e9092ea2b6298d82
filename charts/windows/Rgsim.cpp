/*
 * Implements a window that shows a live measured value in large text, with a bar showing where the
 * value lies in its range. The Start, Stop and close buttons call polling callbacks that the owner
 * sets. MeasureLinePercent turns a value and its range into the bar's percentage.
 */
#include "Rgsim.h"

#include "ui_Rgsim.h"

#include <algorithm>
#include <cmath>

TSim::TSim(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TSim>()) {
    ui->setupUi(this);
    setAttribute(Qt::WA_QuitOnClose, false);
    QFont font = ui->Measure->font();
    font.setPixelSize(72); // Designer fonts only know points
    ui->Measure->setFont(font);
    connect(ui->Start, &QToolButton::clicked, this, [this] {
        if (startPolling)
            startPolling();
    });
    connect(ui->Stop, &QToolButton::clicked, this, [this] {
        if (stopPolling)
            stopPolling();
    });
    connect(ui->BitBtn1, &QPushButton::clicked, this, &TSim::BitBtn1Click);
}

TSim::~TSim() = default;

void TSim::setMeasure(const QString& text) {
    ui->Measure->setText(text);
}

QString TSim::measure() const {
    return ui->Measure->text();
}

void TSim::setMeasureLine(int percent) {
    // Out-of-range input is clamped to the bar's scale, so 130 shows as 100 and -5 as 0.
    ui->MeasureLine->setValue(std::clamp(percent, 0, 100));
}

int TSim::measureLine() const {
    return ui->MeasureLine->value();
}

void TSim::BitBtn1Click() {
    // Polling is stopped before the window closes.
    if (stopPolling)
        stopPolling();
    close();
}

int MeasureLinePercent(double value, double low, double high) {
    // The comparison written as !(high > low) also rejects NaN bounds. The finiteness check on the
    // span catches infinite bounds. For value 25 in the range 0..200: 12.5 rounds to 13.
    if (!(high > low) || !std::isfinite(value) || !std::isfinite(high - low))
        return 0;
    const double percent = (value - low) / (high - low) * 100.0;
    return static_cast<int>(std::lround(std::clamp(percent, 0.0, 100.0)));
}
