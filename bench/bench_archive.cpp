// The sample buffer at the size of the longest download: 20,000 full reply frames (134 bytes
// on the wire, 128 data bytes each), a new block every 100 frames, then every sample walked
// with its time as the text export does it. After the micro-benchmarks, three lines:
//   export   a full buffer (about two million samples) exported to a real file;
//   readback a 2.5 MB archive file read back into the buffer;
//   download a paced download through the main window and its worker thread, against the
//            time its bytes and frame silences need on the wire, with the longest gap
//            between the ticks of a timer on the user-interface thread;
//   flash    a paced flash dump of 256 pages through the main window's worker, against the
//            wire time of its exchanges;
//   window exchange  the connect, the configuration read and the configuration write as the
//            window makes them on its own thread at 9600 baud, against their wire time, with
//            the longest time the window's event loop did not run.
#include "AppObjects.h"
#include "ArchiveDownloadPanel.h"
#include "Commands.h"
#include "FlashDumpPanel.h"
#include "RgForm.h"
#include "Rgarc.h"
#include "Rgggf.h"
#include "ScriptedDialogs.h"
#include "Simulator.h"
#include "Startup.h"
#include "TransferCommands.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int Frames = 20000;
constexpr int FrameBytes = 134; // address, function, sub-type, n = 64, 128 data bytes, CRC
constexpr int FramesPerBlock = 100;

using Frame = std::array<uint8_t, FrameBytes>;

std::vector<Frame> download(int count = Frames) {
    std::vector<Frame> frames(static_cast<size_t>(count));
    uint16_t code = 2000;
    for (int i = 0; i < count; ++i) {
        Frame& f = frames[static_cast<size_t>(i)];
        const bool opens = i % FramesPerBlock == 0;
        f[0] = 1;
        f[1] = 65;
        f[2] = opens ? 2 : 3;
        f[3] = 64;
        int at = 4;
        if (opens) {
            const uint8_t header[16] = {0, 2, 0, 11, 0, 0, 0x27, 0x10, 0, 0, 0, 10, 1, 3, 21, 20};
            for (uint8_t b : header)
                f[static_cast<size_t>(at++)] = b;
        }
        for (; at < 132; at += 2, code = static_cast<uint16_t>(2000 + (code + 7) % 58001)) {
            f[static_cast<size_t>(at)] = static_cast<uint8_t>(code);
            f[static_cast<size_t>(at + 1)] = static_cast<uint8_t>(code >> 8);
        }
    }
    return frames;
}

void appendAll(SampleBuffer& buffer, const std::vector<Frame>& frames) {
    for (const Frame& f : frames)
        buffer.AppendFrame(f.data(), FrameBytes);
}

// Clear and 20,000 appends, as one download does them.
void BM_AppendDownload(benchmark::State& state) {
    const auto frames = download();
    auto buffer = std::make_unique<SampleBuffer>();
    for (auto _ : state) {
        buffer->Clear();
        appendAll(*buffer, frames);
        benchmark::DoNotOptimize(buffer->WritePosition());
    }
    state.SetItemsProcessed(state.iterations() * Frames);
    state.SetBytesProcessed(state.iterations() * Frames * 128);
}
BENCHMARK(BM_AppendDownload)->Unit(benchmark::kMillisecond);

// Every block header, time stamp and sample of the loaded download, with each sample's time.
void BM_WalkSamples(benchmark::State& state) {
    auto buffer = std::make_unique<SampleBuffer>();
    buffer->Clear();
    appendAll(*buffer, download());
    const int total = buffer->TotalSamples();
    for (auto _ : state) {
        double sum = 0;
        int64_t lastTime = 0;
        buffer->Rewind(SampleBuffer::RewindExport);
        do {
            const auto header = buffer->ReadBlockHeader(SampleBuffer::Cursor::Export);
            const auto t = buffer->ReadBlockTime(SampleBuffer::Cursor::Export);
            int64_t time = archiveSeconds(dayNumber(t.day, t.month, t.year), t.secondOfDay());
            for (float v; buffer->NextSample(v); time += header.period)
                sum += v;
            lastTime = time;
        } while (buffer->NextBlock(SampleBuffer::Cursor::Export) != 0);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(lastTime);
    }
    state.SetItemsProcessed(state.iterations() * total);
    state.counters["samples"] = total;
}
BENCHMARK(BM_WalkSamples)->Unit(benchmark::kMillisecond);

