// Fuzzes the source header reader, the conversion rules, the encoder and the payload
// reader over memory streams. Each input is taken as a source: it converts into a
// complete QSX image whose payload decodes to the encoder's reconstruction of the
// samples read, or it is refused with a reason.
#include "bitstream.h"
#include "encoder.h"
#include "fuzz_check.h"
#include "packedsound.h"

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    // An exactly sized copy, so any read past the file's last byte is reported.
    std::vector<uint8_t> image(data, data + size);
    MemoryBitStream in;
    in.Attach(image.data(), static_cast<uint32_t>(size), 0, kModeRead);
    // No value code exceeds 36 bits (an escape at width 15 to width 15), the padding
    // adds at most 9 words, and no source has more samples than bytes.
    MemoryBitStream out;
    out.Attach(nullptr, kPackedHeaderSize + 5 * static_cast<uint32_t>(std::max<size_t>(size, 1)) + 64, 1,
               kModeUpdate);
    const ConvertResult r = ConvertStream(in, out, ConvertOptions{});
    if (!r.ok()) {
        FUZZ_CHECK(!r.reason.empty());
        FUZZ_CHECK(r.status != ConvertStatus::kWriteError && r.status != ConvertStatus::kReadError);
        return 0;
    }

    // The samples the conversion coded, read again by the same rules.
    MemoryBitStream again;
    again.Attach(image.data(), static_cast<uint32_t>(size), 0, kModeRead);
    SoundHeaderInfo info;
    FUZZ_CHECK(ReadSource(again, info).ok());
    const uint32_t at = again.Tell();
    FUZZ_CHECK(at <= size && info.dataBytes <= size - at);
    std::vector<int16_t> samples(r.dataSize / 2);
    SampleConverter converter(again, r.encoding, samples.size());
    FUZZ_CHECK(converter.Read(samples.data(), samples.size()) == samples.size());
    FUZZ_CHECK(converter.Clipped() == r.clipped);

    FUZZ_CHECK(out.Tell() == kPackedHeaderSize + r.payloadSize && r.payloadSize % 32 == 0);
    const PackedSoundHeader h = PackedSoundHeader::FromBytes(out.Data());
    FUZZ_CHECK(h.IsPacked() && h.payloadSize == r.payloadSize && h.dataSize == r.dataSize);
    FUZZ_CHECK(out.Seek(kPackedHeaderSize));
    std::vector<int16_t> decoded;
    const DecodeResult d = DecodePayload(out, h.payloadSize, h.dataSize / 2, [&](const int16_t* s, size_t n) {
        decoded.insert(decoded.end(), s, s + n);
        return true;
    });
    FUZZ_CHECK(d.ok());
    FUZZ_CHECK(decoded == Reconstruct(samples.data(), samples.size()));
    return 0;
}
