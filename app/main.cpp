// The configurator's entry point.
#include "AppObjects.h"
#include "Dialogs.h"
#include "QtTranslation.h"
#include "Startup.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (!displayAvailable(argc, argv)) {
        std::fputs("tars45-config: нет графического дисплея: задайте DISPLAY или "
                   "WAYLAND_DISPLAY либо запустите с QT_QPA_PLATFORM=offscreen.\n",
                   stderr);
        return 2;
    }

    // The program-wide objects exist before the toolkit and every window.
    AppObjects objects;

    QApplication app(argc, argv);
    QString noTranslation;
    if (!installRussianQtTexts(app, &noTranslation))
        std::fprintf(stderr, "tars45-config: %s\n", noTranslation.toLocal8Bit().constData());
    QtDialogs dialogs;
    try {
        AppWindows windows(objects, dialogs);
        windows.RgForm->show();
        openArchiveArgument(windows, QApplication::arguments());
        return QApplication::exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QString(), QString::fromLocal8Bit(e.what()));
        return 1;
    }
}
