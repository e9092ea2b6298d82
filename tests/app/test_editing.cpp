// Editing the parameter image on the settings tabs as a user does: numbers typed in either
// notation, rejected texts, silent clamping, the panels the image switches on and off, the
// combo boxes, the fixed output current that goes to the instrument at once, and edits the
// instrument has not got: the title's mark and the question on closing.
#include "AppFixture.h"
#include "SimFixture.h"

#include "ImageFields.h"
#include "ParamEditor.h"
#include "Simulator.h"
#include "StatusLog.h"
#include "TransferCommands.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <functional>
#include <set>

namespace {

// Point is the C locale, with '.' as decimal separator; Comma is Russian, with ','. Cases set one
// of them as the default to type numbers in either notation.
const QLocale Point = QLocale::c();
const QLocale Comma(QLocale::Russian, QLocale::Russia);

// How typed text is accepted: with the Return key, or only by moving the focus away.
enum class Accept { Enter, Leave };

// Shows the settings tab that holds `w`, as the user would before using it.
void reveal(TRgForm& form, QWidget* w) {
    auto* tabs = form.findChild<QTabWidget*>(QStringLiteral("PageControl_Tars45"));
    ASSERT_NE(tabs, nullptr);
    QWidget* page = w;
    // Climbs from the widget to its page in the settings tabs and selects that page. The
    // visibility assert then catches a control hidden inside a switched-off panel.
    while (page && tabs->indexOf(page) < 0)
        page = page->parentWidget();
    ASSERT_NE(page, nullptr);
    tabs->setCurrentWidget(page);
    ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
}

// Tabs into the field, overtypes its text and accepts it with Enter (then leaves, which
// accepts once more) or by leaving alone.
void typeInto(TRgForm& form, QLineEdit* edit, const QString& text, Accept how) {
    ASSERT_NE(edit, nullptr);
    const std::string field = edit->objectName().toStdString();
    reveal(form, edit);
    // Tab focus selects the whole text, so the keys that follow replace it instead of appending.
    edit->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(edit->hasFocus()) << field;
    // With nothing to type, Delete clears the selected text so the field is left empty.
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    if (how == Accept::Enter)
        QTest::keyClick(edit, Qt::Key_Return);
    // Moving the focus to the port selector is the leaving. It accepts the text for the first time
    // in Leave mode, and once more after Enter.
    form.findChild<QWidget*>(QStringLiteral("SetCom"))->setFocus(Qt::TabFocusReason);
    if (edit->hasFocus())
        edit->clearFocus(); // the port selector is locked while connected
    ASSERT_FALSE(edit->hasFocus()) << field;
}

// Editing tests on the app fixture, without a simulator. The C locale is the default during SetUp
// and is restored in TearDown, because cases switch the default locale.
class Editing : public AppFixture {
public:
    void SetUp() override {
        QLocale::setDefault(Point);
        AppFixture::SetUp();
        showActive(&form());
        // An instrument with a regulator was connected: its tab is there.
        device().refreshAll();
    }
    void TearDown() override {
        AppFixture::TearDown();
        QLocale::setDefault(Point);
    }

    RgDevice& device() { return objects.device; }
    // The device's edited image, which the form's fields write to and the tests read back.
    ParamImage& image() { return objects.device.editImage; }

    void reveal(QWidget* w) { ::reveal(form(), w); }
    void type(const char* field, const QString& text, Accept how = Accept::Enter) {
        typeInto(form(), child<QLineEdit>(field), text, how);
    }

    QString text(const char* field) { return child<QLineEdit>(field)->text(); }

    // Picks an item from the combo's list with the keyboard.
    void choose(const char* name, int index) {
        auto* combo = child<QComboBox>(name);
        reveal(combo);
        combo->showPopup();
        QAbstractItemView* view = combo->view();
        view->setCurrentIndex(view->model()->index(index, combo->modelColumn()));
        QTest::keyClick(view, Qt::Key_Return);
        ASSERT_EQ(combo->currentIndex(), index) << name;
    }

    // isHidden is the widget's own hidden flag, so a control on a tab not on screen still counts
    // as shown.
    bool shown(const char* name) { return !child(name)->isHidden(); }

