// A source's samples as the 16-bit values the encoder codes: 8-bit, 16-bit, 24-bit
// and 32-bit integer PCM and 32- and 64-bit float, converted one block at a time.
#pragma once

#include "bitstream.h"
#include "wavheader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

enum class SampleEncoding {
    kPcm16,   // as it is
    kPcmU8,   // (x - 128) << 8, exact
    kPcm24,   // rounded: (x + 128) >> 8, clipped
    kPcm32,   // rounded: (x + 32768) >> 16, clipped
    kFloat32, // x * 32768 rounded to nearest (ties to even), clipped; NaN is 0
    kFloat64,
};

// The bytes one sample takes in the source.
unsigned SampleBytes(SampleEncoding encoding);
// "24-bit PCM", "32-bit float", ...
const char* SampleEncodingName(SampleEncoding encoding);
// How the samples become 16-bit ones: "16-bit PCM as it is", "24-bit PCM rounded to
// 16 bits", "8-bit PCM widened to 16 bits".
std::string SampleEncodingConversion(SampleEncoding encoding);

// Whether the header's samples can be converted: empty when they can (with the
// encoding), else the reason naming the format. A packed header with no payload, and
// a data chunk with no format chunk, are taken as 16-bit samples.
std::string SampleFormatProblem(const SoundHeaderInfo& info, SampleEncoding& encoding);

// Reads sampleCount samples of the given encoding from a stream positioned at the
// first one, handing them out as 16-bit values. Memory is one block, whatever the
// length. A source that ends early ends the samples there.
class SampleConverter {
public:
    SampleConverter(BitStream& from, SampleEncoding encoding, uint64_t sampleCount);

    // Up to n samples; fewer only at the end of the samples or of the stream.
    size_t Read(int16_t* out, size_t n);
    // Samples outside the 16-bit range that were clipped: a float source's overs, and
    // the integer samples that round past 32767 (24-bit 8388480 and above, 32-bit
    // 2147450880 and above).
    uint64_t Clipped() const { return clipped; }
    uint64_t Remaining() const { return left; }

private:
    BitStream& source;
    SampleEncoding encoding;
    unsigned width;
    uint64_t left;
    size_t capacity; // samples per block
    uint64_t clipped = 0;
    std::unique_ptr<uint8_t[]> block;
};

// The samples of a SampleConverter as the little-endian 16-bit byte stream the
// encoder reads (Read only; the stream cannot seek).
class ConvertedSampleStream : public BitStream {
public:
    explicit ConvertedSampleStream(SampleConverter& samples) : converter(samples) { SetMode(kModeRead); }
    ~ConvertedSampleStream() override = default;

    uint32_t Tell() override { return 0; }
    uint32_t Seek(uint32_t) override { return 0; }
    uint32_t Read(void* buffer, uint32_t count) override;
    uint32_t Write(const void*, uint32_t) override { return 0; }
    uint32_t Size() override { return 0; }

private:
    SampleConverter& converter;
    uint8_t carry = 0;     // the second byte of a sample split by an odd read
    bool haveCarry = false;
};
