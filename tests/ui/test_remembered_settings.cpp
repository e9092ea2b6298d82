/*
 * Tests RememberedSettings through real files in a folder of each test's own: a save and a load
 * bring every value back, each unusable stored value is dropped alone while the others stay, and a
 * damaged or unreadable file gives a one-line problem. The free functions are checked directly:
 * stablePortName and portDeviceNow map between a device and its link in a by-id folder, and
 * keptOnScreen fits a saved window place to the screens there now. Each load is given the list of
 * speeds it accepts.
 */
#include "RememberedSettings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The speeds load accepts: a stored speed outside this list, such as 12345, is not remembered.
const QList<int> Speeds{2400, 4800, 9600, 19200, 38400, 57600, 115200};

// Missing parent folders are made first, so that a path such as config/tars45/... can be written
// in a fresh temporary folder.
void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// A file that cannot be opened reads as an empty array.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test has a folder of its own, and the per-user configuration folder points into it, so
// that nothing here reads or writes the user's own settings. (QSettings keeps every file it has
// read for the whole run: a path is never read twice with different contents.)
class RememberedSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Kept so that TearDown can put the variable back for whatever runs next.
        oldConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", oldConfigHome); }

    QString path(const QString& name) const { return dir.filePath(name); }
    // Made on disk, not only named: the settings check that remembered folders exist.
    QString folder(const QString& name) const {
        QDir().mkpath(path(name));
        return path(name);
    }

    QTemporaryDir dir;
    QByteArray oldConfigHome;
};

TEST_F(RememberedSettingsTest, FileIsInThePerUserConfigurationFolder) {
    // With XDG_CONFIG_HOME pointed at dir/config, the default file lands inside this test's
    // folder.
    EXPECT_EQ(RememberedSettings::defaultPath(), path("config/tars45/tars45-config.conf"));
}

TEST_F(RememberedSettingsTest, NothingRememberedWithoutAFile) {
    // The folder of this file does not exist; load then reports no problem and every value keeps
    // its empty or zero default.
    RememberedSettings settings(path("none/tars45-config.conf"));
    settings.load(Speeds);
    EXPECT_TRUE(settings.problem().isEmpty());
    EXPECT_TRUE(settings.values.port.isEmpty());
    EXPECT_EQ(settings.values.speed, 0);
    EXPECT_EQ(settings.values.address, 0);
    EXPECT_TRUE(settings.values.archiveFolder.isEmpty());
    EXPECT_TRUE(settings.values.mainWindow.isEmpty());
    EXPECT_TRUE(settings.values.chartChecks.isEmpty());
}

TEST_F(RememberedSettingsTest, EveryValueComesBackAfterASave) {
    // The layout file must exist to be remembered: a missing one is dropped in the next test.
    writeFile(path("layout.txt"), "10\n");
    RememberedValues v;
    v.port = QStringLiteral("/dev/serial/by-id/usb-Adapter_A1-if00-port0");
    v.speed = 38400;
    v.address = 247;
    // A Cyrillic name and, below, a name with spaces check that such paths survive the round trip.
    v.archiveFolder = folder("Архивы");
    // Kept although Prog/ itself does not exist, as long as its parent does; a path under a parent
    // that is gone is dropped below.
    v.programFolder = folder("prog") + QStringLiteral("/Prog/"); // made when first needed
    v.exportFolder = folder("export with spaces");
    // A negative x comes back as saved: fitting to the screens is keptOnScreen's work, not load's.
    v.mainWindow = {QPoint(-20, 15), QSize(900, 700)};
    v.chartWindow = {QPoint(300, 200), QSize(640, 480)};
    v.chartChecks = {{QStringLiteral("BlockSek"), true}, {QStringLiteral("BlockBndP"), false}};
    v.printLayoutFile = path("layout.txt");

    // Its folders do not exist yet, so save has to make them.
    const QString file = path("config/tars45/tars45-config.conf");
    RememberedSettings written(file);
    written.values = v;
    ASSERT_TRUE(written.save());

    // A second object on the same file, so every value read comes from what save wrote.
    RememberedSettings read(file);
    read.load(Speeds);
    EXPECT_TRUE(read.problem().isEmpty());
    EXPECT_EQ(read.values.port, v.port);
    EXPECT_EQ(read.values.speed, v.speed);
    EXPECT_EQ(read.values.address, v.address);
    EXPECT_EQ(read.values.archiveFolder, v.archiveFolder);
    EXPECT_EQ(read.values.programFolder, v.programFolder);
    EXPECT_EQ(read.values.exportFolder, v.exportFolder);
    EXPECT_EQ(read.values.mainWindow, v.mainWindow);
    EXPECT_EQ(read.values.chartWindow, v.chartWindow);
    EXPECT_EQ(read.values.chartChecks, v.chartChecks);
    EXPECT_EQ(read.values.printLayoutFile, v.printLayoutFile);
}

