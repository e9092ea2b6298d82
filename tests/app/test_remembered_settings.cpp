// What the windows remember between runs: set in one set of windows, closed, and found again
// in the next. The per-user configuration folder is the test's own (gui_main).
#include "SimFixture.h"

#include "RememberedSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>

namespace {

class RememberedWindows : public SimFixture {
protected:
    void SetUp() override {
        // Checked before the base fixture sets up, so a missing temporary folder stops the test at
        // once.
        ASSERT_TRUE(dir.isValid());
        SimFixture::SetUp();
    }
    void TearDown() override {
        // The test may point the stable-name lookup at its own folder; unsetting the variable
        // keeps later tests off that folder.
        qunsetenv("TARS45_SERIAL_BY_ID");
        SimFixture::TearDown();
    }

    QString folder(const QString& name) const {
        // mkpath also succeeds when the folder already exists, so calling this twice with one name
        // is harmless.
        QDir().mkpath(dir.filePath(name));
        return dir.filePath(name);
    }

    // The main window closes as the user closes it; the next windows start with objects as a
    // new run has them.
    void restart() {
        form().close();
        // A refused close leaves the form visible and would make the next windows start beside the
        // old ones.
        ASSERT_TRUE(form().isHidden()) << "the close was refused";
        // Reset to what a new run has, so any value found after createWindows must come from the
        // remembered settings.
        objects.DeviceAddress = 1;
        objects.folders = {};
        createWindows();
    }

    QCheckBox* chartCheck(const char* name) {
        auto* box = RgWin->findChild<QCheckBox*>(QLatin1String(name));
        EXPECT_NE(box, nullptr) << name;
        return box;
    }

    // Only the log lines that report on the settings file.
    QStringList settingsLogLines() { return logLines().filter(QStringLiteral("Файл настроек")); }

    QTemporaryDir dir;
};

TEST_F(RememberedWindows, ChoicesOfOneRunAreThereInTheNext) {
    // The simulator's terminal has a stable name, as a USB adapter has.
    const QString byId = folder(QStringLiteral("by-id"));
    const QString stable = byId + QStringLiteral("/usb-Test_Adapter_0042-if00-port0");
    // A symbolic link to the simulator's terminal; the port is remembered under this stable path,
    // as checked after the restart.
    ASSERT_TRUE(QFile::link(device, stable));
    qputenv("TARS45_SERIAL_BY_ID", byId.toLocal8Bit());

    const QString archive = folder(QStringLiteral("архив"));
    const QString programs = folder(QStringLiteral("programs"));
    const QString exports = folder(QStringLiteral("exports"));
    const QString layout = dir.filePath(QStringLiteral("my-layout.txt"));
    {
        QFile f(layout);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The layout file's content; the test checks only that its path is remembered.
        f.write("15\n20\n25\n5\n5\n");
    }

    form().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form()));
    child<QComboBox>("DevSpd")->setCurrentIndex(2); // 9600
    child<QLineEdit>("DevAdr")->setText(QStringLiteral("17"));
    // Each answerPath comes just before the control whose chooser it answers: archive folder,
    // program folder, chart picture, chart layout.
    dialogs.answerPath(archive);
    child<QPushButton>("BitBtn3")->click();
    dialogs.answerPath(programs);
    child<QPushButton>("BitBtn15")->click();
    // The picture is saved into `exports`; after the restart the picture dialog is expected to
    // open in that folder.
    dialogs.answerPath(exports + QStringLiteral("/chart.png"));
    RgWin->SavePictureClick();
    dialogs.answerPath(layout);
    Graf->TextPathBtnClick();

    RgWin->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(RgWin));
    RgWin->resize(520, 380);
    RgWin->move(40, 30);
    chartCheck("BlockSek")->setChecked(true);
    chartCheck("BlockBndP")->setChecked(false);
    chartCheck("PinMarkers")->setChecked(true);
    const QPoint chartPos = RgWin->pos();
    const QSize chartSize = RgWin->size();
    const QPoint formPos = form().pos();

    // Service mode is this run's only.
    form().ApplicationEvents1Message(13);
    // The Service panel shown by these two messages must be hidden again after the restart, with
    // the service log off.
    form().ApplicationEvents1Message(12);
    ASSERT_FALSE(child("Service")->isHidden());

    restart();
    // The port is read back as the stable link, not as the simulator's own device path.
    EXPECT_EQ(QSettings(RememberedSettings::defaultPath(), QSettings::IniFormat)
                  .value(QStringLiteral("connection/port"))
                  .toString(),
              stable);
    // No settings line means the file written by the first run was read without complaint.
    EXPECT_TRUE(settingsLogLines().isEmpty()) << logLines().join('\n').toStdString();
    EXPECT_EQ(child<QComboBox>("DevSpd")->currentIndex(), 2);
    EXPECT_EQ(objects.port.baud(), 9600);
    EXPECT_EQ(child<QLineEdit>("DevAdr")->text(), QStringLiteral("17"));
    EXPECT_EQ(objects.DeviceAddress, 17);
    EXPECT_TRUE(chartCheck("BlockSek")->isChecked());
    EXPECT_FALSE(chartCheck("BlockBndP")->isChecked());
    // Not touched in the first run, so it keeps its checked state.
    EXPECT_TRUE(chartCheck("BlockBndT")->isChecked()) << "left as it was";
    EXPECT_TRUE(chartCheck("PinMarkers")->isChecked());
    EXPECT_EQ(Graf->chosenFile, layout);

    // The folders are compared only after the form has been shown, since restart cleared them and
    // the form is expected to fill them again from the settings.
    form().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form()));
    EXPECT_EQ(form().pos(), formPos);
    EXPECT_EQ(objects.folders.archive, QDir::toNativeSeparators(archive));
    EXPECT_EQ(objects.folders.program,
              QDir::toNativeSeparators(programs + QStringLiteral("/Prog/")));
    EXPECT_EQ(child<QLineEdit>("Dir_Prog")->text(), objects.folders.program);
    dialogs.clear();
    // saveFolders records the folders the dialogs opened in, and `clear` leaves only this one.
    RgWin->SavePictureClick(); // cancelled: the dialog opened where the last save went
    ASSERT_FALSE(dialogs.saveFolders().isEmpty());
    EXPECT_EQ(QDir(dialogs.saveFolders().last()), QDir(exports));
    RgWin->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(RgWin));
    EXPECT_EQ(RgWin->pos(), chartPos);
    EXPECT_EQ(RgWin->size(), chartSize);
    Graf->show();
    EXPECT_EQ(child<QLineEdit>("DevAdr")->text(), QStringLiteral("17"));
    EXPECT_TRUE(Graf->findChild<QLineEdit*>(QStringLiteral("TextPathEdit"))
                    ->text()
                    .endsWith(QStringLiteral("my-layout.txt")));
    Graf->close();

    EXPECT_TRUE(child("Service")->isHidden());
    EXPECT_FALSE(objects.modbus.serviceLog);
}

