#include "Pages.h"
#include "Rg45p.h"
#include "ui_RgForm.h"

RegulatorPage::RegulatorPage(Ui::TRgForm& ui, const RgDevice& device) : ui(ui), device_(device) {}

void RegulatorPage::show() {
    const struct {
        QLineEdit* edit;
        int code;
    } fields[] = {
        {ui.sPus, Field::sPus}, {ui.sPln, Field::sPln}, {ui.sPit, Field::sPit},
        {ui.sPdf, Field::sPdf}, {ui.sPim, Field::sPim}, {ui.sPtm, Field::sPtm},
        {ui.sPsn, Field::sPsn}, {ui.sPmx, Field::sPmx},
    };
    for (const auto& f : fields)
        pages::showText(f.edit, device_.fieldText(f.code));
    pages::showIndex(ui.sPdv, device_.editImage.u8(Field::sPdv));

    // Four-channel instruments have one more output to choose from, so another item list.
    const bool four = device_.fourChannel != 0;
    ui.sPou4->setVisible(four);
    ui.sPou->setVisible(!four);
    pages::showIndex(four ? ui.sPou4 : ui.sPou, device_.editImage.u8(Field::sPou));

    // Shown for images with a regulator and never hidden here: an instrument without one
    // still leaves the tab that a previous one opened.
    if (device_.imageVersionClass() >= 3)
        ui.PageControl_Tars45->setTabVisible(ui.PageControl_Tars45->indexOf(ui.Tars45_Zad), true);
}
