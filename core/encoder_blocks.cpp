// SoundEncoder::Encode in blocks. The quantizer is a chain from one sample to the
// next, so the caller's thread reads the samples and runs it, block after block,
// doing nothing else when there are other threads; each block's width search then
// runs for every position at once, in SIMD lanes and on any thread, giving the
// choice for every incoming width; those choices are followed to the block's widths,
// and the block's codes are written into its own memory once the width carried into
// it is known, then joined in order. The bytes are those of the plain loop: each
// position's choice is the recursion's for the width actually carried in.
#include "encoder.h"

#include "bitstream.h"
#include "leveltable.h"
#include "valuecode.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace {

constexpr uint32_t kDefaultBlockValues = 65536;
// Blocks in flight at most, whatever the thread count: bounds the memory (about
// 5 bytes per value each) while keeping every thread fed.
constexpr size_t kMaxBlocksInFlight = 24;
constexpr size_t kTail = kWindowSize - 1; // window values past a block's last position
constexpr size_t kMaxLanes = 32;

// Hands out the source's samples two bytes at a time, as single two-byte reads
// would, but reads the source in blocks and never past `budget` bytes.
class SampleReader {
public:
    SampleReader(BitStream& from, uint64_t limit) : source(from), budget(limit) {}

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

// The samples the quantizer takes in the order the plain loop reads them, and the
// number of values it codes. Sample j gives delta j: the first 25 are the priming
// reads (a failed read repeats the holder); sample j for 25 <= j < S is the loop's
// look-ahead read, and when it delivers nothing the loop stops with j - 24 values
// coded; past max(25, S) the samples are 0.
class SampleSequence {
public:
    SampleSequence(BitStream& source, uint32_t sampleCount)
        : reader(std::make_unique<SampleReader>(source, 2ull * std::max<uint32_t>(sampleCount, kWindowSize))),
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
    std::unique_ptr<SampleReader> reader;
    int16_t holder = 0;
    uint64_t next = 0;
    uint64_t samples;
    uint64_t values;
};

// One block of positions: its deltas with the window tail, and the widths found.
struct Block {
    explicit Block(size_t size)
        : capacity(size), delta(capacity + kTail), bits(capacity + kMaxLanes + kTail + kSearchPadding),
          width(capacity), prefix(new uint8_t[capacity * kSearchWidths]), codes(new uint8_t[CodeBytes(capacity)])
    {
    }

    // Room for the codes of n values: at most 32 bits each (a 4-bit width after an
    // escape from width 13, then a 13-bit magnitude), the start word and the word
    // the packer stores past the end.
    static size_t CodeBytes(size_t n) { return 4 * n + 12; }

    size_t capacity;
    size_t count = 0; // positions coded from this block
    size_t have = 0;  // deltas held: count + kTail unless the block is empty
    std::vector<int16_t> delta;
    std::vector<int16_t> bits;
    // The widths; see Resolve. prefix is left uninitialised: only the first few
    // positions' rows are ever touched, so the rest never costs memory.
    std::vector<uint8_t> width;
    std::unique_ptr<uint8_t[]> prefix;
    size_t merged = 0;
    // The bits of the codes from position merged on: they are the same whatever
    // width came in, since all paths have met by then.
    uint64_t tailBits = 0;
    // Set before the codes are written: the width carried in, where in its first
    // word the block begins, and the codes' length in bits. codes is uninitialised
    // like prefix; only what the codes need is touched.
    int32_t kIn = 0;
    uint32_t startBits = 0;
    uint64_t codeBits = 0;
    std::unique_ptr<uint8_t[]> codes;
    bool searched = false; // guarded by the pool's mutex
    bool coded = false;    // likewise
};

// The search runs over chunks of positions whose choices for every incoming width
// stay in the first-level cache; the widths are followed through each chunk at once.
constexpr size_t kChunk = 256;

struct ChunkChoices {
    size_t start = 0;     // the block position of choice row entry 0
    unsigned laneBits = 0; // log2 of the kernel's lanes
    uint8_t choice[kSearchWidths * kChunk];
    uint8_t limit[kChunk];

