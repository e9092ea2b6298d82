// The configurator's entry point.
#include "AppObjects.h"
#include "Dialogs.h"
#include "ProgramIcon.h"
#include "ProgramVersion.h"
#include "QtTranslation.h"
#include "Startup.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// Printed to standard output for --help or -h, ahead of any display check.
const char Usage[] =
    "Usage: tars45-config [FILE.BIN]\n"
    "The configurator of the Тарс-45 process recorder: identify the instrument on a serial\n"
    "line, read, edit and write its configuration, set its clock and password, download\n"
    "its archive and view it as a chart.\n"
    "\n"
    "  FILE.BIN    an archive file to open in the chart window at start-up\n"
    "  --help      this text\n"
    "  --version   print the program's version and exit\n"
    "\n"
    "Serial devices named in TARS45_PORTS (colon-separated) are added to the port list,\n"
    "the first one selected. Opening a serial device needs membership of the dialout group.\n"
    "The instrument operations for scripts are in tars45-cli.\n";

// --help and --version answer without a display, before the toolkit starts.
bool answered(int argc, char** argv) {
    // Arguments are checked in order and the first help or version option wins; any other argument
    // is passed over here. "FILE.BIN --version -h" prints only the version line.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(Usage, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("tars45-config " TARS45_VERSION_TEXT);
            return true;
        }
    }
    // With no help or version option, main goes on to the display check and the toolkit.
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (answered(argc, argv))
        return 0;
    // Checked before any toolkit object exists. Exit status 2 sets this apart from the 1 for a
    // start-up failure and the 0 for help or version.
    if (!displayAvailable(argc, argv)) {
        std::fputs("tars45-config: нет графического дисплея: задайте DISPLAY или "
                   "WAYLAND_DISPLAY либо запустите с QT_QPA_PLATFORM=offscreen.\n",
                   stderr);
        return 2;
    }

    // The program-wide objects exist before the toolkit and every window.
    AppObjects objects;

    QCoreApplication::setApplicationVersion(QStringLiteral(TARS45_VERSION_TEXT));
    QApplication app(argc, argv);
    QApplication::setWindowIcon(programIcon());
    QString noTranslation;
    // A failed translation is only reported on standard error; start-up continues.
    if (!installRussianQtTexts(app, &noTranslation))
        std::fprintf(stderr, "tars45-config: %s\n", noTranslation.toLocal8Bit().constData());
    QtDialogs dialogs;
    try {
        // The windows live inside the try block, so they are destroyed before dialogs and objects,
        // which were constructed earlier.
        AppWindows windows(objects, dialogs);
        windows.RgForm->show();
        openArchiveArgument(windows, QApplication::arguments());
        return QApplication::exec();
    } catch (const std::exception& e) {
        // The message box has no parent because the windows may be the thing that failed, and they
        // are already gone by the time this handler runs.
        QMessageBox::critical(nullptr, QString(), QString::fromLocal8Bit(e.what()));
        return 1;
    }
}
