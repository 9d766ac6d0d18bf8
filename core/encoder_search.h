// The width search over a block in chunks, shared by the threaded stages
// (encoder_code.cpp) and the one-thread pass (encoder_blocks.cpp).
#pragma once

#include "encoder.h"
#include "encoder_block.h"
#include "search_choices.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace blocks {

// The search runs over chunks of positions whose choices for every incoming width
// stay in the first-level cache; the widths are followed through each chunk at once.
constexpr size_t kChunk = 256;

struct ChunkChoices {
    explicit ChunkChoices(size_t lanes)
    {
        while ((size_t{1} << laneBits) < lanes)
            ++laneBits;
    }

    size_t start = 0;      // the block position of choice row entry 0
    unsigned laneBits = 0; // log2 of the kernel's lanes
    uint8_t choice[kSearchWidths * kChunk] = {};
    uint8_t limit[kChunk] = {};

    // The kernel's choices for the n <= kChunk positions from start on.
    void Compute(SearchKernel kernel, const Block& b, size_t from, size_t n)
    {
        start = from;
        ComputeWidthChoices(kernel, b.bits.data() + from, n, choice, kChunk, limit);
    }

    // The width chosen at block position p when k comes in: the kernel's, or the
    // plain search's for the widths the kernel's group left out.
    int32_t Choose(const Block& b, int32_t k, size_t p) const
    {
        const size_t i = p - start;
        if (k < limit[i >> laneBits])
            return choice[static_cast<size_t>(k) * kChunk + i];
        int32_t window[kWindowSize];
        for (int j = 0; j < kWindowSize; ++j)
            window[j] = b.delta[p + static_cast<size_t>(j)];
        return WidthSearch(window, kWindowSize, k, 1).width;
    }
};

// The deltas' bit lengths, which the kernels read, and the zeros after them.
inline void FindBitLengths(Block& b)
{
    DeltaBitLengths(b.delta.data(), b.have, b.bits.data());
    std::fill(b.bits.begin() + static_cast<std::ptrdiff_t>(b.have), b.bits.end(), int16_t{0});
}

} // namespace blocks
