// The QSX header's bytes.
#include "packedheader.h"

#include "bytes.h"

// Turns a header into its 32 bytes and back, each of the eight 32-bit fields starting four bytes
// after the one before. ToBytes and FromBytes must keep the same field order, or written files
// read back wrong.
void PackedSoundHeader::ToBytes(uint8_t out[kPackedHeaderSize]) const
{
    const uint32_t fields[8] = {magic, version, payloadSize, dataSize, sampleRate, bitsPerSample, reserved[0],
                                reserved[1]};
    for (int i = 0; i < 8; ++i)
        StoreU32(out + 4 * i, fields[i]);
}

PackedSoundHeader PackedSoundHeader::FromBytes(const uint8_t in[kPackedHeaderSize])
{
    PackedSoundHeader h;
    h.magic = LoadU32(in + 0);
    h.version = LoadU32(in + 4);
    h.payloadSize = LoadU32(in + 8);
    h.dataSize = LoadU32(in + 12);
    h.sampleRate = LoadU32(in + 16);
    h.bitsPerSample = LoadU32(in + 20);
    h.reserved[0] = LoadU32(in + 24);
    h.reserved[1] = LoadU32(in + 28);
    return h;
}
