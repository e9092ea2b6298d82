#include "Rgmon.h"

#include <QLabel>
#include <QStatusBar>

#include "Rglst.h"
#include "ui_Rgmon.h"

TRgWin* RgWin = nullptr;

TRgWin::TRgWin(Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TRgWin>()), dialogs_(dialogs) {
    ui->setupUi(this);
    setAttribute(Qt::WA_QuitOnClose, false);
    connect(ui->BitBtn5, &QPushButton::clicked, this, &TRgWin::BitBtn5Click);
    connect(ui->BitBtn1, &QPushButton::clicked, this, &TRgWin::BitBtn1Click);
    for (int i = 0; i < 4; ++i) {
        panels_[i] = new QLabel(this);
        panels_[i]->setObjectName(QStringLiteral("ChartPanel%1").arg(i));
        panels_[i]->setMinimumWidth(i == 3 ? 200 : 100);
        statusBar()->addWidget(panels_[i], i == 3 ? 1 : 0);
    }
}

void TRgWin::ShowArchive() {
    show();
    raise();
}

void TRgWin::setStatusPanel(int index, const QString& text) {
    if (index >= 0 && index < 4)
        panels_[index]->setText(text);
}

QString TRgWin::statusPanel(int index) const {
    return index >= 0 && index < 4 ? panels_[index]->text() : QString();
}

TRgWin::~TRgWin() = default;

void TRgWin::ZoomToMarkers() {
    // The chart and its markers arrive with the archive view; nothing to stretch yet.
}

void TRgWin::setServicePanelVisible(bool visible) {
    ui->PanelAddFun->setVisible(visible);
}

bool TRgWin::servicePanelVisible() const {
    return !ui->PanelAddFun->isHidden();
}

void TRgWin::BitBtn5Click() {
    ZoomToMarkers();
}

void TRgWin::BitBtn1Click() {
    // The list belongs to the chart: it goes with it, and the program keeps running.
    if (RgList)
        RgList->hide();
    close();
}
