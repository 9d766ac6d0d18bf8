// Every sample format that converts, each built in code and checked against a
// conversion done here by the rules (8-bit widened, 24- and 32-bit rounded, float
// scaled and rounded to nearest even, all clipped) and then coded by the literal
// 16-bit encoder: the same bytes. Then the formats that are refused, and files made
// by sox and ffmpeg.
#include "packedsound.h"

#include "bitstream.h"
#include "encoder.h"
#include "literal_encoder.h"
#include "test_support.h"
#include "verify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace testing_support;

namespace {

// Builds WAV and RF64 images in memory, converts them with ConvertFile and checks the result
// against samples worked out here independently. IntegerPcm and FloatPcm give a case its source
// bytes together with the 16-bit samples and clip count it must yield, and FormatCases wraps those
// bytes in a format chunk and a container. The conversion test compares the packed payload with
// the literal encoder's output, then reads the same file through SoundSource. Other tests cover
// refused formats, a file too long for the header, and files made by command-line tools, which are
// skipped where the tool is missing. Each test works in its own temporary folder.
constexpr uint16_t kPcm = 1;
constexpr uint16_t kFloat = 3;

// A format chunk: plain (16 bytes) or WAVE_FORMAT_EXTENSIBLE (40 bytes) with the
// standard sub-format GUID of tag.
Bytes FormatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, bool extensible,
                 uint16_t blockAlign = 0)
{
    // Zero means the block align follows from the format: 6 channels of 24 bits give 18. The
    // division drops fractions, so 12-bit mono would give 1 and 4-bit mono 0; such cases must pass
    // their own value.
    const uint16_t align = blockAlign ? blockAlign : static_cast<uint16_t>(channels * bits / 8);
    Bytes f;
    // An extensible chunk carries 0xFFFE here, and the real tag moves into the first two bytes of
    // the sub-format GUID below.
    PutU16(f, extensible ? 0xFFFE : tag);
    PutU16(f, channels);
    PutU32(f, rate);
    PutU32(f, rate * align);
    PutU16(f, align);
    PutU16(f, bits);
    if (extensible) {
        // Size of the extension after this field: 2 bytes of valid bits, 4 of channel mask and 16
        // of GUID make 22. With the 16 plain bytes and this field's own 2, that is 40.
        PutU16(f, 22);
        PutU16(f, bits); // valid bits
        PutU32(f, 0);    // channel mask
        PutU16(f, tag);
        // The last 14 bytes of the GUID are the same for PCM and float; only the tag before them
        // differs.
        const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        f.insert(f.end(), tail, tail + sizeof tail);
    }
    return f;
}

Bytes Wav(const Bytes& format, const Bytes& data)
{
    return WavBuilder().Chunk("fmt ", format).Chunk("data", data).Build();
}

