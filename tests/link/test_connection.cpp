// Connecting to the simulated instrument: identification, refusal, generations, the link
// monitor and the link test.
#include "Connection.h"
#include "Rgcom.h"
#include "Rgmbus.h"
#include "Simulator.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace std::chrono_literals;

namespace {

// Records what the connection shows.
struct RecordingView : ConnectionView {
    // Each list keeps every message in order, so a test can check both the count and the last one.
    QStringList status, boxes, counters;
    int connectedControls = 0, disconnectedControls = 0, released = 0;
    bool fourth = false, monitor = true, timerRunning = false;
    int timerInterval = 0;
    std::vector<uint8_t> accepted;

    void ShowStatus(const QString& s) override { status << s; }
    void messageBox(const QString& s) override { boxes << s; }
    void showConnectedControls(bool four) override {
        ++connectedControls;
        fourth = four;
    }
    void showDisconnectedControls() override { ++disconnectedControls; }
    void releaseConnectButton() override { ++released; }
    void versionAccepted(const uint8_t* v) override { accepted.assign(v, v + 4); }
    // The test sets `monitor` to switch the link monitor off.
    bool monitorEnabled() const override { return monitor; }
    void startLinkTimer(int ms) override {
        timerRunning = true;
        timerInterval = ms;
    }
    void stopLinkTimer() override { timerRunning = false; }
    void showTestCounters(const QString& s) override { counters << s; }
};

class ConnectionTest : public ::testing::Test {
protected:
    // Each call replaces the simulator with a new one and maps port number 3 to its device path.
    // The Connection members are not rebuilt, so a test that calls start again must first
    // disconnect.
    void start(const sim::SimOptions& options = {}) {
        simulator = std::make_unique<sim::Simulator>(options);
        ASSERT_TRUE(simulator->start());
        port.setPorts({{3, QString::fromStdString(simulator->devicePath())}});
        port.setTimeouts({40ms, 300ms, 500ms});
    }