    // The width chosen at block position p when k comes in.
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

// The bits PutCode writes for a value at width k after width oldK.
inline uint32_t CodeBits(int32_t oldK, int32_t k)
{
    return static_cast<uint32_t>(k + 1 + (k != oldK ? oldK + 5 : 0));
}

// Finds the block's widths as far as they can be known without the width carried
// into it: the paths from every incoming width are followed together until they meet
// (usually within a few values), then one path to the end. Afterwards
// prefix[p * kSearchWidths + K] for p < merged is the width at p when K came in, and
// width[p] for p >= merged the width at p whatever came in.
void Search(Block& b, SearchKernel kernel, size_t lanes)
{
    DeltaBitLengths(b.delta.data(), b.have, b.bits.data());
    std::fill(b.bits.begin() + static_cast<std::ptrdiff_t>(b.have), b.bits.end(), int16_t{0});

    auto chunk = std::make_unique<ChunkChoices>();
    while ((size_t{1} << chunk->laneBits) < lanes)
        ++chunk->laneBits;
    int32_t cur[kSearchWidths];
    for (int s = 0; s < kSearchWidths; ++s)
        cur[s] = s;
    bool met = false;
    b.merged = 0;
    for (size_t start = 0; start < b.count; start += kChunk) {
        const size_t n = std::min(kChunk, b.count - start);
        chunk->start = start;
        ComputeWidthChoices(kernel, b.bits.data() + start, n, chunk->choice, kChunk, chunk->limit);
        size_t p = start;
        for (; p < start + n && !met; ++p) {
            met = true;
            for (int s = 0; s < kSearchWidths; ++s) {
                cur[s] = chunk->Choose(b, cur[s], p);
                met = met && cur[s] == cur[0];
            }
            uint8_t* row = b.prefix.get() + p * kSearchWidths;
            for (int s = 0; s < kSearchWidths; ++s)
                row[s] = static_cast<uint8_t>(cur[s]);
            b.merged = p + 1;
        }
        int32_t k = cur[0];
        for (; p < start + n; ++p) {
            k = chunk->Choose(b, k, p);
            b.width[p] = static_cast<uint8_t>(k);
        }
        cur[0] = k;
    }
    b.tailBits = 0;
    if (b.merged < b.count) {
        int32_t oldK = b.prefix[(b.merged - 1) * kSearchWidths];
        for (size_t p = b.merged; p < b.count; ++p) {
            b.tailBits += CodeBits(oldK, b.width[p]);
            oldK = b.width[p];
        }
    }
}

// Cuts the sample sequence into blocks and makes their level deltas; the last kTail
// values of a full block begin the next one.
class BlockFiller {
public:
    BlockFiller(SampleSequence& from, size_t capacity) : source(from), blockValues(capacity) {}

    // Fills b with the next positions' level deltas; b.count is 0 when none are left.
    void Fill(Block& b)
    {
        std::copy(tail, tail + tailCount, b.delta.begin());
        const size_t want = blockValues + kTail - tailCount;
        int16_t* fresh = b.delta.data() + tailCount;
        const size_t got = source.Produce(fresh, want);
        quantizer.Run(fresh, got, fresh);
        const bool ended = got < want;
        // Values() only shrinks, and only to below the samples produced so far, so
        // it is final for this block even when the source has not ended (priming
        // makes 25 samples for a source of no samples).
        const uint64_t left = source.Values() > base ? source.Values() - base : 0;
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
        finished = ended && base >= source.Values();
    }

    bool Finished() const { return finished; }

private:
    SampleSequence& source;
    size_t blockValues;
    FastQuantizer quantizer;
    uint64_t base = 0;
    int16_t tail[kTail] = {};
    size_t tailCount = 0;
    bool finished = false;
};

// The streams' bit writer over memory: fields fill a word from bit 0 upward, a field
// that straddles two words puts its high part into the first and its low part at
// the bottom of the next, and whole words are stored little-endian. Without
// branches: a straddling field is rotated within its width so that an ordinary
// append to a 64-bit accumulator puts each part in place. The word under the
// pending bits is stored on every append, so the memory must hold 4 bytes past the
// last complete word.
class BitPacker {
public:
    // Starts at `to`, with the first `startBits` (< 32) bits of the first word left
    // zero for whatever comes before.
    explicit BitPacker(uint8_t* to, uint32_t startBits = 0) : out(to), used(startBits) {}

    // n <= 16 bits of value; value < 2^n.
    void Put(uint32_t value, uint32_t n) { Append(Rotate(value, n, Spill(n)), n); }