// The count the chart asks for before it plots.
void BM_TotalSamples(benchmark::State& state) {
    auto buffer = std::make_unique<SampleBuffer>();
    buffer->Clear();
    appendAll(*buffer, download());
    for (auto _ : state)
        benchmark::DoNotOptimize(buffer->TotalSamples());
}
BENCHMARK(BM_TotalSamples)->Unit(benchmark::kMicrosecond);

double msSince(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// A buffer filled to its end, exported as the window's "В текст" does it.
void exportLine(const QTemporaryDir& dir) {
    auto buffer = std::make_unique<SampleBuffer>();
    buffer->Clear();
    appendAll(*buffer, download(SampleBuffer::DataSize / 128));
    const QString path = dir.filePath(QStringLiteral("export.txt"));
    QElapsedTimer t;
    t.start();
    const ExportResult result = ExportText(path, *buffer, QDateTime::currentDateTime());
    const double ms = msSince(t);
    if (!result.written)
        std::fprintf(stderr, "export failed: %s\n", qPrintable(result.error));
    std::printf("export samples=%d ms=%.0f\n", result.samples, ms);
    std::fflush(stdout);
}

// An archive file of 2.5 MB: reply frames without their CRC, as a download stores them.
void readbackLine(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("readback.BIN"));
    QByteArray bytes;
    for (const Frame& f : download(2'500'000 / (FrameBytes - 2)))
        bytes.append(reinterpret_cast<const char*>(f.data()), FrameBytes - 2);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return;
    }
    file.close();
    auto buffer = std::make_unique<SampleBuffer>();
    QElapsedTimer t;
    t.start();
    const ArchiveReadResult result = ReadArchiveFile(path, *buffer);
    const double ms = msSince(t);
    if (result.errors != 0 || !result.opened)
        std::fprintf(stderr, "read-back: %d errors\n", result.errors);
    std::printf("readback bytes=%lld ms=%.1f\n", static_cast<long long>(bytes.size()), ms);
    std::fflush(stdout);
}

// The main window connected, as a user connects it, to a simulator paced at `baud` whose
// archive holds `packets` packets; the archive folder is `dir`.
struct ConnectedWindow {
    enum Connect { ConnectNow, ConnectLater };
    ConnectedWindow(int packets, int baud, const QTemporaryDir& dir, Connect connect = ConnectNow)
        : simulator(optionsFor(packets, baud)) {
        if (!simulator.start()) {
            std::fprintf(stderr, "the simulator could not open a pseudo-terminal\n");
            return;
        }
        qputenv("TARS45_PORTS", QByteArray::fromStdString(simulator.devicePath()));
        windows = std::make_unique<AppWindows>(objects, dialogs);
        TRgForm& f = form();
        auto* ports = f.findChild<QComboBox*>(QStringLiteral("SetCom"));
        ports->setCurrentIndex(
            ports->findText(QString::fromStdString(simulator.devicePath()), Qt::MatchEndsWith));
        auto* speed = f.findChild<QComboBox*>(QStringLiteral("DevSpd"));
        speed->setCurrentIndex(speed->findText(QString::number(baud)));
        emit speed->activated(speed->currentIndex());
        f.show();
        objects.folders.archive =
            dir.path(); // after the first show, which takes the working folder
        if (connect == ConnectLater)
            return;
        f.findChild<QPushButton*>(QStringLiteral("ConnectCom"))->click();
        if (!objects.device.isConnected()) {
            std::fprintf(stderr, "no connection to the simulator\n");
            return;
        }
        QApplication::processEvents();
    }

    static sim::SimOptions optionsFor(int packets, int baud) {
        sim::SimOptions options;
        options.archivePackets = packets;
        options.paceBaud = baud;
        return options;
    }
    bool connected() const { return windows && objects.device.isConnected(); }
    bool started() const { return windows != nullptr; }
    TRgForm& form() { return *windows->RgForm; }

    // The time on the wire of everything exchanged since the history was cleared.
    double wireMs(int baud) const {
        size_t bytes = 0, frames = 0;
        for (const auto& f : simulator.requestsReceived())
            bytes += f.size(), ++frames;
        for (const auto& f : simulator.repliesSent())
            bytes += f.size(), ++frames;
        return (double(wireTime(bytes, baud).count()) +
                double(frames) * interFrameSilence(baud).count()) /
               1000.0;
    }

