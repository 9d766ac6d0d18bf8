// The block encoder's input stage. The plain encoder loop reads the source one
// two-byte sample at a time: 25 priming reads, then one look-ahead read per value
// coded; a read that delivers one byte replaces only the low byte of the sample held,
// and the first look-ahead read that delivers nothing ends the values. The classes
// here give the quantizer the very same samples in large runs:
//   SourceBuffer      the source's bytes, read in blocks, handed out as samples;
//   LoopOrderSamples  the samples in the plain loop's read order, priming and the
//                     zeros past the source included, and the number of values;
//   FastQuantizer     QuantizerState::Next over whole runs;
//   BlockFiller       the three together, cutting the level deltas into blocks.
#include "encoder_input.h"

#include "bitstream.h"
#include "encoder.h"
#include "leveltable.h"

#include <algorithm>
#include <cstring>

namespace blocks {

// Hands out the source's samples two bytes at a time, as single two-byte reads
// would, but reads the source in blocks and never past `budget` bytes.
class SourceBuffer {
public:
    SourceBuffer(BitStream& from, uint64_t limit) : source(from), budget(limit) {}

    // Up to n whole samples straight from the buffer, refilling it as needed; fewer
    // only when the source has fewer than two bytes left (then Read takes over).
    size_t Take(int16_t* samples, size_t n)
    {
        size_t done = 0;
        while (done < n) {
            if (have - pos < 2) {
                Refill();
                if (have - pos < 2)
                    break;
            }
            const size_t run = std::min<size_t>(n - done, (have - pos) / 2);
            const uint8_t* b = block + pos;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            std::memcpy(samples + done, b, 2 * run);
#else
            for (size_t i = 0; i < run; ++i)
                samples[done + i] = static_cast<int16_t>(static_cast<uint16_t>(b[2 * i] | (b[2 * i + 1] << 8)));
#endif
            pos += static_cast<uint32_t>(2 * run);
            done += run;
        }
        return done;
    }

    // Like Read(&holder, 2): returns the bytes delivered (0, 1 or 2); a single byte
    // replaces only the low byte of the holder.
    uint32_t Read(int16_t& holder)
    {
        if (have - pos < 2)
            Refill();
        const uint32_t n = std::min<uint32_t>(2, have - pos);
        if (n == 2)
            holder = static_cast<int16_t>(static_cast<uint16_t>(block[pos] | (block[pos + 1] << 8)));
        else if (n == 1)
            holder = static_cast<int16_t>(static_cast<uint16_t>((static_cast<uint16_t>(holder) & 0xFF00u) | block[pos]));
        pos += n;
        return n;
    }

private:
    void Refill()
    {
        if (ended)
            return;
        const uint32_t left = have - pos;
        std::memmove(block, block + pos, left);
        have = left;
        pos = 0;
        const auto want = static_cast<uint32_t>(std::min<uint64_t>(sizeof block - have, budget));
        const uint32_t got = want ? source.Read(block + have, want) : 0;
        budget -= got;
        have += got;
        if (got < want || budget == 0)
            ended = true;
    }

    BitStream& source;
    uint64_t budget;
    uint8_t block[1 << 16];
    uint32_t have = 0;
    uint32_t pos = 0;
    bool ended = false;
};

// The samples the quantizer takes in the order the plain loop reads them, and the
// number of values it codes. Sample j gives delta j: the first 25 are the priming
// reads (a failed read repeats the holder); sample j for 25 <= j < S is the loop's
// look-ahead read, and when it delivers nothing the loop stops with j - 24 values
// coded; past max(25, S) the samples are 0.
class LoopOrderSamples {
public:
    LoopOrderSamples(BitStream& source, uint32_t sampleCount)
        : reader(std::make_unique<SourceBuffer>(source, 2ull * std::max<uint32_t>(sampleCount, kWindowSize))),
          samples(sampleCount), values(sampleCount)
    {
    }

