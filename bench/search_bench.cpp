// Samples per second of the width search: the plain recursion, the table search one
// position at a time (WidthSearch), and the shipped block search (every position's
// choices in SIMD lanes, then the sequential pick), on ordinary sound and on
// steadily growing deltas.
#include "encoder.h"
#include "literal_search.h"
#include "search_choices.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Level deltas of music-like sound: a few tones with a little noise.
std::vector<int32_t> MusicDeltas(size_t count)
{
    std::mt19937 gen(3);
    std::normal_distribution<double> noise(0, 300);
    // One quantizer state runs through the whole signal, so the samples must be fed in order.
    QuantizerState q;
    std::vector<int32_t> d(count);
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        double s = 9000 * std::sin(2 * M_PI * 220 * t) + 5000 * std::sin(2 * M_PI * 331 * t) +
                   2500 * std::sin(2 * M_PI * 1375 * t) + noise(gen);
        s = std::max(-32768.0, std::min(32767.0, s));
        d[i] = q.Next(static_cast<int16_t>(s));
    }
    return d;
}

std::vector<int32_t> GrowingDeltas(size_t count)
{
    QuantizerState q;
    std::vector<int32_t> d(count);
    for (size_t i = 0; i < count; ++i) {
        // The amplitude climbs by 37 a sample from 16 and falls back after about 865 samples: i =
        // 864 gives 31984, i = 865 gives 21. It never passes 32015, so both signs fit int16_t
        // without a clamp.
        const int amp = static_cast<int>((i * 37) % 32000) + 16;
        d[i] = q.Next(static_cast<int16_t>(i % 2 ? amp : -amp));
    }
    return d;
}

template <typename Search>
void RunSearch(benchmark::State& state, const std::vector<int32_t>& deltas, Search search)
{
    // Each start below this has a full window of kWindowSize deltas behind it. The subtraction is
    // unsigned, so deltas must be longer than the window.
    const size_t positions = deltas.size() - kWindowSize;
    size_t i = 0;
    int32_t k = 0;
    for (auto _ : state) {
        // Each width found is the incoming width of the next search, so the calls form a chain and
        // cannot be reordered. It is also carried over when i wraps to 0.
        k = search(deltas.data() + i, k);
        benchmark::DoNotOptimize(k);
        if (++i == positions)
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LiteralSearch_Music(benchmark::State& state)
{
    static const auto deltas = MusicDeltas(20000);
    RunSearch(state, deltas, [](const int32_t* w, int32_t k) { return literal::WidthSearch(w, kWindowSize, k, 1).width; });
}

void BM_ShippedSearch_Music(benchmark::State& state)
{
    static const auto deltas = MusicDeltas(200000);
    RunSearch(state, deltas, [](const int32_t* w, int32_t k) { return WidthSearch(w, kWindowSize, k, 1).width; });
}

void BM_LiteralSearch_Growing(benchmark::State& state)
{
    // These 2000 deltas span a little over two climbs of the amplitude, and equal the first 2000
    // of BM_ShippedSearch_Growing.
    static const auto deltas = GrowingDeltas(2000);
    RunSearch(state, deltas, [](const int32_t* w, int32_t k) { return literal::WidthSearch(w, kWindowSize, k, 1).width; });
}

void BM_ShippedSearch_Growing(benchmark::State& state)
{
    static const auto deltas = GrowingDeltas(200000);
    RunSearch(state, deltas, [](const int32_t* w, int32_t k) { return WidthSearch(w, kWindowSize, k, 1).width; });
}

// The encoder's search: blocks of 32768 positions, choices for every incoming width,
// then the widths picked in order (WidthSearch where the rows stop short).
void RunBlockSearch(benchmark::State& state, const std::vector<int32_t>& deltas)
{
    const SearchKernel kernel = ResolveSearchKernel(SearchKernel::kAuto);
    const size_t lanes = SearchKernelLanes(kernel);
    const size_t block = 32768;
    const size_t positions = deltas.size() - kWindowSize;
    // The bit-length step takes 16-bit deltas; the 32-bit originals are still needed for the
    // WidthSearch fallback.
    std::vector<int16_t> d(deltas.begin(), deltas.end());
    std::vector<int16_t> bits(block + kWindowSize + kSearchPadding);
    // One row of block entries per incoming width: width 3 at position 10 is entry 3 * 32768 + 10
    // = 98314.
    std::vector<uint8_t> choice(kSearchWidths * block);
    std::vector<uint8_t> limit(block);
    int32_t k = 0;
    for (auto _ : state) {
        for (size_t start = 0; start < positions; start += block) {
            const size_t n = std::min(block, positions - start);
            // The last block can be shorter than the one before; without the clearing, old bit
            // lengths would remain behind its end.
            std::fill(bits.begin(), bits.end(), int16_t{0});
            // The window of the last position, n - 1, ends at n + kWindowSize - 2, hence this
            // count.
            DeltaBitLengths(d.data() + start, n + kWindowSize - 1, bits.data());
            ComputeWidthChoices(kernel, bits.data(), n, choice.data(), block, limit.data());
            for (size_t p = 0; p < n; ++p)
                k = k < limit[p / lanes] ? choice[static_cast<size_t>(k) * block + p]
                                         : WidthSearch(deltas.data() + start + p, kWindowSize, k, 1).width;
            benchmark::DoNotOptimize(k);
        }
    }
    // One iteration walks the whole signal, so it counts all positions; RunSearch counts one, and
    // the two rates compare directly.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * positions));
    state.SetLabel(SearchKernelName(kernel));
}

void BM_BlockSearch_Music(benchmark::State& state)
{
    static const auto deltas = MusicDeltas(1 << 20);
    RunBlockSearch(state, deltas);
}

void BM_BlockSearch_Growing(benchmark::State& state)
{
    static const auto deltas = GrowingDeltas(1 << 20);
    RunBlockSearch(state, deltas);
}

} // namespace

BENCHMARK(BM_LiteralSearch_Music);
BENCHMARK(BM_ShippedSearch_Music);
BENCHMARK(BM_LiteralSearch_Growing)->MinTime(2.0);
BENCHMARK(BM_ShippedSearch_Growing);
// Milliseconds suit these two, as an iteration covers about a million positions instead of a
// single search.
BENCHMARK(BM_BlockSearch_Music)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockSearch_Growing)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
