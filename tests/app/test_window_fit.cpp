// The main window fits a 1366x768 screen with a taskbar in every state, the other windows
// open on it, and pictures of every window for looking at them (TARS45_SCREENSHOTS).
#include "SimFixture.h"

#include "ChartArchives.h"
#include "ConfigComparePanel.h"
#include "ConfigCompareWindow.h"
#include "PortSelectorLook.h"
#include "Rgabout.h"
#include "Rglst.h"
#include "Rgmon.h"
#include "Rgprn.h"
#include "Rgsim.h"
#include "ScreenFit.h"
#include "SimArchiveFile.h"
#include "WindowPlacement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <functional>

namespace {

// Pictures go to the folder TARS45_SCREENSHOTS names; on a real display server the whole screen
// is taken, so that the window's place on it shows too.
class Pictures {
public:
    Pictures() : folder_(qEnvironmentVariable("TARS45_SCREENSHOTS")) {}
    bool wanted() const { return !folder_.isEmpty(); }

    void take(QWidget* window, const QString& name) {
        if (!wanted())
            return;
        QTest::qWait(150);
        QApplication::processEvents();
        QPixmap picture;
        QScreen* screen = window->screen();
        if (QGuiApplication::platformName() == QLatin1String("xcb") && screen)
            picture = screen->grabWindow(0);
        else
            picture = window->grab();
        const QString size = screen ? QStringLiteral("%1x%2")
                                          .arg(screen->geometry().width())
                                          .arg(screen->geometry().height())
                                    : QStringLiteral("screen");
        QDir().mkpath(folder_);
        const QString path = QDir(folder_).filePath(size + QLatin1Char('-') + name + ".png");
        EXPECT_TRUE(picture.save(path)) << path.toStdString();
    }

private:
    QString folder_;
};

TEST(WindowPlacement, FramesAreKeptInsideTheScreenAndCentredOnTheirAnchor) {
    const QRect area(0, 0, 1366, 728);
    struct Case {
        const char* name;
        QRect frame;
        QPoint expected;
    };
    const Case cases[] = {
        {"inside stays", QRect(100, 50, 400, 300), QPoint(100, 50)},
        {"above the screen", QRect(100, -42, 838, 852), QPoint(100, 0)},
        {"off the bottom right", QRect(1200, 600, 400, 300), QPoint(966, 428)},
        {"off the top left", QRect(-30, -5, 400, 300), QPoint(0, 0)},
        {"taller than the screen keeps its title bar", QRect(10, 100, 400, 900), QPoint(10, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect kept = placement::keptInside(c.frame, area);
        EXPECT_EQ(kept.topLeft(), c.expected);
        EXPECT_EQ(kept.size(), c.frame.size());
    }
    // Centred on the anchor while there is room, pushed back on screen near an edge.
    EXPECT_EQ(placement::centredOn(QSize(200, 100), QRect(100, 100, 600, 400), area),
              QRect(300, 250, 200, 100));
    EXPECT_EQ(placement::centredOn(QSize(200, 100), QRect(1300, 700, 60, 20), area).bottomRight(),
              area.bottomRight());
}

// A window read alongside another opens beside it: clear of it where a side has room (below
// or above made shorter if that is what it takes), else at the right edge, or the left, never
// over the other's centre; always inside the screen.
TEST(WindowPlacement, BesideFramesStayClearOfTheirAnchor) {
    const QSize list(648, 454);
    const int shortest = 234;
    const QRect laptop(0, 0, 1366, 728), desktop(0, 0, 1920, 1040);
    struct Case {
        const char* name;
        QRect area, anchor, expected;
    };
    const Case cases[] = {
        {"right", desktop, QRect(0, 0, 1000, 700), QRect(1000, 0, 648, 454)},
        {"right, pushed up to stay on screen", desktop, QRect(0, 800, 1000, 200),
         QRect(1000, 586, 648, 454)},
        {"below", desktop, QRect(0, 0, 1400, 500), QRect(0, 500, 648, 454)},
        {"below, made shorter", desktop, QRect(0, 0, 1400, 760), QRect(0, 760, 648, 280)},
        {"left", desktop, QRect(900, 0, 1000, 1000), QRect(252, 0, 648, 454)},
        {"above", desktop, QRect(0, 600, 1400, 440), QRect(0, 146, 648, 454)},
        {"no room on a laptop", laptop, QRect(39, 2, 1288, 724), QRect(718, 2, 648, 454)},
        {"no room on a desktop", desktop, QRect(316, 158, 1288, 724), QRect(1272, 158, 648, 454)},
        {"no room, more on the left", laptop, QRect(60, 2, 1280, 724), QRect(718, 2, 648, 454)},
        {"no room, the right covers the centre", laptop, QRect(200, 0, 1166, 728),
         QRect(0, 0, 648, 454)},
        {"a small screen: the shortest frame at the bottom", QRect(0, 0, 800, 600),
         QRect(0, 0, 800, 600), QRect(0, 366, 648, 234)},
    };
    // At an edge, level with the lane given, and no taller.
    EXPECT_EQ(placement::besideOf(list, shortest, QRect(39, 2, 1288, 724), laptop,
                                  QRect(60, 80, 1200, 400)),
              QRect(718, 80, 648, 400));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect frame = placement::besideOf(list, shortest, c.anchor, c.area);
        EXPECT_EQ(frame, c.expected)
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        EXPECT_TRUE(c.area.contains(frame));
        EXPECT_FALSE(frame.contains(c.anchor.center()));
    }
}

// Lets the posted layout requests run until the window has its size.
void settle() {
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
}

QRect withFrame(const QWidget* w) {
    return QRect(w->pos(), w->size().grownBy(placement::EstimatedFrame));
}

class WindowFit : public SimFixture {
public:
    // A 1366x768 screen less a 40-pixel taskbar.
    static constexpr QRect Laptop{0, 0, 1366, 728};

    void SetUp() override {
        SimFixture::SetUp();
        if (HasFatalFailure())
            return;
        fit().area = [this] { return room; };
        showActive(&form());
        settle();
    }
    ScreenFit& fit() { return form().screenFit(); }
    FittingScrollArea* tabArea() { return child<FittingScrollArea>("TabScroll"); }

    // Every visible tab in turn, with the window settled on it.
    template <class F> void onEachTab(F check) {
        auto* tabs = child<QTabWidget>("PageControl_Tars45");
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i))
                continue;
            tabs->setCurrentIndex(i);
            settle();
            SCOPED_TRACE(tabs->tabText(i).toStdString());
            check();
        }
    }

    QRect room = Laptop;
};

