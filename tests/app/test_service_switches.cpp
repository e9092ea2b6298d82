// The service switches as a table of hot-key sequences.
#include "ServiceMode.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

// What the window would show after applying every effect of a sequence.
struct Shown {
    bool service = false;
    bool modbus = false;
    bool calibration = false;
    bool testButtons = false;
    bool repair = false;
    int zooms = 0;
    // Defaulted equality lets EXPECT_EQ compare the whole window state at once.
    bool operator==(const Shown&) const = default;
};

struct Outcome {
    Shown shown;
    ServiceSwitches switches;
};

// Applies each key in order to one ServiceSwitches and passes whether the Modbus panel is shown
// now, since key 11 hides a shown panel and shows a hidden one.
Outcome play(const std::vector<int>& keys) {
    Outcome run;
    for (int id : keys) {
        const HotKeyEffect e = run.switches.handle(id, run.shown.modbus);
        // Set effects overwrite the shown state only when present; absent ones leave it as it was.
        if (e.servicePanels)
            run.shown.service = *e.servicePanels;
        if (e.modbusPanel)
            run.shown.modbus = *e.modbusPanel;
        if (e.calibrationItems)
            run.shown.calibration = *e.calibrationItems;
        // Toggles flip with each effect that asks for it, so an odd count of 14s or 15s leaves the
        // buttons shown, while zoom requests add up.
        run.shown.testButtons ^= e.toggleTestButtons;
        run.shown.repair ^= e.toggleRepair;
        run.shown.zooms += e.zoomToMarkers;
    }
    return run;
}

struct Case {
    const char* what;
    std::vector<int> keys;
    Shown shown;
    // Expected raw switch bytes, built from the Armed, On and LogFlag bits.
    uint8_t service;
    uint8_t calibration;
    bool modbusArmed;
};

constexpr uint8_t Armed = ServiceSwitches::Armed;
constexpr uint8_t On = ServiceSwitches::On;
constexpr uint8_t Log = ServiceSwitches::LogFlag;

// Entering service mode sets On and LogFlag together, and a second 12 clears everything without a
// new 13; a key that arms another switch, such as 10 or 17, survives the service sequence.
const Case Cases[] = {
    {"nothing pressed", {}, {}, 0, 0, false},
    {"12 alone does nothing", {12}, {}, 0, 0, false},
    {"13 arms", {13}, {}, Armed, 0, false},
    {"13 then 12 enters service mode", {13, 12}, {.service = true}, On | Log, 0, false},
    {"12 again leaves", {13, 12, 12}, {}, 0, 0, false},
    {"leaving does not need arming", {13, 12, 13, 12}, {}, 0, 0, false},
    {"a third 12 does nothing", {13, 12, 12, 12}, {}, 0, 0, false},
    {"entering leaves the Modbus panel hidden", {10, 13, 12}, {.service = true}, On | Log, 0, true},
    {"leaving hides the Modbus panel", {10, 11, 13, 12, 12}, {}, 0, 0, true},
    {"11 unarmed does nothing", {11}, {}, 0, 0, false},
    {"10 then 11 shows the Modbus panel", {10, 11}, {.modbus = true}, 0, 0, true},
    {"11 on a shown panel hides and disarms", {10, 11, 11}, {}, 0, 0, false},
    {"after disarming 11 stays hidden", {10, 11, 11, 11}, {}, 0, 0, false},
    {"14 toggles the test buttons", {14}, {.testButtons = true}, 0, 0, false},
    {"14 twice hides them again", {14, 14}, {}, 0, 0, false},
    {"15 toggles the repair button", {15, 15, 15}, {.repair = true}, 0, 0, false},
    {"16 alone does nothing", {16}, {}, 0, 0, false},
    {"17 arms the calibration items", {17}, {}, 0, Armed, false},
    {"17 then 16 shows them", {17, 16}, {.calibration = true}, 0, On, false},
    {"16 again hides them", {17, 16, 16}, {}, 0, 0, false},
    {"calibration and service are independent",
     {17, 13, 12},
     {.service = true},
     On | Log,
     Armed,
     false},
    {"18 asks for the zoom and changes nothing", {18, 18}, {.zooms = 2}, 0, 0, false},
    {"unknown identifiers are ignored", {9, 19, 0}, {}, 0, 0, false},
};

// Lets gtest print a failing parameter as its description instead of raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

class ServiceSwitchesTable : public ::testing::TestWithParam<Case> {};

TEST_P(ServiceSwitchesTable, Sequence) {
    const Case& c = GetParam();
    const Outcome run = play(c.keys);
    EXPECT_EQ(run.shown, c.shown);
    EXPECT_EQ(run.switches.serviceMode(), c.service);
    EXPECT_EQ(run.switches.calibration(), c.calibration);
    EXPECT_EQ(run.switches.modbusArmed(), c.modbusArmed);
    // Logging has no state of its own here: it must follow the LogFlag bit of the service byte.
    EXPECT_EQ(run.switches.serviceLog(), (c.service & Log) != 0);
}

// Parameter names come from the index, since the descriptions contain spaces, which gtest does not
// accept in test names.
INSTANTIATE_TEST_SUITE_P(HotKeys, ServiceSwitchesTable, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

} // namespace
