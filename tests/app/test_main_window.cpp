// The main window as it comes up, its fixed controls, closing and the secondary windows.
#include "AppFixture.h"

#include "Rgabout.h"
#include "Rglst.h"
#include "Rgmon.h"
#include "Rgprn.h"
#include "Rgsim.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QWindow>

namespace {

using MainWindow = AppFixture;

TEST_F(MainWindow, StartsWithTitleTabsAndStatusPanels) {
    // The form must be shown first: windowHandle() is null for a top-level widget that has never
    // been shown, and the status labels below report isVisible() false until their window is
    // shown.
    showActive(&form());
    // No edits yet: no mark after the name.
    EXPECT_EQ(form().windowHandle()->title(), QStringLiteral("Конфигуратор регистратора Тарс-45"));
    // Equal minimum and maximum sizes leave the user no way to resize the window.
    EXPECT_EQ(form().minimumSize(), form().maximumSize()) << "fixed size";

    // One row per page, in tab order: object name, tab caption and whether the tab is shown.
    struct Tab {
        const char* name;
        const char* title;
        bool visible;
    };
    // Регулятор and Программа are still pages of the widget, so count() is 7 and only
    // isTabVisible() tells them apart.
    const Tab tabs[] = {
        {"Tars45_Ar", "Архив", true},          {"Tars45_Mode", "Измерение", true},
        {"Tars45_Sets", "Уставки", true},      {"Tars45_Zad", "Регулятор", false},
        {"Tars45_Out", "Токовый выход", true}, {"Tars45_Lnk", "Интерфейс", true},
        {"Tars45_Prog", "Программа", false},
    };
    auto* pages = child<QTabWidget>("PageControl_Tars45");
    // An assertion, not an expectation: the loop reads tabs[i] and widget(i) for i up to 6, and a
    // shorter widget would hand back null pointers.
    ASSERT_EQ(pages->count(), 7);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pages->widget(i)->objectName(), QLatin1String(tabs[i].name));
        EXPECT_EQ(pages->tabText(i), QString::fromUtf8(tabs[i].title));
        EXPECT_EQ(pages->isTabVisible(i), tabs[i].visible);
    }
    // The Интерфейс page, sixth in order, is the one shown at start.
    EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("Tars45_Lnk"));

    // At least the designed widths, and room for the longest text each panel shows.
    struct Panel {
        // Designed width; the label may be wider but never narrower.
        int width;
        // True when the maximum width equals the minimum, so the panel cannot stretch.
        bool fixed;
        // Text the panel carries at start.
        const char* text;
        // Widest text the panel must show without clipping; an empty string always fits.
        const char* longest;
    };
    // Only the last panel stretches. For instance, the third must be at least 130 wide and still
    // fit "000165  000000  000165" inside its contents rectangle.
    const Panel panels[] = {{100, true, "v.01.91.0023", "v.99.99.9999"},
                            {50, true, "", ""},
                            {130, true, "", "000165  000000  000165"},
                            {120, false, "", "Запрашиваемое время отсутствует"}};
    auto* bar = child<QStatusBar>("StatusProg");
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Labels are found by the names StatusPanel0 to StatusPanel3. findChild searches all
        // descendants, so the labels need not be direct children of the bar.
        auto* label = bar->findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(i));
        ASSERT_NE(label, nullptr);
        EXPECT_GE(label->minimumWidth(), panels[i].width);
        EXPECT_EQ(label->maximumWidth() == label->minimumWidth(), panels[i].fixed);
        // contentsRect() leaves out the frame and margins. A label whose minimum width equals the
        // designed width can still fail here if its text is wider than the space inside.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(QString::fromUtf8(panels[i].longest)),
                  label->contentsRect().width());
        EXPECT_EQ(label->text(), QString::fromUtf8(panels[i].text));
        EXPECT_TRUE(label->isVisible());
    }
    // The version panel centres its text; the other panels' alignment is left open.
    EXPECT_EQ(bar->findChild<QLabel*>(QStringLiteral("StatusPanel0"))->alignment(),
              Qt::AlignCenter);
}