TEST_F(WindowFit, MainWindowWithItsFrameFits1366x720InEveryState) {
    struct State {
        const char* name;
        std::function<void()> enter;
    };
    const State states[] = {
        {"start", [] {}},
        {"connected", [this] { click("ConnectCom"); }},
        {"by date", [this] { child<QRadioButton>("RadioButton_Data")->click(); }},
        {"service mode",
         [this] {
             form().ApplicationEvents1Message(13);
             form().ApplicationEvents1Message(12);
         }},
        {"service buttons and Modbus panel",
         [this] {
             for (int id : {10, 11, 14, 15})
                 form().ApplicationEvents1Message(id);
         }},
    };
    for (const State& s : states) {
        SCOPED_TRACE(s.name);
        s.enter();
        onEachTab([this] {
            const QRect frame = withFrame(&form());
            EXPECT_LE(frame.height(), 720);
            EXPECT_LE(frame.width(), Laptop.width());
            EXPECT_TRUE(Laptop.contains(QRect(form().pos(), form().size())));
            EXPECT_FALSE(tabArea()->scrolls()) << "the tabs fit without scrolling";
            EXPECT_GE(tabArea()->width(), tabArea()->naturalSize().width());
            EXPECT_EQ(tabArea()->height(), tabArea()->naturalSize().height());
        });
    }
    EXPECT_TRUE(objects.device.isConnected());
    EXPECT_FALSE(child("Tars45_Prog")->isHidden());
}

