#include "Pages.h"
#include "Rg45p.h"
#include "ui_RgForm.h"

#include <QSignalBlocker>

OutputPage::OutputPage(Ui::TRgForm& ui, const RgDevice& device) : ui(ui), device_(device) {}

void OutputPage::show(bool fullRefresh, uint8_t archiveState) {
    const ParamImage& image = device_.editImage;
    pages::showIndex(ui.AnMd, image.u8(Field::AnMd));
    // A paused archive (2) leaves the panel as the pause made it.
    if (fullRefresh && archiveState <= 1)
        showPanel(archiveState);
    pages::showIndex(ui.OutLm, image.u8(Field::OutLm));
    pages::showIndex(ui.MSqrt, image.u8(Field::MSqrt));
    pages::showText(ui.cVlm, QString::number(image.i32(Field::cVlm)));
    showCurrent(image.i32(Field::cVlm));
}

void OutputPage::showPanel(uint8_t archiveState) {
    ui.cPanel->setVisible(archiveState == 0 && device_.editImage.u8(Field::AnMd) != 0);
}

void OutputPage::showCurrent(int microamps) {
    // Only the user's moves reach the instrument; showing an image must not write to it.
    const QSignalBlocker quiet(ui.cBar);
    ui.cBar->setValue(microamps);
}
