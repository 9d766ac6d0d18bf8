// The encoder loop exactly as first written (two-byte reads, the recursive search),
// the oracle for the shipped encoder's bytes.
#pragma once

#include "bitstream.h"
#include "encoder.h"
#include "literal_search.h"

namespace literal {

// Packs 16-bit samples from source into sink at varying bit widths and returns the padded length
// in bytes. Samples pass through one quantizer into a look-ahead window; WidthSearch judges the
// whole window, but only its front value is written before it slides by one.
inline uint32_t Encode(BitStream& source, BitStream& sink, uint32_t dataBytes)
{
    const uint32_t start = sink.Tell();
    const uint32_t sampleCount = dataBytes / 2;
    QuantizerState q;
    int32_t k = 0;
    int32_t window[kWindowSize];
    uint8_t holder[2] = {0, 0};
    auto sampleOf = [&]() { return static_cast<int16_t>(static_cast<uint16_t>(holder[0] | (holder[1] << 8))); };
    for (int i = 0; i < kWindowSize; ++i) {
        source.Read(holder, 2);
        window[i] = q.Next(sampleOf());
    }
    uint32_t remaining = sampleCount;
    while (remaining > 0) {
        const int32_t oldK = k;
        k = WidthSearch(window, kWindowSize, oldK, 1).width;
        // A set sign bit with zero magnitude cannot be a value, so it marks a width change:
        // leaving width 3 costs 1 + 3 + 4 = 8 bits, the search's k + 5.
        if (k != oldK) {
            sink.WriteBit(1);
            sink.WriteBits(0, static_cast<uint32_t>(oldK));
            sink.WriteBits(static_cast<uint32_t>(k), 4);
        }
        int32_t v = window[0];
        sink.WriteBit(v < 0 ? 1 : 0);
        sink.WriteBits(static_cast<uint32_t>(v < 0 ? -v : v), static_cast<uint32_t>(k));
        int16_t sample = 0;
        // The window is read ahead, so its last kWindowSize steps take in zeros instead.
        if (remaining > kWindowSize) {
            if (source.Read(holder, 2) == 0)
                break;
            sample = sampleOf();
        }
        const int32_t d = q.Next(sample);
        for (int i = 0; i < kWindowSize - 1; ++i)
            window[i] = window[i + 1];
        window[kWindowSize - 1] = d;
        --remaining;
    }
    sink.FinishBits();
    uint32_t words = (sink.Tell() - start) / 4;
    const uint8_t zero[4] = {0, 0, 0, 0};
    // Aligned output still gains a full block, so zeros always end it: 8 words become 16, 5 become
    // 8.
    if (words % 8 == 0) {
        for (int i = 0; i < 8; ++i)
            sink.Write(zero, 4);
        words += 8;
    } else {
        while (words % 8 != 0) {
            sink.Write(zero, 4);
            ++words;
        }
    }
    return words * 4;
}

} // namespace literal
