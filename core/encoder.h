// The quantizer tables, the look-ahead width search and the value-code encoder.
#pragma once

#include "search_choices.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class BitStream;

// Maps a difference from the running reconstruction to one of 4095 levels, and a
// level back to its reconstruction value. Built at compile time (no start-up cost);
// read-only, so any number of threads may share it.
class DeltaQuantizer {
public:
    static constexpr int32_t kMaxValue = 65535;
    static constexpr int32_t kLevels = 4095;

    constexpr DeltaQuantizer()
    {
        const int32_t n = maxValue;
        const int32_t h = levelCount >> 1;
        // t = N * i / h truncated: the integer quotient is the same, since N and h
        // share no factor and the quotient is never within rounding of an integer.
        for (int32_t i = 0; i <= h; ++i) {
            const int32_t t = n * i / h;
            levelValue[static_cast<size_t>(h + i)] = t;
            levelValue[static_cast<size_t>(h - i)] = -t;
        }
        levelValue[0] = -n;
        levelValue[static_cast<size_t>(levelCount)] = n;

        int32_t j = 0;
        for (int32_t x = -n; x <= n; ++x) {
            while ((levelValue[static_cast<size_t>(j)] + levelValue[static_cast<size_t>(j) + 1]) / 2 < x)
                ++j;
            levelOf[static_cast<size_t>(x + n)] = j;
        }
    }

    int32_t maxValue = kMaxValue;        // N = 65535, the largest difference magnitude
    int32_t inverseSize = 2 * kMaxValue + 1; // 2N + 1
    int32_t levelCount = kLevels;        // L = 4095
    std::array<int32_t, kLevels + 1> levelValue{};      // level index to value
    std::array<int32_t, 2 * kMaxValue + 1> levelOf{};   // difference + N to level index
};

extern const DeltaQuantizer deltaQuantizer;

constexpr int32_t kStartLevel = 2047; // the level of difference 0

// The running state of the quantizer: the reconstruction and the previous level.
struct QuantizerState {
    int32_t recon = 0;
    int32_t prevLevel = kStartLevel;

    // Quantizes one sample and returns the change of level index. The reconstruction
    // stays within the 16-bit range.
    int32_t Next(int16_t sample)
    {
        const DeltaQuantizer& dq = deltaQuantizer;
        int32_t q = dq.levelOf[static_cast<size_t>(sample - recon + dq.maxValue)];
        const int32_t r = recon + dq.levelValue[static_cast<size_t>(q)];
        if (r > 32767)
            q -= 1;
        else if (r < -32768)
            q += 1;
        recon += dq.levelValue[static_cast<size_t>(q)];
        const int32_t delta = q - prevLevel;
        prevLevel = q;
        return delta;
    }
};

struct WidthChoice {
    int32_t cost;  // bits needed for the values, as EmitValue writes them
    int32_t width; // the width to use for values[0]; k itself when n is 0
};

// The bits needed to code values[0 .. n-1] starting at width k, allowing `depth`
// voluntary narrowings of one or two, and the width chosen for values[0]. Gives
// exactly the choices and costs of the plain recursive search, at a cost linear in n.
// Contract: |values[i]| < 2^16, k <= 16, depth <= 3.
WidthChoice WidthSearch(const int32_t* values, int n, int32_t k, int depth);

// Writes the code of window[0] (an escape first when the width changes) and updates
// k; the window holds kWindowSize values.
void EmitValue(BitStream& sink, const int32_t* window, int32_t& k);

// How SoundEncoder::Encode does its work. Every setting writes the same bytes.
struct EncodeOptions {
    // Threads in all, the caller's included: with N > 1, the caller's thread reads
    // and quantizes (the quantizer is the one serial part), and N - 1 more threads
    // search, write and join the blocks' codes (the caller helps when it would
    // otherwise wait). 1 runs everything on the caller's thread, 0 takes one thread
    // per processor.
    unsigned threads = 1;
    // Values per block (0: the default of 65536). Memory is about 5 bytes per value
    // per block in flight; at most 2 * threads + 1 blocks, and never more than 24,
    // are in flight (about 8 MB at most with the default size).
    uint32_t blockValues = 0;
    SearchKernel kernel = SearchKernel::kAuto;
    // When set, called on the caller's thread once for each block after its codes
    // are written (with threads, soon after), with the sample bytes coded so far (two per value coded; the last call counts
    // every value). A default-sized block reports every 128 KB of samples.
    std::function<void(uint64_t bytesCoded)> progress;
    // When set, asked on the caller's thread after each block's progress: true ends the
    // coding at once; the payload is then incomplete and must be thrown away.
    std::function<bool()> cancelled;
};

class SoundEncoder {
public:
    // Codes dataBytes / 2 little-endian 16-bit samples from source into sink (mode 2
    // or 3) and returns the padded payload length in bytes: a multiple of 32, never 0.
    // The source is read up to max(25, samples) samples; reads stop at its end.
    // The sink's own bit writer must hold no pending bits (codes are gathered into
    // whole words and handed to the sink's Write in blocks). Runs on the calling
    // thread alone.
    static uint32_t Encode(BitStream& source, BitStream& sink, uint32_t dataBytes);
    // The same bytes, with the given threads, block size and search kernel.
    static uint32_t Encode(BitStream& source, BitStream& sink, uint32_t dataBytes, const EncodeOptions& options);
};

// The samples a decoder will reproduce for the given source samples.
std::vector<int16_t> Reconstruct(const int16_t* samples, size_t count);
