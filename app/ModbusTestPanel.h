// The service test panel PanelMODBUS: the register list and the function test button.
#pragma once

#include <QString>

#include <cstdint>

class Modbus;

namespace ModbusTestPanel {

inline constexpr int RegisterItemCount = 200;
inline constexpr int FunctionItemCount = 27;

// Text of item `index` of Registr: "R%03d - name".
QString registerItemText(int index);
// The register an item of Registr addresses: its index, except item 195 (register 198).
uint16_t registerOfItem(int index);

// What "Test" does for an item index of ComModBus.
enum class TestAction { NoOp, ReadRegister, Nothing, NotImplemented };
TestAction testActionFor(int functionIndex);

// Runs the test: function 0 or 3 to address 0, request and reply logged (flags 0x03).
// Returns the line for the log, empty when there is none.
QString runTest(Modbus& modbus, int functionIndex, uint16_t selectedRegister);

} // namespace ModbusTestPanel
