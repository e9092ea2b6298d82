/*
 * Builds the application's six windows and connects each window's callbacks to the others. It also
 * carries the user's settings across runs. applyRemembered puts the saved port, speed, address,
 * folders, window places and chart check boxes into the widgets before any window is shown.
 * remember, hooked to the main window's closing callback, reads them back and saves them. Free
 * functions open an archive named on the command line and decide whether a windowing system can be
 * reached.
 */
#include "Startup.h"

#include "AppObjects.h"
#include "InstrumentSearch.h"
#include "LiveMonitor.h"

#include "Rgabout.h"
#include "Rglst.h"
#include "Rgmon.h"
#include "Rgprn.h"
#include "Rgsim.h"
#include "WindowPlacement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace {

// The chart's check boxes that are the user's taste; "Уставки" follows the file shown.
const char* const RememberedChecks[] = {"BlockBndP", "BlockBndT", "BlockSek", "PinMarkers"};

// Baud rates in table order; a combo-box index and a remembered speed are mapped to each other
// through this list.
QList<int> speeds() {
    return QList<int>(std::begin(BaudTable), std::end(BaudTable));
}

// The usable area of each screen attached now, so a remembered window place can be checked against
// the screens actually present.
QList<QRect> screenAreas() {
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    return areas;
}

// The device of the selector's current port; empty when none is listed.
QString selectedDevice(const QComboBox& box, const ComPort& port) {
    // currentIndex is -1 when the combo box lists nothing, which gives an empty device rather than
    // a lookup of empty text.
    return box.currentIndex() < 0 ? QString()
                                  : port.deviceFor(portNumberFromText(box.currentText()));
}

} // namespace

AppWindows::AppWindows(AppObjects& objects, Dialogs& dialogs, TRgForm::Clock clock)
    : objects_(objects) {
    // The main window comes first because the other windows' hooks and labels are taken from it
    // below.
    RgForm = std::make_unique<TRgForm>(objects, dialogs, std::move(clock));
    TRgForm* form = RgForm.get();
    RgWin = std::make_unique<TRgWin>(objects.bufferOwner, objects.folders, dialogs);
    PAbout = std::make_unique<TPAbout>();
    RgList = std::make_unique<TRgList>();
    Sim = std::make_unique<TSim>();
    Graf = std::make_unique<TGraf>(dialogs);
    TRgWin* chart = RgWin.get();
    TPAbout* about = PAbout.get();

    // The chart window: the main window's clock label and log, and its companions.
    chart->setMainRealTime(form->findChild<QLabel*>(QStringLiteral("RealTime")));
    // These lambdas hold raw window pointers; they outlive no window because the destructor
    // removes the main window, which holds most of the hooks, last.
    chart->mainLog = [form](const QString& text) { form->MessageLog(text); };
    chart->mainWindow = form;
    chart->setBlockList(RgList.get());
    chart->setPrintSettings(Graf.get());
    chart->setAboutBox(about);
    // The block list pulls its lines from the chart's feed each time it asks, so it always shows
    // the archive currently loaded.
    RgList->setSource([chart] { return chart->feed().BlockLines(); });
    Graf->mainLog = chart->mainLog;
    Graf->chooseFont = [chart] { chart->PrintFontClick(); };
    Graf->print = [chart] { chart->PrintChart(); };

    // The main window's panels that fill the buffer show it in the chart window.
    ChartHooks& hooks = form->chartHooks();
    hooks.show = [chart] { chart->ShowArchive(); };
    hooks.setStatus = [chart](int index, const QString& text) {
        chart->setStatusPanel(index, text);
    };
    hooks.useSetpointsConfig = [chart](const QString& path) { chart->UseSetpointsConfig(path); };
    form->zoomToMarkers = [chart] { chart->ZoomToMarkers(); };
    form->servicePanelsShown = [chart](bool visible) { chart->setServicePanelVisible(visible); };
    form->showAbout = [form, about] {
        // Only a hidden box is centred on the main window; one already open keeps the place the
        // user gave it.
        if (about->isHidden())
            placement::placeCentredOn(about, form);
        about->show();
        about->raise();
        about->activateWindow();
    };
    // The Service group is looked up once; through the QPointer the call does nothing if that
    // widget was not found or is gone.
    about->showServicePanel = [service = QPointer<QWidget>(form->findChild<QWidget*>(
                                   QStringLiteral("Service")))](bool visible) {
        if (service)
            service->setVisible(visible);
    };
    form->monitor().setWindow(Sim.get());
    form->closing = [this] { remember(); };
    // Runs last, once every window exists, because it sets widgets in both the chart window and
    // the print settings.
    applyRemembered();
}

