// Shared by the command-line tests (and the chart window tests, which open the same archive
// files): tars45-cli run as a process, and a stored archive file of the simulator's archive.
#pragma once

#include "ArchiveModel.h"
#include "SimArchiveFile.h"
#include "Simulator.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <vector>

#ifdef TARS45_CLI_EXE
// What a run of tars45-cli printed and how it ended.
struct CliRun {
    int code;
    QString out, err;
};

// Runs tars45-cli with `args` and waits for its end; with `stdoutPath` its standard output
// goes to that file (e.g. /dev/full) instead of CliRun::out.
inline CliRun runCli(const QStringList& args, int waitMs = 30000, const QString& stdoutPath = {}) {
    // Runs in a folder of its own: commands that write to the instrument keep their journal
    // in the current folder unless told otherwise.
    static const QTemporaryDir workingDir;
    QProcess p;
    p.setWorkingDirectory(workingDir.path());
    if (!stdoutPath.isEmpty())
        p.setStandardOutputFile(stdoutPath);
    p.start(QStringLiteral(TARS45_CLI_EXE), args);
    EXPECT_TRUE(p.waitForFinished(waitMs)) << args.join(' ').toStdString();
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The line options that reach the simulator: its terminal at 115200 Bd, a short time-out
// unless the test needs a long one.
inline QStringList simLine(const sim::Simulator& sim, int timeoutMs = 300) {
    return {"--port",    QString::fromStdString(sim.devicePath()),
            "--baud",    "115200",
            "--timeout", QString::number(timeoutMs)};
}
#endif
