// Start-up decisions made before any window exists, and the working folders.
#include "Folders.h"
#include "Startup.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

TEST(Display, WhichSettingsReachAWindowingSystem) {
    struct Case {
        const char* what;
        QStringList args;
        const char* platform;
        const char* display;
        const char* wayland;
        bool available;
    };
    // Offscreen counts as available even with options after a colon, xcb needs a display, and a
    // -platform argument is taken before the environment's platform.
    const Case cases[] = {
        {"nothing set", {}, "", "", "", false},
        {"X11 display", {}, "", ":0", "", true},
        {"Wayland display", {}, "", "", "wayland-0", true},
        {"offscreen platform", {}, "offscreen", "", "", true},
        {"offscreen with options", {}, "offscreen:fontengine=freetype", "", "", true},
        {"xcb platform without display", {}, "xcb", "", "", false},
        {"platform argument", {"prog", "-platform", "offscreen"}, "", "", "", true},
        {"argument overrides environment",
         {"prog", "-platform", "xcb"},
         "offscreen",
         "",
         "",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(displayAvailable(c.args, QString::fromLatin1(c.platform),
                                   QString::fromLatin1(c.display), QString::fromLatin1(c.wayland)),
                  c.available);
    }
}

TEST(Display, ProgramWithoutDisplayExplainsAndFails) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With all three variables gone nothing can reach a display, whatever the machine running the
    // test has.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(TARS45_CONFIG_EXE), {});
    // Thirty seconds bounds a hang: waitForFinished returns false on timeout, and the assertion
    // stops the test.
    ASSERT_TRUE(program.waitForFinished(30000));
    // The program must stop by itself with a nonzero exit code and name DISPLAY on standard error.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "no crash";
    EXPECT_NE(program.exitCode(), 0);
    const QString err = QString::fromUtf8(program.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("DISPLAY"))) << err.toStdString();
}

TEST(Folders, FromTheWorkingDirectory) {
    const QString sep = QDir::separator();
    struct Case {
        QString cwd;
        QString archive;
        QString program;
    };
    // The program folder is the working directory plus Prog and a separator; at the root the
    // separator is not doubled, giving /Prog/ on POSIX.
    const Case cases[] = {
        {"/home/user/tars", QDir::toNativeSeparators("/home/user/tars"),
         QDir::toNativeSeparators("/home/user/tars") + sep + "Prog" + sep},
        {"/", QDir::toNativeSeparators("/"), sep + "Prog" + sep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cwd.toStdString());
        const Folders f = Folders::fromWorkingDirectory(c.cwd);
        // The archive folder is the working directory itself, in native separators.
        EXPECT_EQ(f.archive, c.archive);
        EXPECT_EQ(f.program, c.program);
    }
}

} // namespace