// The same chunks in an RF64 file: sizes 0xFFFFFFFF, the real ones in ds64.
Bytes Rf64(const Bytes& format, const Bytes& data)
{
    Bytes ds64;
    // Counts everything after the RIFF size field: "WAVE", then each chunk with its 8-byte header.
    // The ds64 body is three 64-bit values and a 32-bit one, 28 bytes. A 16-byte format and 1236
    // bytes of data give 4 + 36 + 24 + 1244 = 1308.
    const uint64_t riffSize = 4 + (8 + 28) + (8 + format.size()) + (8 + data.size());
    // The order is fixed: RIFF size, data size, sample count (left 0 here). Each goes low half
    // first, which makes a little-endian 64-bit value. The too-long test patches the data size by
    // its offset, so moving a field breaks it.
    for (uint64_t v : {riffSize, static_cast<uint64_t>(data.size()), static_cast<uint64_t>(0)}) {
        PutU32(ds64, static_cast<uint32_t>(v));
        PutU32(ds64, static_cast<uint32_t>(v >> 32));
    }
    PutU32(ds64, 0); // no table
    Bytes b;
    PutTag(b, "RF64");
    PutU32(b, 0xFFFFFFFFu);
    PutTag(b, "WAVE");
    // ds64 has to come straight after "WAVE", before the chunks whose sizes it supplies. Only the
    // builder's chunks are taken, since the RF64 header is already written above.
    const Bytes body = WavBuilder().Chunk("ds64", ds64).Chunk("fmt ", format).RawChunk("data", 0xFFFFFFFFu, data).body;
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// The source values each format's rows are made of: a tone across the range plus
// the values where rounding and clipping decide.
std::vector<double> Values(size_t count)
{
    // Only the tone is made here, and it never passes 0.9 in size, so it cannot clip. The callers
    // append the edge values themselves.
    std::vector<double> v;
    for (size_t i = 0; i < count; ++i)
        v.push_back(0.9 * std::sin(static_cast<double>(i) * 0.05) * std::cos(static_cast<double>(i) * 0.0031));
    return v;
}

// Writes the lowest bytes of v's representation, low byte first. A width below sizeof v drops the
// high bytes: -129 as an int32_t is FF FF FF 7F, and three bytes of it come out as 7F FF FF, the
// same number in 24 bits. T may be at most 8 bytes, and the copy relies on a little-endian host.
template <typename T>
void PutLE(Bytes& b, T v, int bytes)
{
    // Must start at zero, because a 4-byte value fills only half of it.
    uint64_t u = 0;
    memcpy(&u, &v, sizeof v);
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

// Takes 64 bits so that a value just out of range, such as 32768, is still seen as too large
// rather than wrapping to -32768 before the test.
int16_t Clip(int64_t v)
{
    return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// One test signal in two forms. The data holds the encoded source and expected one 16-bit value
// for each whole sample in it, in the same order with channels interleaved.
struct Samples {
    Bytes data;
    std::vector<int16_t> expected; // by the rules, computed here
    uint64_t clipped = 0;
};

// Integer PCM of the given bits from values in -1..1, with the edge values added.
Samples IntegerPcm(int bits, size_t count)
{
    Samples s;
    std::vector<int64_t> raw;
    // Largest positive value of the width: 127 for 8 bits, 8388607 for 24. The tone is scaled by
    // it and cut toward zero.
    const int64_t top = (int64_t{1} << (bits - 1)) - 1;
    for (double v : Values(count))
        raw.push_back(static_cast<int64_t>(v * static_cast<double>(top)));
    // One 16-bit step is 256 here, so the half added is 128. 8388479 becomes 8388607 and still
    // gives 32767, while 8388480 reaches 32768 and clips. Ties go upward: -128 gives 0 but -129
    // gives -1, and 383 gives 1 but 384 gives 2. Exactly two of these values clip.
    if (bits == 24)
        raw.insert(raw.end(), {-8388608, 8388607, 8388479, 8388480, -129, -128, -127, 127, 128, 383, 384, 0});
    // The same borders with a step of 65536 and a half of 32768: 2147450879 is the last value that
    // does not clip, 98304 (one and a half steps) gives 2 and -98305 gives -2.
    if (bits == 32)
        raw.insert(raw.end(), {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), -32769,
                               -32768, 32767, 32768, 2147450879, 2147450880, 98304, -98305});
    for (int64_t x : raw) {
        if (bits == 8) {
            // 8-bit WAV samples are unsigned with silence at 128. Widening is exact: 114 is stored
            // as 242 and expected as 29184. The extremes would be -32768 and 32512, so nothing can
            // clip.
            const auto u = static_cast<uint8_t>(x + 128);
            s.data.push_back(u);
            s.expected.push_back(static_cast<int16_t>((u - 128) * 256));
        } else {
            PutLE(s.data, static_cast<int32_t>(x), bits / 8);
            // 8 or 16 dropped bits. A width of 16 would make the shift by shift - 1 negative,
            // which is undefined, so the 16-bit case is built elsewhere.
            const int shift = bits - 16;
            // Half the dropped range added, then an arithmetic shift: floor((x + h) / 2^shift).
            const int64_t sum = x + (int64_t{1} << (shift - 1));
            // Division in C++ cuts toward zero, which would turn -1 / 256 into 0 where the floor
            // is -1. The negative branch therefore rounds the magnitude up and negates it: (1 +
            // 255) / 256 = 1, giving -1.
            const int64_t floored = sum >= 0 ? sum / (int64_t{1} << shift)
                                             : -((-sum + (int64_t{1} << shift) - 1) / (int64_t{1} << shift));
            s.expected.push_back(Clip(floored));
            // Counted on the value before Clip, since a legitimate 32767 looks the same as a
            // clipped one afterwards.
            s.clipped += floored > 32767 || floored < -32768;
        }
    }
    return s;
}

// Float samples of 4 or 8 bytes, with values beyond full scale, ties and NaN.
Samples FloatPcm(int bytes, size_t count)
{
    Samples s;
    std::vector<double> values = Values(count);
    const double inf = std::numeric_limits<double>::infinity();
    // In 16-bit steps the small ties 0.5, 1.5, 2.5, -0.5 and -2.5 must give 0, 2, 2, 0 and -2. At
    // the borders, 32767.5 rounds to 32768 and clips, but -32768.5 rounds to the even -32768 and
    // does not. 1.0 clips while -1.0 fits exactly. Nine of the values count as clipped.
    values.insert(values.end(), {1.0, -1.0, 1.5, -1.5, 40.0, -40.0, inf, -inf, std::nan(""), 0.5 / 32768,
                                 1.5 / 32768, 2.5 / 32768, -0.5 / 32768, -2.5 / 32768, 32767.5 / 32768,
                                 -32768.5 / 32768, -32769.0 / 32768});
    for (double v : values) {
        double x = v;
        if (bytes == 4) {
            const auto f = static_cast<float>(v);
            PutLE(s.data, f, 4);
            // The expected sample has to come from the narrowed value the file really holds;
            // rounding the original double could fall on the other side of a tie.
            x = f;
        } else {
            PutLE(s.data, v, 8);
        }
        // Nearest, ties to even, done by hand.
        int16_t out = 0;
        if (std::isnan(x)) {
            // NaN becomes silence and is not counted as clipped.
            out = 0;
        } else {
            // Scaling by a power of two is exact, so a tie in the source is still exactly 0.5
            // here.
            const double scaled = x * 32768;
            double r = std::floor(scaled);
            const double frac = scaled - r;
            // After floor, an exact half moves up only from an odd number: 1.5 goes from 1 to 2,
            // 2.5 stays at 2, and -2.5 goes from -3 to -2. For an infinity frac is NaN, both tests
            // fail and r stays infinite.
            if (frac > 0.5 || (frac == 0.5 && std::fmod(r, 2) != 0))
                r += 1;
            if (r > 32767 || r < -32768)
                ++s.clipped;
            // Converting an infinity or a huge double to int64_t is undefined, so those are
            // swapped first for ±40000, which Clip brings to the right limit.
            out = Clip(r > 1e9 ? int64_t{40000} : r < -1e9 ? int64_t{-40000} : static_cast<int64_t>(r));
        }
        s.expected.push_back(out);
    }
    return s;
}

Bytes LiteralPayload(const std::vector<int16_t>& samples)
{
    // Sizes are in bytes, two for each sample.
    return EncodeWith([](BitStream& in, BitStream& out, uint32_t n) { return literal::Encode(in, out, n); },
                      SamplesToBytes(samples), static_cast<uint32_t>(samples.size() * 2));
}

// A complete input file and what converting it must report: the samples, the clip count, the
// detected source encoding and the unchanged sample rate.
struct FormatCase {
    const char* name;
    Bytes image;
    std::vector<int16_t> expected;
    uint64_t clipped;
    SampleEncoding encoding;
    uint32_t rate;
};

std::vector<FormatCase> FormatCases()
{
    std::vector<FormatCase> cases;
    const auto add = [&](const char* name, const Bytes& format, const Samples& s, SampleEncoding e, uint32_t rate,
                         bool rf64 = false, size_t extraBytes = 0) {
        Bytes data = s.data;
        // The extra bytes go into the file but not into expected, so the converter has to drop
        // them.
        data.insert(data.end(), extraBytes, 0x7F); // a partial last sample
        cases.push_back({name, rf64 ? Rf64(format, data) : Wav(format, data), s.expected, s.clipped, e, rate});
    };
    add("8-bit mono", FormatBody(kPcm, 1, 11025, 8, false), IntegerPcm(8, 700), SampleEncoding::kPcmU8, 11025);
    add("24-bit stereo", FormatBody(kPcm, 2, 48000, 24, false), IntegerPcm(24, 900), SampleEncoding::kPcm24, 48000);
    add("32-bit integer", FormatBody(kPcm, 2, 44100, 32, false), IntegerPcm(32, 800), SampleEncoding::kPcm32, 44100);
    add("32-bit float", FormatBody(kFloat, 1, 44100, 32, false), FloatPcm(4, 801), SampleEncoding::kFloat32, 44100);
    // Sample counts include the edge values and must fill whole frames: 601 and the 17 added by
    // FloatPcm make 618, or 309 stereo frames.
    add("64-bit float", FormatBody(kFloat, 2, 96000, 64, false), FloatPcm(8, 601), SampleEncoding::kFloat64, 96000);
    add("extensible 24-bit", FormatBody(kPcm, 2, 48000, 24, true), IntegerPcm(24, 500), SampleEncoding::kPcm24, 48000);
    add("extensible float", FormatBody(kFloat, 1, 22050, 32, true), FloatPcm(4, 499), SampleEncoding::kFloat32,
        22050);
    // 1188 and the 12 edge values make 1200 samples, 200 frames of six channels.
    add("6 channels of 24 bits", FormatBody(kPcm, 6, 48000, 24, true), IntegerPcm(24, 1188), SampleEncoding::kPcm24,
        48000);
    // 312 whole samples take 936 bytes; the two bytes after them are less than one 3-byte sample.
    add("24-bit with a partial last sample", FormatBody(kPcm, 1, 8000, 24, false), IntegerPcm(24, 300),
        SampleEncoding::kPcm24, 8000, false, 2);
    add("RF64 24-bit", FormatBody(kPcm, 2, 48000, 24, false), IntegerPcm(24, 400), SampleEncoding::kPcm24, 48000,
        true);
    add("short 32-bit float", FormatBody(kFloat, 1, 8000, 32, false), FloatPcm(4, 3), SampleEncoding::kFloat32, 8000);
    // 16-bit samples need no conversion, so the data is simply expected in bytes and the clip
    // count stays 0.
    Samples tone16;
    tone16.expected = Tone(700, 440, 8000, 20000);
    tone16.data = SamplesToBytes(tone16.expected);
    add("RF64 16-bit", FormatBody(kPcm, 1, 8000, 16, false), tone16, SampleEncoding::kPcm16, 8000, true);
    return cases;
}

// Every case uses the same two file names, so from the second on the conversion also has to
// replace an existing output.
TEST(SampleFormats, EachConvertsAsTheRulesSay)
{
    TempFolder dir;
    for (const FormatCase& c : FormatCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile(dir.File("in.wav"), c.image));
        const ConvertResult r = ConvertFile(dir.File("out.qsx").c_str(), dir.File("in.wav").c_str());
        ASSERT_TRUE(r.ok()) << r.reason;
        EXPECT_EQ(r.encoding, c.encoding);
        EXPECT_EQ(r.clipped, c.clipped);
        Bytes out;
        ASSERT_TRUE(ReadFile(dir.File("out.qsx"), out));
        // Guards the header parse and the iterator arithmetic below, both of which need a full
        // header.
        ASSERT_GE(out.size(), kPackedHeaderSize);
        const PackedSoundHeader h = PackedSoundHeader::FromBytes(out.data());
        // The header records the size after conversion to 16 bits, not the source's: 312 samples
        // of 24 bits give 624.
        EXPECT_EQ(h.dataSize, 2 * c.expected.size());
        EXPECT_EQ(h.sampleRate, c.rate);
        EXPECT_EQ(h.bitsPerSample, 16u);
        EXPECT_EQ(Bytes(out.begin() + kPackedHeaderSize, out.end()), LiteralPayload(c.expected));

        // The source reader hands out the same samples.
        SoundSource source;
        std::string error;
        ASSERT_TRUE(source.Open(dir.File("in.wav"), error)) << error;
        // The ten spare places let a reader that hands out too many samples be caught; shrinking
        // to the returned count catches one that hands out too few.
        std::vector<int16_t> read(c.expected.size() + 10);
        read.resize(source.Read(read.data(), read.size()));
        EXPECT_EQ(read, c.expected);
        EXPECT_EQ(source.Clipped(), c.clipped);
    }
}

// A 24-bit file whose low byte is always 0 is the 16-bit file it was made from.
TEST(SampleFormats, WidenedSixteenBitFilesGiveTheSameBytes)
{
    TempFolder dir;
    const std::vector<int16_t> samples = Noise(90000, 17);
    Bytes data24;
    // Multiplying by 256 leaves the low byte 0, so the rounding half of 128 never carries: -1
    // becomes -256, then -128, whose floor in steps of 256 is -1 again. Even 32767 comes back
    // without clipping.
    for (int16_t s : samples)
        PutLE(data24, static_cast<int32_t>(s) * 256, 3);
    ASSERT_TRUE(WriteFile(dir.File("16.wav"), Canonical(samples, 44100)));
    ASSERT_TRUE(WriteFile(dir.File("24.wav"), Wav(FormatBody(kPcm, 1, 44100, 24, false), data24)));
    // Set by the first output, the 16-bit file with one thread. It lives outside both loops so
    // that the source width and the thread count are held to the same bytes.
    Bytes reference;
    for (unsigned threads : {1u, 4u}) {
        ConvertOptions options;
        options.threads = threads;
        for (const char* name : {"16", "24"}) {
            const std::string in = dir.File(std::string(name) + ".wav");
            const std::string out = dir.File(std::string(name) + ".qsx");
            ASSERT_TRUE(ConvertFile(out.c_str(), in.c_str(), options).ok()) << name;
            Bytes bytes;
            ASSERT_TRUE(ReadFile(out, bytes));
            if (reference.empty())
                reference = bytes;
            EXPECT_EQ(bytes, reference) << name << " with " << threads << " threads";
        }
    }
}

TEST(SampleFormats, RefusalsNameTheFormat)
{
    const Bytes some(64, 0x11);
    // Each refusal must give the right status and also name the cause in its reason. Block aligns
    // are passed where the bits do not give a usable one; in the last case 8 deliberately
    // contradicts the 6 that two 3-byte channels need.
    const struct {
        const char* name;
        Bytes image;
        ConvertStatus status;
        const char* says;
    } cases[] = {
        {"ADPCM", Wav(FormatBody(0x0002, 1, 8000, 4, false, 256), some), ConvertStatus::kUnsupportedFormat, "ADPCM"},
        {"A-law", Wav(FormatBody(0x0006, 1, 8000, 8, false), some), ConvertStatus::kUnsupportedFormat, "A-law"},
        {"mu-law", Wav(FormatBody(0x0007, 1, 8000, 8, false), some), ConvertStatus::kUnsupportedFormat, "mu-law"},
        {"MP3 in WAV", Wav(FormatBody(0x0055, 2, 44100, 0, false, 1), some), ConvertStatus::kUnsupportedFormat,
         "MP3"},
        {"12-bit PCM", Wav(FormatBody(kPcm, 1, 8000, 12, false, 2), some), ConvertStatus::kUnsupportedFormat,
         "12-bit PCM"},
        {"16-bit float", Wav(FormatBody(kFloat, 1, 8000, 16, false), some), ConvertStatus::kUnsupportedFormat,
         "16-bit floating point"},
        {"no channels", Wav(FormatBody(kPcm, 0, 8000, 24, false), some), ConvertStatus::kUnsupportedFormat,
         "0 channels"},
        {"24 bits in 4-byte blocks", Wav(FormatBody(kPcm, 2, 48000, 24, false, 8), some),
         ConvertStatus::kUnsupportedFormat, "block align is 8 bytes, not 2 channels of 3 bytes"},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so that the listing at the end shows only what this
        // conversion left.
        TempFolder dir;
        ASSERT_TRUE(WriteFile(dir.File("in.wav"), c.image));
        const ConvertResult r = ConvertFile(dir.File("in.qsx").c_str(), dir.File("in.wav").c_str());
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.reason;
        EXPECT_NE(r.reason.find(c.says), std::string::npos) << c.name << ": " << r.reason;
        // A refusal leaves the input alone in the folder, with neither an output nor a temporary
        // file beside it.
        EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{"in.wav"}) << c.name;
    }
}

