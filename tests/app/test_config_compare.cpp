// "Сравнить…": the edited configuration against the instrument's, the factory settings and a
// file, listed by tab in the differences window, and a double click that shows the field.
#include "SimFixture.h"

#include "ConfigComparePanel.h"
#include "ConfigCompareWindow.h"
#include "ImageFields.h"
#include "ParamEditor.h"
#include "WindowPlacement.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {

// The rows of the differences window as the command line prints them: "<tab> <caption> <a>
// <b>" for a field, "<offset> — <a> <b>" for a byte no field covers.
QStringList tableLines(const QTreeWidget& table) {
    // Groups are the top-level items and rows their children, read in display order. A group is
    // told apart only by comparing its caption with the window's uncovered-group name.
    QStringList lines;
    const QString uncovered = QString::fromUtf8(ConfigCompareWindow::UncoveredGroup);
    for (int g = 0; g < table.topLevelItemCount(); ++g) {
        const QTreeWidgetItem* group = table.topLevelItem(g);
        for (int r = 0; r < group->childCount(); ++r) {
            const QTreeWidgetItem* row = group->child(r);
            // A field row takes its tab from the group's caption. A row under the uncovered group
            // has its offset in column 1, so a dash takes the caption's place.
            lines << (group->text(0) == uncovered
                          ? QStringLiteral("%1\t—\t%2\t%3")
                                .arg(row->text(1), row->text(2), row->text(3))
                          : QStringLiteral("%1\t%2\t%3\t%4")
                                .arg(group->text(0), row->text(1), row->text(2), row->text(3)));
        }
    }
    return lines;
}

// Builds the same line shapes from the core comparison result, so the window's table can be
// checked as a string list against diffImages. A difference with a field uses the field's tab and
// caption; one without uses uncoveredOffsetText of its offset.
QStringList coreLines(const std::vector<ImageDifference>& differences) {
    QStringList lines;
    for (const ImageDifference& d : differences)
        lines
            << (d.field
                    ? QStringLiteral("%1\t%2\t%3\t%4").arg(d.field->tab, d.field->caption, d.a, d.b)
                    : QStringLiteral("%1\t—\t%2\t%3").arg(uncoveredOffsetText(d.offset), d.a, d.b));
    return lines;
}

// A widget's double click comes after the press and release of its first click.
void doubleClick(QWidget* w, QPoint at) {
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
    QTest::mouseDClick(w, Qt::LeftButton, {}, at);
}

// Marks each byte that some image field spans, from offset to offset + size - 1, then returns the
// lowest unmarked offset, or -1 when the fields cover the whole image. For example, fields at
// bytes 0..1 and 3 give 2.
int firstUncoveredOffset() {
    std::vector<bool> covered(ImageSize);
    for (const ImageField& f : imageFields())
        for (int i = 0; i < f.size; ++i)
            covered[size_t(f.offset + i)] = true;
    for (int i = 0; i < ImageSize; ++i)
        if (!covered[size_t(i)])
            return i;
    return -1;
}

// Simulator fixture with the main form shown and active. Its helpers reach the compare panel, its
// window, and the window's table and summary by object name, and a temporary folder holds the
// image files the tests write.
class Compare : public SimFixture {
public:
    void SetUp() override {
        SimFixture::SetUp();
        // The form is shown and made active before each test so that the choices menu the button
        // opens is visible, which choose() asserts.
        showActive(&form());
    }

    ConfigComparePanel& panel() { return form().compare(); }
    // window() is null until a comparison has opened one. table() then returns null rather than
    // searching it, while summary() and groups() need an open window.
    ConfigCompareWindow* window() { return panel().compareWindow(); }
    QTreeWidget* table() {
        return window() ? window()->findChild<QTreeWidget*>(QStringLiteral("CompareTable"))
                        : nullptr;
    }
    QString summary() {
        return window()->findChild<QLabel*>(QStringLiteral("CompareSummary"))->text();
    }
    QStringList groups() {
        QStringList names;
        for (int g = 0; g < table()->topLevelItemCount(); ++g)
            names << table()->topLevelItem(g)->text(0);
        return names;
    }

    // Opens the choice from the button on the "Интерфейс" tab and picks `item`.
    void choose(const char* item) {
        // The button press must show the choices menu, and the item is looked up by its object
        // name and must be enabled. The menu is closed first, as picking an item would close it,
        // and then the action is triggered directly.
        click("CompareConfigButton");
        auto* choices = form().findChild<QMenu*>(QStringLiteral("CompareChoices"));
        ASSERT_NE(choices, nullptr);
        ASSERT_TRUE(choices->isVisible());
        QAction* action = choices->findChild<QAction*>(QString::fromLatin1(item));
        ASSERT_NE(action, nullptr) << item;
        ASSERT_TRUE(action->isEnabled()) << item;
        choices->close();
        action->trigger();
    }