TEST_F(RememberedWindows, PortGivenInTheEnvironmentWinsOverTheRememberedOne) {
    sim::Simulator other;
    ASSERT_TRUE(other.start()) << other.lastError();
    // A second simulator gives a real device path to remember, distinct from the fixture's own.
    const QString remembered = QString::fromStdString(other.devicePath());
    {
        RememberedSettings settings;
        settings.values.port = remembered;
        ASSERT_TRUE(settings.save());
    }
    // Both ports are listed in the environment, joined with a colon; the variable is unset right
    // after the windows are built.
    qputenv("TARS45_PORTS", (device + QLatin1Char(':') + remembered).toLocal8Bit());
    createWindows();
    qunsetenv("TARS45_PORTS");
    auto* ports = child<QComboBox>("SetCom");
    ASSERT_GE(ports->findText(remembered, Qt::MatchEndsWith), 0) << "both are listed";
    // The environment's port is selected, even though the remembered one is listed too.
    EXPECT_TRUE(ports->currentText().endsWith(device)) << ports->currentText().toStdString();
}

TEST_F(RememberedWindows, DamagedSettingsFileIsIgnoredWithOneLogLine) {
    const QString file = RememberedSettings::defaultPath();
    QDir().mkpath(QFileInfo(file).absolutePath());
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A section header missing its closing bracket and two non-ASCII bytes.
        f.write("[connection\naddress=99\n\xff\xfe");
    }
    createWindows();
    const QStringList lines = settingsLogLines();
    // Exactly one line, and it names the damaged file's path.
    ASSERT_EQ(lines.size(), 1) << logLines().join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains(QDir::toNativeSeparators(file))) << lines[0].toStdString();
    // Falls back to the defaults: address 1, and the current folder as the archive.
    EXPECT_EQ(child<QLineEdit>("DevAdr")->text(), QStringLiteral("1"));
    EXPECT_EQ(objects.DeviceAddress, 1);
    form().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form()));
    EXPECT_EQ(objects.folders.archive, QDir::toNativeSeparators(QDir::currentPath()));

    // The next run starts from good settings; the damaged file is kept beside them.
    child<QLineEdit>("DevAdr")->setText(QStringLiteral("9"));
    // Closing writes good settings over the damaged file, which is kept under the name with ".bad"
    // appended.
    restart();
    EXPECT_TRUE(settingsLogLines().isEmpty()) << logLines().join('\n').toStdString();
    EXPECT_EQ(objects.DeviceAddress, 9);
    EXPECT_TRUE(QFileInfo::exists(file + QStringLiteral(".bad")));
}

} // namespace
