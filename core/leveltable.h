// The quantizer's tables packed small for the encoder's sample-to-sample chain.
#pragma once

#include "encoder.h"

#include <array>
#include <cstddef>
#include <cstdint>

// levelOf and levelValue in 32 KB instead of 512 KB, so the quantizer's chain from
// one sample to the next is one first-level cache load and a compare: levels lie 32
// or 33 apart, so 32 neighbouring differences span at most two levels. Bucket i >> 5
// holds the lower level with the last index that still maps to it, and that level's
// value with the step to the next. Built at compile time; the tests check every
// index against the full tables.
class LevelTable {
public:
    static constexpr size_t kBuckets = ((2 * DeltaQuantizer::kMaxValue + 1) >> 5) + 1;

    constexpr explicit LevelTable(const DeltaQuantizer& dq)
    {
        const size_t size = dq.levelOf.size();
        for (size_t b = 0; b < kBuckets; ++b) {
            const size_t first = (b << 5) < size - 1 ? (b << 5) : size - 1;
            const size_t end = (b << 5) + 32 < size ? (b << 5) + 32 : size;
            size_t last = first;
            while (last + 1 < end && dq.levelOf[last + 1] == dq.levelOf[first])
                ++last;
            const auto q = static_cast<size_t>(dq.levelOf[first]);
            const int32_t step = q + 1 < dq.levelValue.size() ? dq.levelValue[q + 1] - dq.levelValue[q] : 0;
            buckets[2 * b] = static_cast<int32_t>((static_cast<uint32_t>(last) << 12) | static_cast<uint32_t>(q));
            buckets[2 * b + 1] = static_cast<int32_t>((static_cast<uint32_t>(dq.levelValue[q]) << 6) |
                                                      static_cast<uint32_t>(step & 63));
        }
    }

    // The level and its value for index i = difference + N.
    void Look(int32_t i, int32_t& level, int32_t& value) const
    {
        // Without branches: which of the two levels a difference takes follows the
        // sound, and a mispredicted jump costs more than the whole lookup.
        const int32_t* e = buckets.data() + 2 * (i >> 5);
        const int32_t down = ((e[0] >> 12) - i) >> 31; // -1 when i is past the lower level's last index
        level = (e[0] & 0xFFF) - down;
        value = (e[1] >> 6) + (e[1] & 63 & down);
    }

    // The level alone.
    int32_t Level(int32_t i) const
    {
        const int32_t* e = buckets.data() + 2 * (i >> 5);
        return (e[0] & 0xFFF) - (((e[0] >> 12) - i) >> 31);
    }

    std::array<int32_t, 2 * kBuckets> buckets{};
};

extern const LevelTable levelTable;

// The quantizer's error for every difference: difference minus the value of its
// level, at most 17 in size. With it the chain from one sample to the next is a
// subtraction, one load and another subtraction (the reconstruction is the sample
// minus the error), which is what bounds the encoder's serial part; the level
// itself comes from levelTable beside the chain. 128 KB, of which music touches the
// few pages around small differences. Built at compile time; the tests check every
// index against the full tables.
class LevelErrorTable {
public:
    constexpr explicit LevelErrorTable(const DeltaQuantizer& dq)
    {
        for (size_t i = 0; i < error.size(); ++i) {
            const int32_t difference = static_cast<int32_t>(i) - dq.maxValue;
            error[i] = static_cast<int8_t>(difference - dq.levelValue[static_cast<size_t>(dq.levelOf[i])]);
        }
    }

    std::array<int8_t, 2 * DeltaQuantizer::kMaxValue + 1> error{};
};

extern const LevelErrorTable levelErrorTable;
