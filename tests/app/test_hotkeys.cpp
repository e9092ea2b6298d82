// The hot keys as key presses reach them: every key fires from any window of the program,
// and the service switches show and hide the right controls.
#include "AppFixture.h"

#include "HotKeys.h"
#include "Rgmon.h"
#include "ScreenFit.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QSet>
#include <QShortcut>
#include <QSignalSpy>
#include <QTabWidget>

#include <functional>
#include <map>

namespace {

// Finds the table entry with this id and parses its key text into a QKeySequence, taking its first
// combination. An id missing from the table records a non-fatal failure and returns an empty
// combination, so the calling test goes on and reports the id.
QKeyCombination keysOf(int id) {
    for (const HotKeyDef& def : HotKeyTable)
        if (def.id == id)
            return QKeySequence(QString::fromLatin1(def.keys))[0];
    ADD_FAILURE() << "no hot key " << id;
    return {};
}

// Sends one click of the entry's key with its modifiers to the given widget. The shortcuts are
// checked to be application-wide, so the target only has to be a window of the program.
void press(QWidget* target, int id) {
    const QKeyCombination k = keysOf(id);
    QTest::keyClick(target, k.key(), k.keyboardModifiers());
}

// Checks the table's shape. Every entry parses to exactly one combination. Id 18 must be
// Ctrl+Space and is kept out of the letter set. Ids 10, 11, 14 and 15 use Ctrl+Shift, and every
// other entry uses Ctrl+Alt+Shift on a letter A–Z. A letter used twice would shrink the set below
// the expected eight.
TEST(HotKeyTable, ModifiersAndEightDistinctLetters) {
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const Qt::KeyboardModifiers ctrlAltShift = ctrlShift | Qt::AltModifier;
    QSet<int> letters;
    for (const HotKeyDef& def : HotKeyTable) {
        SCOPED_TRACE(def.id);
        const QKeySequence seq(QString::fromLatin1(def.keys));
        ASSERT_EQ(seq.count(), 1);
        const QKeyCombination k = seq[0];
        if (def.id == 18) {
            EXPECT_EQ(k, QKeyCombination(Qt::ControlModifier, Qt::Key_Space));
            continue;
        }
        const bool plain = def.id == 10 || def.id == 11 || def.id == 14 || def.id == 15;
        EXPECT_EQ(k.keyboardModifiers(), plain ? ctrlShift : ctrlAltShift);
        EXPECT_TRUE(k.key() >= Qt::Key_A && k.key() <= Qt::Key_Z);
        letters.insert(k.key());
    }
    EXPECT_EQ(letters.size(), 8);
}

using HotKeyPress = AppFixture;

// Each shortcut is found by its object name "HotKey<id>". The spy must see exactly one activation
// per press, so two shortcuts catching the same press would also fail here.
TEST_F(HotKeyPress, EveryKeyFiresOnTheMainWindow) {
    showActive(&form());
    for (const HotKeyDef& def : HotKeyTable) {
        SCOPED_TRACE(def.keys);
        auto* sc = form().findChild<QShortcut*>(QStringLiteral("HotKey%1").arg(def.id));
        ASSERT_NE(sc, nullptr);
        EXPECT_EQ(sc->context(), Qt::ApplicationShortcut);
        QSignalSpy fired(sc, &QShortcut::activated);
        press(&form(), def.id);
        EXPECT_EQ(fired.count(), 1);
    }
}

// With the chart window active, the zoom key still reaches the main window's shortcut. Arming (13)
// and then toggling (12) must open the chart window's service panel.
TEST_F(HotKeyPress, FireWhileAnotherWindowOfTheProgramIsActive) {
    showActive(&form());
    showActive(RgWin);
    auto* zoom = form().findChild<QShortcut*>(QStringLiteral("HotKey18"));
    QSignalSpy fired(zoom, &QShortcut::activated);
    press(RgWin, 18);
    EXPECT_EQ(fired.count(), 1);

    press(RgWin, 13);
    press(RgWin, 12);
    EXPECT_TRUE(RgWin->servicePanelVisible());
}

// The screen area is replaced by a fixed rectangle before showing the window, because the window's
// growth is limited by that area.
TEST_F(HotKeyPress, WindowGrowsToShowTheModbusPanel) {
    // A laptop's screen: the offscreen platform's own is too small for the window to grow.
    form().screenFit().area = [] { return QRect(0, 0, 1366, 728); };
    showActive(&form());
    // Lets the shown window settle, so that the size taken next is its settled size and not a
    // transient one.
    QTest::qWait(50);
    const QSize before = form().size();
    press(&form(), 10);
    press(&form(), 11);
    QWidget* panel = child("PanelMODBUS");
    ASSERT_TRUE(panel->isVisible());
    // The layouts settle over a few rounds of posted events.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form().width() > before.width(); }));
    EXPECT_GE(panel->width(), panel->sizeHint().width());
    EXPECT_EQ(form().minimumSize(), form().maximumSize());
}

// Observable results of the switches, by name.
using Probe = std::function<bool(AppFixture&)>;

// Maps a name to a check of the window state. "shown" tests isHidden rather than isVisible, so it
// reads the widget's own hidden flag whatever its parents show. "item" looks up an action by
// object name and reads its visibility. The File menu is checked through its menuAction.
std::map<std::string, Probe> probes() {
    auto shown = [](const char* name) {
        return Probe([name](AppFixture& f) { return !f.child(name)->isHidden(); });
    };
    auto item = [](const char* name) {
        return Probe([name](AppFixture& f) {
            return f.form().findChild<QAction*>(QString::fromLatin1(name))->isVisible();
        });
    };
    return {
        {"Service", shown("Service")},
        {"Panel_ReadMem", shown("Panel_ReadMem")},
        {"PanelEEtoMemo", shown("PanelEEtoMemo")},
        {"PanelAddFun", [](AppFixture& f) { return f.RgWin->servicePanelVisible(); }},
        {"tab Программа",
         [](AppFixture& f) { return f.child<QTabWidget>("PageControl_Tars45")->isTabVisible(6); }},
        {"packet log", [](AppFixture& f) { return f.objects.modbus.serviceLog.load(); }},
        {"PanelMODBUS", shown("PanelMODBUS")},
        {"TstCom", shown("TstCom")},
        {"Packet", shown("Packet")},
        {"Repair", shown("Repair")},
        {"LoadTune1", item("LoadTune1")},
        {"SaveTuneAs1", item("SaveTuneAs1")},
        {"SaveAsTxt", item("SaveAsTxt")},
        {"menu Файл",
         [](AppFixture& f) {
             return f.form()
                 .findChild<QMenu*>(QStringLiteral("MenuFile"))
                 ->menuAction()
                 ->isVisible();
         }},
    };
}

// The probe names that entering service mode turns on. Every other probe must stay off in that
// case.
const QSet<QString> ServiceOn{"Service",     "Panel_ReadMem", "PanelEEtoMemo",
                              "PanelAddFun", "tab Программа", "packet log"};
// The probe names that the armed calibration toggle turns on.
const QSet<QString> CalibrationOn{"LoadTune1", "SaveTuneAs1", "SaveAsTxt", "menu Файл"};

// Each case lists keys pressed in order and the probes expected on. Every probe not listed must be
// off. For example, {10, 11, 13, 12, 12} shows the Modbus panel, enters service mode and leaves
// it, and expects everything off, the Modbus panel included.
TEST_F(HotKeyPress, SequencesShowAndHideTheServiceTools) {
    struct Case {
        const char* what;
        std::vector<int> keys;
        QSet<QString> shown;
    };
    const Case cases[] = {
        {"service toggle alone does nothing", {12}, {}},
        {"arm then toggle enters service mode", {13, 12}, ServiceOn},
        {"toggle again leaves", {13, 12, 12}, {}},
        {"leaving also hides the Modbus panel", {10, 11, 13, 12, 12}, {}},
        {"entering does not show the Modbus panel", {13, 12}, ServiceOn},
        {"Modbus panel needs arming", {11}, {}},
        {"armed Modbus panel shows", {10, 11}, {"PanelMODBUS"}},
        {"shown Modbus panel hides and disarms", {10, 11, 11, 11}, {}},
        {"test buttons toggle", {14}, {"TstCom", "Packet"}},
        {"test buttons toggle back", {14, 14}, {}},
        {"repair button toggles", {15}, {"Repair"}},
        {"calibration toggle alone does nothing", {16}, {}},
        {"arm then toggle shows the calibration items", {17, 16}, CalibrationOn},
        {"calibration toggle again hides", {17, 16, 16}, {}},
        {"zoom key leaves everything", {18}, {}},
    };
    const auto all = probes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh windows for each case, so switches left on by the previous case do not carry over.
        createWindows();
        showActive(&form());
        for (int id : c.keys)
            press(&form(), id);
        for (const auto& [name, probe] : all)
            EXPECT_EQ(probe(*this), c.shown.contains(QString::fromStdString(name))) << name;
    }
}

} // namespace
