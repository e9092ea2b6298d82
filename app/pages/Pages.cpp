#include "Pages.h"

#include "Rg45p.h"
#include "ui_RgForm.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

void pages::showText(QLineEdit* edit, const QString& text) {
    if (edit->text() != text)
        edit->setText(text);
}

void pages::showIndex(QComboBox* combo, int index) {
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

// ---------------------------------------------------------------------------------------

ArchivePage::ArchivePage(Ui::TRgForm& ui, QWidget* window, const RgDevice& device)
    : ui(ui), window_(window), device_(device) {}

void ArchivePage::show() {
    const ParamImage& image = device_.editImage;
    pages::showIndex(ui.ArDt, image.u8(Field::ArDt));
    pages::showIndex(ui.ArSX, image.u8(Field::ArSX));
    pages::showIndex(ui.ArSY, image.u8(Field::ArSY));
    pages::showIndex(ui.Medt, image.u8(Field::Medt) - 1);
    pages::showText(ui.aVlm, device_.fieldText(Field::aVlm));
    pages::showIndex(ui.mArc, image.u8(Field::mArc) - 1);
    pages::showIndex(ui.mUSB, image.u8(Field::mUSB));

    // The download's date pickers belong to the archive download controls; they are shown
    // here only when that panel and its mode button are on the form.
    auto* dates = window_->findChild<QWidget*>(QStringLiteral("LoadDate"));
    auto* byDate = window_->findChild<QRadioButton*>(QStringLiteral("RadioButton_Data"));
    if (dates && byDate)
        dates->setVisible(byDate->isChecked());
}

// ---------------------------------------------------------------------------------------

InterfacePage::InterfacePage(Ui::TRgForm& ui, const RgDevice& device) : ui(ui), device_(device) {}

void InterfacePage::show() {
    // While connected the selector keeps the speed the line runs at: the instrument answers
    // there, whatever its image says.
    if (!device_.isConnected())
        pages::showIndex(ui.DevSpd, device_.editImage.u8(Field::DevSpd));
    pages::showText(ui.DevAdr, QString::number(device_.editImage.u8(Field::DevAdr)));
}
