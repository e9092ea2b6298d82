#include "Rgmon.h"

#include "Rglst.h"
#include "ui_Rgmon.h"

TRgWin* RgWin = nullptr;

TRgWin::TRgWin(Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TRgWin>()), dialogs_(dialogs) {
    ui->setupUi(this);
    setAttribute(Qt::WA_QuitOnClose, false);
    connect(ui->BitBtn5, &QPushButton::clicked, this, &TRgWin::BitBtn5Click);
    connect(ui->BitBtn1, &QPushButton::clicked, this, &TRgWin::BitBtn1Click);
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