    // Sign then k-bit magnitude. The sign bit always fits into the current word, so
    // only the magnitude can straddle, and by as much as the two together.
    void PutValue(int32_t v, uint32_t k)
    {
        const uint32_t sign = v < 0 ? 1 : 0;
        const auto magnitude = static_cast<uint32_t>(v < 0 ? -v : v);
        Append(sign | (Rotate(magnitude, k, Spill(k + 1)) << 1), k + 1);
    }

    // Past the last complete word.
    uint8_t* End() const { return out; }
    // Goes on writing at `to`, the pending bits kept.
    void MoveTo(uint8_t* to) { out = to; }
    uint32_t PendingBits() const { return used; }
    uint32_t PendingWord() const { return static_cast<uint32_t>(acc); }
    // Takes over pending bits (the rest of the word zero).
    void SetPending(uint32_t word, uint32_t bits)
    {
        acc = word;
        used = bits;
    }
    // Stores the pending word (zero-filled) as a complete one.
    void CompleteWord()
    {
        StoreLow();
        out += 4;
        acc = 0;
        used = 0;
    }

private:
    // The bits of an n-bit field that go into the next word.
    uint32_t Spill(uint32_t n) const
    {
        const auto over = static_cast<int32_t>(used + n) - 32;
        return static_cast<uint32_t>(over > 0 ? over : 0);
    }

    // The low r bits of an n-bit value moved above the others (r <= n).
    static uint32_t Rotate(uint32_t value, uint32_t n, uint32_t r)
    {
        return (value >> r) | ((value & ((1u << r) - 1)) << (n - r));
    }

    void Append(uint32_t bits, uint32_t n)
    {
        acc |= static_cast<uint64_t>(bits) << used;
        used += n;
        // The low word is stored every time and kept only once it is complete.
        StoreLow();
        const uint32_t full = used >> 5;
        out += 4 * full;
        acc >>= 32 * full;
        used -= 32 * full;
    }

    void StoreLow()
    {
        const auto word = static_cast<uint32_t>(acc);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        std::memcpy(out, &word, 4);
#else
        out[0] = static_cast<uint8_t>(word);
        out[1] = static_cast<uint8_t>(word >> 8);
        out[2] = static_cast<uint8_t>(word >> 16);
        out[3] = static_cast<uint8_t>(word >> 24);
#endif
    }

    uint8_t* out;
    uint64_t acc = 0;
    uint32_t used; // bits of acc not yet stored, below 32 between calls
};

// A BitPacker into a local buffer whose whole words go to the sink's Write in
// blocks.
class WordWriter {
public:
    explicit WordWriter(BitStream& to) : sink(to) { packer.MoveTo(buffer); }

    void Put(uint32_t value, uint32_t n)
    {
        packer.Put(value, n);
        FlushWhenFull();
    }

    void PutValue(int32_t v, uint32_t k)
    {
        packer.PutValue(v, k);
        FlushWhenFull();
    }

    uint32_t PendingBits() const { return packer.PendingBits(); }

    // Appends words coded elsewhere: `bits` bits that begin `startBits` into their
    // first word, startBits being the bits pending here (the block's first word has
    // them zero). The words' memory may be changed.
    void Join(uint8_t* words, uint32_t startBits, uint64_t bits)
    {
        const uint64_t total = startBits + bits;
        const auto complete = static_cast<size_t>(total / 32);
        const auto left = static_cast<uint32_t>(total % 32);
        const uint32_t pending = packer.PendingWord();
        words[0] = static_cast<uint8_t>(words[0] | pending);
        words[1] = static_cast<uint8_t>(words[1] | (pending >> 8));
        words[2] = static_cast<uint8_t>(words[2] | (pending >> 16));
        words[3] = static_cast<uint8_t>(words[3] | (pending >> 24));
        if (complete > 0) {
            Flush();
            sink.Write(words, static_cast<uint32_t>(4 * complete));
        }
        const uint8_t* last = words + 4 * complete;
        packer.SetPending(left ? static_cast<uint32_t>(last[0] | (last[1] << 8) | (last[2] << 16)) |
                                     (static_cast<uint32_t>(last[3]) << 24)
                               : 0,
                          left);
    }

