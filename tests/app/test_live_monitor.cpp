// Live monitoring through the real windows against the simulated instrument: "Измер" opens
// the measured-values window and polls, its buttons act on the poll timer, and any failed
// poll ends monitoring without a word.
#include "SimFixture.h"

#include "DeviceModel.h"
#include "Instrument.h"
#include "Rg45p.h"
#include "Rgsim.h"

#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <chrono>

using namespace std::chrono_literals;

namespace {

class LiveMonitorWindow : public SimFixture {
public:
    void SetUp() override {
        QLocale::setDefault(QLocale::c());
        SimFixture::SetUp();
        click("ConnectCom");
        ASSERT_TRUE(objects.device.isConnected());
        // The instrument's clock stands still unless a test moves it.
        sim.withDevice([this](sim::DeviceModel& d) {
            d.setTimeSource(
                [this] { return std::chrono::system_clock::time_point(simTime.load()); });
        });
    }
    void TearDown() override {
        SimFixture::TearDown();
        QLocale::setDefault(QLocale());
    }

    // The instrument reports `thousandths` from now on.
    void measuredValueIs(int32_t thousandths) {
        sim.withInstrument([thousandths](sim::Instrument& in) {
            in.mapWindow(57, {[thousandths](uint16_t count) {
                                  const auto v = static_cast<uint32_t>(thousandths);
                                  if (count != 2)
                                      return sim::Response::fail(sim::IllegalDataAddress);
                                  return sim::Response::ok({uint8_t(v >> 24), uint8_t(v >> 16),
                                                            uint8_t(v >> 8), uint8_t(v)});
                              },
                              nullptr});
        });
    }
    void setDecimals(int decimals) {
        objects.device.editImage.setU8(Field::Uf, static_cast<uint8_t>(decimals));
    }

    QTimer* timer() { return form().monitor().Timer_ReadMg; }
    QLabel* measure() { return Sim->findChild<QLabel*>(QStringLiteral("Measure")); }
    QProgressBar* line() { return Sim->findChild<QProgressBar*>(QStringLiteral("MeasureLine")); }
    void simButton(const char* name) {
        auto* b = Sim->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        b->click();
    }
    void tick() { form().monitor().tick(); }
    // Opens the window as the user does and polls once.
    void openAndPoll() {
        click("BitBtn_Sim");
        ASSERT_TRUE(Sim->isVisible());
        ASSERT_TRUE(timer()->isActive());
        tick();
    }
    int requestsFor57() {
        int n = 0;
        for (const auto& frame : sim.requestsReceived())
            if (frame.size() >= 6 && frame[1] == 3 && frame[2] == 0 && frame[3] == 57)
                ++n;
        return n;
    }

    std::atomic<std::chrono::system_clock::duration> simTime{std::chrono::hours(24 * 365 * 50)};
};

TEST_F(LiveMonitorWindow, MeasureOpensTheWindowCentredAndShowsAValueThatChanges) {
    form().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form()));
    sim.clearHistory();
    openAndPoll();
    // One poll: two registers from 57, function 3.
    ASSERT_EQ(requestsFor57(), 1);
    const auto request = sim.requestsReceived().back();
    EXPECT_EQ(request[5], 2);
    const QString first = measure()->text();
    EXPECT_NE(first, QStringLiteral("    0.0"));
    EXPECT_TRUE(first.endsWith(objects.device.ownUnitsSuffix().trimmed())) << first.toStdString();
    EXPECT_TRUE(measure()->alignment() & Qt::AlignRight);

    simTime = simTime.load() + 7s; // the simulated quantity moves on
    tick();
    EXPECT_NE(measure()->text(), first);

    // Centred on the main window and wholly on its screen.
    const QRect sim = Sim->frameGeometry();
    EXPECT_LE((sim.center() - form().frameGeometry().center()).manhattanLength(), 4);
    EXPECT_TRUE(form().screen()->availableGeometry().contains(sim));
}

