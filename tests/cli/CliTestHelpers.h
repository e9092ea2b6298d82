// Shared by the command-line tests (and the chart window tests, which open the same archive
// files): tars45-cli run as a process, and a stored archive file of the simulator's archive.
#pragma once

#include "ArchiveModel.h"
#include "Simulator.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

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
    QProcess p;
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

// A stored archive file of the simulator's generated archive: the reply frames without CRC.
// Returns `path`, or an empty string when the file could not be written.
inline QString writeSimArchive(const QString& path, int samples, uint32_t seed = 7) {
    const auto blocks = sim::generateArchive({0, samples, seed});
    const sim::ArchiveModel model(blocks);
    std::vector<sim::Bytes> replies;
    for (const sim::ArchivePacket& p : model.fullRead(1234567)) {
        sim::Bytes frame{1, 65};
        const sim::Bytes body = sim::replyBody(p);
        frame.insert(frame.end(), body.begin(), body.end());
        frame.push_back(0); // CRC bytes are not kept in the file
        frame.push_back(0);
        replies.push_back(frame);
    }
    const sim::Bytes image = sim::archiveFileImage(replies);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(image.data()), qint64(image.size())) !=
            qint64(image.size()))
        return {};
    return path;
}
