// The streams' bit writer over memory, for code that writes many fields: BitPacker
// writes into memory the caller provides, WordWriter gathers whole words and hands
// them to a BitStream's Write in blocks. Both lay fields out exactly as
// BitStream::WriteBits does (the tests compare them field by field).
#pragma once

#include "bitstream.h"

#include <cstdint>
#include <cstring>

// Fields fill a word from bit 0 upward, a field that straddles two words puts its
// high part into the first and its low part at the bottom of the next, and whole
// words are stored little-endian. Without branches: a straddling field is rotated
// within its width so that an ordinary append to a 64-bit accumulator puts each part
// in place.
//
// The memory contract: the word under the pending bits is stored on every append,
// so the memory must hold 4 bytes past the last complete word the fields make
// (CompleteWord then stores into exactly those 4 bytes). What lies past the pending
// bits in that word is overwritten with zeros.
class BitPacker {
public:
    // Starts at `to`, with the first `startBits` (< 32) bits of the first word left
    // zero for whatever comes before.
    explicit BitPacker(uint8_t* to, uint32_t startBits = 0) : out(to), used(startBits) {}

    // n <= 16 bits of value; value < 2^n.
    void Put(uint32_t value, uint32_t n) { Append(Rotate(value, n, Spill(n)), n); }

    // Sign then k-bit magnitude (k <= 16), as WriteBit(sign) then WriteBits(|v|, k).
    // The sign bit always fits into the current word, so only the magnitude can
    // straddle, and by as much as the two together.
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

// A BitPacker into a buffer of its own whose whole words go to the sink's Write in
// blocks; it also joins words coded elsewhere (by BitPackers) to what it holds. The
// sink's own bit writer must hold no pending bits.
class WordWriter {
public:
    explicit WordWriter(BitStream& to) : sink(to) { packer.MoveTo(buffer); }
    WordWriter(const WordWriter&) = delete;
    WordWriter& operator=(const WordWriter&) = delete;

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
    // first word, startBits being the bits pending here (the first word has them
    // zero). The words' memory may be changed, and must hold the 4 bytes past the
    // last complete word a BitPacker needs (the last partial word is read there).
    void Join(uint8_t* words, uint32_t startBits, uint64_t bits);

    // Completes a partial word with zero bits when the sink's mode stores pending
    // bits (as FinishBits does), and hands everything to the sink.
    void Finish();

private:
    void FlushWhenFull()
    {
        if (packer.End() > buffer + sizeof buffer - 8)
            Flush();
    }

    void Flush();

    BitStream& sink;
    uint8_t buffer[1 << 14];
    BitPacker packer{nullptr};
};