// Where the screen is smaller still, the window shrinks and its tabs scroll; the buttons below
// them stay on screen. With room again the window takes its whole size back.
TEST_F(WindowFit, ASmallScreenScrollsTheTabsAndKeepsEveryControlOnIt) {
    form().ApplicationEvents1Message(13);
    form().ApplicationEvents1Message(12); // the tallest state
    room = QRect(0, 0, 1024, 560);        // a netbook screen less its taskbar
    fit().fit();
    settle();
    onEachTab([this] {
        EXPECT_TRUE(room.contains(QRect(form().pos(), form().size())))
            << form().width() << "x" << form().height();
        EXPECT_TRUE(tabArea()->scrolls());
        for (const char* name : {"DemoExit", "ClearMemo", "InforF", "StatusProg", "ConnectCom"}) {
            QWidget* w = child(name);
            const QRect inWindow(w->mapTo(&form(), QPoint()), w->size());
            EXPECT_TRUE(form().rect().contains(inWindow)) << name;
        }
    });
    EXPECT_TRUE(tabArea()->verticalScrollBar()->isVisible());

    room = Laptop;
    fit().fit();
    settle();
    EXPECT_FALSE(tabArea()->scrolls());
    EXPECT_EQ(tabArea()->height(), tabArea()->naturalSize().height());
}