    // Completes a partial word with zero bits when the sink's mode stores pending
    // bits (as FinishBits does), and hands everything to the sink.
    void Finish()
    {
        const uint32_t m = sink.Mode();
        if (packer.PendingBits() != 0 && (m == kModeWrite || m == kModeUpdate))
            packer.CompleteWord();
        packer.SetPending(0, 0);
        Flush();
    }

private:
    void FlushWhenFull()
    {
        if (packer.End() > buffer + sizeof buffer - 8)
            Flush();
    }

    void Flush()
    {
        if (packer.End() != buffer)
            sink.Write(buffer, static_cast<uint32_t>(packer.End() - buffer));
        packer.MoveTo(buffer);
    }

    BitStream& sink;
    uint8_t buffer[1 << 14];
    BitPacker packer{nullptr};
};

// Writes the codes of a searched block as EmitValue does, an escape before each
// change of width, k coming in and going out.
template <class Writer>
void Emit(const Block& b, Writer& out, int32_t& k)
{
    const uint8_t* first = b.prefix.get() + k;
    for (size_t p = 0; p < b.count; ++p) {
        const int32_t oldK = k;
        k = p < b.merged ? first[p * kSearchWidths] : b.width[p];
        PutCode(out, b.delta[p], oldK, k);
    }
}

// Once the width carried into a searched block is known: where the block begins
// (bitsBefore, the bits of the payload before it), the length of its codes, and the
// width it hands on.
int32_t Place(Block& b, int32_t kIn, uint64_t bitsBefore)
{
    b.kIn = kIn;
    b.startBits = static_cast<uint32_t>(bitsBefore % 32);
    uint64_t bits = b.tailBits;
    int32_t k = kIn;
    for (size_t p = 0; p < b.merged; ++p) {
        const int32_t next = b.prefix[p * kSearchWidths + static_cast<size_t>(kIn)];
        bits += CodeBits(k, next);
        k = next;
    }
    b.codeBits = bits;
    return b.merged < b.count ? b.width[b.count - 1] : k;
}

// Writes a placed block's codes into its own memory.
void Code(Block& b)
{
    BitPacker packer(b.codes.get(), b.startBits);
    int32_t k = b.kIn;
    Emit(b, packer, k);
    if (packer.PendingBits() != 0)
        packer.CompleteWord(); // the last partial word, which Join takes over
}

// Search and Code in one pass, for a single thread: the width carried into the block
// is known, so only its path is followed, each code written into the block's memory
// as its width is found (a packer of its own, so that its state stays in registers).
void SearchAndCode(Block& b, SearchKernel kernel, size_t lanes, int32_t& k, uint32_t startBits)
{
    DeltaBitLengths(b.delta.data(), b.have, b.bits.data());
    std::fill(b.bits.begin() + static_cast<std::ptrdiff_t>(b.have), b.bits.end(), int16_t{0});

    auto chunk = std::make_unique<ChunkChoices>();
    while ((size_t{1} << chunk->laneBits) < lanes)
        ++chunk->laneBits;
    BitPacker packer(b.codes.get(), startBits);
    for (size_t start = 0; start < b.count; start += kChunk) {
        const size_t n = std::min(kChunk, b.count - start);
        chunk->start = start;
        ComputeWidthChoices(kernel, b.bits.data() + start, n, chunk->choice, kChunk, chunk->limit);
        for (size_t p = start; p < start + n; ++p) {
            const int32_t oldK = k;
            k = chunk->Choose(b, k, p);
            PutCode(packer, b.delta[p], oldK, k);
        }
    }
    b.startBits = startBits;
    b.codeBits = 8 * static_cast<uint64_t>(packer.End() - b.codes.get()) + packer.PendingBits() - startBits;
    if (packer.PendingBits() != 0)
        packer.CompleteWord();
}

// The blocks of a threaded run, from the moment the caller has filled one until its
// codes are joined and it comes back for reuse. The threads search blocks and write
// their codes in any order; the in-order steps (placing each searched block after the
// one before it, joining the codes to the output) are done by whichever thread
// finishes the work that makes them possible, one thread at a time. The caller's
// thread only reads and quantizes, the one truly serial part, and helps with the
// queued work when it has no free block to fill.
class BlockPipeline {
public:
    BlockPipeline(unsigned count, SearchKernel searchKernel, size_t values, WordWriter& to)
        : kernel(searchKernel), lanes(SearchKernelLanes(searchKernel)), blockValues(values), out(to)
    {
        for (unsigned i = 0; i < count; ++i) {
            try {
                threads.emplace_back([this] { Run(); });
            } catch (...) {
                break; // fewer threads than asked; the caller works alone when there are none
            }
        }
        // Up to two blocks per thread in flight keep the threads busy while the
        // caller quantizes ahead of them.
        limit = std::min(2 * (threads.size() + 1) + 1, kMaxBlocksInFlight);
    }

