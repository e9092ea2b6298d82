// Finding the instrument from the main window: the port a session starts on, "Поиск прибора"
// over several terminals and speeds, and "Сброс" after an adapter came back.
#include "AppFixture.h"
#include "ConnectionPanel.h"
#include "InstrumentSearch.h"
#include "Simulator.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <set>

namespace {

class Search : public AppFixture {
public:
    void SetUp() override {} // the windows are created once the terminals exist
    void TearDown() override {
        AppFixture::TearDown();
        qunsetenv("TARS45_PORTS");
    }

    // Starts a simulator per entry; `silent` ones count requests but never answer.
    void startSims(const std::vector<std::pair<sim::SimOptions, bool>>& entries) {
        for (const auto& [options, silent] : entries) {
            sims.push_back(std::make_unique<sim::Simulator>(options));
            ASSERT_TRUE(sims.back()->start());
            if (silent) {
                sim::FaultPlan plan;
                plan.silentFrom = 1;
                sims.back()->setFaults(plan);
            }
        }
    }
    QString path(size_t i) const { return QString::fromStdString(sims[i]->devicePath()); }

    void createWith(const QStringList& ports) {
        qputenv("TARS45_PORTS", ports.join(u':').toLocal8Bit());
        createWindows();
    }
    QString selectedDevice() {
        return objects.port.deviceFor(
            portNumberFromText(child<QComboBox>("SetCom")->currentText()));
    }
    // Runs the window's event loop until the scan has ended.
    void waitForScan() { QTRY_VERIFY_WITH_TIMEOUT(!form().search().running(), 20000); }

    std::vector<std::unique_ptr<sim::Simulator>> sims;
};

TEST_F(Search, SessionStartsOnTheFirstPortOfTheEnvironment) {
    startSims({{{}, false}, {{}, false}});
    createWith({path(1), path(0), "/nonexistent/ttyUSB5"});
    EXPECT_EQ(selectedDevice(), path(1));
    // The port that did not open is not listed, and the log says why and what helps.
    EXPECT_EQ(child<QComboBox>("SetCom")->findText("/nonexistent/ttyUSB5", Qt::MatchEndsWith), -1);
    const QStringList missing = logLines().filter("/nonexistent/ttyUSB5");
    ASSERT_EQ(missing.size(), 1) << logLines().join('\n').toStdString();
    EXPECT_TRUE(missing[0].contains(QString::fromUtf8("адаптер отключен")));
    // One click connects, as the README promises.
    child<QPushButton>("ConnectCom")->click();
    EXPECT_TRUE(objects.device.isConnected()) << logLines().join('\n').toStdString();
}

TEST_F(Search, FindsTheInstrumentListedThirdAt57600AndConnects) {
    sim::SimOptions at57600;
    at57600.lineBaud = 57600;
    startSims({{{}, true}, {{}, true}, {at57600, false}});
    createWith({path(0), path(1), path(2)});
    ASSERT_EQ(child<QComboBox>("DevSpd")->currentIndex(), 3); // 19200: not the instrument's

    child<QPushButton>("SearchDevice")->click();
    ASSERT_TRUE(form().search().running());
    EXPECT_EQ(child<QPushButton>("SearchDevice")->text(), QString::fromUtf8("Стоп поиска"));
    EXPECT_EQ(child<QAction>("MenuSearchDevice")->text(), QString::fromUtf8("Стоп поиска"));
    for (const char* name : {"ConnectCom", "SetCom", "DevSpd", "DevAdr", "Reset", "TstCom"})
        EXPECT_FALSE(child(name)->isEnabled()) << name;
    EXPECT_FALSE(objects.port.isOpen()); // the scan has a port of its own
    waitForScan();

    EXPECT_TRUE(objects.device.isConnected()) << logLines().join('\n').toStdString();
    EXPECT_EQ(selectedDevice(), path(2));
    EXPECT_EQ(child<QComboBox>("DevSpd")->currentText(), "57600");
    EXPECT_EQ(objects.port.baud(), 57600);
    EXPECT_EQ(sims[2]->lineSpeed(), 57600); // the window's port really runs at that speed
    EXPECT_EQ(child<QPushButton>("ConnectCom")->text(), QString::fromUtf8("Отключить"));
    EXPECT_EQ(child<QPushButton>("SearchDevice")->text(), QString::fromUtf8("Поиск прибора"));
    EXPECT_FALSE(child("SetCom")->isEnabled()); // connected: the port stays locked
    // Both silent terminals heard every speed.
    EXPECT_EQ(sims[0]->requestCount(), 7);
    EXPECT_EQ(sims[1]->requestCount(), 7);
    const QStringList log = logLines();
    EXPECT_TRUE(log.filter(QString::fromUtf8("Найден прибор")).size() >= 1);
    EXPECT_TRUE(log.filter(QString::fromUtf8("Прибор подключен")).size() == 1);
}

TEST_F(Search, NothingAnsweringEndsOnItsOwnAndSaysSo) {
    startSims({{{}, true}, {{}, true}});
    createWith({path(0), path(1), "/nonexistent/ttyUSB7"});
    child<QAction>("MenuSearchDevice")->trigger();
    ASSERT_TRUE(form().search().running());
    waitForScan();
    EXPECT_FALSE(objects.device.isConnected());
    EXPECT_TRUE(logLines().last().contains(QString::fromUtf8("не найден")))
        << logLines().join('\n').toStdString();
    for (const char* name : {"ConnectCom", "SetCom", "DevSpd", "DevAdr", "Reset", "SearchDevice"})
        EXPECT_TRUE(child(name)->isEnabled()) << name;
    EXPECT_EQ(child<QPushButton>("ConnectCom")->text(), QString::fromUtf8("Подключить"));
}

TEST_F(Search, AllAddressesListsTheBusAndConnectsToThePickedOne) {
    sim::SimOptions bus;
    bus.address = 1;
    bus.busAddresses = {5, 17};
    bus.busFactoryNumbers = {555, 1717};
    startSims({{bus, false}});
    createWith({path(0)});
    // Only the bus's terminal: a whole address range on every port of the machine is slow.
    auto* ports = child<QComboBox>("SetCom");
    for (int i = ports->count() - 1; i >= 0; --i)
        if (!ports->itemText(i).endsWith(path(0)))
            ports->removeItem(i);
    ASSERT_EQ(ports->count(), 1);
    child<QComboBox>("DevSpd")->setCurrentIndex(6); // the line's speed is tried first
    child<QCheckBox>("SearchAllAddresses")->setChecked(true);
    form().show();
    auto* bar = child<QProgressBar>("SearchProgress");
    auto* step = child<QLabel>("SearchStep");
    ASSERT_TRUE(bar && step);

    child<QPushButton>("SearchDevice")->click();
    EXPECT_TRUE(bar->isVisible());
    // While it runs the bar moves over all tries and the label names the try under way; the
    // first answer at the first speed leaves one try per address: 247 in all.
    std::set<int> values;
    QStringList labels;
    while (form().search().running()) {
        QTest::qWait(40);
        form().search().tick();
        values.insert(bar->value());
        labels << step->text();
    }
    waitForScan();
    const QRegularExpression named(
        QString::fromUtf8(R"(^Com\d+ 115200, адрес (\d+): \d+ из 247, осталось ~\d+ с$)"));
    const QStringList shown = labels.filter(named);
    EXPECT_GE(shown.size(), 3) << labels.join('\n').toStdString();
    EXPECT_GE(std::count_if(values.begin(), values.end(), [](int v) { return v > 0 && v < 247; }),
              3);
    EXPECT_EQ(bar->maximum(), 247);
    EXPECT_EQ(bar->value(), 247); // the end
    // An identification and a factory-number read per instrument, at one speed only: the
    // answers at the first speed end the port.
    EXPECT_EQ(sims[0]->requestCount(), 6);
    auto* list = child<QListWidget>("SearchFound");
    ASSERT_FALSE(list->isHidden());
    ASSERT_EQ(list->count(), 3);
    EXPECT_TRUE(list->item(2)->text().contains(QString::fromUtf8("адрес 17")));
    // Each row shows the whole factory number, not cut off by the list's edge.
    const char* numbers[] = {"1234567", "0000555", "0001717"};
    const auto fits = [list](int row) {
        return list->fontMetrics().horizontalAdvance(list->item(row)->text()) <
               list->viewport()->width();
    };
    for (int wait = 0; wait < 50 && !(fits(0) && fits(1) && fits(2)); ++wait)
        QTest::qWait(20); // the layout follows the list's new width
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(list->item(i)->text().contains(numbers[i])) << i;
        EXPECT_TRUE(fits(i)) << list->item(i)->text().toStdString() << " in "
                             << list->viewport()->width() << " px";
    }
    EXPECT_FALSE(objects.device.isConnected()); // the user picks

