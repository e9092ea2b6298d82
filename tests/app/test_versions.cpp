// The three programs say the same version, without a display, as help2man and scripts ask.
#include "ProgramVersion.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

struct Finished {
    int exitCode = -1;
    QString out;
    QString err;
};

// The program run with `args` and no windowing system reachable.
Finished runHeadless(const char* program, const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QString::fromLocal8Bit(program), args);
    Finished r;
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

TEST(Version, EveryProgramPrintsTheSameOne) {
    const struct {
        const char* name;
        const char* exe;
    } programs[] = {{"tars45-config", TARS45_CONFIG_EXE},
                    {"tars45-cli", TARS45_CLI_EXE},
                    {"tars45-sim", TARS45_SIM_EXE}};
    // The version is the project's x.y.z, then the commit in parentheses when built from git.
    const QString text = QStringLiteral(TARS45_VERSION_TEXT);
    EXPECT_TRUE(text == QStringLiteral(TARS45_VERSION) ||
                (text.startsWith(QStringLiteral(TARS45_VERSION " (")) && text.endsWith(u')')))
        << text.toStdString();
    for (const auto& p : programs) {
        SCOPED_TRACE(p.name);
        const Finished r = runHeadless(p.exe, {QStringLiteral("--version")});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, QString::fromLatin1(p.name) + u' ' + text + u'\n');
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    }
}

TEST(Version, ConfiguratorAnswersHelpWithoutDisplay) {
    const Finished r = runHeadless(TARS45_CONFIG_EXE, {QStringLiteral("--help")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("Usage: tars45-config"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("--version"))) << r.out.toStdString();
}

TEST(Version, CommandLineTakesItAmongOtherWords) {
    // --version wins over a command, as --help does: nothing is sent anywhere.
    const Finished r =
        runHeadless(TARS45_CLI_EXE, {QStringLiteral("--port"), QStringLiteral("/nonexistent"),
                                     QStringLiteral("identify"), QStringLiteral("--version")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("tars45-cli " TARS45_VERSION_TEXT "\n"));
}

} // namespace
