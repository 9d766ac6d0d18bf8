// WordWriter's joins and hand-over to the sink.
#include "bitstream_packer.h"

// Joins words coded elsewhere to the writer's own bits and passes whole words to the sink in
// stream order. Pending bits fill the gap left at the bottom of the first word, so with startBits
// 5 and bits 70 the total is 75: two words go out and 11 bits stay pending.
void WordWriter::Join(uint8_t* words, uint32_t startBits, uint64_t bits)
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
        // Words gathered earlier precede these in the stream, so they must reach the sink first.
        Flush();
        sink.Write(words, static_cast<uint32_t>(4 * complete));
    }
    const uint8_t* last = words + 4 * complete;
    packer.SetPending(left ? static_cast<uint32_t>(last[0] | (last[1] << 8) | (last[2] << 16)) |
                                 (static_cast<uint32_t>(last[3]) << 24)
                           : 0,
                      left);
}

void WordWriter::Finish()
{
    const uint32_t m = sink.Mode();
    if (packer.PendingBits() != 0 && (m == kModeWrite || m == kModeUpdate))
        packer.CompleteWord();
    // Drops bits that the sink's mode did not let through.
    packer.SetPending(0, 0);
    Flush();
}

void WordWriter::Flush()
{
    if (packer.End() != buffer)
        sink.Write(buffer, static_cast<uint32_t>(packer.End() - buffer));
    packer.MoveTo(buffer);
}