#ifndef _WIN32
// An RF64 file with more 16-bit data than a QSX header can record is refused, never
// cut: a sparse file of 5 GB, so no disk space is used.
TEST(SampleFormats, TooLongForTheHeaderIsRefused)
{
#if defined(__EMSCRIPTEN__)
    // Under Node, emscripten's file layer reports a size past 4 GB wrapped to 32 bits.
    GTEST_SKIP() << "file sizes past 4 GB are wrapped by emscripten's Node file system";
#endif
    TempFolder dir;
    // 5368709120 bytes, past the 4294967295 that 32 bits hold. The source is 16-bit so that its
    // size carries over; 24-bit data of this length would shrink by a third, to about 3.3 GiB, and
    // fit.
    const uint64_t dataBytes = 5ull << 30;
    const Bytes format = FormatBody(kPcm, 2, 48000, 16, false);
    // With no data the image ends right after the data chunk's header, so lengthening the file
    // below extends the data itself.
    Bytes head = Rf64(format, Bytes());
    // Rf64 wrote a ds64 data size of 0: put the real one in (offset 12 + 8 + 8).
    for (int i = 0; i < 8; ++i)
        head[28 + static_cast<size_t>(i)] = static_cast<uint8_t>(dataBytes >> (8 * i));
    const std::string in = dir.File("long.wav");
    ASSERT_TRUE(WriteFile(in, head));
    // Growing a file this way fills it with zeros that need no storage on a file system with
    // sparse files. Where the call fails, the test is skipped rather than failed.
    if (truncate(in.c_str(), static_cast<off_t>(head.size() + dataBytes)) != 0)
        GTEST_SKIP() << "no sparse 5 GB file here";
    const ConvertResult r = ConvertFile(dir.File("long.qsx").c_str(), in.c_str());
    EXPECT_EQ(r.status, ConvertStatus::kTooLong) << r.reason;
    EXPECT_NE(r.reason.find("4 GB"), std::string::npos) << r.reason;
    EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{"long.wav"});
}
#endif

} // namespace