    ~BlockPipeline()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        work.notify_all();
        for (auto& t : threads)
            t.join();
    }

    BlockPipeline(const BlockPipeline&) = delete;
    BlockPipeline& operator=(const BlockPipeline&) = delete;

    size_t Size() const { return threads.size(); }

    // Hands over a filled block; its codes follow those of the block handed over
    // before it.
    void Submit(Block* b)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            b->searched = false;
            b->coded = false;
            pipeline.push_back(b);
            queue.push_back({b, Work::kSearch});
        }
        work.notify_one();
    }

    // A block to fill: one that has come back, else a new one while fewer than the
    // limit are out; otherwise the caller does queued work, or sleeps, until one
    // comes back. Throws what a thread met, and bad_alloc when there is no memory
    // for a block and none is out (with some out, the limit drops to those).
    Block* Spare()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            Rethrow();
            if (!spare.empty()) {
                Block* b = spare.back();
                spare.pop_back();
                return b;
            }
            if (pipeline.size() < limit) {
                lock.unlock();
                try {
                    blocks.push_back(std::make_unique<Block>(blockValues));
                    return blocks.back().get();
                } catch (const std::bad_alloc&) {
                    lock.lock();
                    if (pipeline.empty())
                        throw;
                    limit = pipeline.size();
                    continue;
                }
            }
            HelpOrWait(lock);
        }
    }

    // Returns once every block handed over is joined.
    void Drain()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            Rethrow();
            if (pipeline.empty() && !serialBusy)
                return;
            HelpOrWait(lock);
        }
    }

    // The values whose codes are joined so far; any thread may ask.
    uint64_t Joined() const { return joined.load(std::memory_order_relaxed); }

private:
    enum class Work { kSearch, kCode };
    struct Job {
        Block* block = nullptr;
        Work what = Work::kSearch;
    };

    void Rethrow()
    {
        if (failure)
            std::rethrow_exception(failure);
    }

    // Runs a queued job, writing codes first since joining waits for them; or sleeps
    // until something changes.
    void HelpOrWait(std::unique_lock<std::mutex>& lock)
    {
        if (queue.empty() || failure) {
            changed.wait(lock);
            return;
        }
        const Job job = queue.front();
        queue.pop_front();
        Do(job, lock);
    }

    // Does a job (the lock released meanwhile), then the in-order steps it allows.
    void Do(const Job& job, std::unique_lock<std::mutex>& lock)
    {
        lock.unlock();
        std::exception_ptr failed;
        try {
            if (job.what == Work::kCode)
                Code(*job.block);
            else
                Search(*job.block, kernel, lanes);
        } catch (...) {
            failed = std::current_exception();
        }
        lock.lock();
        if (failed && !failure)
            failure = failed;
        (job.what == Work::kCode ? job.block->coded : job.block->searched) = true;
        Advance(lock);
        changed.notify_all();
    }

    // Places every searched block whose predecessors are placed and joins every coded
    // block whose predecessors are joined, on this thread while no other does so.
    void Advance(std::unique_lock<std::mutex>& lock)
    {
        if (serialBusy)
            return;
        serialBusy = true;
        while (!failure) {
            if (placed < pipeline.size() && pipeline[placed]->searched) {
                Block* b = pipeline[placed];
                lock.unlock();
                k = Place(*b, k, bits);
                bits += b->codeBits;
                lock.lock();
                ++placed;
                queue.push_front({b, Work::kCode});
                work.notify_one();
            } else if (!pipeline.empty() && pipeline.front()->coded) {
                Block* b = pipeline.front();
                lock.unlock();
                std::exception_ptr failed;
                try {
                    out.Join(b->codes.get(), b->startBits, b->codeBits);
                } catch (...) {
                    failed = std::current_exception();
                }
                lock.lock();
                if (failed) {
                    failure = failed;
                    break;
                }
                pipeline.pop_front();
                --placed;
                spare.push_back(b);
                joined.fetch_add(b->count, std::memory_order_relaxed);
            } else {
                break;
            }
        }
        serialBusy = false;
    }

    void Run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            work.wait(lock, [this] { return stopping || (!queue.empty() && !failure); });
            if (stopping)
                return;
            const Job job = queue.front();
            queue.pop_front();
            Do(job, lock);
        }
    }

    SearchKernel kernel;
    size_t lanes;
    size_t blockValues;
    WordWriter& out;
    std::mutex mutex;
    std::condition_variable work;    // jobs queued, or stopping
    std::condition_variable changed; // a job done, a block back, a failure
    std::deque<Job> queue;
    std::deque<Block*> pipeline;     // handed over and not yet joined, in order
    size_t placed = 0;               // the blocks at the front of pipeline that are placed
    bool serialBusy = false;         // a thread places or joins
    int32_t k = 0;                   // the width carried into the next block to place
    uint64_t bits = 0;               // the payload's bits before it
    std::vector<Block*> spare;
    std::vector<std::unique_ptr<Block>> blocks; // the caller's thread alone adds to it
    size_t limit = 1; // blocks out at most; lowered when memory runs short
    std::atomic<uint64_t> joined{0};
    std::exception_ptr failure;
    bool stopping = false;
    std::vector<std::thread> threads; // last: joined before anything else goes
};

