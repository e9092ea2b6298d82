#include "RegisterCommands.h"

#include "AppObjects.h"
#include "Dialogs.h"
#include "ModbusTestPanel.h"
#include "StatusLog.h"
#include "ui_RgForm.h"

#include <QLocale>

#include <cmath>

namespace {

constexpr uint8_t Logged = MbLogSent | MbLogReply;

} // namespace

RegisterCommands::RegisterCommands(Ui::TRgForm& ui, QWidget* window, AppObjects& objects,
                                   Dialogs& dialogs, StatusLog& status)
    : ui(ui), window_(window), objects_(objects), dialogs_(dialogs), status_(status) {}

uint16_t RegisterCommands::resolve(int reg) const {
    if (reg == SelectedRegister)
        return ModbusTestPanel::registerOfItem(ui.Registr->currentIndex());
    return static_cast<uint16_t>(reg);
}

void RegisterCommands::ShowErrorCode(uint8_t result) {
    status_.MessageLog(errorCodeLine(result));
}

bool RegisterCommands::ReadRegister(int reg) {
    const uint16_t r = resolve(reg);
    switch (r) { // registers with a meaning of their own join here as cases
    default: {
        const uint8_t result = objects_.modbus.MbReadRegs(objects_.DeviceAddress, r, 1, Logged);
        if (result != 0) {
            ShowErrorCode(result);
            return false;
        }
        const uint8_t* d = objects_.modbus.reply() + 3;
        ui.ZadValue->setText(QString::number(d[0] * 256u + d[1]));
        return true;
    }
    }
}

bool RegisterCommands::WriteRegister(int reg) {
    const uint16_t r = resolve(reg);
    switch (r) { // registers with a meaning of their own join here as cases
    default: {
        const auto value = parseRegisterValue(ui.ZadValue->text(), QLocale());
        if (!value) {
            dialogs_.message(window_, QStringLiteral("Неверный формат числа"));
            return true;
        }
        const uint8_t result =
            objects_.modbus.MbWriteZad(objects_.DeviceAddress, r, *value, Logged);
        if (result != 0)
            ShowErrorCode(result);
        else
            ui.ZadValue->setText(QString::number(*value));
        return true;
    }
    }
}

std::optional<uint16_t> RegisterCommands::parseRegisterValue(const QString& text,
                                                             const QLocale& locale) {
    bool ok = false;
    const float f = locale.toFloat(text.trimmed(), &ok);
    if (!ok || !std::isfinite(f))
        return std::nullopt;
    double low = std::fmod(std::trunc(static_cast<double>(f)), 65536.0);
    if (low < 0)
        low += 65536.0;
    return static_cast<uint16_t>(low);
}
