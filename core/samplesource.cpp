// Sample formats: which convert, and their conversion to 16-bit samples.
#include "samplesource.h"

#include "bytes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kBlockSamples = 8192;

const char* TagName(uint16_t tag)
{
    switch (tag) {
    case 0x0002:
        return "Microsoft ADPCM";
    case 0x0006:
        return "A-law";
    case 0x0007:
        return "mu-law";
    case 0x0011:
        return "IMA ADPCM";
    case 0x0031:
        return "GSM 6.10";
    case 0x0050:
        return "MPEG audio";
    case 0x0055:
        return "MP3";
    case 0x00FF:
        return "AAC";
    default:
        return "not PCM";
    }
}

// A rounded integer sample held to 16 bits, counted when it was outside them (only the
// largest 24- and 32-bit values round past 32767).
int16_t Clip(int64_t v, uint64_t& clipped)
{
    if (v > 32767 || v < -32768)
        ++clipped;
    return static_cast<int16_t>(std::min<int64_t>(32767, std::max<int64_t>(-32768, v)));
}

// x * 32768 rounded to nearest with ties to even; NaN is 0, beyond the range clips.
// The product is exact (a power of two), so every platform rounds the same value.
int16_t FromFloat(double x, uint64_t& clipped)
{
    const double v = x * 32768.0;
    if (v >= -32768.5 && v < 32767.5) {
        // Truncated, then moved to the nearer neighbour; a tie goes to the even one.
        // v - i is exact here, so this is nearbyint in the default rounding mode
        // without a library call.
        auto i = static_cast<int32_t>(v);
        const double f = v - i;
        if (f > 0.5 || (f == 0.5 && (i & 1)))
            ++i;
        else if (f < -0.5 || (f == -0.5 && (i & 1)))
            --i;
        return static_cast<int16_t>(i);
    }
    if (std::isnan(v))
        return 0;
    // -32768.5 rounds to -32768 (even), 32767.5 to 32768, which clips.
    if (v == -32768.5)
        return -32768;
    ++clipped;
    return v > 0 ? 32767 : -32768;
}

// Little-endian IEEE values of type Float, read through their bits.
template <typename Float, typename Bits>
void ConvertFloats(const uint8_t* p, uint32_t count, int16_t* out, uint64_t& clipped, Bits (*load)(const uint8_t*))
{
    for (uint32_t i = 0; i < count; ++i) {
        const Bits bits = load(p + sizeof(Bits) * i);
        Float x;
        memcpy(&x, &bits, sizeof x);
        out[i] = FromFloat(x, clipped);
    }
}

} // namespace

unsigned SampleBytes(SampleEncoding encoding)
{
    switch (encoding) {
    case SampleEncoding::kPcmU8:
        return 1;
    case SampleEncoding::kPcm16:
        return 2;
    case SampleEncoding::kPcm24:
        return 3;
    case SampleEncoding::kPcm32:
    case SampleEncoding::kFloat32:
        return 4;
    case SampleEncoding::kFloat64:
        return 8;
    }
    return 2;
}

const char* SampleEncodingName(SampleEncoding encoding)
{
    switch (encoding) {
    case SampleEncoding::kPcmU8:
        return "8-bit PCM";
    case SampleEncoding::kPcm16:
        return "16-bit PCM";
    case SampleEncoding::kPcm24:
        return "24-bit PCM";
    case SampleEncoding::kPcm32:
        return "32-bit PCM";
    case SampleEncoding::kFloat32:
        return "32-bit float";
    case SampleEncoding::kFloat64:
        return "64-bit float";
    }
    return "16-bit PCM";
}

std::string SampleEncodingConversion(SampleEncoding encoding)
{
    const std::string name = SampleEncodingName(encoding);
    switch (encoding) {
    case SampleEncoding::kPcm16:
        return name + " as it is";
    case SampleEncoding::kPcmU8:
        return name + " widened to 16 bits";
    default:
        return name + " rounded to 16 bits";
    }
}