    list->setCurrentRow(2);
    emit list->itemClicked(list->item(2));
    EXPECT_TRUE(objects.device.isConnected()) << logLines().join('\n').toStdString();
    EXPECT_EQ(child<QLineEdit>("DevAdr")->text(), "17");
    EXPECT_EQ(objects.DeviceAddress, 17);
    EXPECT_EQ(objects.buffer.InstrumentNumber(), 1717u);
}

TEST_F(Search, StopEndsTheScan) {
    startSims({{{}, true}});
    createWith({path(0)});
    child<QPushButton>("SearchDevice")->click();
    child<QPushButton>("SearchDevice")->click(); // "Стоп поиска"
    waitForScan();
    EXPECT_LT(sims[0]->requestCount(), 7);
    EXPECT_TRUE(logLines().last().contains(QString::fromUtf8("остановлен")))
        << logLines().last().toStdString();
}

TEST_F(Search, ResetFindsAnAdapterThatCameBack) {
    startSims({{{}, false}});
    QTemporaryDir dir;
    const std::string link = dir.filePath("ttyUSB0").toStdString();
    std::filesystem::create_symlink(sims[0]->devicePath(), link);
    createWith({QString::fromStdString(link)});
    ASSERT_EQ(selectedDevice(), QString::fromStdString(link));

    sims[0]->stop(); // unplugged: the link points nowhere
    std::filesystem::remove(link);
    child<QPushButton>("Reset")->click();
    EXPECT_EQ(child<QComboBox>("SetCom")->findText(QString::fromStdString(link), Qt::MatchEndsWith),
              -1);
    EXPECT_EQ(logLines().filter(QString::fromUtf8("адаптер отключен")).size(), 1)
        << logLines().join('\n').toStdString();

    startSims({{{}, false}}); // plugged in again, maybe under another terminal
    std::filesystem::create_symlink(sims[1]->devicePath(), link);
    child<QPushButton>("Reset")->click();
    EXPECT_EQ(selectedDevice(), QString::fromStdString(link));
    child<QPushButton>("ConnectCom")->click();
    EXPECT_TRUE(objects.device.isConnected()) << logLines().join('\n').toStdString();
}

} // namespace