    sim::Simulator simulator;
    AppObjects objects;
    ScriptedDialogs dialogs;
    std::unique_ptr<AppWindows> windows;
};

// The window's download, as a user starts it, from the simulator paced at 115200 baud.
void downloadLine(const QTemporaryDir& dir) {
    constexpr int Baud = 115200;
    constexpr int Packets = 2000;
    ConnectedWindow w(Packets, Baud, dir);
    if (!w.connected())
        return;
    sim::Simulator& simulator = w.simulator;
    TRgForm& form = w.form();

    simulator.clearHistory();
    QElapsedTimer clock;
    double maxGap = 0, maxGapAt = 0, lastTick = 0, finished = -1;
    QTimer ui;
    ui.setTimerType(Qt::PreciseTimer);
    ui.setInterval(5);
    QEventLoop loop;
    QObject::connect(&ui, &QTimer::timeout, [&] {
        const double now = msSince(clock);
        if (now - lastTick > maxGap) {
            maxGap = now - lastTick;
            maxGapAt = now;
        }
        lastTick = now;
        if (finished < 0 && !form.download().loading())
            finished = now;
        // A second after the worker's end: the chart window has opened (WaitArc, 1 s).
        if (finished >= 0 && now - finished > 1500)
            loop.quit();
    });
    clock.start();
    ui.start();
    form.findChild<QPushButton*>(QStringLiteral("BitBtn_aRead"))->click();
    loop.exec();
    ui.stop();

    const auto replies = simulator.archiveRepliesSent();
    const double wire = w.wireMs(Baud);
    // Where the longest gap was, for whoever looks into it.
    std::fprintf(stderr,
                 "longest user-interface gap ended at %.0f ms; the worker ended at %.0f ms\n",
                 maxGapAt, finished);
    std::printf("download packets=%zu baud=%d measured_ms=%.0f wire_ms=%.0f ratio=%.3f "
                "max_ui_block_ms=%.1f\n",
                replies.size(), Baud, finished, wire, finished / wire, maxGap);
    std::fflush(stdout);
}

// The window's flash dump of 256 pages, as a user starts it, from the simulator paced at
// 115200 baud.
void flashLine(const QTemporaryDir& dir) {
    constexpr int Baud = 115200;
    constexpr int Pages = 256;
    // More pages than are read: every page holds data.
    ConnectedWindow w(2000, Baud, dir);
    if (!w.connected())
        return;
    sim::Simulator& simulator = w.simulator;
    TRgForm& form = w.form();
    form.findChild<QLineEdit*>(QStringLiteral("Edit_nPage"))->setText(QString::number(Pages));

    simulator.clearHistory();
    QElapsedTimer clock;
    double finished = -1;
    QTimer ui;
    ui.setTimerType(Qt::PreciseTimer);
    ui.setInterval(2);
    QEventLoop loop;
    QObject::connect(&ui, &QTimer::timeout, [&] {
        if (!form.flashDump().running()) {
            finished = msSince(clock);
            loop.quit();
        }
    });
    clock.start();
    form.findChild<QPushButton*>(QStringLiteral("ReadMemArc"))->click();
    ui.start();
    loop.exec();
    ui.stop();

    const double wire = w.wireMs(Baud);
    if (form.flashDump().dump().pagesRead() != Pages)
        std::fprintf(stderr, "the dump read %d pages\n", form.flashDump().dump().pagesRead());
    std::printf("flash dump pages=%d baud=%d measured_ms=%.0f wire_ms=%.0f ratio=%.3f\n", Pages,
                Baud, finished, wire, wire > 0 ? finished / wire : 0.0);
    std::fflush(stdout);
}

