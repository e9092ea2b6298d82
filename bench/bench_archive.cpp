// The sample buffer at the size of the longest download: 20,000 full reply frames (134 bytes
// on the wire, 128 data bytes each), a new block every 100 frames, then every sample walked
// with its time as the text export does it.
#include "Rgggf.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

namespace {

constexpr int Frames = 20000;
constexpr int FrameBytes = 134; // address, function, sub-type, n = 64, 128 data bytes, CRC
constexpr int FramesPerBlock = 100;

using Frame = std::array<uint8_t, FrameBytes>;

std::vector<Frame> download() {
    std::vector<Frame> frames(Frames);
    uint16_t code = 2000;
    for (int i = 0; i < Frames; ++i) {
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

} // namespace

BENCHMARK_MAIN();