void AppWindows::applyRemembered() {
    remembered_.load(speeds());
    // A problem reading the settings is only logged; the defaults already in the widgets stay.
    if (!remembered_.problem().isEmpty())
        RgForm->MessageLog(remembered_.problem());
    const RememberedValues& v = remembered_.values;
    TRgForm* form = RgForm.get();

    // A session started for a given port (TARS45_PORTS) keeps it.
    auto* ports = form->findChild<QComboBox*>(QStringLiteral("SetCom"));
    // A remembered port is matched by device name against each listed port; when none matches, the
    // selection stays as it is, and when several match, the last one wins.
    if (ports && startupPortDevice().isEmpty() && !v.port.isEmpty()) {
        const QString device = portDeviceNow(v.port);
        for (int i = 0; i < ports->count(); ++i)
            if (objects_.port.deviceFor(portNumberFromText(ports->itemText(i))) == device)
                ports->setCurrentIndex(i);
    }
    // A speed or address of zero counts as never remembered and leaves the field unchanged.
    if (auto* speed = form->findChild<QComboBox*>(QStringLiteral("DevSpd")); speed && v.speed)
        speed->setCurrentIndex(speeds().indexOf(v.speed));
    if (auto* address = form->findChild<QLineEdit*>(QStringLiteral("DevAdr")); address && v.address)
        address->setText(QString::number(v.address));

    Folders folders;
    folders.archive = QDir::toNativeSeparators(v.archiveFolder);
    folders.program = QDir::toNativeSeparators(v.programFolder);
    // Only the program folder gets a trailing separator, so "/x/prog" becomes "/x/prog/"; the
    // archive and export folders are used as stored.
    if (!folders.program.isEmpty() && !folders.program.endsWith(QDir::separator()))
        folders.program += QDir::separator();
    folders.exports = QDir::toNativeSeparators(v.exportFolder);
    form->rememberedFolders = folders;

    const QList<QRect> screens = screenAreas();
    if (const RememberedPlace main = keptOnScreen(v.mainWindow, screens); !main.isEmpty())
        form->move(main.pos); // its size follows its contents
    // The chart window gets back both its size and its position, set in that order.
    if (const RememberedPlace chart = keptOnScreen(v.chartWindow, screens); !chart.isEmpty()) {
        RgWin->resize(chart.size);
        RgWin->move(chart.pos);
    }
    // A check box is set only when it exists in the chart window and the settings hold a value for
    // it.
    for (const char* name : RememberedChecks) {
        auto* box = RgWin->findChild<QCheckBox*>(QLatin1String(name));
        const auto it = v.chartChecks.find(QLatin1String(name));
        if (box && it != v.chartChecks.end())
            box->setChecked(*it);
    }
    Graf->chosenFile = v.printLayoutFile;
}