// None of the five secondary windows comes up with the main window, and each carries its caption.
// Closing one hides it, and the windows are still used after being closed here, so closing must
// not delete them.
TEST_F(MainWindow, OnlyTheMainWindowIsShownAndSecondariesCarryTheirCaptions) {
    showActive(&form());
    struct Secondary {
        QWidget* window;
        const char* caption;
    };
    const Secondary secondaries[] = {
        {RgWin, "Просмотр архива регистратора"},
        {PAbout, "О программе"},
        {RgList, "Значения в выбранном блоке по красному маркеру"},
        {Sim, "Измеренные значения"},
        {Graf, "График"},
    };
    for (const auto& s : secondaries) {
        SCOPED_TRACE(s.caption);
        // The windows are fixture members; a null one stops the test before it is dereferenced.
        ASSERT_NE(s.window, nullptr);
        EXPECT_FALSE(s.window->isVisible());
        EXPECT_EQ(s.window->windowTitle(), QString::fromUtf8(s.caption));
        // Closing a secondary window only hides it.
        s.window->show();
        // close() returns true only when the close event was accepted; the window must then also
        // be hidden.
        EXPECT_TRUE(s.window->close());
        EXPECT_TRUE(s.window->isHidden());
    }
    // RgWin has lower bounds on its size only, while RgList has a fixed width of 640 and a minimum
    // height of 200.
    EXPECT_GE(RgWin->minimumWidth(), 640);
    EXPECT_GE(RgWin->minimumHeight(), 360);
    EXPECT_EQ(RgList->minimumWidth(), 640);
    EXPECT_EQ(RgList->maximumWidth(), 640);
    EXPECT_EQ(RgList->minimumHeight(), 200);
    EXPECT_FALSE(RgWin->servicePanelVisible());

    auto* measure = Sim->findChild<QLabel*>(QStringLiteral("Measure"));
    ASSERT_NE(measure, nullptr);
    EXPECT_EQ(measure->text(), QStringLiteral("    0.0"));
    // pixelSize() is -1 for a font sized in points, so this also checks that the size was given in
    // pixels.
    EXPECT_EQ(measure->font().pixelSize(), 72);
    // Tested as a flag, since the alignment may also carry a vertical part.
    EXPECT_TRUE(measure->alignment() & Qt::AlignRight);
    auto* line = Sim->findChild<QProgressBar*>(QStringLiteral("MeasureLine"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->orientation(), Qt::Vertical);

    // Each named line edit must exist on Graf; the name is streamed into the failure message to
    // say which one is absent.
    for (const char* field :
         {"Margin_Left", "Margin_Top", "Margin_Bot", "Text_Left", "Text_Top", "TextPathEdit"})
        EXPECT_NE(Graf->findChild<QLineEdit*>(QString::fromLatin1(field)), nullptr) << field;

    auto* psw = PAbout->findChild<QLineEdit*>(QStringLiteral("PswEdit"));
    ASSERT_NE(psw, nullptr);
    EXPECT_EQ(psw->echoMode(), QLineEdit::Password);
    // isHidden() looks at the box's own flag; isVisible() would be false anyway, because PAbout
    // itself is hidden at this point.
    EXPECT_TRUE(PAbout->findChild<QWidget*>(QStringLiteral("PswBox"))->isHidden());
}

// Checks which controls start hidden, and the starting values of the connection, log and Modbus
// controls.
TEST_F(MainWindow, HiddenAndShownControlsAtStartUp) {
    showActive(&form());
    struct Control {
        const char* name;
        bool hidden;
    };
    const Control controls[] = {
        {"StaticText_DevOn", true}, {"Panel_wMode", true},
        {"Search", true},           {"BitBtn5", true},
        {"BitBtn9", true},          {"Packet", true},
        {"TstCom", true},           {"Repair", true},
        {"PanelEEtoMemo", true},    {"PanelMODBUS", true},
        {"Service", true},          {"Panel_ReadMem", true},
        {"MonitorEnabled", true},   {"ConnectCom", false},
        {"Reset", false},           {"SetCom", false},
        {"ClearMemo", false},       {"DemoExit", false},
        {"InforF", false},          {"ReadM", false},
        {"RealTime", false},        {"NameSensAll", false},
        {"NameModeAll", false},     {"StaticText_NamDev", false},
        {"PanelAvto", true},        {"Edit_Fnum", true},
        {"SearchDevice", false},    {"SearchAllAddresses", false},
        {"SearchFound", true},
    };
    // isHidden() reads each control's own flag, so controls on pages that are not current are
    // judged the same as those on the shown page.
    for (const auto& c : controls)
        EXPECT_EQ(child(c.name)->isHidden(), c.hidden) << c.name;

    // Both buttons are checkable, so they stay pressed between clicks.
    EXPECT_TRUE(child<QPushButton>("ConnectCom")->isCheckable());
    EXPECT_TRUE(child<QPushButton>("TstCom")->isCheckable());
    // The monitor option starts checked although the box itself is hidden.
    EXPECT_TRUE(child<QCheckBox>("MonitorEnabled")->isChecked());
    EXPECT_EQ(child<QLabel>("NameModeAll")->text(), QStringLiteral("   0...  320 Ом"));
    EXPECT_EQ(child<QLineEdit>("DevAdr")->text(), QStringLiteral("1"));
    EXPECT_EQ(child<QLineEdit>("PswValue")->text(), QStringLiteral("0000"));
    // Seven speeds, with 19200 preselected and 115200 last in the list.
    auto* speed = child<QComboBox>("DevSpd");
    EXPECT_EQ(speed->count(), 7);
    EXPECT_EQ(speed->currentText(), QStringLiteral("19200"));
    EXPECT_EQ(speed->itemText(6), QStringLiteral("115200"));
    auto* progress = child<QProgressBar>("ReadM");
    EXPECT_EQ(progress->minimum(), 0);
    EXPECT_EQ(progress->maximum(), 100);
    // QFontInfo reports the font actually resolved, so this fails if a monospaced family was asked
    // for but a proportional one was substituted.
    EXPECT_TRUE(QFontInfo(child<QPlainTextEdit>("InforF")->font()).fixedPitch());

    // The combo index is not the function code: item 9 reads 11 and item 26 reads 80. Codes below
    // 10 are padded with spaces to line up.
    auto* functions = child<QComboBox>("ComModBus");
    ASSERT_EQ(functions->count(), 27);
    EXPECT_EQ(functions->itemText(0), QStringLiteral("  0 NO_OPERATION"));
    EXPECT_EQ(functions->itemText(3), QStringLiteral("  3 READ_HOLDING_REGISTERS"));
    EXPECT_EQ(functions->itemText(9), QStringLiteral("11 FETCH_EVENT_COUNTER_COM"));
    EXPECT_EQ(functions->itemText(26), QStringLiteral("80 SET_DATE&TIME"));
    auto* registers = child<QComboBox>("Registr");
    // Register items follow their index, with the number zero-padded to three digits, as item 21
    // shows.
    ASSERT_EQ(registers->count(), 200);
    EXPECT_EQ(registers->itemText(21), QStringLiteral("R021 - Spd"));

    // Only "Прибор" (the instrument search) and "Помощь" are visible in the menu bar; the
    // "Help" item is hidden.
    for (const char* name : {"MenuFile", "MenuCmd", "MenuSet"})
        EXPECT_FALSE(child<QMenu>(name)->menuAction()->isVisible()) << name;
    EXPECT_TRUE(child<QMenu>("MenuHelp")->menuAction()->isVisible());
    EXPECT_TRUE(child<QMenu>("MenuDevice")->menuAction()->isVisible());
    EXPECT_TRUE(form().findChild<QAction*>(QStringLiteral("MenuSearchDevice"))->isVisible());
    EXPECT_TRUE(form().findChild<QAction*>(QStringLiteral("About1"))->isVisible());
    EXPECT_FALSE(form().findChild<QAction*>(QStringLiteral("Help1"))->isVisible());
    // These actions are hidden on their own, not only through their hidden menus.
    for (const char* name : {"SaveAsTxt", "LoadTune1", "SaveTuneAs1", "MenuSetLink"})
        EXPECT_FALSE(form().findChild<QAction*>(QString::fromLatin1(name))->isVisible()) << name;
}

// The autotune panel's button only answers in the log; nothing is sent.
TEST_F(MainWindow, AutotuneStartWantsItsFlagAndClearsIt) {
    auto* flag = child<QCheckBox>("PidAvto");
    auto* start = child<QPushButton>("BitBtn7");
    EXPECT_EQ(flag->text(), QStringLiteral("Авто"));
    EXPECT_EQ(start->text(), QStringLiteral("Старт"));
    // Without the flag, the click writes one warning and nothing else. The log was empty before,
    // so it holds exactly that line.
    start->click();
    EXPECT_EQ(logLines(), QStringList{QStringLiteral("Взведите флаг!!")});
    flag->setChecked(true);
    // With the flag set, the start message is logged and the flag is cleared, so a further click
    // would need it set again.
    start->click();
    EXPECT_EQ(logLines().last(), QStringLiteral("Старт  автонастройки"));
    EXPECT_FALSE(flag->isChecked());
}

// Intervals are in milliseconds. The check runs without showing the form, and none of the timers
// is running.
TEST_F(MainWindow, TimersExistStopped) {
    struct Timer {
        const char* name;
        int interval;
    };
    const Timer timers[] = {
        {"TimerTestConnect", 200}, {"Timer_ReadMg", 500}, {"DelayCMD", 500}, {"WaitArc", 1000}};
    for (const auto& t : timers) {
        // Looked up by object name among the form's descendants.
        auto* timer = form().findChild<QTimer*>(QString::fromLatin1(t.name));
        ASSERT_NE(timer, nullptr) << t.name;
        EXPECT_EQ(timer->interval(), t.interval) << t.name;
        EXPECT_FALSE(timer->isActive()) << t.name;
    }
}

TEST_F(MainWindow, FirstShowTakesTheFoldersFromTheWorkingDirectory) {
    // The fixture's folders stay empty until the form is first shown.
    EXPECT_TRUE(objects.folders.archive.isEmpty()) << "set on show, not on creation";
    showActive(&form());
    // Native separators, so the expected paths match the platform's. The program folder is the
    // working directory plus Prog and a trailing separator, e.g. /w gives /w/Prog/, while the
    // archive folder has no trailing separator.
    const QString cwd = QDir::toNativeSeparators(QDir::currentPath());
    const QString prog = cwd + QDir::separator() + QStringLiteral("Prog") + QDir::separator();
    EXPECT_EQ(objects.folders.archive, cwd);
    EXPECT_EQ(objects.folders.program, prog);
    EXPECT_EQ(child<QLineEdit>("ArcEditTars45")->text(), cwd);
    EXPECT_EQ(child<QLabel>("ArcTextTars45")->text(), cwd);
    EXPECT_EQ(child<QLineEdit>("Dir_Prog")->text(), prog);
}

// The start picker takes the clock time rounded down to ten minutes; the end and real-time pickers
// take it without seconds. 14:37:52 gives 14:30:00 and 14:37:00, and 00:09:00 gives a start of
// 00:00:00 on the same date.
TEST_F(MainWindow, PickersFollowThePcClock) {
    struct Case {
        QTime now;
        QTime start;
        QTime end;
    };
    const Case cases[] = {
        {QTime(14, 37, 52), QTime(14, 30, 0), QTime(14, 37, 0)},
        {QTime(9, 0, 5), QTime(9, 0, 0), QTime(9, 0, 0)},
        {QTime(23, 59, 59), QTime(23, 50, 0), QTime(23, 59, 0)},
        {QTime(0, 9, 0), QTime(0, 0, 0), QTime(0, 9, 0)},
    };
    const QDate today(2024, 2, 29);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now.toString().toStdString());
        // The windows are rebuilt for each case with a clock returning that case's time, so the
        // pickers take it on creation.
        createWindows([&] { return QDateTime(today, c.now); });
        EXPECT_EQ(child<QTimeEdit>("TimePickerT45b")->time(), c.start);
        EXPECT_EQ(child<QTimeEdit>("TimePickerT45e")->time(), c.end);
        EXPECT_EQ(child<QTimeEdit>("TimePickerRealT")->time(), c.end);
        for (const char* date : {"DatePickerT45b", "DatePickerT45e", "DatePickerRealT"})
            EXPECT_EQ(child<QDateEdit>(date)->date(), today) << date;
    }
}