    // connection is declared last because it refers to port, mb, state, address and view.
    std::unique_ptr<sim::Simulator> simulator;
    ComPort port;
    Modbus mb{port};
    LinkState state;
    uint8_t address = 1;
    RecordingView view;
    Connection connection{port, mb, state, address, view};
};

TEST_F(ConnectionTest, ConnectsIdentifiesAndTogglesOff) {
    sim::SimOptions options;
    options.fourChannel = true;
    start(options);
    // The simulator's default version, 1.91.0 with last byte 0x91, maps to generation 5, the
    // highest in the table below.
    ASSERT_TRUE(connection.ConnectToggle(3, true, true));
    EXPECT_TRUE(state.isConnected());
    EXPECT_EQ(state.portNumber, 3);
    EXPECT_EQ(state.generation, 5);
    EXPECT_NE(state.fourChannel, 0);
    EXPECT_TRUE(view.fourth);
    EXPECT_EQ(view.accepted, (std::vector<uint8_t>{1, 91, 0, 145}));
    EXPECT_EQ(view.status, (QStringList{QString::fromUtf8("Поиск на Com3. Ждите!"),
                                        QString::fromUtf8("Прибор подключен Com3.")}));
    EXPECT_TRUE(view.timerRunning);
    EXPECT_EQ(view.timerInterval, Connection::MonitorIntervalMs);

    // Toggling the port that is already connected disconnects it, frees the port number and stops
    // the monitor timer.
    EXPECT_FALSE(connection.ConnectToggle(3, true, true)); // the same port: disconnect
    EXPECT_FALSE(state.isConnected());
    EXPECT_EQ(state.portNumber, 0);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(view.status.last(), QString::fromUtf8("Прибор отключен Com3 свободен."));
    EXPECT_FALSE(view.timerRunning);
}

// The cases bracket each boundary of the last version byte: 0x36 is refused and 0x37 gives 1.
// Under 91, 0x15 still gives 3, while 0x16 through 0x90 give 4. A first byte of 0x80 is refused
// even with 0x91.
TEST_F(ConnectionTest, GenerationFromTheInstrumentsVersion) {
    const struct {
        uint8_t version[4];
        int generation; // 0: refused
    } cases[] = {
        {{1, 80, 0, 0x36}, 0}, {{1, 80, 0, 0x37}, 1}, {{1, 80, 0, 0x39}, 2},
        {{1, 80, 0, 0x3A}, 3}, {{1, 91, 0, 0x15}, 3}, {{1, 91, 0, 0x16}, 4},
        {{1, 91, 0, 0x90}, 4}, {{1, 91, 0, 0x91}, 5}, {{0x80, 91, 0, 0x91}, 0},
    };
    for (const auto& c : cases) {
        sim::SimOptions options;
        std::copy(std::begin(c.version), std::end(c.version), options.version);
        start(options);
        // The view is reset so that the message box check sees only this case's boxes.
        view = RecordingView{};
        const bool connected = connection.ConnectToggle(3, true, true);
        EXPECT_EQ(connected, c.generation != 0) << int(c.version[3]);
        EXPECT_EQ(state.generation, c.generation) << int(c.version[3]);
        if (c.generation == 0) {
            EXPECT_EQ(view.boxes, QStringList{QString::fromUtf8(
                                      "Программа не работает с приборами версии менее 1.80.0055")});
            // The status line repeats the refused version, each of its four bytes printed as two
            // decimal digits.
            EXPECT_EQ(view.status.last(),
                      QString::asprintf("Версия прибора v.%02d.%02d.%02d%02d устарела",
                                        c.version[0], c.version[1], c.version[2], c.version[3]));
            EXPECT_FALSE(port.isOpen());
            EXPECT_FALSE(state.isConnected());
        }
        // Disconnects so the next case's ConnectToggle connects again instead of disconnecting.
        if (connected)
            connection.ConnectToggle(3, false, false);
    }
}

TEST_F(ConnectionTest, SilentInstrumentIsNotFound) {
    start();
    sim::FaultPlan silent;
    // The simulator stays silent from the first request on, so identification gets no answer.
    silent.silentFrom = 1;
    simulator->setFaults(silent);
    EXPECT_FALSE(connection.ConnectToggle(3, true, true));
    EXPECT_EQ(view.status.last(), QString::fromUtf8("Прибор на Com3 не обнаружен"));
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(state.portNumber, 0);
}

TEST_F(ConnectionTest, PortThatDoesNotOpenReleasesTheButton) {
    start();
    port.setPorts({{4, "/nonexistent/tty"}});
    EXPECT_FALSE(connection.ConnectToggle(4, true, true));
    EXPECT_EQ(view.released, 1);
    // Port 0 adds no status line: the single line is the one from the failed attempt on port 4.
    EXPECT_FALSE(connection.ConnectToggle(0, true, true)); // empty selector: nothing opened
    EXPECT_EQ(view.status.size(), 1);
}

TEST_F(ConnectionTest, MonitorDisconnectsAndSaysSoWhenTheCableIsPulled) {
    start();
    ASSERT_TRUE(connection.ConnectToggle(3, true, true));
    // While the instrument answers, a monitor tick keeps the link and the timer.
    connection.TimerTestConnectTimer();
    EXPECT_TRUE(state.isConnected());
    EXPECT_TRUE(view.timerRunning);
    const int statusLines = view.status.size();

    sim::FaultPlan pulled;
    pulled.silentFrom = 1;
    simulator->setFaults(pulled);
    connection.TimerTestConnectTimer();
    EXPECT_FALSE(state.isConnected());
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(view.timerRunning);
    // One line that names the port and what to check; no message box in the way.
    ASSERT_EQ(view.status.size(), statusLines + 1);
    EXPECT_TRUE(
        view.status.last().startsWith(QString::fromUtf8("Связь с прибором на Com3 потеряна")))
        << view.status.last().toStdString();
    EXPECT_TRUE(view.boxes.isEmpty());
}

TEST_F(ConnectionTest, MonitorDoesNothingWhenSwitchedOff) {
    start();
    ASSERT_TRUE(connection.ConnectToggle(3, true, true));
    view.monitor = false;
    // History is cleared after connecting, so the identification requests do not count against the
    // check.
    simulator->clearHistory();
    connection.LinkMonitorTick();
    EXPECT_TRUE(simulator->requestsReceived().empty());
}

TEST_F(ConnectionTest, LinkTestCountsGoodAndFailedExchanges) {
    start();
    sim::FaultPlan plan;
    // With dropEvery 7, twenty ticks lose two requests. The counters read total, good and failed:
    // 20, 18, 2.
    plan.dropEvery = 7; // requests 7 and 14 go unanswered
    connection.LinkTestToggle(3);
    ASSERT_TRUE(state.testLinkFlag(LS_TEST));
    EXPECT_EQ(view.timerInterval, Connection::TestIntervalMs);
    simulator->setFaults(plan);
    for (int i = 0; i < 20; ++i)
        connection.TimerTestConnectTimer();
    EXPECT_EQ(view.counters.last(), "000020  000018  000002");
    // Toggling again stops the test, resets the total to zero and clears the counter line.
    connection.LinkTestToggle(3);
    EXPECT_FALSE(state.testLinkFlag(LS_TEST));
    EXPECT_EQ(connection.testTotal(), 0u);
    EXPECT_EQ(view.counters.last(), QString());
    EXPECT_EQ(view.status.last(), QString::fromUtf8("Останов теста"));
}

TEST_F(ConnectionTest, TestOnAPortThatFailsCountsEveryRequestAsFailed) {
    start();
    port.setPorts({{4, "/nonexistent/tty"}});
    // The port fails to open, so the single request Packet makes counts as sent and failed.
    connection.PacketClick(4);
    EXPECT_TRUE(state.testLinkFlag(LS_TEST));
    EXPECT_FALSE(view.timerRunning); // Packet starts the test without its timer
    EXPECT_EQ(view.counters.last(), "000001  000000  000001");
}

// A request while nothing is connected (a clock read) restarts the link timer; its ticks must
// not turn into a link test of their own, and nothing goes out after a disconnect.
TEST_F(ConnectionTest, LinkTimerSendsOnlyWhileConnectedOrTesting) {
    start();
    // Sets timerRunning as a restart by a write would; a tick that has nothing to send must set it
    // false again.
    const auto tickTwice = [this] {
        view.timerRunning = true; // as a write restarts it
        simulator->clearHistory();
        connection.TimerTestConnectTimer();
        connection.TimerTestConnectTimer();
    };
    // The port is opened without Connection, so the link is neither connected nor under test.
    ASSERT_TRUE(port.openAndInit(QString::fromStdString(simulator->devicePath()), 19200));
    tickTwice();
    EXPECT_TRUE(simulator->requestsReceived().empty());
    EXPECT_TRUE(view.counters.isEmpty());
    EXPECT_FALSE(view.timerRunning);

    ASSERT_TRUE(connection.ConnectToggle(3, true, true));
    // The second toggle disconnects again; ticks after the disconnect must send nothing.
    EXPECT_FALSE(connection.ConnectToggle(3, true, true));
    tickTwice();
    EXPECT_TRUE(simulator->requestsReceived().empty());
    EXPECT_FALSE(view.timerRunning);

    connection.LinkTestToggle(3);
    tickTwice();
    // During a link test each tick sends one request.
    EXPECT_EQ(simulator->requestsReceived().size(), 2u);
    connection.LinkTestToggle(3);
    view.counters.clear();
    tickTwice();
    EXPECT_TRUE(simulator->requestsReceived().empty());
    EXPECT_TRUE(view.counters.isEmpty());
}

} // namespace
