#include "Rgabout.h"

#include "ui_Rgabout.h"

TPAbout* PAbout = nullptr;

TPAbout::TPAbout(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TPAbout>()) {
    ui->setupUi(this);
    // A secondary window never keeps the program alive on its own.
    setAttribute(Qt::WA_QuitOnClose, false);
    connect(ui->AboutOK, &QPushButton::clicked, this, &TPAbout::AboutOKClick);
}

TPAbout::~TPAbout() = default;

void TPAbout::AboutOKClick() {
    ui->ImageAbout->show();
    ui->PswBox->hide();
    close();
}
