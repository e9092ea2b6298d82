/*
 * Builds the print settings dialog from its form; the exit button closes it without quitting the
 * application.
 */
#include "Rgprn.h"

#include "ui_Rgprn.h"

TGraf* Graf = nullptr;

TGraf::TGraf(Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TGraf>()), dialogs_(dialogs) {
    ui->setupUi(this);
    setAttribute(Qt::WA_QuitOnClose, false);
    connect(ui->ExitBtn, &QPushButton::clicked, this, &QDialog::close);
}

TGraf::~TGraf() = default;
