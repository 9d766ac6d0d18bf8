// SoundEncoder::Encode in blocks. The quantizer is a chain from one sample to the
// next, so the caller's thread reads the samples and runs it, block after block,
// doing nothing else when there are other threads; each block's width search then
// runs for every position at once, in SIMD lanes and on any thread, giving the
// choice for every incoming width; those choices are followed to the block's widths,
// and the block's codes are written into its own memory once the width carried into
// it is known, then joined in order. The bytes are those of the plain loop: each
// position's choice is the recursion's for the width actually carried in.
//
// The stages, each in a file of its own:
//   encoder_block.h      a block and its life cycle;
//   encoder_input.cpp    the samples in the plain loop's order, the quantizer, the
//                        blocks filled with level deltas;
//   encoder_search.h     the width search over a block, chunk by chunk;
//   encoder_code.cpp     the search, placing and coding of a block on any thread
//                        (on one thread SearchAndCode below does all three);
//   encoder_pipeline.cpp the threads and the in-order steps;
//   bitstream_packer.h   the bit writer over memory the codes are written with.
#include "encoder.h"

#include "bitstream.h"
#include "bitstream_packer.h"
#include "encoder_block.h"
#include "encoder_input.h"
#include "encoder_pipeline.h"
#include "encoder_search.h"
#include "valuecode.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <thread>

namespace {

using namespace blocks;

constexpr uint32_t kDefaultBlockValues = 65536;

// On one thread the width carried into each block is known before it is searched:
// Search, Place and Code in one pass, following only that width's path and writing
// each code as its width is found (a packer of its own, so that its state stays in
// registers). Kept in this file, beside its one caller, which it is inlined into.
void SearchAndCode(Block& b, SearchKernel kernel, size_t lanes, int32_t& k, uint32_t startBits)
{
    FindBitLengths(b);
    auto chunk = std::make_unique<ChunkChoices>(lanes);
    BitPacker packer(b.codes.get(), startBits);
    for (size_t start = 0; start < b.count; start += kChunk) {
        const size_t n = std::min(kChunk, b.count - start);
        chunk->Compute(kernel, b, start, n);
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

    BlockFiller filler(source, sampleCount, blockValues);
    auto report = [&](uint64_t values) {
        if (options.progress)
            options.progress(2 * values);
    };
    auto stopped = [&] { return options.cancelled && options.cancelled(); };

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
        } while (!filler.Finished() && !stopped());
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
    while (!filler.Finished() && !stopped()) {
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