    void connectToSimulator() {
        click("ConnectCom");
        // On failure the log lines are printed, since the connection writes its outcome there.
        ASSERT_TRUE(objects.device.isConnected()) << logLines().join('\n').toStdString();
    }

    // Types `text` into the edit field and accepts it, as the user does.
    void type(const char* field, const QString& text) {
        // Climbs the parent chain from the edit to the page that is a tab of the settings tab
        // widget and shows that page, so the edit can take focus. A null page means the edit sits
        // on no tab.
        auto* edit = child<QLineEdit>(field);
        auto* tabs = child<QTabWidget>("PageControl_Tars45");
        QWidget* page = edit;
        while (page && tabs->indexOf(page) < 0)
            page = page->parentWidget();
        ASSERT_NE(page, nullptr);
        tabs->setCurrentWidget(page);
        edit->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(edit, text);
        // Return accepts the typed text into the edited image.
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // Writes the first `size` bytes of the image raw into the temporary folder and returns the
    // path; a smaller size gives a truncated file. EXPECT rather than ASSERT is used because
    // gtest's fatal assertions only work in functions returning void.
    QString writeImage(const ParamImage& image, const char* name, int size = ImageSize) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(image.data()), size);
        return path;
    }

    // Folder for the files writeImage creates; it is removed with the fixture.
    QTemporaryDir dir;
};

// The item in the device menu and the button on the interface tab carry the same caption and open
// the same choices menu, whose three items must come in this order.
TEST_F(Compare, MenuItemAndButtonOpenTheSameChoice) {
    auto* item = form().findChild<QAction*>(QStringLiteral("CompareConfig"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QString::fromUtf8("Сравнить…"));
    EXPECT_TRUE(child<QMenu>("MenuDevice")->actions().contains(item));
    EXPECT_EQ(child<QPushButton>("CompareConfigButton")->text(), QString::fromUtf8("Сравнить…"));
    auto* choices = form().findChild<QMenu*>(QStringLiteral("CompareChoices"));
    ASSERT_NE(choices, nullptr);
    item->trigger();
    EXPECT_TRUE(choices->isVisible());
    QStringList texts;
    for (QAction* a : choices->actions())
        texts << a->text();
    EXPECT_EQ(texts,
              QString::fromUtf8("с файлом…|с заводскими установками|с прочитанной из прибора")
                  .split(u'|'));
    // Nothing read yet: no instrument's image to compare with.
    EXPECT_FALSE(choices->findChild<QAction*>(QStringLiteral("CompareWithDevice"))->isEnabled());
    choices->close();
    // The panel is called directly, past the disabled action, to reach the refusal: no window
    // opens and exactly one message says nothing was read.
    panel().compareWithDevice();
    EXPECT_EQ(window(), nullptr);
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].contains(QString::fromUtf8("не прочитана")));
}

// The window starts on the factory image; an edit is the one difference from it.
TEST_F(Compare, WithFactorySettings) {
    choose("CompareWithFactory");
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(window()->isVisible());
    // The window must lie inside the available screen area and be at most 1366 pixels wide.
    EXPECT_TRUE(placement::availableArea(window()).contains(window()->frameGeometry()));
    EXPECT_LE(window()->frameGeometry().width(), 1366);
    EXPECT_EQ(summary(), QString::fromUtf8("Различий нет"));
    EXPECT_EQ(table()->topLevelItemCount(), 0);
    EXPECT_EQ(table()->headerItem()->text(3), QString::fromUtf8("Заводские"));

    // After a setpoint is typed, a second comparison rebuilds the table with the one row.
    // startsWith allows text after the caption and the value.
    type("sCh1", QStringLiteral("12"));
    choose("CompareWithFactory");
    const QStringList lines = tableLines(*table());
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    const QStringList columns = lines[0].split(u'\t');
    EXPECT_EQ(columns[0], QString::fromUtf8("Уставки"));
    EXPECT_TRUE(columns[1].startsWith(QString::fromUtf8("Уставка ПУ 1"))) << lines[0].toStdString();
    EXPECT_TRUE(columns[2].startsWith(child<QLineEdit>("sCh1")->text())) << lines[0].toStdString();
    EXPECT_EQ(summary(), QString::fromUtf8("Различий: 1"));
}