TEST_F(RememberedSettingsTest, ValuesThatCannotBeUsedAreNotRemembered) {
    writeFile(path("a-file"), "x");
    // Each case stores one unusable value beside a good port; 0 and 248 are refused as addresses
    // where 247 above was kept.
    const struct {
        const char* key;
        QString value;
        std::function<bool(const RememberedValues&)> unremembered;
    } cases[] = {
        {"connection/speed", QStringLiteral("12345"), [](auto& v) { return v.speed == 0; }},
        {"connection/speed", QStringLiteral("fast"), [](auto& v) { return v.speed == 0; }},
        {"connection/address", QStringLiteral("0"), [](auto& v) { return v.address == 0; }},
        {"connection/address", QStringLiteral("248"), [](auto& v) { return v.address == 0; }},
        {"folders/archive", path("gone"), [](auto& v) { return v.archiveFolder.isEmpty(); }},
        {"folders/program", path("a-file"), [](auto& v) { return v.programFolder.isEmpty(); }},
        {"folders/program", path("gone/Prog/"), [](auto& v) { return v.programFolder.isEmpty(); }},
        {"folders/export", QString(), [](auto& v) { return v.exportFolder.isEmpty(); }},
        {"windows/main", QStringLiteral("10 20 300"),
         [](auto& v) { return v.mainWindow.isEmpty(); }},
        {"windows/chart", QStringLiteral("10 20 0 400"),
         [](auto& v) { return v.chartWindow.isEmpty(); }},
        {"windows/chart", QStringLiteral("a b c d"),
         [](auto& v) { return v.chartWindow.isEmpty(); }},
        {"chart/BlockSek", QStringLiteral("maybe"),
         [](auto& v) { return v.chartChecks.isEmpty(); }},
        {"print/layoutFile", path("missing.txt"),
         [](auto& v) { return v.printLayoutFile.isEmpty(); }},
        {"print/layoutFile", folder("a-folder"),
         [](auto& v) { return v.printLayoutFile.isEmpty(); }},
    };
    // n gives every case a file of its own, since QSettings would show a reused path with the
    // contents it read first.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.toStdString());
        const QString file = path(QStringLiteral("bad%1.conf").arg(n++));
        {
            // The inner scope ends the QSettings, which writes the file before RememberedSettings
            // reads it.
            QSettings s(file, QSettings::IniFormat);
            s.setValue(QLatin1String(c.key), c.value);
            s.setValue(QStringLiteral("connection/port"), QStringLiteral("/dev/ttyUSB0"));
        }
        RememberedSettings settings(file);
        settings.load(Speeds);
        // An unusable value is dropped silently: unlike a damaged file, it leaves no problem.
        EXPECT_TRUE(settings.problem().isEmpty());
        EXPECT_TRUE(c.unremembered(settings.values));
        // One value that cannot be used leaves the others.
        EXPECT_EQ(settings.values.port, QStringLiteral("/dev/ttyUSB0"));
    }
}

TEST_F(RememberedSettingsTest, DamagedFileIsIgnoredWithOneLineAndKeptAsideAtTheNextSave) {
    const QString file = path("config/tars45/tars45-config.conf");
    // An unclosed section header and control bytes make the file unreadable as a settings file.
    const QByteArray damaged("[connection\nspeed=9600\n\x01\x02\xff garbage");
    writeFile(file, damaged);

    RememberedSettings settings(file);
    settings.load(Speeds);
    // Even speed=9600, which alone would be accepted, is not taken from the damaged file.
    EXPECT_EQ(settings.values.speed, 0);
    EXPECT_FALSE(settings.problem().isEmpty());
    EXPECT_TRUE(settings.problem().contains(file)) << settings.problem().toStdString();
    // One line that names the file.
    EXPECT_FALSE(settings.problem().contains(QLatin1Char('\n')));

    settings.values.address = 5;
    ASSERT_TRUE(settings.save());
    // save keeps the damaged file byte for byte beside it with a .bad suffix, then writes a fresh
    // file holding only the current values.
    EXPECT_EQ(readFile(file + QStringLiteral(".bad")), damaged);
    const QByteArray fresh = readFile(file);
    EXPECT_TRUE(fresh.contains("address=5")) << fresh.toStdString();
    EXPECT_FALSE(fresh.contains("speed")) << "nothing of the damaged file is taken over";
}