void EncodeBlocks(BitStream& source, WordWriter& out, uint32_t sampleCount, const EncodeOptions& options)
{
    const SearchKernel kernel = ResolveSearchKernel(options.kernel);
    const size_t lanes = SearchKernelLanes(kernel);
    // No block larger than the source: small files take little memory.
    const size_t blockValues =
        std::max<size_t>(1, std::min<size_t>(options.blockValues ? options.blockValues : kDefaultBlockValues,
                                             sampleCount));
    unsigned threads = options.threads ? options.threads : std::thread::hardware_concurrency();
    if (threads == 0)
        threads = 1;
    // No more threads than blocks: a small source gains nothing from them, and each
    // thread costs its start-up (tens of milliseconds for a pool under Wine).
    const uint64_t blockCount = (static_cast<uint64_t>(sampleCount) + blockValues - 1) / blockValues;
    if (threads > blockCount)
        threads = static_cast<unsigned>(std::max<uint64_t>(blockCount, 1));

    SampleSequence sequence(source, sampleCount);
    BlockFiller filler(sequence, blockValues);
    auto report = [&](uint64_t values) {
        if (options.progress)
            options.progress(2 * values);
    };

    std::unique_ptr<BlockPipeline> pool;
    if (threads > 1) {
        pool = std::make_unique<BlockPipeline>(threads - 1, kernel, blockValues, out);
        if (pool->Size() == 0)
            pool.reset();
    }
    if (!pool) {
        Block b(blockValues);
        int32_t k = 0;
        uint64_t coded = 0;
        do {
            filler.Fill(b);
            if (b.count == 0)
                break;
            SearchAndCode(b, kernel, lanes, k, out.PendingBits());
            out.Join(b.codes.get(), b.startBits, b.codeBits);
            coded += b.count;
            report(coded);
        } while (!filler.Finished());
        return;
    }

    uint64_t filled = 0;
    std::deque<uint64_t> ends; // the values coded once each block in flight is joined
    auto reportJoined = [&] {
        const uint64_t joined = pool->Joined();
        while (!ends.empty() && ends.front() <= joined) {
            report(ends.front());
            ends.pop_front();
        }
    };
    while (!filler.Finished()) {
        Block* b = pool->Spare();
        filler.Fill(*b);
        if (b->count == 0)
            break; // nothing left after all; the block stays with the pipeline's others
        filled += b->count;
        pool->Submit(b);
        ends.push_back(filled);
        reportJoined();
    }
    pool->Drain();
    reportJoined();
}

} // namespace

uint32_t SoundEncoder::Encode(BitStream& source, BitStream& sink, uint32_t dataBytes, const EncodeOptions& options)
{
    const uint32_t start = sink.Tell();
    {
        auto out = std::make_unique<WordWriter>(sink);
        EncodeBlocks(source, *out, dataBytes / 2, options);
        out->Finish();
    }
    sink.FinishBits();
    uint32_t words = (sink.Tell() - start) / 4;
    const uint8_t zero[4] = {0, 0, 0, 0};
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
