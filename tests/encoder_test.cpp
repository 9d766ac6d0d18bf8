// Quantizer tables, the width search against the plain recursion, and the encoder's
// bytes against the literal encoder and the known payloads.
#include "encoder.h"
#include "leveltable.h"
#include "literal_encoder.h"
#include "literal_search.h"
#include "packedsound.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <random>

using namespace testing_support;

namespace {

// Checks the level-to-difference table at hand-picked indices, then the spacing of all its steps.
// Index 2047 is the middle and stands for 0; the values run from -65535 at index 0 to 65535 at
// 4094, the span between two 16-bit samples at opposite extremes.
TEST(DeltaQuantizer, LevelValueRows)
{
    const auto& lv = deltaQuantizer.levelValue;
    ASSERT_EQ(lv.size(), 4096u);
    // Most rows sit above the middle; 2046, 1 and 0 mirror 2048, 4093 and 4094 with the sign
    // turned. Index 4095 repeats 65535, so it adds no new value.
    const std::pair<int, int> rows[] = {
        {2047, 0},      {2048, 32},    {2049, 64},     {2078, 992},    {2079, 1024},
        {2111, 2048},   {2147, 3201},  {3047, 32015},  {4093, 65502},  {4094, 65535},
        {4095, 65535},  {2046, -32},   {1, -65502},    {0, -65535},
    };
    for (const auto& [index, value] : rows)
        EXPECT_EQ(lv[static_cast<size_t>(index)], value) << "index " << index;
    // The two counts add up to 4094, which proves that no step has another size: 4032 * 32 + 62 *
    // 33 = 131070, exactly the way from -65535 to 65535. The loop stops before index 4095, where
    // the step would be 0.
    int steps32 = 0, steps33 = 0;
    for (size_t i = 1; i < 4095; ++i) {
        const int step = lv[i] - lv[i - 1];
        steps32 += step == 32;
        steps33 += step == 33;
    }
    EXPECT_EQ(steps32, 4032);
    EXPECT_EQ(steps33, 62);
}

// The table is indexed by the difference plus maxValue, so that negative differences get valid
// indices. A difference halfway between two levels takes the lower one: 16 lies between 0 and 32
// and gives 2047, while -16 lies between -32 and 0 and gives 2046.
TEST(DeltaQuantizer, LevelOfMapsMidpointsDown)
{
    const auto& lo = deltaQuantizer.levelOf;
    const int32_t n = deltaQuantizer.maxValue;
    const std::pair<int, int> rows[] = {{0, 2047}, {16, 2047}, {17, 2048}, {-16, 2046}, {-17, 2046},
                                        {-65535, 0}, {65535, 4094}};
    for (const auto& [x, level] : rows)
        EXPECT_EQ(lo[static_cast<size_t>(x + n)], level) << "difference " << x;
    // The highest level in use is 4094; the repeated last entry of levelValue must not be reached
    // from here.
    for (int32_t x = -n; x <= n; ++x)
        ASSERT_LE(lo[static_cast<size_t>(x + n)], 4094);
}

// Goes through every index of the full table, so the compact table can replace it without changing
// a level. Look takes the shifted index, difference plus maxValue, and not the difference itself.
TEST(DeltaQuantizer, SmallLevelTableGivesTheFullTablesLevelAndValueForEveryDifference)
{
    const auto& lo = deltaQuantizer.levelOf;
    for (size_t i = 0; i < lo.size(); ++i) {
        // Starts at -1, which is no level, so a call that left it unset would fail the first
        // comparison before it could be used as an index.
        int32_t level = -1;
        int32_t value = 0;
        levelTable.Look(static_cast<int32_t>(i), level, value);
        ASSERT_EQ(level, lo[i]) << "difference " << static_cast<int32_t>(i) - deltaQuantizer.maxValue;
        ASSERT_EQ(value, deltaQuantizer.levelValue[static_cast<size_t>(level)]) << "level " << level;
    }
}

// The error is what remains of a difference once its level's value is taken away. For 17 the level
// is 2048 with value 32, so the error is -15; for 16 the level is 2047 with value 0, so the error
// is 16.
TEST(DeltaQuantizer, ErrorTableGivesEveryDifferenceMinusItsLevelsValue)
{
    const auto& lo = deltaQuantizer.levelOf;
    for (size_t i = 0; i < lo.size(); ++i) {
        const int32_t difference = static_cast<int32_t>(i) - deltaQuantizer.maxValue;
        const int32_t error = difference - deltaQuantizer.levelValue[static_cast<size_t>(lo[i])];
        ASSERT_EQ(levelErrorTable.error[i], error) << "difference " << difference;
        ASSERT_EQ(levelTable.Level(static_cast<int32_t>(i)), lo[i]) << "difference " << difference;
    }
}

// Jumps between the two 16-bit extremes, where the nearest level can overshoot. Next returns the
// change of level, not the level: the first call goes from the middle, 2047, to 1024, and the
// second from 1024 to 4093, hence 3069.
TEST(Quantizer, FullScaleStaysInRange)
{
    QuantizerState q;
    EXPECT_EQ(q.Next(-32768), 1024 - 2047);
    // The next level down is at least 32 lower and would rebuild -32783 or less, which does not
    // fit in 16 bits, so the quantizer has to stay on this one although -32768 is closer to the
    // other.
    EXPECT_EQ(q.recon, -32751);
    EXPECT_EQ(q.Next(32767), 3069);
    EXPECT_EQ(q.prevLevel, 4093);
    // The difference is 32767 + 32751 = 65518, and level 4093 adds 65502. Level 4094 would add
    // 65535 and end at 32784, above the 16-bit range.
    EXPECT_EQ(q.recon, 32751);
}

// Windows of 25 level deltas of many kinds, with every start width.
std::vector<std::vector<int32_t>> SearchWindows()
{
    std::vector<std::vector<int32_t>> windows;
    // The fixed seed keeps the windows the same from run to run, so a failure can be repeated.
    std::mt19937 gen(7);
    auto add = [&](std::vector<int32_t> w) { windows.push_back(std::move(w)); };
    add(std::vector<int32_t>(25, 0));
    for (int scale : {1, 3, 15, 100, 1000, 4094}) {
        for (int r = 0; r < 20; ++r) {
            std::uniform_int_distribution<int> d(-scale, scale);
            std::vector<int32_t> w(25);
            for (auto& v : w)
                v = d(gen);
            add(w);
        }
    }
    // Shapes that random draws rarely give: widths that rise steadily, up to 1 << 12 = 4096; signs
    // that flip while the size grows to 3840; and two lone peaks among zeros, where widening for
    // one value has to be weighed against its quiet neighbours.
    std::vector<int32_t> growing(25), alternating(25), spikes(25, 0);
    for (int i = 0; i < 25; ++i) {
        growing[static_cast<size_t>(i)] = 1 << (i / 2);
        alternating[static_cast<size_t>(i)] = (i % 2 ? -1 : 1) * (i * 160);
    }
    spikes[3] = 4094;
    spikes[20] = -2000;
    add(growing);
    add(alternating);
    add(spikes);
    return windows;
}

// Compares the width as well as the cost, because two widths can cost the same and the tie must
// then be broken the same way for the encoded bytes to agree.
TEST(WidthSearch, SameCostAndChoiceAsRecursion)
{
    for (const auto& w : SearchWindows()) {
        // Only the first n values of each window are searched, so 0 covers the empty window and 25
        // the full one.
        for (int n : {0, 1, 2, 7, 25}) {
            for (int depth : {0, 1, 2}) {
                if (depth == 2 && n > 7)
                    continue; // the recursion at depth 2 is too slow to enumerate here
                for (int32_t k = 0; k <= 15; ++k) {
                    const literal::Choice want = literal::WidthSearch(w.data(), n, k, depth);
                    const WidthChoice got = WidthSearch(w.data(), n, k, depth);
                    ASSERT_EQ(got.cost, want.cost) << "n " << n << " k " << k << " depth " << depth;
                    ASSERT_EQ(got.width, want.width) << "n " << n << " k " << k << " depth " << depth;
                }
            }
        }
    }
}

// This wrapper and the next give both encoders the same three-parameter form, so EncodeWith can
// run either one on the same source.
uint32_t ShippedEncode(BitStream& in, BitStream& out, uint32_t n)
{
    return SoundEncoder::Encode(in, out, n);
}

uint32_t LiteralEncode(BitStream& in, BitStream& out, uint32_t n)
{
    return literal::Encode(in, out, n);
}

struct Signal {
    const char* name;
    std::vector<int16_t> samples;
};

// Both encoders get the same source and the same claimed size, and their whole outputs must agree.
// The signals of 24 and 26 samples lie on either side of the 25-value search window.
TEST(Encoder, BitForBitWithLiteralEncoder)
{
    const Signal signals[] = {
        {"silence", std::vector<int16_t>(3000, 0)},
        {"tone", Tone(6000, 440, 22050, 12000)},
        {"quiet tone", Tone(3000, 97, 8000, 40)},
        {"noise", Noise(3000, 1)},
        {"soft noise", Noise(4000, 2, 300)},
        {"square", Square(3000, 50)},
        {"growing deltas", GrowingDeltas(600)},
        {"random bytes", Noise(2000, 99, 32767)},
        {"short", {1000, 2000, -500}},
        {"under a window", Tone(24, 1000, 8000, 30000)},
        {"one past a window", Tone(26, 1000, 8000, 30000)},
    };
    for (const Signal& s : signals) {
        const Bytes source = SamplesToBytes(s.samples);
        const auto bytes = static_cast<uint32_t>(source.size());
        // Besides the true size, tries one byte more than the source holds and three fewer. For
        // the 6 bytes of "short" these are 6, 7 and 3. The test for more than 3 keeps the unsigned
        // subtraction from wrapping round on a tiny source.
        for (uint32_t dataBytes : {bytes, bytes + 1, bytes > 3 ? bytes - 3 : 0u}) {
            const Bytes want = EncodeWith(LiteralEncode, source, dataBytes);
            const Bytes got = EncodeWith(ShippedEncode, source, dataBytes);
            ASSERT_EQ(got, want) << s.name << ", " << dataBytes << " data bytes";
        }
    }
}

TEST(Encoder, LongGrowingDeltasGiveTheValueByValueBytes)
{
    // The recursion needs hundreds of thousands of calls per value here, so the
    // literal encoder cannot judge a long run; the value-by-value loop over the table
    // search can. Several blocks, on one thread and on several.
    const std::vector<int16_t> samples = GrowingDeltas(200000);
    const Bytes source = SamplesToBytes(samples);
    const Bytes want = EncodeValueByValue(samples);
    for (unsigned threads : {1u, 4u}) {
        EncodeOptions o;
        o.threads = threads;
        MemoryBitStream in;
        in.Attach(const_cast<uint8_t*>(source.data()), static_cast<uint32_t>(source.size()), 0, kModeRead);
        MemoryBitStream out;
        out.Attach(nullptr, static_cast<uint32_t>(source.size() * 2 + 4096), 1, kModeUpdate);
        const uint32_t n = SoundEncoder::Encode(in, out, static_cast<uint32_t>(source.size()), o);
        // The buffer was made larger than the payload, so only the n bytes that Encode reports are
        // compared.
        ASSERT_EQ(Bytes(out.Data(), out.Data() + n), want) << threads << " threads";
    }
}

struct KnownPayload {
    const char* name;
    std::vector<int16_t> samples;
    // Kept short so that a case lists only its meaningful bytes; the test pads it with zeros up to
    // size before comparing.
    Bytes prefix;                    // the payload's first bytes; the rest are zero
    size_t size;
    // What the decoder must return, which differs from the samples by the quantizer's loss. 1000
    // becomes 992, the nearest level value; 2000 is then 1008 away, halfway between 992 and 1024,
    // so the lower is taken and 1984 comes out.
    std::vector<int16_t> decoded;
};

TEST(Encoder, KnownPayloads)
{
    const KnownPayload cases[] = {
        {"one sample of 1000", {1000}, {0xCB, 0x07, 0x00, 0x00}, 32, {992}},
        {"1000, 2000, -500", {1000, 2000, -500}, {0xCB, 0x07, 0x82, 0xDB, 0x05, 0x00, 0x00, 0x00}, 32,
         {992, 1984, -513}},
        {"full scale",
         {-32768, 32767, -32768, 32767},
         {0xF5, 0xFF, 0x01, 0x60, 0xFD, 0x9B, 0xFF, 0xFD, 0x3C, 0x00, 0x00, 0x00},
         32,
         {-32751, 32751, -32751, 32751}},
        {"100 samples of silence", std::vector<int16_t>(100, 0), {}, 32, std::vector<int16_t>(100, 0)},
        {"no samples", {}, {}, 32, {}},
    };
    for (const KnownPayload& c : cases) {
        const Bytes source = SamplesToBytes(c.samples);
        const auto dataBytes = static_cast<uint32_t>(source.size());
        const Bytes got = EncodeWith(ShippedEncode, source, dataBytes);
        Bytes want = c.prefix;
        want.resize(c.size, 0);
        EXPECT_EQ(got, want) << c.name;

        MemoryBitStream payload;
        payload.Attach(const_cast<uint8_t*>(got.data()), static_cast<uint32_t>(got.size()), 0, kModeRead);
        std::vector<int16_t> decoded;
        // The sample count has to be passed in, since the payload does not reveal it: silence and
        // no samples at all both give 32 zero bytes, yet must decode to 100 samples and to none.
        const DecodeResult r = DecodePayload(payload, static_cast<uint32_t>(got.size()), dataBytes / 2,
                                             [&](const int16_t* s, size_t n) {
                                                 decoded.insert(decoded.end(), s, s + n);
                                                 return true;
                                             });
        EXPECT_TRUE(r.ok()) << c.name << ": " << r.reason;
        EXPECT_EQ(decoded, c.decoded) << c.name;
    }
}

TEST(Encoder, OddByteCountIgnoresLastByte)
{
    const Bytes source = SamplesToBytes({1000, 2000, -500});
    const Bytes three = EncodeWith(ShippedEncode, source, 6);
    Bytes longer = source;
    longer.push_back(0x7F);
    // Both calls read the same seven-byte stream, so the claimed size is the only thing that
    // differs between them.
    EXPECT_EQ(EncodeWith(ShippedEncode, longer, 7), EncodeWith(ShippedEncode, longer, 6));
    EXPECT_EQ(three.size(), 32u);
}

TEST(Encoder, ShortSourceWritesOnlyThePresentValues)
{
    // S = 100 samples claimed, P = 60 present: the read 25 places ahead fails first,
    // so max(1, P - 24) = 36 values are coded.
    const std::vector<int16_t> present = Tone(60, 300, 8000, 9000);
    const Bytes source = SamplesToBytes(present);
    const Bytes got = EncodeWith(ShippedEncode, source, 200);
    EXPECT_EQ(got, EncodeWith(LiteralEncode, source, 200));

    MemoryBitStream payload;
    payload.Attach(const_cast<uint8_t*>(got.data()), static_cast<uint32_t>(got.size()), 0, kModeRead);
    std::vector<int16_t> decoded;
    // Asks for the 36 values that were coded, not the 100 claimed.
    DecodePayload(payload, static_cast<uint32_t>(got.size()), 36, [&](const int16_t* s, size_t n) {
        decoded.insert(decoded.end(), s, s + n);
        return true;
    });
    const std::vector<int16_t> recon = Reconstruct(present.data(), 36);
    EXPECT_EQ(decoded, recon);
}

// Packing into bits must lose nothing: whatever the decoder returns has to equal the quantizer's
// own reconstruction, not the original samples, which quantizing has already changed. These runs
// are far longer than those compared with the literal encoder.
TEST(Encoder, DecodedSoundEqualsReconstruction)
{
    const Signal signals[] = {
        {"tone", Tone(50000, 1234, 44100, 30000)},
        {"noise", Noise(50000, 5)},
        {"square", Square(20000, 10)},
        {"growing", GrowingDeltas(20000)},
    };
    for (const Signal& s : signals) {
        const Bytes source = SamplesToBytes(s.samples);
        const Bytes got = EncodeWith(ShippedEncode, source, static_cast<uint32_t>(source.size()));
        MemoryBitStream payload;
        payload.Attach(const_cast<uint8_t*>(got.data()), static_cast<uint32_t>(got.size()), 0, kModeRead);
        std::vector<int16_t> decoded;
        const DecodeResult r = DecodePayload(payload, static_cast<uint32_t>(got.size()),
                                             static_cast<uint32_t>(s.samples.size()),
                                             [&](const int16_t* p, size_t n) {
                                                 // Appends, so the result is the same whether the
                                                 // samples arrive in one call or in several.
                                                 decoded.insert(decoded.end(), p, p + n);
                                                 return true;
                                             });
        ASSERT_TRUE(r.ok()) << s.name << ": " << r.reason;
        EXPECT_EQ(decoded, Reconstruct(s.samples.data(), s.samples.size())) << s.name;
    }
}

} // namespace
