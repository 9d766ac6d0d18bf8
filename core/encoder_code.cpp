// The block stages after filling on several threads: the width search over a whole
// block for every incoming width, placing the block once the width carried in is
// known, and writing its codes. The widths are those of the plain loop: each
// position's choice is the recursion's (WidthSearch over its window) for the width
// actually carried in.
#include "encoder_block.h"

#include "bitstream_packer.h"
#include "encoder.h"
#include "encoder_search.h"
#include "valuecode.h"

#include <algorithm>
#include <memory>

namespace blocks {
namespace {

// The bits PutCode writes for a value at width k after width oldK.
inline uint32_t CodeBits(int32_t oldK, int32_t k)
{
    return static_cast<uint32_t>(k + 1 + (k != oldK ? oldK + 5 : 0));
}

} // namespace

// The paths from every incoming width are followed together until they meet
// (usually within a few values), then one path to the end.
void Search(Block& b, SearchKernel kernel, size_t lanes)
{
    FindBitLengths(b);
    auto chunk = std::make_unique<ChunkChoices>(lanes);
    int32_t cur[kSearchWidths];
    for (int s = 0; s < kSearchWidths; ++s)
        cur[s] = s;
    bool met = false;
    b.merged = 0;
    for (size_t start = 0; start < b.count; start += kChunk) {
        const size_t n = std::min(kChunk, b.count - start);
        chunk->Compute(kernel, b, start, n);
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

// The codes as EmitValue writes them, an escape before each change of width.
void Code(Block& b)
{
    BitPacker packer(b.codes.get(), b.startBits);
    const uint8_t* first = b.prefix.get() + b.kIn;
    int32_t k = b.kIn;
    for (size_t p = 0; p < b.count; ++p) {
        const int32_t oldK = k;
        k = p < b.merged ? first[p * kSearchWidths] : b.width[p];
        PutCode(packer, b.delta[p], oldK, k);
    }
    if (packer.PendingBits() != 0)
        packer.CompleteWord(); // the last partial word, which Join takes over
}

} // namespace blocks
