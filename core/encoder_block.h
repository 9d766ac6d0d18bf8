// One block of the block encoder (SoundEncoder::Encode) and the stages it passes
// through. The encoder cuts the values to code into blocks; each block's widths are
// searched for every incoming width at once, so the blocks can be searched and coded
// on any thread and joined in order afterwards.
//
// A block's life:
//   filled    BlockFiller::Fill stores the next positions' level deltas (count, have,
//             delta); the caller's thread, which alone reads the source.
//   searched  Search finds the widths as far as they do not depend on the width
//             carried in (bits, prefix, merged, width, tailBits).
//   placed    Place, once the block before it is placed: the width carried in, where
//             in its first word the block begins, the length of its codes (kIn,
//             startBits, codeBits); gives the width carried out.
//   coded     Code writes the codes into the block's own memory (codes).
//   joined    WordWriter::Join appends the codes to the output, after those of the
//             block before it.
//   spare     back for the caller to fill again.
// One thread alone runs SearchAndCode (encoder_blocks.cpp), which does searched,
// placed and coded in one pass. Who may touch a block in each state when threads
// share the work is BlockPipeline's rule (encoder_pipeline.h).
#pragma once

#include "search_choices.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace blocks {

constexpr size_t kTail = kWindowSize - 1; // window values past a block's last position
constexpr size_t kMaxLanes = 32;          // the widest search kernel's positions per step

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

    // Filled.
    size_t count = 0; // positions coded from this block
    size_t have = 0;  // deltas held: count + kTail unless the block is empty
    std::vector<int16_t> delta;

    // Searched. bits: the deltas' bit lengths, zero past `have`. The widths: prefix
    // [p * kSearchWidths + K] for p < merged is the width at p when K came in, and
    // width[p] for p >= merged the width at p whatever came in. prefix is left
    // uninitialised: only the first few positions' rows are ever touched, so the
    // rest never costs memory.
    std::vector<int16_t> bits;
    std::vector<uint8_t> width;
    std::unique_ptr<uint8_t[]> prefix;
    size_t merged = 0;
    // The bits of the codes from position merged on: they are the same whatever
    // width came in, since all paths have met by then.
    uint64_t tailBits = 0;

    // Placed: the width carried in, where in its first word the block begins, and
    // the codes' length in bits.
    int32_t kIn = 0;
    uint32_t startBits = 0;
    uint64_t codeBits = 0;

    // Coded: the codes, from startBits into the first word (the bits before it zero)
    // to the last partial word, completed with zeros. Uninitialised like prefix; only
    // what the codes need is touched. Join ORs the output's pending bits into the
    // first word.
    std::unique_ptr<uint8_t[]> codes;

    // Where the block is in a BlockPipeline; guarded by the pipeline's mutex.
    bool searched = false;
    bool coded = false;
};

// Searched: the widths as far as they can be known without the width carried in.
void Search(Block& b, SearchKernel kernel, size_t lanes);

// Placed, the block beginning bitsBefore bits into the payload; returns the width
// carried out.
int32_t Place(Block& b, int32_t kIn, uint64_t bitsBefore);

// Coded, once placed.
void Code(Block& b);

} // namespace blocks
