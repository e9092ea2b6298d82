// The Modbus test panel against the simulated instrument on a pseudo-terminal.
#include "SimFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include <vector>

namespace {

// Modbus CRC-16, computed here independently of the link layer.
uint16_t crc16(const std::vector<uint8_t>& bytes) {
    // Reflected CRC-16 with initial value 0xFFFF and polynomial 0xA001, computed bit by bit so a
    // fault in the link layer's own CRC code cannot hide here; an empty input returns 0xFFFF
    // unchanged.
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
        crc ^= b;
        // Each byte is shifted out least significant bit first, and whenever the bit leaving is 1
        // the polynomial is folded in.
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

// A packet-log line of a frame whose CRC is appended here. The instrument answers with its
// own address also when asked at address 0.
QString logLine(const char* direction, std::vector<uint8_t> frame) {
    const uint16_t crc = crc16(frame);
    // Low byte first, as Modbus sends the CRC.
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    // The size column counts the CRC too, so a six-byte request shows 08: two lowercase hex digits
    // and three spaces, then every byte as two hex digits and a space, including a trailing one
    // after the last.
    QString line = QString::fromLatin1(direction) +
                   QStringLiteral("%1   ").arg(frame.size(), 2, 16, QLatin1Char('0'));
    for (uint8_t b : frame)
        line += QStringLiteral("%1 ").arg(b, 2, 16, QLatin1Char('0'));
    return line;
}

class ServicePanel : public SimFixture {
public:
    // Opens the simulator through the selector's entry, as connecting will.
    void openSimulatorPort() {
        auto* ports = child<QComboBox>("SetCom");
        // Entries read "Com<n>  <path>", so the simulator is matched by the path at the end, and
        // its port number is taken from the same text.
        const int item = ports->findText(device, Qt::MatchEndsWith);
        ASSERT_GE(item, 0);
        objects.port.CurrentPort = portNumberFromText(ports->itemText(item));
        ASSERT_TRUE(objects.port.ComInit());
    }

    void select(const char* combo, int index) { child<QComboBox>(combo)->setCurrentIndex(index); }
    QLineEdit* value() { return child<QLineEdit>("ZadValue"); }
};

TEST_F(ServicePanel, PortSelectorListsTheSimulator) {
    auto* ports = child<QComboBox>("SetCom");
    const int item = ports->findText(device, Qt::MatchEndsWith);
    ASSERT_GE(item, 0);
    EXPECT_EQ(
        ports->itemText(item),
        QStringLiteral("Com%1  %2").arg(portNumberFromText(ports->itemText(item))).arg(device));
    EXPECT_GE(ports->currentIndex(), 0);
}

TEST_F(ServicePanel, TestButtonWithServiceLoggingWritesBothPacketLines) {
    openSimulatorPort();
    sim.setRegister(21, 0x1234);
    // 13 arms and 12 enters service mode with packet logging, which the assertion below confirms.
    form().ApplicationEvents1Message(13);
    form().ApplicationEvents1Message(12);
    ASSERT_TRUE(objects.modbus.serviceLog);
    select("Registr", 21);
    select("ComModBus", 3);
    click("BitBtn4");
    // Register item 21 reads register 0x15, one word; the reply carries byte count 2 and the value
    // 0x1234 set above.
    EXPECT_EQ(logLines(), QStringList({logLine("PC > ", {0x00, 0x03, 0x00, 0x15, 0x00, 0x01}),
                                       logLine("PC < ", {0x01, 0x03, 0x02, 0x12, 0x34})}));

    // Leaving service mode stops the packet log; the request still goes out.
    form().ApplicationEvents1Message(12);
    child<QPushButton>("ClearMemo")->click();
    const int before = sim.requestCount();
    click("BitBtn4");
    EXPECT_EQ(sim.requestCount(), before + 1);
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(ServicePanel, TestButtonByFunctionItem) {
    openSimulatorPort();
    struct Case {
        int function;
        int requests;
        QStringList log;
    };
    const Case cases[] = {
        {0, 1, {}},
        {3, 1, {}},
        {1, 0, {QStringLiteral("no reailise")}},
        {26, 0, {QStringLiteral("no reailise")}},
        {9, 0, {}},
        {10, 0, {}},
        {16, 0, {}},
        {18, 0, {}},
        {25, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        // Both the log and the simulator's history are cleared per case, so each count and log
        // belongs to one function item only.
        child<QPushButton>("ClearMemo")->click();
        sim.clearHistory();
        select("ComModBus", c.function);
        click("BitBtn4");
        EXPECT_EQ(static_cast<int>(sim.requestsReceived().size()), c.requests);
        EXPECT_EQ(logLines(), c.log);
    }
}

TEST_F(ServicePanel, WriteThenReadRoundTripsThroughTheSelectedRegister) {
    openSimulatorPort();
    const QLocale locale;
    struct Case {
        int item;
        uint16_t reg;
        QString typed;
        uint16_t stored;
    };
    // A typed fraction loses its part after the point (17.9 stores 17), and -1 wraps to 65535 in a
    // 16-bit register; the field is then rewritten with the stored value.
    const Case cases[] = {
        {21, 21, QStringLiteral("1234"), 1234},
        {23, 23, locale.toString(17.9, 'f', 1), 17},
        {30, 30, QStringLiteral("-1"), 65535},
        {195, 198, QStringLiteral("77"), 77}, // item 195 addresses register 198
    };
    const uint16_t register195 = sim.registerValue(195);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        select("Registr", c.item);
        value()->setText(c.typed);
        click("WriteR");
        EXPECT_EQ(sim.registerValue(c.reg), c.stored);
        EXPECT_EQ(value()->text(), QString::number(c.stored));

        // XOR with 0x5A5A makes the register differ from what was written, so the read must really
        // fetch it: 1234 becomes 24200.
        sim.setRegister(c.reg, static_cast<uint16_t>(c.stored ^ 0x5A5A));
        value()->clear();
        click("ReadR");
        EXPECT_EQ(value()->text(), QString::number(c.stored ^ 0x5A5A));
    }
    // Item 195 wrote only register 198, leaving register 195 as it was.
    EXPECT_EQ(sim.registerValue(195), register195);
    // Outside service mode none of these reads and writes logs anything.
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(ServicePanel, FailedRequestsLogTheErrorCodeAndKeepTheField) {
    openSimulatorPort();
    sim::FaultPlan refuse;
    refuse.exceptionRegister = 30;
    refuse.exceptionCode = 2;
    sim::FaultPlan silent;
    silent.silentFrom = 1;
    struct Case {
        const char* what;
        sim::FaultPlan faults;
        QString line;
    };
    // Exception code 2 is logged as E_addr and a missing reply as E_nrpl, with one line for the
    // read and one for the write.
    const Case cases[] = {
        {"exception reply", refuse, QStringLiteral("Код ошибки: E_addr")},
        {"no reply", silent, QStringLiteral("Код ошибки: E_nrpl")},
    };
    // Register item 30 is the one the refusing fault plan answers with an exception.
    select("Registr", 30);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim.setFaults(c.faults);
        child<QPushButton>("ClearMemo")->click();
        value()->setText(QStringLiteral("5"));
        click("ReadR");
        EXPECT_EQ(value()->text(), QStringLiteral("5"));
        click("WriteR");
        EXPECT_EQ(value()->text(), QStringLiteral("5"));
        EXPECT_EQ(logLines(), QStringList({c.line, c.line}));
    }
}

TEST_F(ServicePanel, NotANumberIsRefusedWithAMessageAndNothingSent) {
    openSimulatorPort();
    select("Registr", 21);
    // Letters after digits and an empty field are both refused before any request is built.
    for (const QString& typed : {QStringLiteral("12a"), QString()}) {
        SCOPED_TRACE(typed.toStdString());
        dialogs.clear();
        sim.clearHistory();
        value()->setText(typed);
        click("WriteR");
        EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Неверный формат числа")});
        EXPECT_TRUE(sim.requestsReceived().empty());
    }
}

} // namespace
