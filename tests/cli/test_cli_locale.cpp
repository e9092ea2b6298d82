// The command line prints the same numbers whatever the locale of the machine: scripts read
// its output with a decimal point, also where the desktop speaks Russian.
#include "CliTestHelpers.h"
#include "DeviceModel.h"
#include "Simulator.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>

namespace {

// tars45-cli run with the locale variables set to `locale`.
CliRun runIn(const QString& locale, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LANG", "LC_ALL", "LC_NUMERIC", "LANGUAGE"})
        env.insert(QString::fromLatin1(name), locale);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TARS45_CLI_EXE), args);
    EXPECT_TRUE(p.waitForFinished(20000)) << args.join(' ').toStdString();
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

TEST(CliLocale, NumbersKeepADecimalPointUnderARussianLocale) {
    sim::Simulator sim;
    ASSERT_TRUE(sim.start());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bin = writeSimArchive(dir.filePath(QStringLiteral("a.BIN")), 2000, 3);
    ASSERT_FALSE(bin.isEmpty());
    const QString port = QString::fromStdString(sim.devicePath());
    // The measured value follows the clock: a still one gives every run the same value.
    sim.withDevice([](sim::DeviceModel& d) {
        d.setTimeSource(
            [] { return std::chrono::system_clock::time_point(std::chrono::seconds(5)); });
    });

    struct Case {
        const char* name;
        QStringList args;
        QString point; // a number with a decimal point the output holds
    };
    const Case cases[] = {
        {"marker readout",
         {"archive", "markers", bin, "--m1", "10", "--m2", "1500"},
         "\\d\\.\\d\\d"},
        {"block list", {"archive", "info", bin}, "\\d\\.\\d"},
        {"measured value", simLine(sim) + QStringList{"value"}, "\\d\\.\\d"},
        {"scan line",
         {"scan", "--port", port, "--baud", "115200", "--addresses", "1"},
         "version=v\\.\\d\\d\\.\\d\\d\\.\\d{4}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun plain = runIn(QStringLiteral("C"), c.args);
        ASSERT_EQ(plain.code, 0) << plain.err.toStdString();
        EXPECT_TRUE(QRegularExpression(c.point).match(plain.out).hasMatch())
            << plain.out.toStdString();
        for (const char* locale : {"ru_RU.UTF-8", "ru_RU"}) {
            SCOPED_TRACE(locale);
            const CliRun russian = runIn(QString::fromLatin1(locale), c.args);
            EXPECT_EQ(russian.code, 0) << russian.err.toStdString();
            EXPECT_EQ(russian.out.toStdString(), plain.out.toStdString());
            EXPECT_FALSE(QRegularExpression("\\d,\\d").match(russian.out).hasMatch())
                << russian.out.toStdString();
        }
    }
}

} // namespace