    // The factory image with the compensated two-wire scheme, which shows the line
    // resistance field.
    void factoryWithLineResistance() {
        // The factory image with scheme byte SelSh set to 1, refreshed into the form, shows the
        // InRlin field that some cases type into.
        device().initialise();
        image().setU8(Field::SelSh, 1);
        device().refreshAll();
    }
};

// Reads the value at offset with the width a case gives: 1 byte unsigned, 4 bytes signed 32-bit,
// and any other width signed 16-bit.
int64_t stored(const ParamImage& image, int offset, int width) {
    switch (width) {
    case 1:
        return image.u8(offset);
    case 4:
        return image.i32(offset);
    default:
        return image.i16(offset);
    }
}

// ---------------------------------------------------------------------------------------

TEST_F(Editing, StartsWithTheFactoryImage) {
    // Windows are created again so that the form is filled from the factory image as at start-up.
    createWindows();
    showActive(&form());
    EXPECT_EQ(child<QLabel>("NameSensAll")->text(), QStringLiteral("   R"));
    EXPECT_EQ(child<QLabel>("NameModeAll")->text(), QStringLiteral("   0...  320 Ом"));
    EXPECT_EQ(text("Dplo"), QStringLiteral("0.0"));
    EXPECT_EQ(text("Dphi"), QStringLiteral("320.0"));
    EXPECT_EQ(text("aVlm"), QStringLiteral("50"));
    EXPECT_EQ(text("sPus"), QStringLiteral("60.0"));
    EXPECT_EQ(text("sPln"), QStringLiteral("1.000"));
    EXPECT_EQ(text("DevAdr"), QStringLiteral("1"));
    EXPECT_EQ(child<QComboBox>("DevSpd")->currentIndex(), 3);
    EXPECT_EQ(child<QComboBox>("SelMd")->currentIndex(), 22);
    EXPECT_EQ(child<QComboBox>("Medt")->currentText(), QStringLiteral("8"));
    EXPECT_EQ(form().status().panel(0)->text(), QStringLiteral("v.01.91.0023"));
    // The factory version would show the regulator tab; start-up hides it after the fill.
    auto* tabs = child<QTabWidget>("PageControl_Tars45");
    EXPECT_FALSE(tabs->isTabVisible(tabs->indexOf(child("Tars45_Zad"))));
    EXPECT_TRUE(shown("ParRin"));
    EXPECT_FALSE(shown("PanelRlin")); // four-wire scheme
    EXPECT_FALSE(shown("PanelTc"));
    EXPECT_FALSE(shown("RngUE"));
    EXPECT_FALSE(shown("cPanel"));
    EXPECT_FALSE(shown("Chanel4"));
}

TEST_F(Editing, EveryBoundNameIsAControlOfTheForm) {
    // Every edit-field row must name a QLineEdit of the form. The form must hold 49 combos bound
    // to a field code (code >= 0) and 25 edit rows.
    for (const EditFieldRow& row : ParamEditor::editFields())
        EXPECT_NE(form().findChild<QLineEdit*>(QLatin1String(row.name)), nullptr) << row.name;
    int combos = 0;
    for (auto* combo : form().findChildren<QComboBox*>())
        combos += ParamEditor::comboFieldCode(combo->objectName()) >= 0;
    EXPECT_EQ(combos, 49);
    EXPECT_EQ(ParamEditor::editFields().size(), 25u);
    // Unit texts keep their padding through the form.
    auto* units = child<QComboBox>("UniN");
    // The unit list has 31 items, and their leading spaces survive into the combo's texts.
    ASSERT_EQ(units->count(), 31);
    EXPECT_EQ(units->itemText(0), QStringLiteral("  __"));
    EXPECT_EQ(units->itemText(22), QStringLiteral("   %"));
}

// The comparison and the write's read-back name values with the catalogue's item lists and
// cover every bound field: they must say what the form shows.
TEST_F(Editing, TheFieldCatalogueListsWhatTheFormShows) {
    // DevSpd and two relay combos are checked besides the catalogue's combos.
    QStringList names = {"DevSpd", "r1Ch1", "r5ChA"};
    for (const ComboFieldRow& row : ParamEditor::comboFields())
        names << QLatin1String(row.name);
    for (const QString& name : names) {
        auto* combo = form().findChild<QComboBox*>(name);
        ASSERT_NE(combo, nullptr) << name.toStdString();
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i)
            shown << combo->itemText(i);
        // Any five-character name beginning with 'r' is taken for a relay combo. For example,
        // r5ChA uses the relayA list, r1Ch1 the relay list, and DevSpd its own name.
        const QByteArray list = name.startsWith(u'r') && name.size() == 5
                                    ? QByteArray(name.endsWith(u'A') ? "relayA" : "relay")
                                    : name.toLatin1();
        EXPECT_EQ(comboItems(list.constData()), shown) << name.toStdString();
    }
    // The code of every edit and combo row, and each relay field for rows 1..5 and columns 1..6,
    // must be the offset of some catalogued field.
    std::set<int> offsets;
    for (const ImageField& field : imageFields())
        offsets.insert(field.offset);
    for (const EditFieldRow& row : ParamEditor::editFields())
        EXPECT_TRUE(offsets.count(row.code)) << row.name;
    for (const ComboFieldRow& row : ParamEditor::comboFields())
        EXPECT_TRUE(offsets.count(row.code)) << row.name;
    for (int r = 1; r <= 5; ++r)
        for (int c = 1; c <= 6; ++c)
            EXPECT_TRUE(offsets.count(Field::relay(r, c))) << r << " " << c;
}