TEST_F(Compare, WithTheInstrumentShowsTheEditedFieldUnderItsTab) {
    // Connecting reads the instrument's configuration, so right afterwards both sides are equal
    // and the table is empty.
    connectToSimulator();
    choose("CompareWithDevice");
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(summary(), QString::fromUtf8("Различий нет"));
    EXPECT_EQ(table()->headerItem()->text(2), QString::fromUtf8("В программе"));
    EXPECT_EQ(table()->headerItem()->text(3), QString::fromUtf8("В приборе"));

    // The value before typing is the instrument's. The assert makes sure typing 37 really changed
    // the field; otherwise there would be no difference to list.
    const QString before = child<QLineEdit>("sCh1")->text();
    type("sCh1", QStringLiteral("37"));
    const QString after = child<QLineEdit>("sCh1")->text();
    ASSERT_NE(before, after);
    choose("CompareWithDevice");
    EXPECT_EQ(groups(), QStringList{QString::fromUtf8("Уставки")});
    const QStringList lines = tableLines(*table());
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    const QStringList columns = lines[0].split(u'\t');
    EXPECT_TRUE(columns[1].startsWith(QString::fromUtf8("Уставка ПУ 1"))) << lines[0].toStdString();
    EXPECT_TRUE(columns[2].startsWith(after)) << lines[0].toStdString();
    // Column 3 is the instrument's side, so it still shows the value from before the edit.
    EXPECT_TRUE(columns[3].startsWith(before)) << lines[0].toStdString();
}

// The window's rows are the command line's lines, grouped by tab in the tabs' order; a byte
// no field covers is compared too.
TEST_F(Compare, WithAFileListsWhatTheCoreComparisonFinds) {
    // Flips all bits of one byte that no field covers. Three field bytes get a value that always
    // differs from the current one (1↔2 or 2↔3), so exactly four differences exist whatever the
    // image held.
    const int uncovered = firstUncoveredOffset();
    ASSERT_GE(uncovered, 0);
    ParamImage file = objects.device.editImage;
    file.setU8(uncovered, uint8_t(file.u8(uncovered) ^ 0xFF));
    file.setU8(Field::ArDt, uint8_t(file.u8(Field::ArDt) == 1 ? 2 : 1)); // Архив
    file.setU8(Field::OutLm, uint8_t(file.u8(Field::OutLm) == 1 ? 2 : 1)); // Токовый выход
    file.setU8(Field::SelSh, uint8_t(file.u8(Field::SelSh) == 2 ? 3 : 2)); // Измерение
    // The dialog stub hands this path to the file dialog that choose() opens.
    dialogs.answerPath(writeImage(file, "other.bin"));
    choose("CompareWithFile");
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(table()->headerItem()->text(3), QString::fromUtf8("В файле"));
    EXPECT_TRUE(window()->windowTitle().contains(QStringLiteral("other.bin")));

    // The expected lines come from the core diff of the edited side against a copy carrying the
    // file's image and the generation derived from its version. The window is thus checked against
    // the core result, not against hand-written lines.
    ImageContext fileSide = panel().editedSide();
    fileSide.image = file;
    fileSide.generation = generationFromVersion(file.version());
    QStringList expected = coreLines(diffImages(panel().editedSide(), fileSide));
    ASSERT_EQ(expected.size(), 4);
    QStringList shown = tableLines(*table());
    EXPECT_EQ(groups(),
              QString::fromUtf8("Архив|Измерение|Токовый выход|Байты вне полей").split(u'|'));
    // The uncovered row shows the offset text and both bytes as two lower-case hex digits. For
    // example, 0x0A and its flip 0xF5 appear as 0a and f5; toLower applies to the whole line.
    EXPECT_EQ(shown.last(),
              QStringLiteral("%1\t—\t%2\t%3")
                  .arg(uncoveredOffsetText(uncovered))
                  .arg(objects.device.editImage.u8(uncovered), 2, 16, QLatin1Char('0'))
                  .arg(file.u8(uncovered), 2, 16, QLatin1Char('0'))
                  .toLower())
        << shown.join('\n').toStdString();
    // Sorting both lists makes the comparison independent of row order, which groups() has already
    // checked.
    shown.sort();
    expected.sort();
    EXPECT_EQ(shown, expected);
}

