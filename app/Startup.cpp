#include "Startup.h"

#include "AppObjects.h"

#include "Rgabout.h"
#include "Rglst.h"
#include "Rgmon.h"
#include "Rgprn.h"
#include "Rgsim.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

AppWindows::AppWindows(AppObjects& objects, Dialogs& dialogs, TRgForm::Clock clock) {
    form = std::make_unique<TRgForm>(objects, dialogs, std::move(clock));
    RgForm = form.get();
    chart = std::make_unique<TRgWin>(objects.bufferOwner, objects.folders, dialogs);
    RgWin = chart.get();
    chart->setMainRealTime(form->findChild<QLabel*>(QStringLiteral("RealTime")));
    chart->mainLog = [f = form.get()](const QString& text) { f->MessageLog(text); };
    chart->mainWindow = form.get();
    about = std::make_unique<TPAbout>();
    PAbout = about.get();
    about->showServicePanel = [service = QPointer<QWidget>(form->findChild<QWidget*>(
                                   QStringLiteral("Service")))](bool visible) {
        if (service)
            service->setVisible(visible);
    };
    list = std::make_unique<TRgList>();
    RgList = list.get();
    list->setSource([c = chart.get()] { return c->feed().BlockLines(); });
    sim = std::make_unique<TSim>();
    Sim = sim.get();
    sim->startPolling = [f = form.get()] { f->Timer_ReadMg->start(); };
    sim->stopPolling = [f = form.get()] { f->Timer_ReadMg->stop(); };
    graf = std::make_unique<TGraf>(dialogs);
    Graf = graf.get();
}

AppWindows::~AppWindows() {
    Graf = nullptr;
    Sim = nullptr;
    RgList = nullptr;
    PAbout = nullptr;
    RgWin = nullptr;
    RgForm = nullptr;
    graf.reset();
    sim.reset();
    list.reset();
    about.reset();
    chart.reset();
    form.reset();
}

bool openArchiveArgument(AppWindows& windows, const QStringList& args) {
    if (args.size() < 2 || args.at(1).startsWith(QLatin1Char('-')) || !windows.chart)
        return false;
    return windows.chart->OpenArchiveFile(args.at(1));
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