TEST_F(Editing, NumbersInEitherNotationAreScaledAndClamped) {
    struct Case {
        const QLocale* locale;
        const char* field;
        const char* typed;
        int offset;
        int width;
        int64_t stored;
        const char* shown;
    };
    // Each case gives the stored integer, scaled to the shown decimals and held to the field's
    // limits. For example: sPus 12.5 → 125; 9999 → 3200, shown 320.0; InRlin 1.239 → 123, shown
    // 1.23; sPln 12.3456 → 12345 in four bytes; aVlm 150 → 100. Either separator is accepted in
    // both locales, but the text is shown again in the default locale's notation.
    const Case cases[] = {
        {&Comma, "sPus", "12.5", 216, 2, 125, "12,5"},
        {&Comma, "sPus", "12,5", 216, 2, 125, "12,5"},
        {&Point, "sPus", "12,5", 216, 2, 125, "12.5"},
        {&Point, "sPus", "0.5", 216, 2, 5, "0.5"},
        {&Point, "sPus", "0.09", 216, 2, 0, "0.0"}, // truncated after adding 0.001
        {&Point, "sPus", "9999", 216, 2, 3200, "320.0"},
        {&Point, "InRlin", "25000", 52, 2, 20000, "200.00"},
        {&Comma, "InRlin", "-5", 52, 2, 0, "0,00"},
        {&Point, "InRlin", "1.239", 52, 2, 123, "1.23"},
        {&Point, "sPim", "70", 226, 2, 60, "60"},
        {&Point, "sPit", "0", 222, 2, 1, "1"},
        {&Point, "aVlm", "150", 19, 1, 100, "100"},
        {&Comma, "sPln", "12.3456", 704, 4, 12345, "12,345"},
        {&Point, "sCh1", "4000", 196, 2, 3200, "320.0"}, // the sensor's full range
        {&Point, "gCh2", "-1", 208, 2, 0, "0.0"},
    };
    // All cases run once accepted with Enter and once by leaving only.
    for (Accept how : {Accept::Enter, Accept::Leave}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << c.field << " " << c.typed << " in " << c.locale->name().toStdString()
                         << (how == Accept::Enter ? " Enter" : " leave"));
            // The locale is set and the image reset before each case, so no case starts from
            // another's edit.
            QLocale::setDefault(*c.locale);
            factoryWithLineResistance();
            type(c.field, QString::fromUtf8(c.typed), how);
            EXPECT_EQ(stored(image(), c.offset, c.width), c.stored);
            EXPECT_EQ(text(c.field), QString::fromUtf8(c.shown));
        }
    }
    // Clamping raises no dialog at all.
    EXPECT_TRUE(dialogs.requests().isEmpty());
}

