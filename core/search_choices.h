// The width search for many window positions at once: for every position and every
// incoming width, the width EmitValue would choose. Used by the block encoder.
#pragma once

#include <cstddef>
#include <cstdint>

// Which implementation of the position kernel runs. kAuto takes the widest one the
// processor supports; asking for one it lacks falls back to kAuto's pick.
enum class SearchKernel {
    kAuto,
    kScalar, // portable C++, one position at a time
    kSse2,   // 8 positions per step (x86 only)
    kAvx2,   // 16 positions per step, chosen only after a run-time CPU check
    kAvx512, // 32 positions per step (AVX-512BW), likewise
};

const char* SearchKernelName(SearchKernel kernel);
bool SearchKernelAvailable(SearchKernel kernel);
// The kernel that kAuto (or an unavailable request) resolves to.
SearchKernel ResolveSearchKernel(SearchKernel kernel);
// Positions handled per kernel call; also the group size of the width table below.
size_t SearchKernelLanes(SearchKernel kernel);

// Widths 0..13 occur: level deltas lie within +-4094 (12-bit magnitudes) and the
// search widens at most one bit past a magnitude.
constexpr int kSearchWidths = 14;
// Values in one search window: the encoder's look-ahead.
constexpr int kWindowSize = 25;
// Extra entries a caller keeps readable (and zero) after the last window value.
constexpr size_t kSearchPadding = 64;

// The bit length of |v|: the smallest m with |v| < 2^m.
constexpr int32_t BitLength(int32_t v)
{
    const auto a = static_cast<uint32_t>(v < 0 ? -v : v);
#if defined(__GNUC__)
    return a ? 32 - __builtin_clz(a) : 0;
#else
    int32_t m = 0;
    for (uint32_t x = a; x; x >>= 1)
        ++m;
    return m;
#endif
}

// The widths of the level deltas: bits[i] is BitLength(delta[i]).
void DeltaBitLengths(const int16_t* deltas, size_t count, int16_t* bits);

// For positions 0..count-1, whose windows are bits[p .. p + 24] (so bits holds
// count + 24 values, then kSearchPadding zeros), stores in choice[K * stride + p]
// the width that WidthSearch(window, 25, K, 1) chooses, for K below the group's
// width limit. Positions come in groups of SearchKernelLanes(kernel); limit[g] is the
// number of incoming widths computed for group g (K >= limit[g] is not stored: ask
// WidthSearch). stride must be at least count rounded up to the group size, and
// limit must hold one entry per group. `kernel` must be resolved.
void ComputeWidthChoices(SearchKernel kernel, const int16_t* bits, size_t count, uint8_t* choice, size_t stride,
                         uint8_t* limit);
