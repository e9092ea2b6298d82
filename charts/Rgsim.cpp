/*
 * Shows one measured value in a large font and passes the Start and Stop buttons to the polling
 * callbacks, each called only when set; the close button stops polling before closing.
 */
#include "Rgsim.h"

#include "ui_Rgsim.h"

TSim* Sim = nullptr;

TSim::TSim(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TSim>()) {
    ui->setupUi(this);
    setAttribute(Qt::WA_QuitOnClose, false);
    QFont font = ui->Measure->font();
    // A pixel size keeps the value 72 pixels tall at any screen resolution.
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

void TSim::BitBtn1Click() {
    if (stopPolling)
        stopPolling();
    close();
}
