// The service switches behind the nine hot keys: which hidden tools a key sequence reveals.
// Pure state; the main window applies the effects to its widgets.
#pragma once

#include <cstdint>
#include <optional>

// Hot-key identifiers.
enum HotKeyId : int {
    HK_ModbusArm = 10,
    HK_ModbusPanel = 11,
    HK_ServiceToggle = 12,
    HK_ServiceArm = 13,
    HK_TestButtons = 14,
    HK_RepairButton = 15,
    HK_CalibrationToggle = 16,
    HK_CalibrationArm = 17,
    HK_ZoomToMarkers = 18,
};

// What one hot key asks the window to do; unset means "leave as is".
struct HotKeyEffect {
    // Service group, Panel_ReadMem, PanelEEtoMemo, the chart's PanelAddFun, tab "Программа".
    std::optional<bool> servicePanels;
    std::optional<bool> modbusPanel;      // PanelMODBUS
    std::optional<bool> calibrationItems; // LoadTune1, SaveTuneAs1, SaveAsTxt
    bool toggleTestButtons = false;       // TstCom and Packet
    bool toggleRepair = false;            // Repair
    bool zoomToMarkers = false;           // the chart window's "Выделить"

    bool operator==(const HotKeyEffect&) const = default;
};

class ServiceSwitches {
public:
    static constexpr uint8_t Armed = 0x80;
    static constexpr uint8_t On = 0x40;
    static constexpr uint8_t LogFlag = 0x20; // ServiceLogFlag: the packet log

    // `modbusPanelShown`: whether PanelMODBUS is currently shown (the user may have left it
    // up when service mode ended elsewhere). Unknown identifiers change nothing.
    HotKeyEffect handle(int id, bool modbusPanelShown);

    uint8_t serviceMode() const { return service_; }
    uint8_t calibration() const { return calibration_; }
    bool modbusArmed() const { return modbusArmed_; }
    bool serviceLog() const { return (service_ & LogFlag) != 0; }

private:
    uint8_t service_ = 0;
    uint8_t calibration_ = 0;
    bool modbusArmed_ = false;
};