TEST_F(Compare, RefusesWhatIsNoConfigurationFile) {
    struct Case {
        const char* name;
        QString path;
        const char* says;
    };
    // short.bin is 24 bytes short of an image. long.bin gets one byte appended; the QFile is
    // scoped so it is closed before the file is chosen. The expected texts 1000 and 1025 bytes
    // follow from an image size of 1024.
    const QString shortFile = writeImage(objects.device.editImage, "short.bin", ImageSize - 24);
    const QString longFile = writeImage(objects.device.editImage, "long.bin", ImageSize);
    {
        QFile grow(longFile);
        ASSERT_TRUE(grow.open(QIODevice::Append));
        grow.write("x");
    }
    // Each case expects one message containing its fragment: a folder is not a regular file, a
    // wrong size is named in bytes, and a missing file by its name.
    const Case cases[] = {
        {"folder", dir.path(), "не обычный файл"},
        {"short", shortFile, "1000 байт"},
        {"long", longFile, "1025 байт"},
        {"missing", dir.filePath(QStringLiteral("none.bin")), "none.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier messages are cleared so that the count of one belongs to this case.
        dialogs.clear();
        dialogs.answerPath(c.path);
        choose("CompareWithFile");
        EXPECT_EQ(window(), nullptr);
        ASSERT_EQ(dialogs.messages().size(), 1);
        EXPECT_TRUE(dialogs.messages()[0].contains(QString::fromUtf8(c.says)))
            << dialogs.messages()[0].toStdString();
    }
    // A cancelled choice says nothing.
    dialogs.clear();
    // No path is queued for the file dialog here, which the test treats as the user cancelling.
    choose("CompareWithFile");
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_EQ(window(), nullptr);
}

// Opens a file comparison with two differences: the output limit, and the 16-bit value two bytes
// after sCh1, which the test expects under control sCh2.
TEST_F(Compare, DoubleClickShowsTheFieldOnItsTab) {
    auto* tabs = child<QTabWidget>("PageControl_Tars45");
    ParamImage file = objects.device.editImage;
    file.setU8(Field::OutLm, uint8_t(file.u8(Field::OutLm) == 1 ? 2 : 1));
    file.setU16(Field::sCh1 + 2, uint16_t(file.u16(Field::sCh1 + 2) + 50));
    dialogs.answerPath(writeImage(file, "other.bin"));
    // The menu item is used instead of the button. The choices menu is closed and the file action
    // triggered by object name.
    child<QAction>("CompareConfig")->trigger();
    form().findChild<QMenu*>(QStringLiteral("CompareChoices"))->close();
    form().findChild<QAction*>(QStringLiteral("CompareWithFile"))->trigger();
    ASSERT_NE(window(), nullptr);
    // Waits until the window is exposed so that visualItemRect gives positions the mouse events
    // can hit.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));

    struct Case {
        const char* tab;
        const char* control;
    };
    for (const Case& c : {Case{"Токовый выход", "OutLm"}, Case{"Уставки", "sCh2"}}) {
        SCOPED_TRACE(c.control);
        // Each case starts on the first tab, so the switch to the field's tab is observable.
        tabs->setCurrentIndex(0);
        const auto found = table()->findItems(QString::fromUtf8(c.tab), Qt::MatchExactly, 0);
        ASSERT_EQ(found.size(), 1);
        QTreeWidgetItem* row = found[0]->child(0);
        ASSERT_NE(row, nullptr);
        QWidget* viewport = table()->viewport();
        const QRect rect = table()->visualItemRect(row);
        doubleClick(viewport, rect.center());
        EXPECT_EQ(tabs->tabText(tabs->currentIndex()), QString::fromUtf8(c.tab));
        QWidget* control = child(c.control);
        // focusWidget names the form's focus child at once. hasFocus also needs the form's window
        // to be active, so it is polled for up to a second.
        EXPECT_EQ(form().focusWidget(), control);
        EXPECT_TRUE(QTest::qWaitFor([&] { return control->hasFocus(); }, 1000));
    }
    // A group row is no field: nothing moves.
    tabs->setCurrentIndex(0);
    // Top-level item 0 is a group row; double-clicking it must leave the first tab selected.
    const QRect group = table()->visualItemRect(table()->topLevelItem(0));
    doubleClick(table()->viewport(), group.center());
    EXPECT_EQ(tabs->currentIndex(), 0);
}

} // namespace

namespace {

// Every field a tab shows has a control to go to; the version is on the status bar only.
TEST_F(Compare, EveryFieldOfATabHasItsControl) {
    // Fields shown as the version have no control. Every other field's control must have an
    // ancestor that is a page of the settings tabs, and that page's tab text must equal the
    // field's tab.
    for (const ImageField& field : imageFields()) {
        SCOPED_TRACE(field.caption.toStdString());
        QWidget* control = form().editor().controlOf(field);
        if (field.show == FieldShow::Version) {
            EXPECT_EQ(control, nullptr);
            continue;
        }
        ASSERT_NE(control, nullptr);
        auto* tabs = child<QTabWidget>("PageControl_Tars45");
        int index = -1;
        // Walks up from the control until an ancestor is a tab page; index stays -1 if none is.
        for (QWidget* w = control; w && index < 0; w = w->parentWidget())
            index = tabs->indexOf(w);
        ASSERT_GE(index, 0) << control->objectName().toStdString();
        EXPECT_EQ(tabs->tabText(index), field.tab) << control->objectName().toStdString();
    }
}

} // namespace