// Whether by the button or the menu item, leaving hides the form, removes every shortcut and opens
// no confirmation dialog.
TEST_F(MainWindow, ExitClosesWithoutAQuestionAndDropsTheHotKeys) {
    for (const char* how : {"DemoExit", "ExitProg"}) {
        SCOPED_TRACE(how);
        // Fresh windows for each way out, since the first exit has already hidden the form and
        // removed its shortcuts.
        createWindows();
        showActive(&form());
        // A shortcut exists before exiting, so the empty list afterwards shows they were removed
        // rather than never made.
        ASSERT_NE(form().findChild<QShortcut*>(QStringLiteral("HotKey10")), nullptr);
        if (QString::fromLatin1(how) == QLatin1String("DemoExit"))
            child<QPushButton>(how)->click();
        else
            form().findChild<QAction*>(QString::fromLatin1(how))->trigger();
        EXPECT_FALSE(form().isVisible());
        // findChildren() must find no QShortcut at all; disabled shortcuts would still be found.
        EXPECT_TRUE(form().findChildren<QShortcut*>().isEmpty());
        EXPECT_TRUE(dialogs.requests().isEmpty());
    }
}

// The option starts checked, and the item's text names the next action: after unchecking it offers
// Старт, after checking again Стоп.
TEST_F(MainWindow, MonitoringItemTogglesTheMonitorOption) {
    auto* item = form().findChild<QAction*>(QStringLiteral("MenuSetMonitoring"));
    auto* option = child<QCheckBox>("MonitorEnabled");
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_FALSE(option->isChecked());
    EXPECT_EQ(item->text(), QStringLiteral("Старт Мониторинга"));
    item->trigger();
    EXPECT_TRUE(option->isChecked());
    EXPECT_EQ(item->text(), QStringLiteral("Стоп Мониторинга"));
}

// The about box opens from the menu, and its OK button hides it again.
TEST_F(MainWindow, AboutItemShowsTheAboutBox) {
    showActive(&form());
    form().findChild<QAction*>(QStringLiteral("About1"))->trigger();
    EXPECT_TRUE(PAbout->isVisible());
    PAbout->findChild<QPushButton*>(QStringLiteral("AboutOK"))->click();
    EXPECT_FALSE(PAbout->isVisible());
}

} // namespace
