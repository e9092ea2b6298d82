/*
 * Turns hot-key identifiers into window effects through a small state machine. An arm key sets a
 * flag, and the matching toggle key switches its group on only while that flag is set, clearing
 * the flag as it does. The service and calibration groups keep their On and Armed bits in one byte
 * each, and the Modbus panel has a separate armed flag.
 */
#include "ServiceMode.h"

HotKeyEffect ServiceSwitches::handle(int id, bool modbusPanelShown) {
    HotKeyEffect e;
    switch (id) {
    case HK_ModbusArm:
        modbusArmed_ = true;
        break;
    case HK_ModbusPanel:
        if (modbusPanelShown) {
            e.modbusPanel = false;
            // Hiding the Modbus panel disarms it, so showing it again needs the arm key first.
            modbusArmed_ = false;
        } else if (modbusArmed_) {
            e.modbusPanel = true;
        }
        break;
    case HK_ServiceToggle:
        if (service_ & On) {
            // Leaving also hides the Modbus panel, which entering does not show.
            e.servicePanels = false;
            e.modbusPanel = false;
            service_ &= static_cast<uint8_t>(~(On | Armed | LogFlag));
        } else if (service_ & Armed) {
            e.servicePanels = true;
            // Entering also sets LogFlag, so the packet log runs only in service mode; an armed
            // byte 0x80 becomes 0x60 here.
            service_ = static_cast<uint8_t>((service_ | On | LogFlag) & ~Armed);
        }
        break;
    case HK_ServiceArm:
        service_ |= Armed;
        break;
    case HK_TestButtons:
        e.toggleTestButtons = true;
        break;
    case HK_RepairButton:
        e.toggleRepair = true;
        break;
    case HK_CalibrationToggle:
        if (calibration_ & On) {
            e.calibrationItems = false;
            calibration_ &= static_cast<uint8_t>(~(On | Armed));
        } else if (calibration_ & Armed) {
            e.calibrationItems = true;
            calibration_ = static_cast<uint8_t>((calibration_ | On) & ~Armed);
        }
        break;
    case HK_CalibrationArm:
        calibration_ |= Armed;
        break;
    case HK_ZoomToMarkers:
        e.zoomToMarkers = true;
        break;
    default:
        break;
    }
    return e;
}
