// Storing collected samples in a database: two million samples of archive files (two
// instruments of a million each, as collect or archive download stores them) through
// "db import" into SQLite in a temporary folder and, when TARS45_TEST_PG names a server
// (scripts/pg-test-server.sh), into a fresh PostgreSQL database there. Prints
//   collect db=<sqlite|postgresql> samples=<N> ms=<M> rate=<samples/s>
// Goals: 300,000 samples/s into SQLite, 150,000 into the local PostgreSQL. client_cpu_ms is
// this process's processor time (SQLite works inside it; PostgreSQL in its server).
#include "Collector.h"
#include "SimArchiveFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <libpq-fe.h>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

constexpr int SamplesPerInstrument = 1'000'000;

bool execOn(const QString& url, const QString& sql) {
    PGconn* c = PQconnectdb(url.toUtf8().constData());
    PGresult* r = PQexec(c, sql.toUtf8().constData());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok)
        std::fprintf(stderr, "bench-collect: %s\n", PQerrorMessage(c));
    PQclear(r);
    PQfinish(c);
    return ok;
}

// This process's processor time: on a machine shared with builds, the wall time of a run says
// more about the others than about the store.
qint64 cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// Processor time of every PostgreSQL server process on this machine (the test server's
// backends, WAL writer and checkpointer), from /proc.
qint64 serverCpuMs() {
    qint64 ticks = 0;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& pid : pids) {
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0 || !line.mid(line.indexOf('(') + 1).startsWith("postgres"))
            continue;
        const QList<QByteArray> f = line.mid(close + 2).split(' ');
        if (f.size() > 12)
            ticks += f[11].toLongLong() + f[12].toLongLong(); // utime, stime
    }
    return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

void measure(const char* name, const QString& dir, const QString& url) {
    const qint64 cpu0 = cpuMs();
    const qint64 server0 = serverCpuMs();
    QElapsedTimer t;
    t.start();
    const int status = cli::importArchive(dir, url, true);
    const qint64 ms = std::max<qint64>(1, t.elapsed());
    const qint64 samples = 2LL * SamplesPerInstrument;
    if (status != 0) {
        std::printf("collect db=%s failed\n", name);
        return;
    }
    std::printf("collect db=%s samples=%lld ms=%lld rate=%lld client_cpu_ms=%lld", name, samples,
                ms, samples * 1000 / ms, cpuMs() - cpu0);
    if (url.startsWith(QLatin1String("postgres")))
        std::printf(" server_cpu_ms=%lld", serverCpuMs() - server0);
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString base = dir.filePath("archive");
    for (const uint32_t number : {1000001u, 1000002u}) {
        const QString folder = QStringLiteral("%1/%2/131226").arg(base).arg(number);
        QDir().mkpath(folder);
        if (writeArchiveBlocks(folder + QStringLiteral("/101010.BIN"),
                               sim::generateArchive({0, SamplesPerInstrument, number}))
                .isEmpty()) {
            std::fprintf(stderr, "bench-collect: cannot write the archive files\n");
            return 1;
        }
    }
    measure("sqlite", base, QStringLiteral("sqlite:") + dir.filePath("bench.sqlite"));

    const QString server = qEnvironmentVariable("TARS45_TEST_PG");
    if (server.isEmpty()) {
        std::printf("collect db=postgresql skipped: TARS45_TEST_PG unset "
                    "(eval \"$(scripts/pg-test-server.sh start)\")\n");
        return 0;
    }
    const QString name =
        QStringLiteral("bench_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    if (!execOn(server, QStringLiteral("CREATE DATABASE ") + name))
        return 1;
    measure("postgresql", base, server.left(server.lastIndexOf(u'/') + 1) + name);
    execOn(server, QStringLiteral("DROP DATABASE ") + name + QStringLiteral(" WITH (FORCE)"));
    return 0;
}