// The block list, which opens beside the chart, is the exception.
TEST_F(WindowFit, OtherWindowsOpenCentredOnTheMainWindowAndOnScreen) {
    form().move(120, 10);
    settle();
    const QRect screen = placement::availableArea(&form());
    click("BitBtn_Sim");
    RgWin->ShowArchive();
    form().About1Click();
    settle();
    ASSERT_TRUE(RgList->isVisible());
    EXPECT_TRUE(screen.contains(RgList->frameGeometry()));
    EXPECT_FALSE(RgList->frameGeometry().contains(RgWin->frameGeometry().center()));
    for (QWidget* w : {static_cast<QWidget*>(Sim), static_cast<QWidget*>(RgWin),
                       static_cast<QWidget*>(PAbout)}) {
        SCOPED_TRACE(w->objectName().toStdString());
        ASSERT_TRUE(w->isVisible());
        const QRect frame = w->frameGeometry();
        EXPECT_TRUE(screen.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        // Centred on the main window as far as the screen lets it.
        const QRect expected = placement::centredOn(frame.size(), form().frameGeometry(), screen);
        EXPECT_EQ(frame.topLeft(), expected.topLeft());
    }
}

// The row labels of the "Уставки" tab stand level with the rows they name.
TEST_F(WindowFit, SetpointLabelsLineUpWithTheirRows) {
    child<QTabWidget>("PageControl_Tars45")->setCurrentWidget(child("Tars45_Sets"));
    settle();
    const auto middle = [this](const char* name) {
        QWidget* w = child(name);
        return w->mapTo(&form(), QPoint(0, w->height() / 2)).y();
    };
    const struct {
        const char* label;
        const char* row;
    } pairs[] = {{"Label_SetsCorner", "sCh1"},
                 {"Label_SetsHyst", "gCh1"},
                 {"Label_Break", "sCh1"},
                 {"IndB", "sCh1"}};
    for (const auto& p : pairs)
        EXPECT_NEAR(middle(p.label), middle(p.row), 2) << p.label;
}

// A long port path keeps the selector's width: the selector shows it shortened, the tooltip
// whole.
TEST_F(WindowFit, ALongPortPathDoesNotWidenTheWindow) {
    auto* ports = child<QComboBox>("SetCom");
    settle();
    const int width = form().width();
    const QString path = QStringLiteral("Com7  /dev/serial/by-id/usb-Silicon_Labs_CP2102N_USB_to_"
                                        "UART_Bridge_Controller_0001-if00-port0");
    ports->addItem(path);
    ports->setCurrentIndex(ports->count() - 1);
    settle();
    EXPECT_EQ(form().width(), width);
    // Whatever lists it, the selector asks for no room for the path.
    EXPECT_LT(ports->sizeHint().width(), ports->fontMetrics().horizontalAdvance(path) / 2);
    EXPECT_EQ(ports->currentText(), path) << "the item itself keeps the whole path";
    EXPECT_TRUE(ports->toolTip().endsWith(path));
    EXPECT_TRUE(
        ports->toolTip().startsWith(QStringLiteral("Выбор порта подключения регистратора")));
    const auto* look = ports->findChild<PortSelectorLook*>();
    ASSERT_NE(look, nullptr);
    const QString shown = look->shownText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Com7"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("port0"))) << shown.toStdString();
    EXPECT_LT(shown.size(), path.size());
}

class Screenshots : public SimFixture {};

TEST_F(Screenshots, EveryWindowInEveryState) {
    Pictures pictures;
    if (!pictures.wanted())
        GTEST_SKIP() << "TARS45_SCREENSHOTS names no folder";
    showActive(&form());
    auto* tabs = child<QTabWidget>("PageControl_Tars45");
    const auto eachTab = [&](const QString& state) {
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i))
                continue;
            tabs->setCurrentIndex(i);
            pictures.take(&form(), state + QStringLiteral("-tab%1").arg(i));
        }
    };
    eachTab(QStringLiteral("start"));
    click("ConnectCom");
    eachTab(QStringLiteral("connected"));
    tabs->setCurrentIndex(0);
    child<QRadioButton>("RadioButton_Data")->click();
    pictures.take(&form(), QStringLiteral("connected-bydate"));
    form().ApplicationEvents1Message(13);
    form().ApplicationEvents1Message(12);
    form().ApplicationEvents1Message(10);
    form().ApplicationEvents1Message(11);
    form().ApplicationEvents1Message(14);
    form().ApplicationEvents1Message(15);
    eachTab(QStringLiteral("service"));

    // The chart over a stored archive, with the block list beside it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bin = writeSimArchive(dir.filePath(QStringLiteral("a.BIN")), 20000);
    ASSERT_FALSE(bin.isEmpty());
    ASSERT_TRUE(RgWin->OpenArchiveFile(bin));
    pictures.take(RgWin, QStringLiteral("chart-and-list"));
    pictures.take(RgList, QStringLiteral("list"));
    // The measuring tools: blocks of two ranges, the setpoints of the configuration beside the
    // file, the statistics between the markers, the check's findings above the list.
    const QString measuring = writeMeasuringArchive(dir.filePath(QStringLiteral("m.BIN")));
    ASSERT_FALSE(measuring.isEmpty());
    ASSERT_TRUE(writeSetpointConfig(dir.filePath(QStringLiteral("m.cfg"))));
    ASSERT_TRUE(RgWin->OpenArchiveFile(measuring));
    RgWin->findChild<QCheckBox*>(QStringLiteral("PinMarkers"))->setChecked(true);
    RgWin->view().Marker1 = 2500;
    RgWin->view().Marker2 = 3600;
    RgWin->DrawMarkers();
    RgWin->ZoomStepX(false);
    pictures.take(RgWin, QStringLiteral("chart-measuring"));
    pictures.take(RgList, QStringLiteral("list-findings"));
    click("BitBtn_Sim");
    pictures.take(Sim, QStringLiteral("measure"));
    Sim->hide();
    PAbout->show();
    pictures.take(PAbout, QStringLiteral("about"));
    PAbout->hide();
    Graf->show();
    pictures.take(Graf, QStringLiteral("print"));
    Graf->hide();

    // The differences of an edited setpoint and range from the factory settings.
    tabs->setCurrentWidget(child("Tars45_Sets"));
    for (const char* field : {"sCh1", "gCh1"}) {
        auto* edit = child<QLineEdit>(field);
        edit->setFocus(Qt::TabFocusReason);
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("7"));
        QTest::keyClick(edit, Qt::Key_Return);
    }
    form().compare().compareWithFactory();
    ASSERT_NE(form().compare().compareWindow(), nullptr);
    pictures.take(form().compare().compareWindow(), QStringLiteral("compare"));
}

} // namespace
