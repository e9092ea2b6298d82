// The about box with its password field, the service panel it opens, and the image dump
// and compare buttons of the main window.
#include "AppFixture.h"
#include "ImageDump.h"
#include "ProgramIcon.h"
#include "Rgabout.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTabWidget>

namespace {

// Fixture for the about box: the main window is shown and made active before each test, so the
// menu action and hot keys reach it; box() looks up children of PAbout the way child() does for
// the main window.
class AboutBox : public AppFixture {
public:
    // A missing child records a non-fatal failure and comes back null, so a caller that
    // dereferences it crashes; the names used must match the box's object names.
    template <class T = QWidget> T* box(const char* name) {
        T* found = PAbout->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // The service group is a child of the main window, not of the box, so it is looked up through
    // child().
    QWidget* service() { return child("Service"); }
    QLineEdit* psw() { return box<QLineEdit>("PswEdit"); }

    // The box opened from the menu, active, as the user sees it.
    void openBox() {
        // Triggering the About1 action is what shows the box; it is then activated and waited on
        // because the Ctrl+Shift+K gesture only works while the box is the active window.
        form().findChild<QAction*>(QStringLiteral("About1"))->trigger();
        ASSERT_TRUE(PAbout->isVisible());
        PAbout->activateWindow();
        QApplication::setActiveWindow(PAbout);
        ASSERT_TRUE(QTest::qWaitForWindowActive(PAbout));
    }

    // The box opened and the password field called up with the gesture.
    void openPasswordField() {
        openBox();
        // A failed ASSERT here only leaves this helper, so the calling test runs on with the
        // failure recorded rather than stopping.
        QTest::keyClick(PAbout, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_FALSE(box("PswBox")->isHidden());
        ASSERT_TRUE(psw()->hasFocus());
    }

    // Closed, with the picture back and the password field away and empty.
    void expectClosedAndRestored() {
        // The state every way of closing must leave: box hidden, picture back, field hidden and
        // cleared, and the gesture key unregistered.
        EXPECT_FALSE(PAbout->isVisible());
        EXPECT_FALSE(box("ImageAbout")->isHidden());
        EXPECT_TRUE(box("PswBox")->isHidden());
        EXPECT_TRUE(psw()->text().isEmpty());
        EXPECT_FALSE(PAbout->passwordKeyRegistered());
    }

    // AppFixture::SetUp builds the windows first; showActive needs them to exist.
    void SetUp() override {
        AppFixture::SetUp();
        showActive(&form());
    }
};

// The gesture key is registered only once the box has opened; the box is application-modal, its
// frame is at most 1366 by 728, lies inside the screen's available area, and has its centre inside
// the main window.
TEST_F(AboutBox, OpensModalWithCaptionsVersionAndPicture) {
    EXPECT_EQ(box<QLabel>("VersionAbout")->text(), QStringLiteral("Версия"));
    EXPECT_FALSE(PAbout->passwordKeyRegistered());
    openBox();
    EXPECT_EQ(PAbout->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(PAbout->windowTitle(), QStringLiteral("О программе"));
    QStringList captions;
    for (const char* name : {"Label_Config", "Label_Archive", "Label_Recorder", "VersionAbout"})
        captions << box<QLabel>(name)->text();
    EXPECT_EQ(captions,
              QStringList({QStringLiteral("Конфигурирование,"), QStringLiteral("просмотр архива"),
                           QStringLiteral("Регистратор"), QStringLiteral("v.1.06.0000")}));
    EXPECT_EQ(box<QPushButton>("AboutOK")->text(), QStringLiteral("OK"));
    EXPECT_TRUE(box("ImageAboutMir")->isVisible());
    EXPECT_FALSE(box<QLabel>("ImageAboutMir")->pixmap().isNull());
    EXPECT_TRUE(box("PswBox")->isHidden());
    EXPECT_TRUE(PAbout->passwordKeyRegistered());
    EXPECT_LE(PAbout->frameGeometry().width(), 1366);
    EXPECT_LE(PAbout->frameGeometry().height(), 728);
    EXPECT_TRUE(PAbout->screen()->availableGeometry().contains(PAbout->frameGeometry()));
    EXPECT_TRUE(form().frameGeometry().contains(PAbout->frameGeometry().center()));
}

TEST_F(AboutBox, ShowsTheProgramsVersionBelowTheFirmwares) {
    // Start-up sets the version that --version prints.
    const QString saved = QCoreApplication::applicationVersion();
    // The version is set just before opening and restored right after, so the label must take it
    // up when the box is shown, and later tests see the saved version again.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3 (abc1234-dirty)"));
    openBox();
    QCoreApplication::setApplicationVersion(saved);
    const QLabel* firmware = box<QLabel>("VersionAbout");
    const QLabel* program = box<QLabel>("ProgramVersion");
    ASSERT_TRUE(firmware && program);
    EXPECT_EQ(firmware->text(), QStringLiteral("v.1.06.0000"));
    EXPECT_EQ(program->text(), QStringLiteral("tars45-config 1.2.3 (abc1234-dirty)"));
    EXPECT_TRUE(program->isVisible());
    // The program's label lies below the firmware label and starts at the same left edge.
    EXPECT_GE(program->geometry().top(), firmware->geometry().bottom());
    EXPECT_EQ(program->geometry().left(), firmware->geometry().left());
}

TEST_F(AboutBox, ProgramIconIsTheDrawnPicture) {
    // The menu's SVG, embedded: rendered small it is neither empty nor all transparent.
    const QImage image = programIcon().pixmap(48, 48).toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(48, 48));
    // Opaque in the centre and a different colour near the bottom-left corner at (2, 46).
    EXPECT_EQ(qAlpha(image.pixel(24, 24)), 255);
    EXPECT_NE(image.pixel(24, 24), image.pixel(2, 46)) << "one colour all over";
}

// The picture is hidden only when the display name matches one title exactly: a lowercase spelling
// or another title keeps it; each case builds a fresh TPAbout, so the name in effect when the box
// is made decides.
TEST_F(AboutBox, PictureHiddenOnlyUnderTheHeliosTitle) {
    const QString saved = QGuiApplication::applicationDisplayName();
    struct Case {
        const char* title;
        bool shown;
    };
    const Case cases[] = {{"Helios", false}, {"helios", true}, {"Тарс-45", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        QGuiApplication::setApplicationDisplayName(QString::fromUtf8(c.title));
        TPAbout about;
        EXPECT_EQ(!about.findChild<QWidget*>(QStringLiteral("ImageAboutMir"))->isHidden(), c.shown);
    }
    // The saved display name is put back so the other tests' boxes show the picture as usual.
    QGuiApplication::setApplicationDisplayName(saved);
}

TEST_F(AboutBox, GestureShowsThePasswordFieldOnlyWhileTheBoxIsActive) {
    // Before the box was ever activated the gesture is not there.
    PAbout->ApplicationEvents1Message(TPAbout::PasswordKeyId);
    EXPECT_TRUE(box("PswBox")->isHidden());

    openBox();
    // Other letters and a plain Ctrl+letter do nothing.
    QTest::keyClick(PAbout, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(PAbout, Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(box("PswBox")->isHidden());
    EXPECT_FALSE(box("ImageAbout")->isHidden());

    // Only Ctrl together with Shift and K swaps the picture for the password field and puts focus
    // in it.
    QTest::keyClick(PAbout, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(box("PswBox")->isHidden());
    EXPECT_TRUE(box("ImageAbout")->isHidden());
    EXPECT_TRUE(psw()->hasFocus());
    EXPECT_EQ(psw()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(PAbout->findChild<QShortcut*>(QStringLiteral("PasswordKey"))->key(),
              QKeySequence(QStringLiteral("Ctrl+Shift+K")));

    // After the box closed, the gesture is gone again.
    box<QPushButton>("AboutOK")->click();
    // Once closed, the same id fed to the handler must not bring the field back.
    expectClosedAndRestored();
    PAbout->ApplicationEvents1Message(TPAbout::PasswordKeyId);
    EXPECT_TRUE(box("PswBox")->isHidden());
}

// Each case types a word and presses Enter: only the exact password shows the group, and any other
// text (other letter case, a trailing space, a prefix, nothing) hides it even when it was shown;
// the box closes in every case.
TEST_F(AboutBox, EnterInThePasswordFieldShowsOrHidesTheServicePanel) {
    struct Case {
        const char* typed;
        Qt::Key enter;
        bool serviceBefore;
        bool serviceAfter;
    };
    const Case cases[] = {
        {"Ziradez", Qt::Key_Return, false, true},
        {"Ziradez", Qt::Key_Enter, false, true}, // the keypad's Enter
        {"Ziradez", Qt::Key_Return, true, true},
        {"ziradez", Qt::Key_Return, true, false}, // letter case counts
        {"ZIRADEZ", Qt::Key_Return, false, false},
        {"Ziradez ", Qt::Key_Return, true, false},
        {"Zirade", Qt::Key_Return, true, false},
        {"", Qt::Key_Return, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.serviceBefore ? " shown" : " hidden"));
        // The starting visibility is set before the box opens, so the case checks what Enter does
        // to it.
        service()->setVisible(c.serviceBefore);
        openPasswordField();
        QTest::keyClicks(psw(), QString::fromLatin1(c.typed));
        // The text is checked whole before Enter; the password echo mode hides it on screen but
        // not from text().
        EXPECT_EQ(psw()->text(), QString::fromLatin1(c.typed));
        QTest::keyClick(psw(), c.enter);
        EXPECT_EQ(!service()->isHidden(), c.serviceAfter);
        expectClosedAndRestored();
    }
    // Only the group itself: the other service panels stay as they were.
    EXPECT_TRUE(child("PanelEEtoMemo")->isHidden());
    EXPECT_TRUE(child("Panel_ReadMem")->isHidden());
    // Neither the right nor a wrong password writes to the log or asks for a dialog.
    EXPECT_TRUE(logLines().isEmpty());
    EXPECT_TRUE(dialogs.requests().isEmpty());
}

// Every way of closing, with the field up or not, leaves the service group as it was in both
// starting states; only Enter inside the field acts on what was typed.
TEST_F(AboutBox, ClosingWithoutThePasswordLeavesTheServicePanelAsItWas) {
    enum class Way { EscapeInField, EscapeOnBox, EnterOnBox, OkButton, TitleBarClose };
    struct Case {
        const char* what;
        Way way;
        bool fieldShown;
    };
    const Case cases[] = {
        {"Escape in the password field", Way::EscapeInField, true},
        {"Escape with the picture", Way::EscapeOnBox, false},
        {"Enter on the box", Way::EnterOnBox, false},
        {"Enter on the box with the field up", Way::EnterOnBox, true},
        {"OK", Way::OkButton, true},
        {"title bar", Way::TitleBarClose, true},
    };
    for (const auto& c : cases) {
        for (const bool serviceShown : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (serviceShown ? " shown" : " hidden"));
            service()->setVisible(serviceShown);
            // With the field up the right password is typed first, so any closing path that acted
            // on the typed text would change the group.
            if (c.fieldShown) {
                openPasswordField();
                QTest::keyClicks(psw(), QStringLiteral("Ziradez"));
            } else {
                openBox();
            }
            switch (c.way) {
            case Way::EscapeInField:
                QTest::keyClick(psw(), Qt::Key_Escape);
                break;
            case Way::EscapeOnBox:
                QTest::keyClick(PAbout, Qt::Key_Escape);
                break;
            case Way::EnterOnBox:
                // Enter is sent to the box widget itself, not to the password field.
                QTest::keyClick(PAbout, Qt::Key_Return);
                break;
            case Way::OkButton:
                QTest::mouseClick(box("AboutOK"), Qt::LeftButton);
                break;
            case Way::TitleBarClose:
                // close() stands in for the title bar's close button.
                PAbout->close();
                break;
            }
            EXPECT_EQ(!service()->isHidden(), serviceShown);
            expectClosedAndRestored();
        }
    }
}

TEST_F(AboutBox, CtrlASelectsInThePasswordField) {
    openPasswordField();
    QTest::keyClicks(psw(), QStringLiteral("wrong"));
    // Ctrl+A selects all five typed characters and leaves the field open.
    QTest::keyClick(psw(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(psw()->hasSelectedText());
    EXPECT_EQ(psw()->selectionStart(), 0);
    EXPECT_EQ(psw()->selectionLength(), 5);
    EXPECT_FALSE(box("PswBox")->isHidden());
    // Typing replaces the selection, so the right password opens the panel.
    QTest::keyClicks(psw(), QStringLiteral("Ziradez"));
    QTest::keyClick(psw(), Qt::Key_Return);
    EXPECT_FALSE(service()->isHidden());
}

// Adds the log with empty lines kept, since each dump ends with an empty line that logLines()
// drops.
class ServiceTools : public AboutBox {
public:
    // Every line of the log, the empty ones included.
    QStringList rawLog() {
        return child<QPlainTextEdit>("InforF")->toPlainText().split(QLatin1Char('\n'));
    }
    // ClearMemo empties the log, so each case reads only the lines its own button wrote.
    void clearLog() { child<QPushButton>("ClearMemo")->click(); }
};

// The group sits on the current-output tab, starts hidden and holds thirteen buttons with these
// captions in the order findChildren returns them; clicking each while shown writes no log line,
// asks for no dialog and leaves the main window up and the box closed.
TEST_F(ServiceTools, ServiceGroupHoldsThirteenButtonsWithoutAction) {
    auto* group = child<QGroupBox>("Service");
    EXPECT_EQ(group->title(), QStringLiteral("Сервисная панель"));
    auto* tabs = child<QTabWidget>("PageControl_Tars45");
    const int tab = tabs->indexOf(child("Tars45_Out"));
    EXPECT_EQ(tabs->tabText(tab), QStringLiteral("Токовый выход"));
    EXPECT_TRUE(child("Tars45_Out")->isAncestorOf(group));
    EXPECT_TRUE(group->isHidden());

    const QStringList expected = {"OpenD",  "ZeroP",    "Print",  "ComPr",   "SaveEE",
                                  "ReadEE", "Update",   "ReadF",  "WriteFM", "OpenS",
                                  "Close",  "StartCom", "StopCom"};
    QStringList captions;
    for (QPushButton* b : group->findChildren<QPushButton*>())
        captions << b->text();
    EXPECT_EQ(captions, expected);

    service()->show();
    // The tab is made current because isVisible() is true only when every ancestor is shown.
    tabs->setCurrentIndex(tab);
    for (QPushButton* b : group->findChildren<QPushButton*>()) {
        SCOPED_TRACE(b->text().toStdString());
        EXPECT_TRUE(b->isVisible());
        b->click();
    }
    EXPECT_TRUE(logLines().isEmpty());
    EXPECT_TRUE(dialogs.requests().isEmpty());
    EXPECT_TRUE(form().isVisible());
    EXPECT_FALSE(PAbout->isVisible());
}

TEST_F(ServiceTools, DumpButtonsListTheirImageWithTheHint) {
    // Service mode shows the panel.
    EXPECT_TRUE(child("PanelEEtoMemo")->isHidden());
    // These two messages, in this order, are what makes the dump panel appear here.
    form().ApplicationEvents1Message(13);
    form().ApplicationEvents1Message(12);
    EXPECT_TRUE(child("PanelEEtoMemo")->isVisible());

    // A byte of its own in each source, at offset 0x123.
    objects.device.deviceImage.bytes[0x123] = 0xD1;
    objects.device.editImage.bytes[0x123] = 0xD2;
    objects.device.transferBuffer[0x123] = 0xD3;
    struct Case {
        const char* button;
        const char* caption;
        const char* line0120;
    };
    const Case cases[] = {
        {"EeToMemo", "EE>M", "0120  ff ff ff d1 "},
        {"EdToMemo", "ED>M", "0120  ff ff ff d2 "},
        {"BtnBpToMemo", "BP>M", "0120  00 00 00 d3 "},
    };
    objects.device.deviceImage.bytes[0x120] = objects.device.deviceImage.bytes[0x121] =
        objects.device.deviceImage.bytes[0x122] = 0xFF;
    objects.device.editImage.bytes[0x120] = objects.device.editImage.bytes[0x121] =
        objects.device.editImage.bytes[0x122] = 0xFF;
    for (int i = 0x120; i < 0x123; ++i)
        objects.device.transferBuffer[static_cast<size_t>(i)] = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        auto* b = child<QPushButton>(c.button);
        EXPECT_EQ(b->text(), QString::fromLatin1(c.caption));
        EXPECT_EQ(b->toolTip(), QStringLiteral("Вывод eeprom в Memo"));
        clearLog();
        b->click();
        const QStringList log = rawLog();
        // 1024 bytes at 16 per line make 64 lines, and the final newline splits off a 65th, empty
        // string.
        ASSERT_EQ(log.size(), 65);
        EXPECT_EQ(log.at(0).left(6), QStringLiteral("0000  "));
        // Index 0x12 = 18 is the line for offset 18 × 16 = 0x120; a line is the 6-character offset
        // prefix plus 16 bytes of 3 characters, 54 in all.
        EXPECT_TRUE(log.at(0x12).startsWith(QString::fromLatin1(c.line0120)))
            << log.at(0x12).toStdString();
        EXPECT_EQ(log.at(0x12).size(), 6 + 16 * 3);
        EXPECT_EQ(log.at(64), QString());
    }
}

// Right after start-up the three images agree, so each compare prints its header and 64 rows with
// ".. " for every equal byte; 66 lines are the header, the rows and the empty string after the
// last newline.
TEST_F(ServiceTools, CompareButtonsRightAfterStartUpPrintDotsOnly) {
    form().ApplicationEvents1Message(13);
    form().ApplicationEvents1Message(12);
    struct Case {
        const char* button;
        const char* caption;
        const char* header;
        bool showsEdit; // whether an edited byte shows in it
    };
    const Case cases[] = {
        {"EeEdToMemo", "EE=ED", "ee == ed", true},
        {"EsEeToMemo", "ES=EE", "es == ee", false},
        {"EsEdToMemo", "ES=ED", "es == ed", true},
    };
    QString dots = QStringLiteral("0000  ");
    for (int i = 0; i < 16; ++i)
        dots += QStringLiteral(".. ");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        auto* b = child<QPushButton>(c.button);
        EXPECT_EQ(b->text(), QString::fromLatin1(c.caption));
        EXPECT_EQ(b->toolTip(), QStringLiteral("Вывод eeprom в Memo"));
        clearLog();
        b->click();
        const QStringList log = rawLog();
        ASSERT_EQ(log.size(), 66);
        EXPECT_EQ(log.at(0), QString::fromLatin1(c.header));
        for (int line = 0; line < 64; ++line) {
            QString expected = dots;
            // The row's offset in four hex digits replaces the first four characters: row 3 starts
            // "0030  .. ".
            expected.replace(0, 4, QStringLiteral("%1").arg(16 * line, 4, 16, QLatin1Char('0')));
            EXPECT_EQ(log.at(1 + line), expected);
        }
        EXPECT_EQ(log.at(65), QString());
    }

    // An edit of the address field's byte shows where the edited image takes part.
    const uint8_t address = objects.device.editImage.bytes[Field::DevAdr];
    // Flipping the top bit makes the edit image differ from both others at this byte: compares
    // that involve ED show the edited value as two hex digits and a space, ES=EE keeps its dots.
    objects.device.editImage.bytes[Field::DevAdr] = static_cast<uint8_t>(address ^ 0x80);
    const QString edited = QStringLiteral("%1 ").arg(address ^ 0x80, 2, 16, QLatin1Char('0'));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        clearLog();
        child<QPushButton>(c.button)->click();
        // Row 1 is offset 0000, and the byte's cell starts after the 6-character prefix at 3
        // characters per byte, which assumes the address field lies in the first 16 bytes.
        EXPECT_EQ(rawLog().at(1).mid(6 + 3 * Field::DevAdr, 3),
                  c.showsEdit ? edited : QStringLiteral(".. "));
    }
}

} // namespace