TEST_F(Editing, TextThatIsNoNumberIsRefusedAndTheStoredValueRestored) {
    struct Case {
        const QLocale* locale;
        const char* field;
        const char* typed;
        const char* restored;
    };
    // Texts that give no usable number: letters, two points, empty text, an inner space, nan, a
    // value beyond a float, and infinity.
    const Case cases[] = {
        {&Point, "sPit", "abc", "20"},     {&Comma, "sPus", "1.2.3", "60,0"},
        {&Point, "aVlm", "", "50"},        {&Comma, "sPmx", "1 0", "100"},
        {&Point, "InRlin", "nan", "0.00"}, // no value to store
        {&Point, "sPln", "1e40", "1.000"}, // beyond a float
        {&Point, "sPsn", "-inf", "0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.field << " '" << c.typed << "'");
        QLocale::setDefault(*c.locale);
        factoryWithLineResistance();
        // The image is kept so the test can check that a refused text leaves it unchanged.
        const ParamImage before = image();
        dialogs.clear();
        // Enter refuses the text; leaving afterwards accepts the restored one quietly.
        type(c.field, QString::fromUtf8(c.typed), Accept::Enter);
        // Exactly one message must appear, with the field showing the stored value again.
        EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Неверный формат числа")});
        EXPECT_EQ(text(c.field), QString::fromUtf8(c.restored));
        EXPECT_EQ(image(), before);
    }
}

TEST_F(Editing, RangeLimitsFollowTheFirmwareGeneration) {
    struct Case {
        int generation;
        const char* shownHigh;
        const char* restoredHigh;
    };
    // sRng item 2 shows the conventional-unit limits. The high limit 1000 stored at offset 44 is
    // shown as 100.0 for generation 3 and as 1000 for generation 4.
    const Case cases[] = {{3, "100.0", "100.0"}, {4, "1000", "1000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.generation);
        device().initialise();
        device().generation = static_cast<uint8_t>(c.generation);
        choose("sRng", 2); // conventional units show the limits
        EXPECT_EQ(text("Iohi"), QString::fromLatin1(c.shownHigh));
        dialogs.clear();
        type("Iohi", QStringLiteral("x"));
        EXPECT_EQ(text("Iohi"), QString::fromLatin1(c.restoredHigh));
        EXPECT_EQ(image().i16(44), 1000);
        // The high limit cannot go below the low one plus one stored step.
        type("Iohi", QStringLiteral("-50"));
        // The result 1 is the low limit plus one step, so the low limit is 0 here.
        EXPECT_EQ(image().i16(44), 1);
    }
    // Generation 0 is restored after the cases.
    device().generation = 0;
}

TEST_F(Editing, SensorTypeAndSchemeSwitchTheInputPanels) {
    struct Case {
        int sensor;
        int scheme;
        bool resistance;
        bool compensation;
        bool thermocouple;
    };
    // Each case says which of the resistance, line-compensation and thermocouple panels show for a
    // sensor item and a scheme item.
    const Case cases[] = {
        {22, 1, true, true, false},   {22, 3, true, false, false},  {0, 1, true, true, false},
        {8, 0, true, false, false},   {9, 1, false, false, true},   {14, 1, false, false, true},
        {15, 1, false, false, false}, {19, 1, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "sensor " << c.sensor << " scheme " << c.scheme);
        device().initialise();
        choose("SelSh", c.scheme);
        choose("SelMd", c.sensor);
        EXPECT_EQ(shown("ParRin"), c.resistance);
        EXPECT_EQ(shown("PanelRlin"), c.compensation);
        EXPECT_EQ(shown("PanelTc"), c.thermocouple);
        // The choices store the sensor in byte 0 and the scheme in byte 2.
        EXPECT_EQ(image().u8(0), c.sensor);
        EXPECT_EQ(image().u8(2), c.scheme);
    }

    // A new sensor type brings its own full range, units and captions.
    device().initialise();
    // Sensor item 11 brings its own range of -50…1300 °C into the captions, the range fields and
    // the unit label.
    choose("SelMd", 11);
    EXPECT_EQ(child<QLabel>("NameSensAll")->text(), QStringLiteral("  HA"));
    EXPECT_EQ(child<QLabel>("NameModeAll")->text(), QStringLiteral(" -50... 1300 °C"));
    EXPECT_EQ(text("Dplo"), QStringLiteral("-50.0"));
    EXPECT_EQ(text("Dphi"), QStringLiteral("1300.0"));
    EXPECT_EQ(child<QLabel>("UnitMin")->text(), QStringLiteral("°C"));
}

TEST_F(Editing, RangeModeSwitchesConventionalUnitsAndTheSetpointFields) {
    const QString measured = QStringLiteral("Уставки в единицах измеряемого параметра");
    const QString conventional = QStringLiteral("Уставки в условных единицах");
    struct Case {
        int mode;
        bool units;
        bool subRange;
        int setpointOffset;
        const QString* heading;
        const char* caption;
    };
    // Modes 2 and 3 show the conventional-unit boxes, and modes 1 and 3 enable the range limits
    // Dplo and Dphi. A setpoint is stored at 196 in measured units and at 176 in conventional
    // units; the other offset stays 0.
    const Case cases[] = {
        {0, false, false, 196, &measured, "   0...  320 Ом"},
        {1, false, true, 196, &measured, "   0...  320 Ом"},
        {2, true, false, 176, &conventional, "   0...  100   __"},
        {3, true, true, 176, &conventional, "   0...  100   __"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        device().initialise();
        choose("sRng", c.mode);
        EXPECT_EQ(shown("RngUE"), c.units);
        EXPECT_EQ(shown("UniN"), c.units);
        EXPECT_EQ(shown("UniS"), c.units);
        EXPECT_EQ(child("Dplo")->isEnabled(), c.subRange);
        EXPECT_EQ(child("Dphi")->isEnabled(), c.subRange);
        // The output box takes the conventional box's place when that one is hidden.
        EXPECT_EQ(child("RngOut")->x(),
                  c.units ? MeasurementPage::OutputBoxShiftedLeft : child("RngUE")->x());
        EXPECT_EQ(child<QLabel>("Units")->text(), *c.heading);
        EXPECT_EQ(child<QLabel>("NameModeLim")->text(), QString::fromUtf8(c.caption));

        type("sCh1", QStringLiteral("12.5"));
        EXPECT_EQ(image().i16(c.setpointOffset), 125);
        EXPECT_EQ(image().i16(c.setpointOffset == 196 ? 176 : 196), 0);
        EXPECT_EQ(text("sCh1"), QStringLiteral("12.5"));
    }

    // The output box follows the current output's range and disappears with it.
    device().initialise();
    // Output item 1 shows the 4 and 20 mA captions; item 3 hides the output box.
    choose("OutLm", 1);
    EXPECT_EQ(child<QLabel>("IoutMin")->text(), QStringLiteral(" 4мА"));
    EXPECT_EQ(child<QLabel>("IoutMax")->text(), QStringLiteral("20мА"));
    EXPECT_TRUE(shown("RngOut"));
    choose("OutLm", 3);
    EXPECT_FALSE(shown("RngOut"));
}

TEST_F(Editing, RegulatorTabAppearsForImagesWithARegulator) {
    struct Case {
        uint8_t version[4];
        const char* text;
        bool visible;
    };
    const Case cases[] = {
        {{1, 80, 0, 56}, "v.01.80.0056", false}, // class 1
        {{1, 80, 0, 58}, "v.01.80.0058", false}, // class 2
        {{1, 81, 0, 2}, "v.01.81.0002", true},   // class 3
        {{1, 91, 0, 145}, "v.01.91.0145", true}, // class 5
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Windows are recreated for each case, so tab visibility depends only on the version
        // accepted next.
        createWindows();
        device().acceptVersion(c.version);
        auto* tabs = child<QTabWidget>("PageControl_Tars45");
        EXPECT_EQ(tabs->isTabVisible(tabs->indexOf(child("Tars45_Zad"))), c.visible);
        EXPECT_EQ(form().status().panel(0)->text(), QString::fromLatin1(c.text));
    }
}

TEST_F(Editing, FourthChannelControlsFollowTheInstrument) {
    const char* fourth[] = {"Chanel4", "sCh4",  "gCh4",  "Reley4", "r1Ch4", "r2Ch4",
                            "r3Ch4",   "r4Ch1", "r4Ch2", "r4Ch3",  "r4Ch4", "r4ChA"};
    const char* fifth[] = {"Chanel5", "sCh5",  "gCh5",  "Reley5", "r5Ch1",
                           "r5ChA",   "r1Ch5", "r4Ch5", "r5Ch4"};
    // The fifth relay and regulator output are set before refreshing, so the hidden controls must
    // still carry values from the image.
    image().setU8(Field::relay(5, 1), 2);
    image().setU8(Field::sPou, 5);
    // The four-channel flag is tried set and then cleared. Fifth-channel controls must stay hidden
    // and disabled either way.
    for (uint8_t four : {1, 0}) {
        SCOPED_TRACE(int(four));
        device().fourChannel = four;
        device().refreshAll();
        for (const char* name : fourth)
            EXPECT_EQ(shown(name), four != 0) << name;
        for (const char* name : fifth) {
            EXPECT_FALSE(shown(name)) << name;
            EXPECT_FALSE(child(name)->isEnabled()) << name;
        }
        EXPECT_EQ(shown("sPou4"), four != 0);
        EXPECT_EQ(shown("sPou"), four == 0);
        // The regulator output shows in the list of the instrument's kind.
        EXPECT_EQ(child<QComboBox>(four ? "sPou4" : "sPou")->currentIndex(), 5);
    }
    // The hidden fifth relay still carries its field.
    EXPECT_EQ(child<QComboBox>("r5Ch1")->currentIndex(), 2);
    // The editor call toggles the four-channel controls directly, apart from any refresh.
    form().editor().showFourChannelControls(true);
    EXPECT_TRUE(shown("r4ChA"));
    form().editor().showFourChannelControls(false);
    EXPECT_FALSE(shown("r4ChA"));
}

TEST_F(Editing, ChoicesStoreTheirFields) {
    struct Case {
        const char* combo;
        int item;
        int offset;
        int stored;
    };
    // Some combos store the index plus one, such as Medt item 4 → 5 at offset 8. Most store the
    // index, and AnMd stores nothing on choosing.
    const Case cases[] = {
        {"Medt", 4, 8, 5},  // index + 1
        {"mArc", 0, 20, 1}, // index + 1
        {"r1Ch1", 1, 144, 1}, {"r2Ch3", 2, 152, 2}, {"r3ChA", 3, 161, 3}, {"ArSX", 12, 17, 12},
        {"sPdv", 1, 234, 1},  {"IndB", 0, 5, 0},    {"AnMd", 1, 7, 0}, // captured only when the
                                                                       // image is written
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.combo);
        device().initialise();
        choose(c.combo, c.item);
        EXPECT_EQ(image().u8(c.offset), c.stored);
    }

    device().initialise();
    // A thermocouple sensor shows the compensation check box. Space toggles it, storing 0 and then
    // 1 in byte 1.
    choose("SelMd", 9); // a thermocouple shows the compensation check box
    auto* junction = child<QCheckBox>("CoolJunk");
    ASSERT_TRUE(junction->isChecked());
    QTest::keyClick(junction, Qt::Key_Space);
    EXPECT_EQ(image().u8(1), 0);
    QTest::keyClick(junction, Qt::Key_Space);
    EXPECT_EQ(image().u8(1), 1);
}

TEST_F(Editing, FixedCurrentPanelFollowsTheArchiveAndTheOutputMode) {
    struct Case {
        uint8_t archive;
        uint8_t mode;
        bool before;
        bool after;
    };
    // With the archive state 0, fixed-current mode 1 shows the panel and mode 0 hides it; state 1
    // hides it, and state 2 keeps whatever visibility it had.
    const Case cases[] = {
        {0, 1, false, true}, {0, 0, true, false},  {1, 1, true, false},
        {2, 1, true, true},  {2, 1, false, false}, // a paused archive leaves it as it is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.archive) << " " << int(c.mode));
        // The stub captures the loop's case by reference; it stays valid through the refresh in
        // the same iteration.
        form().editor().archiveState = [&c] { return c.archive; };
        child("cPanel")->setVisible(c.before);
        image().setU8(Field::AnMd, c.mode);
        device().refreshAll();
        EXPECT_EQ(shown("cPanel"), c.after);
    }
    // The stub is removed so that no later call reaches a lambda whose case is gone.
    form().editor().archiveState = nullptr;
}

// ---------------------------------------------------------------------------------------

class EditingOnline : public Editing {
public:
    void SetUp() override {
        // The Editing set-up runs inside createWithSimulator, which gives the simulator's port
        // path. The port is then opened with the number from the selector's current item.
        const QString path = createWithSimulator(*this, sim, [this] { Editing::SetUp(); });
        ASSERT_FALSE(path.isEmpty());
        auto* ports = child<QComboBox>("SetCom");
        const int item = ports->currentIndex();
        objects.port.CurrentPort = portNumberFromText(ports->itemText(item));
        ASSERT_TRUE(objects.port.ComInit());
        // Fixed-current mode on with the archive stopped shows the panel.
        image().setU8(Field::AnMd, 1);
        device().refreshAll();
        ASSERT_TRUE(shown("cPanel"));
    }

    // Simulated instrument the online cases write to and inspect.
    sim::Simulator sim;
};

TEST_F(EditingOnline, DraggingTheScrollBarWritesRegister14) {
    auto* bar = child<QScrollBar>("cBar");
    reveal(bar);
    // Pressing, moving and releasing the slider must write register 14 at once and update both the
    // text field and the image.
    bar->setSliderDown(true);
    bar->setSliderPosition(12345);
    bar->setSliderDown(false);
    EXPECT_EQ(sim.registerValue(14), 12345);
    EXPECT_EQ(text("cVlm"), QStringLiteral("12345"));
    EXPECT_EQ(image().u16(Field::cVlm), 12345);
}

TEST_F(EditingOnline, TypedCurrentIsClampedAndWrittenAtOnce) {
    struct Case {
        const char* typed;
        int stored;
    };
    // Typed current is held to 0..20000 with the fraction cut (7.9 → 7) and goes to register 14 on
    // leaving the field.
    const Case cases[] = {{"15000", 15000}, {"25000", 20000}, {"-3", 0}, {"7.9", 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        type("cVlm", QString::fromLatin1(c.typed), Accept::Leave);
        EXPECT_EQ(sim.registerValue(14), c.stored);
        EXPECT_EQ(child<QScrollBar>("cBar")->value(), c.stored);
        EXPECT_EQ(text("cVlm"), QString::number(c.stored));
    }
}

TEST_F(EditingOnline, ShowingAnImageWritesNothing) {
    // Refreshing from the image, choosing a sensor and typing a setpoint must send no request; the
    // scroll bar still takes 777 from the image.
    sim.clearHistory();
    const int before = sim.requestCount();
    image().setI32(Field::cVlm, 777);
    device().refreshAll();
    choose("SelMd", 9);
    type("sPus", QStringLiteral("100"));
    EXPECT_EQ(child<QScrollBar>("cBar")->value(), 777);
    EXPECT_EQ(sim.requestCount(), before);
}

// ---------------------------------------------------------------------------------------
// Edits the instrument has not got

class ClosingWithEdits : public SimFixture {
public:
    // Exact text of the closing question, counted among the dialog requests.
    const QString question =
        QStringLiteral("Есть незаписанные изменения конфигурации. Закрыть программу?");

    void SetUp() override {
        QLocale::setDefault(Point);
        SimFixture::SetUp();
    }

    // Every case starts from the window just started: the factory image in both copies.
    void restart() {
        // Faults, image and dialogs are reset and the window shown again, so each case starts with
        // both copies equal and no mark.
        sim.resetFaults();
        objects.device.initialise();
        dialogs.clear();
        showActive(&form());
    }
    void type(const char* field, const QString& text) {
        typeInto(form(), child<QLineEdit>(field), text, Accept::Enter);
    }
    void connectAndRead() {
        // Connecting reads the instrument's configuration, after which the title must carry no
        // mark.
        if (!objects.device.isConnected())
            click("ConnectCom");
        ASSERT_TRUE(objects.device.isConnected());
        ASSERT_FALSE(marked());
    }
    void write() {
        // Answers yes to the write's confirmation before pressing Write.
        dialogs.answerQuestion(true); // "Запись новой кофигурации"
        click("Write");
    }
    // Closes the window as the user does; a close that waits for the archive's resume after a
    // write is over once this returns.
    void closeWindow() {
        // Polls the CloseWait timer for up to 5 seconds (500 × 10 ms) and requires it to have
        // stopped.
        form().close();
        auto* wait = form().findChild<QTimer*>(QStringLiteral("CloseWait"));
        for (int i = 0; i < 500 && wait->isActive(); ++i)
            QTest::qWait(10);
        ASSERT_FALSE(wait->isActive());
    }
    // The title as the window manager shows it.
    bool marked() { return form().windowHandle()->title().endsWith(QLatin1Char('*')); }
    int closeQuestions() { return int(dialogs.questions().count(question)); }
};

TEST_F(ClosingWithEdits, TheTitleIsMarkedAndClosingAsksExactlyWhileEditsDiffer) {
    using Act = std::function<void(ClosingWithEdits&)>;
    const struct {
        const char* name;
        Act act;
        bool unsaved;
    } cases[] = {
        {"nothing edited", [](ClosingWithEdits&) {}, false},
        {"a setpoint typed", [](ClosingWithEdits& f) { f.type("sCh1", QStringLiteral("12.5")); },
         true},
        {"another archive interval chosen",
         [](ClosingWithEdits& f) {
             auto* combo = f.child<QComboBox>("ArDt");
             reveal(f.form(), combo);
             combo->setFocus(Qt::TabFocusReason);
             // Down on the focused combo selects the next interval, an edit without a popup.
             QTest::keyClick(combo, Qt::Key_Down);
         },
         true},
        {"a setpoint typed and typed back",
         [](ClosingWithEdits& f) {
             const QString before = f.child<QLineEdit>("sCh1")->text();
             f.type("sCh1", QStringLiteral("12.5"));
             ASSERT_TRUE(f.marked());
             // Typing the old text back clears the mark, so the mark follows the content rather
             // than the number of edits.
             f.type("sCh1", before);
         },
         false},
        {"edits then the instrument's configuration read",
         [](ClosingWithEdits& f) {
             f.connectAndRead();
             f.type("sCh1", QStringLiteral("12.5"));
             // Answering yes lets the read replace the edits with the instrument's configuration.
             f.dialogs.answerQuestion(true); // the edits are dropped for the instrument's
             f.click("Read");
         },
         false},
        {"edits then written",
         [](ClosingWithEdits& f) {
             f.connectAndRead();
             f.type("sCh1", QStringLiteral("12.5"));
             f.write();
             // The committed byte 196 holds 125, the typed 12.5 scaled by ten.
             ASSERT_EQ(f.sim.committedImage()[196], 125);
         },
         false},
        {"edits then a write whose commit is refused",
         [](ClosingWithEdits& f) {
             f.connectAndRead();
             f.type("sCh1", QStringLiteral("12.5"));
             // The simulator refuses with an exception on register 58, so the commit count must
             // not change and the edits stay unsent.
             sim::FaultPlan refused;
             refused.exceptionRegister = 58;
             refused.exceptionCode = 4;
             f.sim.setFaults(refused);
             const int commits = f.sim.commitCount();
             f.write();
             ASSERT_EQ(f.sim.commitCount(), commits);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        ASSERT_FALSE(marked());
        c.act(*this);
        EXPECT_EQ(marked(), c.unsaved);

        // With no answer queued the question counts as No: an unmarked window closes without
        // asking, and a marked one asks once and stays open.
        closeWindow(); // a question goes unanswered: No
        if (!c.unsaved) {
            EXPECT_EQ(closeQuestions(), 0);
            EXPECT_FALSE(form().isVisible());
            continue;
        }
        EXPECT_EQ(closeQuestions(), 1);
        // The default button of the question is checked only when dialog requests were recorded.
        if (!dialogs.requests().isEmpty()) {
            EXPECT_EQ(dialogs.requests().last().byDefault, Dialogs::Default::No);
        }
        EXPECT_TRUE(form().isVisible());
        EXPECT_TRUE(marked());
        EXPECT_TRUE(form().transfer().unsavedEdits());

        // Answering yes to the second question closes the window.
        dialogs.answerQuestion(true);
        closeWindow();
        EXPECT_EQ(closeQuestions(), 2);
        EXPECT_FALSE(form().isVisible());
    }
}

} // namespace
