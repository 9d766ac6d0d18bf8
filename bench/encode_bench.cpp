// Samples per second of the whole encoder (quantizer, search, bit writing) through
// memory streams, per search kernel and thread count. The bytes are the same for all.
#include "bitstream.h"
#include "encoder.h"
#include "literal_encoder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace {

// 60 s of stereo 44.1 kHz music-like sound (interleaved): a chord with a slow
// tremolo and a little noise.
const std::vector<uint8_t>& MusicBytes()
{
    // Built on the first call and kept, so the benchmarks share one copy. The fixed seed gives the
    // same bytes on every run with the same library.
    static const std::vector<uint8_t> bytes = [] {
        const size_t frames = 44100 * 60;
        std::mt19937 gen(11);
        std::normal_distribution<double> noise(0, 400);
        // Four bytes a frame, two channels of 16 bits: 2,646,000 frames make 10,584,000 bytes.
        std::vector<uint8_t> b(frames * 4);
        for (size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / 44100.0;
            const double trem = 0.7 + 0.3 * std::sin(2 * M_PI * 3 * t);
            const double l = trem * (7000 * std::sin(2 * M_PI * 220 * t) + 5000 * std::sin(2 * M_PI * 330 * t)) + noise(gen);
            const double r = trem * (6000 * std::sin(2 * M_PI * 277 * t) + 5000 * std::sin(2 * M_PI * 440 * t)) + noise(gen);
            for (int c = 0; c < 2; ++c) {
                // The noise has no bound, and converting a double outside the int16_t range is
                // undefined, so the value is clamped before the cast.
                const double s = std::max(-32768.0, std::min(32767.0, c ? r : l));
                const auto v = static_cast<uint16_t>(static_cast<int16_t>(s));
                b[i * 4 + static_cast<size_t>(c) * 2] = static_cast<uint8_t>(v);
                b[i * 4 + static_cast<size_t>(c) * 2 + 1] = static_cast<uint8_t>(v >> 8);
            }
        }
        return b;
    }();
    return bytes;
}

template <typename EncodeFn>
void RunEncode(benchmark::State& state, const std::vector<uint8_t>& source, EncodeFn encode)
{
    const auto size = static_cast<uint32_t>(source.size());
    MemoryBitStream in;
    in.Attach(const_cast<uint8_t*>(source.data()), size, 0, kModeRead);
    MemoryBitStream out;
    out.Attach(nullptr, size + 4096, 1, kModeUpdate);
    uint32_t payload = 0;
    for (auto _ : state) {
        // Both streams go back to the start, so each pass encodes the same input over the previous
        // output.
        in.Seek(0);
        out.Seek(0);
        payload = encode(in, out, size);
        benchmark::DoNotOptimize(payload);
    }
    // An item is one 16-bit value, so a stereo frame counts as two: the full source gives
    // 5,292,000 items per pass.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (size / 2));
    state.counters["ratio"] = static_cast<double>(size) / payload;
}

void BM_Encode(benchmark::State& state)
{
    EncodeOptions options;
    options.kernel = static_cast<SearchKernel>(state.range(0));
    options.threads = static_cast<unsigned>(state.range(1));
    // Kernels registers the kernels without asking the processor, so an unsupported one is
    // reported here and returns before anything is encoded.
    if (!SearchKernelAvailable(options.kernel)) {
        state.SkipWithError("kernel not supported by this processor");
        return;
    }
    // The argument column shows only the enum's number; the label names the kernel that kAuto
    // resolved to.
    state.SetLabel(SearchKernelName(ResolveSearchKernel(options.kernel)));
    RunEncode(state, MusicBytes(), [&](BitStream& in, BitStream& out, uint32_t n) {
        return SoundEncoder::Encode(in, out, n, options);
    });
}

void BM_EncodeLiteral(benchmark::State& state)
{
    // 400,000 bytes are the first 100,000 frames, about 2.3 s of sound. The rate is per value, so
    // it can still be set against BM_Encode's.
    static const std::vector<uint8_t> part(MusicBytes().begin(), MusicBytes().begin() + 400000);
    RunEncode(state, part, [](BitStream& in, BitStream& out, uint32_t n) { return literal::Encode(in, out, n); });
}

void Kernels(benchmark::internal::Benchmark* b)
{
    for (SearchKernel k : {SearchKernel::kScalar, SearchKernel::kSse2, SearchKernel::kAvx2, SearchKernel::kAvx512})
        b->Args({static_cast<int64_t>(k), 1});
    const auto all = static_cast<int64_t>(std::thread::hardware_concurrency());
    for (int64_t t : {2, 4, 8})
        if (t < all)
            b->Args({static_cast<int64_t>(SearchKernel::kAuto), t});
    b->Args({static_cast<int64_t>(SearchKernel::kAuto), all});
}

} // namespace

BENCHMARK(BM_EncodeLiteral)->Unit(benchmark::kMillisecond);
// Wall time is needed for the rates: the default, the main thread's CPU time, would leave out work
// done on other threads.
BENCHMARK(BM_Encode)->Apply(Kernels)->ArgNames({"kernel", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