std::string SampleFormatProblem(const SoundHeaderInfo& info, SampleEncoding& encoding)
{
    encoding = SampleEncoding::kPcm16;
    if (info.packed || !info.hasFormat)
        return {};
    const auto unsupported = [](const std::string& what) { return "unsupported sample format: " + what; };
    char tag[8];
    snprintf(tag, sizeof tag, "0x%04X", info.formatTag);
    const unsigned bits = info.bitsPerSample;
    // An extensible header too short to name its sub-format is taken as PCM.
    if (info.formatTag == kFormatPcm || info.formatTag == kFormatExtensible) {
        switch (bits) {
        case 8:
            encoding = SampleEncoding::kPcmU8;
            break;
        case 16:
            encoding = SampleEncoding::kPcm16;
            break;
        case 24:
            encoding = SampleEncoding::kPcm24;
            break;
        case 32:
            encoding = SampleEncoding::kPcm32;
            break;
        default:
            return unsupported(std::to_string(bits) + "-bit PCM; 8-, 16-, 24- and 32-bit PCM convert");
        }
    } else if (info.formatTag == kFormatFloat) {
        if (bits == 32)
            encoding = SampleEncoding::kFloat32;
        else if (bits == 64)
            encoding = SampleEncoding::kFloat64;
        else
            return unsupported(std::to_string(bits) + "-bit floating point; 32- and 64-bit float convert");
    } else {
        return unsupported(std::string("format tag ") + tag + " (" + TagName(info.formatTag) +
                           "); only PCM and IEEE float convert");
    }
    if (info.channels == 0)
        return "the format chunk gives 0 channels";
    // 16-bit samples are read as they always were, whatever the block align says.
    const uint32_t frame = uint32_t{info.channels} * SampleBytes(encoding);
    if (encoding != SampleEncoding::kPcm16 && info.blockAlign != frame)
        return "unsupported layout: the block align is " + std::to_string(info.blockAlign) + " bytes, not " +
               std::to_string(info.channels) + (info.channels == 1 ? " channel" : " channels") + " of " +
               std::to_string(SampleBytes(encoding)) + (SampleBytes(encoding) == 1 ? " byte" : " bytes");
    return {};
}

SampleConverter::SampleConverter(BitStream& from, SampleEncoding sampleEncoding, uint64_t sampleCount)
    : source(from), encoding(sampleEncoding), width(SampleBytes(sampleEncoding)), left(sampleCount),
      capacity(static_cast<size_t>(std::max<uint64_t>(1, std::min<uint64_t>(sampleCount, kBlockSamples)))),
      block(new uint8_t[capacity * width])
{
}

size_t SampleConverter::Read(int16_t* out, size_t n)
{
    size_t done = 0;
    while (done < n && left > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>({n - done, capacity, left}));
        const uint32_t got = source.Read(block.get(), static_cast<uint32_t>(want * width)) / width;
        const uint8_t* p = block.get();
        int16_t* o = out + done;
        switch (encoding) {
        case SampleEncoding::kPcm16:
            for (uint32_t i = 0; i < got; ++i)
                o[i] = static_cast<int16_t>(LoadU16(p + 2 * i));
            break;
        case SampleEncoding::kPcmU8:
            for (uint32_t i = 0; i < got; ++i)
                o[i] = static_cast<int16_t>((p[i] - 128) * 256);
            break;
        case SampleEncoding::kPcm24:
            for (uint32_t i = 0; i < got; ++i) {
                const uint8_t* s = p + 3 * i;
                // The 24 bits at the top of a 32-bit word: adding half of the 16 bits
                // dropped there and 8 more is x + 128 scaled by 256, and cannot
                // overflow 64 bits; the shift is floor((x + 128) / 256).
                const auto top = static_cast<int32_t>(static_cast<uint32_t>(s[0]) << 8 |
                                                      static_cast<uint32_t>(s[1]) << 16 |
                                                      static_cast<uint32_t>(s[2]) << 24);
                o[i] = Clip((int64_t{top} + (int64_t{128} << 8)) >> 16, clipped);
            }
            break;
        case SampleEncoding::kPcm32:
            for (uint32_t i = 0; i < got; ++i) {
                const auto x = static_cast<int32_t>(LoadU32(p + 4 * i));
                o[i] = Clip((int64_t{x} + 32768) >> 16, clipped);
            }
            break;
        case SampleEncoding::kFloat32:
            ConvertFloats<float, uint32_t>(p, got, o, clipped, LoadU32);
            break;
        case SampleEncoding::kFloat64:
            ConvertFloats<double, uint64_t>(p, got, o, clipped, LoadU64);
            break;
        }
        done += got;
        left -= got;
        if (got < want) {
            left = 0; // the stream ended (or failed) inside the samples
            break;
        }
    }
    return done;
}

uint32_t ConvertedSampleStream::Read(void* buffer, uint32_t count)
{
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    if (count > 0 && haveCarry) {
        out[done++] = carry;
        haveCarry = false;
    }
    int16_t samples[4096];
    // Whole samples straight into the buffer; an odd last byte keeps its sample's
    // second byte for the next read.
    while (done < count) {
        const size_t want = std::min<size_t>((count - done + 1) / 2, sizeof samples / sizeof samples[0]);
        const size_t got = converter.Read(samples, want);
        const size_t whole = std::min<size_t>(got, (count - done) / 2);
        for (size_t i = 0; i < whole; ++i)
            StoreU16(out + done + 2 * i, static_cast<uint16_t>(samples[i]));
        done += static_cast<uint32_t>(2 * whole);
        if (whole < got) {
            const auto last = static_cast<uint16_t>(samples[whole]);
            out[done++] = static_cast<uint8_t>(last);
            carry = static_cast<uint8_t>(last >> 8);
            haveCarry = true;
        }
        if (got < want)
            break;
    }
    return done;
}
