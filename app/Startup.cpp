#include "Startup.h"

#include "AppObjects.h"
#include "LiveMonitor.h"

#include "Rgabout.h"
#include "Rglst.h"
#include "Rgmon.h"
#include "Rgprn.h"
#include "Rgsim.h"
#include "WindowPlacement.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

AppWindows::AppWindows(AppObjects& objects, Dialogs& dialogs, TRgForm::Clock clock) {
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
    chart->mainLog = [form](const QString& text) { form->MessageLog(text); };
    chart->mainWindow = form;
    chart->setBlockList(RgList.get());
    chart->setPrintSettings(Graf.get());
    chart->setAboutBox(about);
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
        if (about->isHidden())
            placement::placeCentredOn(about, form);
        about->show();
        about->raise();
        about->activateWindow();
    };
    about->showServicePanel = [service = QPointer<QWidget>(form->findChild<QWidget*>(
                                   QStringLiteral("Service")))](bool visible) {
        if (service)
            service->setVisible(visible);
    };
    form->monitor().setWindow(Sim.get());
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
    if (args.size() < 2 || args.at(1).startsWith(QLatin1Char('-')) || !windows.RgWin)
        return false;
    return windows.RgWin->OpenArchiveFile(args.at(1));
}
namespace {

// Platforms that draw without a display server.
bool headlessPlatform(const QString& name) {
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
    if (at >= 0 && at + 1 < args.size())
        platform = args.at(at + 1);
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