TEST_F(RememberedSettingsTest, UnreadablePathIsIgnoredWithOneLineAndLeftAsItIs) {
    // Tests may run as root, whom no file mode stops: a folder stands where the file belongs.
    const QString file = folder("config/tars45/tars45-config.conf");
    writeFile(file + QStringLiteral("/inside"), "mine");

    RememberedSettings settings(file);
    settings.load(Speeds);
    EXPECT_TRUE(settings.problem().contains(file)) << settings.problem().toStdString();
    EXPECT_FALSE(settings.problem().contains(QLatin1Char('\n')));
    settings.values.address = 5;
    // save fails instead of replacing the folder, which keeps its contents.
    EXPECT_FALSE(settings.save());
    EXPECT_TRUE(QFileInfo(file).isDir());
    EXPECT_EQ(readFile(file + QStringLiteral("/inside")), "mine");
}

TEST_F(RememberedSettingsTest, PortIsKeptByItsStableNameAndFoundAgainUnderItsNewDevice) {
    // Regular files stand in for the devices: the links are what is looked at.
    const QString devices = folder("dev");
    const QString byId = folder("by-id");
    writeFile(devices + QStringLiteral("/ttyUSB0"), "");
    writeFile(devices + QStringLiteral("/ttyUSB1"), "");
    writeFile(devices + QStringLiteral("/ttyS0"), "");
    const QString link = byId + QStringLiteral("/usb-Adapter_A1-if00-port0");
    ASSERT_TRUE(QFile::link(devices + QStringLiteral("/ttyUSB0"), link));
    // A link to ttyUSB9, which was never made: an adapter that is not plugged in.
    ASSERT_TRUE(QFile::link(devices + QStringLiteral("/ttyUSB9"),
                            byId + QStringLiteral("/usb-Unplugged-if00-port0")));

    // A device behind a by-id link is remembered by the link's name.
    EXPECT_EQ(stablePortName(devices + QStringLiteral("/ttyUSB0"), byId), link);
    EXPECT_EQ(stablePortName(devices + QStringLiteral("/ttyS0"), byId),
              devices + QStringLiteral("/ttyS0"))
        << "a port without a stable name is kept by its device";
    // A device that does not exist, and one looked up without a by-id folder, are kept as given.
    EXPECT_EQ(stablePortName(devices + QStringLiteral("/ttyACM5"), byId),
              devices + QStringLiteral("/ttyACM5"));
    EXPECT_EQ(stablePortName(devices + QStringLiteral("/ttyUSB0"), path("no-by-id")),
              devices + QStringLiteral("/ttyUSB0"));

    // portDeviceNow follows the link to whatever device it points at now.
    EXPECT_EQ(portDeviceNow(link, byId), devices + QStringLiteral("/ttyUSB0"));
    // The adapter plugged in again came back as another device.
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(devices + QStringLiteral("/ttyUSB1"), link));
    EXPECT_EQ(portDeviceNow(link, byId), devices + QStringLiteral("/ttyUSB1"));
    EXPECT_EQ(portDeviceNow(devices + QStringLiteral("/ttyS0"), byId),
              devices + QStringLiteral("/ttyS0"));
    const QString unplugged = byId + QStringLiteral("/usb-Unplugged-if00-port0");
    // A link whose device does not exist is returned unchanged.
    EXPECT_EQ(portDeviceNow(unplugged, byId), unplugged) << "names no device that is listed";
}

TEST(RememberedPlaceTest, KeptOnAScreenThatIsThere) {
    // The second screen starts at x 1920; the heights are the working areas.
    const QList<QRect> two{QRect(0, 0, 1920, 1050), QRect(1920, 0, 1280, 1000)};
    const QList<QRect> one{QRect(0, 0, 1920, 1050)};
    // The frame around the inner size: 4 left and right, 30 above, 4 below.
    const struct {
        const char* what;
        RememberedPlace saved;
        QList<QRect> screens;
        RememberedPlace restored;
    } cases[] = {
        {"wholly on its screen", {{100, 50}, {800, 600}}, two, {{100, 50}, {800, 600}}},
        {"on the second screen", {{2000, 100}, {800, 600}}, two, {{2000, 100}, {800, 600}}},
        {"partly off the edge", {{1800, 900}, {400, 300}}, one, {{1512, 716}, {400, 300}}},
        {"larger than the screen", {{0, 0}, {2500, 1200}}, one, {{0, 0}, {1912, 1016}}},
        {"on a screen unplugged since", {{2000, 100}, {800, 600}}, one, {}},
        {"nowhere near a screen", {{-5000, -5000}, {800, 600}}, two, {}},
        {"none remembered", {}, two, {}},
    };
    // The expected places follow from that frame: the saved point is the frame's top-left and the
    // size is the inner one. At (1800, 900) with 400 x 300 the frame is 408 x 334, so on 1920 x
    // 1050 it moves to (1920 - 408, 1050 - 334) = (1512, 716); a place too large shrinks to 1912 x
    // 1016; a place on no present screen comes back empty rather than moved.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(keptOnScreen(c.saved, c.screens), c.restored);
    }
}

} // namespace
