#include "Pages.h"
#include "Rg45p.h"
#include "ui_RgForm.h"

#include <QComboBox>

namespace {

QString relayName(int relay, int column) {
    return column == 6 ? QStringLiteral("r%1ChA").arg(relay)
                       : QStringLiteral("r%1Ch%2").arg(relay).arg(column);
}

} // namespace

SetpointPage::SetpointPage(Ui::TRgForm& ui, QWidget* window, const RgDevice& device)
    : ui(ui), device_(device) {
    for (int r = 1; r <= 5; ++r)
        for (int c = 1; c <= 6; ++c)
            if (auto* combo = window->findChild<QComboBox*>(relayName(r, c)))
                relays_.push_back({combo, Field::relay(r, c)});

    // The fifth device and relay never show; their fields still pass through the hidden
    // controls unchanged.
    fourthChannel_ = {ui.Chanel4, ui.sCh4,  ui.gCh4,  ui.Reley4, ui.r1Ch4, ui.r2Ch4,
                      ui.r3Ch4,   ui.r4Ch1, ui.r4Ch2, ui.r4Ch3,  ui.r4Ch4, ui.r4ChA};
}

void SetpointPage::show() {
    QLineEdit* const setpoints[] = {ui.sCh1, ui.sCh2, ui.sCh3, ui.sCh4, ui.sCh5};
    QLineEdit* const hysteresis[] = {ui.gCh1, ui.gCh2, ui.gCh3, ui.gCh4, ui.gCh5};
    // The codes stay 196..214; the instrument object reads 176..194 and applies the
    // conventional divisor and format while range-mode bit 1 is set.
    for (int i = 0; i < 5; ++i) {
        pages::showText(setpoints[i], device_.fieldText(Field::sCh1 + 2 * i));
        pages::showText(hysteresis[i], device_.fieldText(Field::gCh1 + 2 * i));
    }
    pages::showIndex(ui.IndB, device_.editImage.u8(Field::IndB));
    for (const RelayCombo& relay : relays_)
        pages::showIndex(relay.combo, device_.editImage.u8(relay.code));
    showFourChannel(device_.fourChannel != 0);
}

void SetpointPage::showFourChannel(bool visible) {
    for (QWidget* w : fourthChannel_)
        w->setVisible(visible);
}
