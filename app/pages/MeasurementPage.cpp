/*
 * Fills the measurement tab and the header labels from the device's edited image. Each method
 * first reads the sensor type and the range mode, then derives from them which panels show and
 * which fields are editable. showMeasurement sets the sensor, wiring, units and instrument
 * caption. showRange sets the limits, the output currents and the captions. Both only write to
 * widgets.
 */
#include "ImageTexts.h"
#include "Pages.h"
#include "Rg45p.h"
#include "ui_RgForm.h"

namespace {

// Resistance inputs are type codes below 9 plus code 22: type 5 shows ParRin and type 10 hides it.
bool resistanceInput(int type) {
    return type < 9 || type == 22;
}

// Thermocouples are types 9 to 14 inclusive: type 12 shows PanelTc and type 15 hides it.
bool thermocouple(int type) {
    return type >= 9 && type <= 14;
}

} // namespace

MeasurementPage::MeasurementPage(Ui::TRgForm& ui, const RgDevice& device)
    : ui(ui), device_(device) {}

void MeasurementPage::showMeasurement(uint32_t instrumentNumber) {
    const ParamImage& image = device_.editImage;
    const int type = image.u8(Field::SelMd);
    const uint8_t mode = image.u8(Field::sRng);

    pages::showIndex(ui.SelMd, type);
    ui.NameSensAll->setText(device_.sensorLabel());
    ui.StaticText_NamDev->setText(instrumentCaption(static_cast<int>(instrumentNumber)));
    pages::showIndex(ui.SelSh, image.u8(Field::SelSh));
    pages::showText(ui.InRlin, device_.fieldText(Field::InRlin));

    ui.ParRin->setVisible(resistanceInput(type));
    // The wiring panel needs both a resistance type and SelSh 1. Type 3 with SelSh 0 hides it.
    ui.PanelRlin->setVisible(resistanceInput(type) && image.u8(Field::SelSh) == 1);
    ui.PanelTc->setVisible(thermocouple(type));
    ui.CoolJunk->setChecked(image.u8(Field::CoolJunk) != 0);

    ui.UnitMin->setText(sensorUnits(type));
    ui.UnitMax->setText(sensorUnits(type));
    // The unit selectors show only for range modes above 1.
    ui.UniN->setVisible(mode > 1);
    ui.UniS->setVisible(mode > 1);
    pages::showIndex(ui.UniN, image.u8(Field::UniN));
}

void MeasurementPage::showRange() {
    const ParamImage& image = device_.editImage;
    const int type = image.u8(Field::SelMd);
    const uint8_t mode = image.u8(Field::sRng);

    // The sub-range limits are the user's only in the "заданный" modes.
    const bool subRange = mode == 1 || mode == 3;
    pages::showText(ui.Dplo, device_.fieldText(Field::Dplo));
    pages::showText(ui.Dphi, device_.fieldText(Field::Dphi));
    ui.Dplo->setEnabled(subRange);
    ui.Dphi->setEnabled(subRange);
    ui.UnitMin->setText(sensorUnits(type));
    ui.UnitMax->setText(sensorUnits(type));
    pages::showText(ui.Iolo, device_.fieldText(Field::Iolo));
    pages::showText(ui.Iohi, device_.fieldText(Field::Iohi));

    // Bit value 2 of the mode: modes 2 and 3 show the conventional-unit box, while modes 0 and 1
    // hide it.
    const bool conventional = (mode & 2) != 0;
    ui.RngUE->setVisible(conventional);
    // Beside the conventional box, the output box moves to the fixed left edge. Otherwise it takes
    // the hidden box's x and so fills its place.
    ui.RngOut->move(conventional ? OutputBoxShiftedLeft : ui.RngUE->x(), ui.RngOut->y());
    // An OutLm of 3 hides the output box whatever the mode.
    ui.RngOut->setVisible(image.u8(Field::OutLm) != 3);

    ui.IoutMin->setText(device_.ioutMinText());
    ui.IoutMax->setText(device_.ioutMaxText());
    ui.Units->setText(device_.setpointHeading());
    ui.NameModeAll->setText(device_.measuringRangeCaption());
    ui.NameModeLim->setText(device_.setpointRangeCaption());
    pages::showIndex(ui.sRng, mode);
    pages::showIndex(ui.Uf, image.u8(Field::Uf));
    pages::showIndex(ui.IndH, image.u8(Field::IndH));
}