namespace {

#ifndef _WIN32
bool Have(const char* tool)
{
    // The name goes into the shell command unquoted, so it must be a plain word. The shell returns
    // 0 only when it finds the tool.
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Files made by sox and ffmpeg in every format: each converts, its samples are within
// one step of what the tool itself makes of them at 16 bits without dither, and the
// payload decodes to the encoder's reconstruction of them.
TEST(SampleFormats, FilesMadeBySoxAndFfmpeg)
{
    struct Made {
        const char* tool;
        const char* name;
        std::string make; // %s: the file to write
        SampleEncoding encoding;
    };
    // The -n stands for a null input; synth makes the sound. sox wants the output file before its
    // effects, which is why the path is a placeholder inside the command and not simply appended.
    const std::string sox = "sox -V1 -n -r 44100 ";
    const std::string tone = " synth 0.3 sine 440 sine 1234 gain -2";
    const std::string lavfi = "ffmpeg -nostdin -loglevel error -f lavfi -i sine=frequency=440:duration=0.3 ";
    // The two gains in the over-full-scale entry add up to +7 dB, a factor of about 2.2. The
    // "over" in its name is what switches on the clip count check further down, so keep it when
    // renaming.
    const std::vector<Made> made = {
        {"sox", "u8", sox + "-c 1 -b 8 -e unsigned-integer '%s'" + tone, SampleEncoding::kPcmU8},
        {"sox", "s24", sox + "-c 2 -b 24 -e signed-integer '%s'" + tone, SampleEncoding::kPcm24},
        {"sox", "s32", sox + "-c 2 -b 32 -e signed-integer '%s'" + tone, SampleEncoding::kPcm32},
        {"sox", "f32 over full scale", sox + "-c 1 -b 32 -e floating-point '%s'" + tone + " gain 9",
         SampleEncoding::kFloat32},
        {"sox", "f64", sox + "-c 2 -b 64 -e floating-point '%s'" + tone, SampleEncoding::kFloat64},
        {"sox", "6 channels s16", sox + "-c 6 -b 16 -e signed-integer '%s'" + tone, SampleEncoding::kPcm16},
        {"ffmpeg", "u8", lavfi + "-c:a pcm_u8 '%s'", SampleEncoding::kPcmU8},
        {"ffmpeg", "s24 with LIST and bext", lavfi + "-ac 2 -c:a pcm_s24le -write_bext 1 -metadata title=t '%s'",
         SampleEncoding::kPcm24},
        {"ffmpeg", "s32", lavfi + "-c:a pcm_s32le '%s'", SampleEncoding::kPcm32},
        {"ffmpeg", "f32", lavfi + "-c:a pcm_f32le '%s'", SampleEncoding::kFloat32},
        {"ffmpeg", "f64", lavfi + "-c:a pcm_f64le '%s'", SampleEncoding::kFloat64},
        {"ffmpeg", "RF64 s24", lavfi + "-c:a pcm_s24le -rf64 always '%s'", SampleEncoding::kPcm24},
    };
    TempFolder dir;
    const std::string src = dir.File("src.wav");
    const std::string ref = dir.File("ref.wav");
    const std::string out = dir.File("out.qsx");
    for (const Made& m : made) {
        SCOPED_TRACE(std::string(m.tool) + " " + m.name);
        if (!Have(m.tool)) {
            std::printf("[  SKIPPED ] %s is not installed: %s not tried\n", m.tool, m.name);
            // Moves on to the next entry instead of skipping the test, because the other tool may
            // still be installed.
            continue;
        }
        std::string command = m.make;
        command.replace(command.find("%s"), 2, src);
        // The ffmpeg commands that make the source have no -y and cannot ask, so they would fail
        // on the file left by the previous entry.
        std::remove(src.c_str());
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // The tool's own 16-bit version, without dither.
        const std::string toRef = std::string(m.tool) == "sox"
                                      ? "sox -V1 -D '" + src + "' -b 16 -e signed-integer '" + ref + "'"
                                      : "ffmpeg -nostdin -loglevel error -y -i '" + src + "' -c:a pcm_s16le '" + ref + "'";
        // Removing the old reference keeps a previous entry's samples from being compared if the
        // tool writes nothing.
        std::remove(ref.c_str());
        ASSERT_EQ(std::system(toRef.c_str()), 0) << toRef;

        const ConvertResult r = ConvertFile(out.c_str(), src.c_str());
        ASSERT_TRUE(r.ok()) << r.reason;
        EXPECT_EQ(r.encoding, m.encoding);
        std::string error;
        SoundSource ours;
        SoundSource theirs;
        ASSERT_TRUE(ours.Open(src, error)) << error;
        ASSERT_TRUE(theirs.Open(ref, error)) << error;
        // Sized from the announced counts, then cut to what Read delivers; the sizes are compared
        // both times, so a file that ends early on one side is noticed before the loop indexes
        // both.
        std::vector<int16_t> a(ours.SampleCount());
        std::vector<int16_t> b(theirs.SampleCount());
        ASSERT_EQ(a.size(), b.size());
        a.resize(ours.Read(a.data(), a.size()));
        b.resize(theirs.Read(b.data(), b.size()));
        ASSERT_EQ(a.size(), b.size());
        int worst = 0;
        for (size_t i = 0; i < a.size(); ++i)
            worst = std::max(worst, std::abs(a[i] - b[i]));
        // One step of difference is allowed because a tool may scale or round differently from the
        // rules used here.
        EXPECT_LE(worst, 1);
        if (std::string(m.name).find("over") != std::string::npos) {
            EXPECT_GT(r.clipped, 0u);
        }

        Bytes qsx;
        ASSERT_TRUE(ReadFile(out, qsx));
        const PackedSoundHeader h = PackedSoundHeader::FromBytes(qsx.data());
        EXPECT_EQ(h.dataSize, 2 * a.size());
        MemoryBitStream payload;
        payload.Attach(qsx.data() + kPackedHeaderSize, h.payloadSize, 0, kModeRead);
        std::vector<int16_t> decoded;
        // The header gives bytes, the decoder takes samples, hence the halving. Decoded samples
        // arrive in blocks and are gathered in order.
        const DecodeResult d = DecodePayload(payload, h.payloadSize, h.dataSize / 2, [&](const int16_t* s, size_t n) {
            decoded.insert(decoded.end(), s, s + n);
            return true;
        });
        EXPECT_TRUE(d.ok()) << d.reason;
        // Compared with the encoder's reconstruction of the samples read from the source, not with
        // those samples themselves.
        EXPECT_EQ(decoded, Reconstruct(a.data(), a.size()));
    }
}
#endif

} // namespace