void AppWindows::remember() {
    RememberedValues& v = remembered_.values;
    TRgForm* form = RgForm.get();
    if (auto* ports = form->findChild<QComboBox*>(QStringLiteral("SetCom"))) {
        // The device is resolved from the selector's text, so the saved name refers to the device
        // itself, not to its list position.
        const QString device = selectedDevice(*ports, objects_.port);
        // A port named by TARS45_PORTS (a simulator's, a test's) is this session's only: the
        // port remembered from the user's own choice stays.
        const QStringList given =
            qEnvironmentVariable("TARS45_PORTS").split(u':', Qt::SkipEmptyParts);
        // TARS45_PORTS is a colon-separated list, such as "/dev/pts/3:/dev/pts/4"; a device named
        // in it is not saved.
        if (!device.isEmpty() && !given.contains(device))
            v.port = stablePortName(device);
    }
    if (auto* speed = form->findChild<QComboBox*>(QStringLiteral("DevSpd"));
        speed && speed->currentIndex() >= 0 && speed->currentIndex() < speeds().size())
        v.speed = speeds().at(speed->currentIndex());
    // Only addresses 1 to 247, the Modbus unit-address range, are saved; any other value keeps the
    // address from before.
    if (objects_.DeviceAddress >= 1 && objects_.DeviceAddress <= 247)
        v.address = objects_.DeviceAddress;
    // Folders are set when the main window is first shown; before that they are not yet the
    // user's.
    if (!objects_.folders.archive.isEmpty()) {
        v.archiveFolder = objects_.folders.archive;
        v.programFolder = objects_.folders.program;
        v.exportFolder = objects_.folders.exports;
    }
    // A window not shown this run has no place of its own: the one remembered stays.
    if (form->isVisible())
        v.mainWindow = {form->pos(), form->size()};
    if (RgWin->isVisible())
        v.chartWindow = {RgWin->pos(), RgWin->size()};
    for (const char* name : RememberedChecks)
        if (auto* box = RgWin->findChild<QCheckBox*>(QLatin1String(name)))
            v.chartChecks.insert(QLatin1String(name), box->isChecked());
    // An empty layout file means none was chosen this run, so the earlier choice is kept.
    if (!Graf->chosenFile.isEmpty())
        v.printLayoutFile = Graf->chosenFile;
    // A generic line is logged only when the save fails and the settings give no problem text of
    // their own.
    if (!remembered_.save() && remembered_.problem().isEmpty())
        RgForm->MessageLog(QStringLiteral("Настройки не сохранены в файл %1")
                               .arg(QDir::toNativeSeparators(remembered_.path())));
}

AppWindows::~AppWindows() {
    // Reverse order of creation; the main window, whose hooks name the others, goes last,
    // when no event can reach those hooks any more.
    Graf.reset();
    Sim.reset();
    RgList.reset();
    PAbout.reset();
    RgWin.reset();
    RgForm.reset();
}

bool openArchiveArgument(AppWindows& windows, const QStringList& args) {
    // args[0] is the program itself; an args[1] starting with '-' is taken as an option rather
    // than a file name.
    if (args.size() < 2 || args.at(1).startsWith(QLatin1Char('-')) || !windows.RgWin)
        return false;
    return windows.RgWin->OpenArchiveFile(args.at(1));
}
namespace {

// Platforms that draw without a display server.
bool headlessPlatform(const QString& name) {
    // Only the part before any ':' is compared, so "vnc:size=800x600" counts as "vnc".
    const QString base = name.section(QLatin1Char(':'), 0, 0);
    static const QStringList headless{QStringLiteral("offscreen"), QStringLiteral("minimal"),
                                      QStringLiteral("vnc"), QStringLiteral("linuxfb"),
                                      QStringLiteral("eglfs")};
    return headless.contains(base);
}

} // namespace

bool displayAvailable(const QStringList& args, const QString& platformEnv,
                      const QString& x11Display, const QString& waylandDisplay) {
    QString platform = platformEnv;
    const qsizetype at = args.indexOf(QStringLiteral("-platform"));
    // A -platform option overrides QT_QPA_PLATFORM; a -platform given as the last argument, with
    // no value, is ignored.
    if (at >= 0 && at + 1 < args.size())
        platform = args.at(at + 1);
    // A headless platform needs neither DISPLAY nor WAYLAND_DISPLAY.
    if (!platform.isEmpty() && headlessPlatform(platform))
        return true;
    return !x11Display.isEmpty() || !waylandDisplay.isEmpty();
}

bool displayAvailable(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    return displayAvailable(args, qEnvironmentVariable("QT_QPA_PLATFORM"),
                            qEnvironmentVariable("DISPLAY"),
                            qEnvironmentVariable("WAYLAND_DISPLAY"));
}
