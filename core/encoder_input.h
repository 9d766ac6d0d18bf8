// The block encoder's input: the source's samples in the order the plain encoder
// loop reads them, through the quantizer, cut into blocks of level deltas.
#pragma once

#include "encoder_block.h"

#include <cstdint>
#include <memory>

class BitStream;

namespace blocks {

class LoopOrderSamples;
class FastQuantizer;

// Fills blocks with the level deltas of the samples to code, in order; the last
// kTail deltas of a full block begin the next one too (its positions' windows reach
// that far). Runs on one thread: the quantizer is a chain from one sample to the
// next.
class BlockFiller {
public:
    // Codes sampleCount samples of source; reads at most max(25, sampleCount) of
    // them and stops at the source's end. Blocks of blockValues positions (> 0).
    BlockFiller(BitStream& source, uint32_t sampleCount, size_t blockValues);
    ~BlockFiller();
    BlockFiller(const BlockFiller&) = delete;
    BlockFiller& operator=(const BlockFiller&) = delete;

    // Fills b with the next positions' level deltas; b.count is 0 when none are left.
    void Fill(Block& b);

    // No positions are left after the last block filled.
    bool Finished() const { return finished; }

private:
    std::unique_ptr<LoopOrderSamples> samples;
    std::unique_ptr<FastQuantizer> quantizer;
    size_t blockValues;
    uint64_t base = 0; // positions filled into blocks so far
    int16_t tail[kTail] = {};
    size_t tailCount = 0;
    bool finished = false;
};

} // namespace blocks