// The longest stretch in which the window's event loop did not run while `operation` (which
// may return before its work is done) and then `done` go on; a precise timer of 2 ms ticks
// whenever the loop runs, and the exchanges of the window's thread are meant to let it.
struct UiBlock {
    double measuredMs = -1;
    double maxBlockMs = 0;
};
template <typename Start, typename Done> UiBlock measureUiBlock(Start operation, Done done) {
    UiBlock result;
    QElapsedTimer clock;
    double lastTick = 0;
    QTimer ui;
    ui.setTimerType(Qt::PreciseTimer);
    ui.setInterval(2);
    QObject::connect(&ui, &QTimer::timeout, [&] {
        const double now = msSince(clock);
        result.maxBlockMs = std::max(result.maxBlockMs, now - lastTick);
        lastTick = now;
    });
    clock.start();
    ui.start();
    operation();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (result.measuredMs < 0 && done())
            result.measuredMs = msSince(clock);
        // A few ticks more, so that a block at the very end counts as well.
        if (result.measuredMs >= 0 && msSince(clock) - result.measuredMs > 20)
            loop.quit();
    });
    poll.start();
    loop.exec();
    result.maxBlockMs = std::max(result.maxBlockMs, msSince(clock) - lastTick);
    return result;
}

// The window's own exchanges at a field speed: the connect, "Чтение" and "Запись" of the
// configuration, each against the time its frames need on the wire.
void windowExchangeLines(const QTemporaryDir& dir) {
    constexpr int Baud = 9600;
    ConnectedWindow w(100, Baud, dir, ConnectedWindow::ConnectLater);
    if (!w.started())
        return;
    TRgForm& form = w.form();
    const auto button = [&](const char* name) {
        return form.findChild<QPushButton*>(QString::fromLatin1(name));
    };
    const auto print = [&](const char* op, const UiBlock& block) {
        const double wire = w.wireMs(Baud);
        std::printf("window exchange op=%s baud=%d measured_ms=%.0f wire_ms=%.0f ratio=%.3f "
                    "max_ui_block_ms=%.1f\n",
                    op, Baud, block.measuredMs, wire, wire > 0 ? block.measuredMs / wire : 0.0,
                    block.maxBlockMs);
        std::fflush(stdout);
    };
    const auto idle = [] {
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 100)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    };

    idle();
    w.simulator.clearHistory();
    print("connect", measureUiBlock([&] { button("ConnectCom")->click(); },
                                    [&] { return w.objects.device.isConnected(); }));
    if (!w.connected()) {
        std::fprintf(stderr, "no connection to the simulator\n");
        return;
    }
    // The archive stopped: the write is the blocks, the commit and the read-back. With the archive
    // running it is paused first and resumed after a designed pause of DelayCMD's, which is
    // no exchange and is given apart.
    w.simulator.setRegister(60, 0);
    idle();
    w.simulator.clearHistory();
    print("read", measureUiBlock([&] { button("Read")->click(); }, [] { return true; }));
    idle();
    // A write sends only the blocks that differ from the instrument's: a byte no field uses
    // changes in each of the six, so that the whole configuration goes, then is read back.
    const auto editEveryBlock = [&w] {
        RgDevice& device = w.objects.device;
        for (int offset : {11, 60, 174, 176, 220, 708})
            device.editImage.bytes[offset] = device.deviceImage.bytes[offset] ^ 1;
    };
    editEveryBlock();
    w.simulator.clearHistory();
    w.dialogs.answerQuestion(true); // "Запись новой кофигурации"
    // The blocks and the commit go out within the click; the sequencer's tick that ends the
    // job comes DelayCMD's interval later and sends nothing.
    print("write", measureUiBlock([&] { button("Write")->click(); }, [] { return true; }));
    while (form.transfer().writeUnderWay())
        QApplication::processEvents(QEventLoop::AllEvents, 10);

    w.simulator.setRegister(60, 1);
    button("Read")->click();
    idle();
    editEveryBlock();
    w.simulator.clearHistory();
    w.dialogs.answerQuestion(true); // "Запись новой кофигурации"
    w.dialogs.answerQuestion(true); // "Останавливать архив?"
    const UiBlock running = measureUiBlock([&] { button("Write")->click(); },
                                           [&] { return !form.transfer().writeUnderWay(); });
    std::fprintf(stderr,
                 "write with the archive running (paused and resumed %d ms later): "
                 "measured_ms=%.0f wire_ms=%.0f max_ui_block_ms=%.1f\n",
                 ArchiveControl::DelayIntervalMs, running.measuredMs, w.wireMs(Baud),
                 running.maxBlockMs);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QTemporaryDir dir;
    exportLine(dir);
    readbackLine(dir);
    downloadLine(dir);
    flashLine(dir);
    windowExchangeLines(dir);
    return 0;
}