TEST_F(LiveMonitorWindow, ValueTextFollowsTheDecimalSetting) {
    measuredValueIs(-1500);
    click("BitBtn_Sim");
    const QString unit = objects.device.ownUnitsSuffix().trimmed();
    const struct {
        int decimals;
        const char* number; // right-aligned in 4 + decimals characters
    } cases[] = {{0, "  -2"},
                 {1, " -1.5"},
                 {2, " -1.50"},
                 {3, " -1.500"},
                 // A setting the instrument should not have shows no decimals.
                 {4, "  -2"},
                 {255, "  -2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decimals);
        setDecimals(c.decimals);
        tick();
        const QString text = measure()->text();
        EXPECT_TRUE(text.startsWith(QString::fromLatin1(c.number))) << text.toStdString();
        EXPECT_EQ(text.mid(int(qstrlen(c.number))).trimmed(), unit) << text.toStdString();
    }
    EXPECT_TRUE(Sim->isVisible());
}

TEST_F(LiveMonitorWindow, MeasureLineFollowsTheValueWithinTheRange) {
    const float low = objects.device.getFieldValue(Field::Dplo);
    const float high = objects.device.getFieldValue(Field::Dphi);
    ASSERT_LT(low, high);
    click("BitBtn_Sim");
    const struct {
        double value;
        int percent;
    } cases[] = {{low, 0},
                 {low + (high - low) * 0.25, 25},
                 {high, 100},
                 {low - (high - low), 0}, // below the range: the bar stays at its end
                 {high + (high - low), 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        measuredValueIs(static_cast<int32_t>(std::lround(c.value * 1000)));
        tick();
        EXPECT_EQ(line()->value(), c.percent);
    }
}

// No reply, a bad CRC or an exception: the timer stops and the window closes, quietly.
TEST_F(LiveMonitorWindow, AFailedPollClosesTheWindowWithoutAMessage) {
    sim::FaultPlan exception;
    exception.exceptionRegister = 57;
    exception.exceptionCode = 4;
    sim::FaultPlan silent; // the fault plan counts requests afresh: the next poll is the first
    silent.dropNth = 1;
    sim::FaultPlan badCrc;
    badCrc.badCrcNth = 1;
    const struct {
        const char* name;
        sim::FaultPlan plan;
    } cases[] = {{"exception", exception}, {"no reply", silent}, {"bad CRC", badCrc}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.resetFaults();
        openAndPoll();
        ASSERT_TRUE(Sim->isVisible());
        const QStringList logBefore = logLines();
        sim.setFaults(c.plan);
        tick();
        EXPECT_FALSE(Sim->isVisible());
        EXPECT_FALSE(timer()->isActive());
        EXPECT_EQ(logLines(), logBefore);
        EXPECT_TRUE(dialogs.messages().isEmpty());
        EXPECT_TRUE(objects.device.isConnected());
    }
}

TEST_F(LiveMonitorWindow, StopThenStartResumesWithTheWindowOpen) {
    measuredValueIs(1250);
    setDecimals(1);
    openAndPoll();
    simButton("Stop");
    EXPECT_FALSE(timer()->isActive());
    EXPECT_TRUE(Sim->isVisible());
    measuredValueIs(2500);
    EXPECT_TRUE(measure()->text().startsWith(QStringLiteral("  1.3"))); // the last value stays
    simButton("Start");
    EXPECT_TRUE(timer()->isActive());
    EXPECT_TRUE(Sim->isVisible());
    tick();
    EXPECT_TRUE(measure()->text().startsWith(QStringLiteral("  2.5")));
    // The timer itself polls too.
    measuredValueIs(3500);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return measure()->text().startsWith(QStringLiteral("  3.5")); }, 3000));
}

TEST_F(LiveMonitorWindow, ExitStopsAndClosesTheCloseBoxOnlyHides) {
    openAndPoll();
    simButton("BitBtn1");
    EXPECT_FALSE(Sim->isVisible());
    EXPECT_FALSE(timer()->isActive());

    openAndPoll();
    Sim->close(); // the window's own close box
    EXPECT_FALSE(Sim->isVisible());
    EXPECT_TRUE(timer()->isActive()); // polling goes on unseen
}

TEST_F(LiveMonitorWindow, TickLeavesTheLineToADownload) {
    openAndPoll();
    const int before = requestsFor57();
    ASSERT_TRUE(objects.port.line.claimRun());
    tick();
    objects.port.line.releaseRun();
    EXPECT_EQ(requestsFor57(), before);
    EXPECT_TRUE(Sim->isVisible());
    EXPECT_TRUE(timer()->isActive());
}

// Pulling the instrument away mid-monitoring: the next poll closes the window quietly.
TEST_F(LiveMonitorWindow, PullingTheInstrumentClosesTheWindowQuietly) {
    openAndPoll();
    ASSERT_TRUE(Sim->isVisible());
    const QStringList logBefore = logLines();
    sim.stop();
    tick();
    EXPECT_FALSE(Sim->isVisible());
    EXPECT_FALSE(timer()->isActive());
    EXPECT_EQ(logLines(), logBefore);
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

} // namespace
