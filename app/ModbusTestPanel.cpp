/*
 * Builds the texts of the PanelMODBUS register list and runs its function test. The register names
 * come from a sparse table that is spread at compile time into an array of RegisterItemCount
 * entries. The test maps the index in the function list to an action: a no-op or a one-register
 * read sent to address 0 with request and reply logged, nothing at all, or a fixed text.
 */
#include "ModbusTestPanel.h"

#include "Rgmbus.h"

#include <array>
#include <string_view>

namespace ModbusTestPanel {

namespace {

// Short names of the registers; unused registers are named "0".
struct RegisterName {
    int reg;
    const char* name;
};

constexpr RegisterName Named[] = {
    {0, "Mod"},   {1, "Sens"},  {2, "Unit"},   {3, "Dot"},   {4, "RLo"},    {5, "RHi"},
    {6, "Flt"},   {7, "Shft"},  {8, "Kcor"},   {9, "CJ"},    {10, "SP1"},   {11, "SP2"},
    {12, "SP3"},  {13, "SP4"},  {14, "Iout"},  {15, "IoLo"}, {16, "IoHi"},  {17, "IoMd"},
    {18, "Hys"},  {19, "Alrm"}, {20, "Adr"},   {21, "Spd"},  {22, "Psw"},   {23, "Per"},
    {24, "ArVl"}, {25, "ArMd"}, {30, "Pid"},   {31, "Kp"},   {32, "Ti"},    {33, "Td"},
    {34, "Zad"},  {35, "Ramp"}, {40, "Data"},  {41, "Time"}, {42, "DatS"},  {43, "TimS"},
    {44, "ArEr"}, {45, "ArDl"}, {55, "FNum"},  {56, "FNmL"}, {57, "Meas"},  {58, "Comt"},
    {191, "Ver"}, {192, "Bld"}, {193, "Type"}, {194, "Chn"}, {195, "Stat"}, {196, "Err"},
    {197, "Tst"}, {198, "Cal"},
};

// Every entry starts as "0", then each named register overwrites its own slot. A reg of
// RegisterItemCount or more would be out of bounds in constant evaluation and rejected at compile
// time.
constexpr std::array<const char*, RegisterItemCount> buildNames() {
    std::array<const char*, RegisterItemCount> names{};
    for (auto& n : names)
        n = "0";
    for (const auto& r : Named)
        names[static_cast<size_t>(r.reg)] = r.name;
    return names;
}

constexpr auto Names = buildNames();

} // namespace

QString registerItemText(int index) {
    if (index < 0 || index >= RegisterItemCount)
        return {};
    // Index 7 gives "R007 - Shft", index 26 gives "R026 - 0", and an index outside 0..199 gives an
    // empty string.
    return QStringLiteral("R%1 - %2")
        .arg(index, 3, 10, QLatin1Char('0'))
        .arg(QLatin1String(Names[static_cast<size_t>(index)]));
}

uint16_t registerOfItem(int index) {
    // Only item 195 differs: it reads register 198, while every other item reads the register of
    // its own number.
    return index == 195 ? 198 : static_cast<uint16_t>(index);
}

TestAction testActionFor(int functionIndex) {
    // 0 is a no-op and 3 reads one register. 9, 10, 16, 18, 25 and any negative index do nothing,
    // and every other index, such as 6, gives NotImplemented.
    switch (functionIndex) {
    case 0:
        return TestAction::NoOp;
    case 3:
        return TestAction::ReadRegister;
    case 9:
    case 10:
    case 16:
    case 18:
    case 25:
        return TestAction::Nothing;
    default:
        return functionIndex < 0 ? TestAction::Nothing : TestAction::NotImplemented;
    }
}

QString runTest(Modbus& modbus, int functionIndex, uint16_t selectedRegister) {
    constexpr uint8_t AnyInstrument = 0; // answered whatever the instrument's own address
    constexpr uint8_t Logged = MbLogSent | MbLogReply;
    switch (testActionFor(functionIndex)) {
    case TestAction::NoOp:
        modbus.MbNoOp(AnyInstrument, 0, 1, Logged);
        return {};
    case TestAction::ReadRegister:
        modbus.MbReadRegs(AnyInstrument, selectedRegister, 1, Logged);
        return {};
    case TestAction::Nothing:
        return {};
    case TestAction::NotImplemented:
        return QStringLiteral("no reailise");
    }
    return {};
}

} // namespace ModbusTestPanel
