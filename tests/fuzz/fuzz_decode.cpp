// Fuzzes the payload reader on arbitrary QSX images: a 32-byte header whose payload
// and data sizes are taken as they stand (they may claim far more than follows),
// then the payload. The reader must stop with a reason or decode every value, never
// read past the bytes present, and hand the sink exactly the samples it counts.
#include "bitstream.h"
#include "encoder.h"
#include "fuzz_check.h"
#include "packedsound.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kPackedHeaderSize || size > (1u << 20))
        return 0;
    const PackedSoundHeader h = PackedSoundHeader::FromBytes(data);
    // An exactly sized copy of the payload, so a read past its end is reported.
    std::vector<uint8_t> payload(data + kPackedHeaderSize, data + size);
    MemoryBitStream source;
    source.Attach(payload.data(), static_cast<uint32_t>(payload.size()), 0, kModeRead);

    const uint32_t valueCount = h.dataSize / 2;
    // The first reserved word, when nonzero, makes the sink stop after that many.
    const uint64_t stopAfter = h.reserved[0];
    uint64_t delivered = 0;
    bool stopped = false;
    const DecodeResult r = DecodePayload(source, h.payloadSize, valueCount, [&](const int16_t* s, size_t n) {
        FUZZ_CHECK(!stopped);
        FUZZ_CHECK(n > 0 && n <= 4096);
        for (size_t i = 0; i < n; ++i)
            FUZZ_CHECK(s[i] >= -32768 && s[i] <= 32767);
        delivered += n;
        stopped = stopAfter != 0 && delivered >= stopAfter;
        return !stopped;
    });
    FUZZ_CHECK(delivered == r.samplesDecoded);
    FUZZ_CHECK(r.samplesDecoded <= valueCount);
    // Every value takes at least one bit of the bytes present.
    FUZZ_CHECK(r.samplesDecoded <= 8ull * std::min<uint64_t>(payload.size(), h.payloadSize));
    if (r.ok()) {
        FUZZ_CHECK(r.reason.empty());
        FUZZ_CHECK(stopped || r.samplesDecoded == valueCount);
    } else {
        FUZZ_CHECK(!r.reason.empty());
        FUZZ_CHECK(r.samplesDecoded < valueCount);
    }
    return 0;
}