    // Stores up to n samples; fewer once every sample the coded values need has been
    // handed out.
    size_t Produce(int16_t* out, size_t n)
    {
        size_t done = 0;
        while (done < n) {
            const uint64_t end = std::max<uint64_t>(values + kTail, kWindowSize);
            if (next >= end)
                break;
            if (next < static_cast<uint64_t>(kWindowSize)) {
                reader->Read(holder);
                out[done++] = holder;
                ++next;
            } else if (next < samples) {
                // The look-ahead reads: whole samples in runs, the last one or two
                // bytes through Read, which keeps the literal loop's one-byte case.
                const size_t want = static_cast<size_t>(std::min<uint64_t>(n - done, samples - next));
                size_t got = reader->Take(out + done, want);
                if (got == 0) {
                    if (reader->Read(holder) == 0) {
                        values = next - kTail;
                        break;
                    }
                    out[done] = holder;
                    got = 1;
                } else {
                    holder = out[done + got - 1];
                }
                done += got;
                next += got;
            } else {
                const auto zeros = static_cast<size_t>(std::min<uint64_t>(n - done, end - next));
                std::fill(out + done, out + done + zeros, int16_t{0});
                done += zeros;
                next += zeros;
            }
        }
        return done;
    }

    // The values to code; final once Produce has stored fewer than asked.
    uint64_t Values() const { return values; }

private:
    std::unique_ptr<SourceBuffer> reader;
    int16_t holder = 0;
    uint64_t next = 0;
    uint64_t samples;
    uint64_t values;
};

// QuantizerState::Next over whole runs of samples; the same levels and
// reconstruction. The chain from one sample to the next runs through the difference
// from the reconstruction alone: the next difference is the change of sample plus
// this sample's quantizer error, one load and one addition (the reconstruction is
// the sample minus the error, and the level comes from the difference beside the
// chain). Values are held pointer-wide, so no widening sits in the chain.
class FastQuantizer {
public:
    // The level deltas of samples s[0 .. n-1] into out, which may be s itself.
    void Run(const int16_t* s, size_t n, int16_t* out)
    {
        if (n == 0)
            return;
        std::ptrdiff_t sample = s[0];
        std::ptrdiff_t x = sample - recon;
        std::ptrdiff_t e = 0;
        int32_t prev = prevLevel;
        for (size_t i = 0;; ++i) {
            e = errorAtZero[x];
            int32_t q = levelTable.Level(static_cast<int32_t>(x) + DeltaQuantizer::kMaxValue);
            if (OutOfRange(sample - e)) {
                q += sample - e > 32767 ? -1 : 1;
                e = x - deltaQuantizer.levelValue[static_cast<size_t>(q)];
            }
            const std::ptrdiff_t next = i + 1 < n ? s[i + 1] : 0; // read before out[i] is stored
            out[i] = static_cast<int16_t>(q - prev);
            prev = q;
            if (i + 1 == n)
                break;
            x = next - sample + e;
            sample = next;
        }
        recon = sample - e;
        prevLevel = prev;
    }

private:
    static bool OutOfRange(std::ptrdiff_t r) { return r > 32767 || r < -32768; }

    static inline const int8_t* const errorAtZero = levelErrorTable.error.data() + DeltaQuantizer::kMaxValue;
    std::ptrdiff_t recon = 0;
    int32_t prevLevel = kStartLevel;
};

BlockFiller::BlockFiller(BitStream& source, uint32_t sampleCount, size_t values)
    : samples(std::make_unique<LoopOrderSamples>(source, sampleCount)), quantizer(std::make_unique<FastQuantizer>()),
      blockValues(values)
{
}

BlockFiller::~BlockFiller() = default;

void BlockFiller::Fill(Block& b)
{
    std::copy(tail, tail + tailCount, b.delta.begin());
    const size_t want = blockValues + kTail - tailCount;
    int16_t* fresh = b.delta.data() + tailCount;
    const size_t got = samples->Produce(fresh, want);
    quantizer->Run(fresh, got, fresh);
    const bool ended = got < want;
    // Values() only shrinks, and only to below the samples produced so far, so it is
    // final for this block even when the source has not ended (priming makes 25
    // samples for a source of no samples).
    const uint64_t values = samples->Values();
    const uint64_t left = values > base ? values - base : 0;
    const auto count = static_cast<size_t>(std::min<uint64_t>(left, blockValues));
    b.count = count;
    b.have = count ? count + kTail : 0;
    base += count;
    tailCount = 0;
    if (count == blockValues) {
        std::copy(b.delta.begin() + static_cast<std::ptrdiff_t>(count),
                  b.delta.begin() + static_cast<std::ptrdiff_t>(count + kTail), tail);
        tailCount = kTail;
    }
    finished = ended && base >= samples->Values();
}

} // namespace blocks
