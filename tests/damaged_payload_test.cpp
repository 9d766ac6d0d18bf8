// The payload reader on damaged QSX payloads: levels leaving 0 to 4095, samples leaving
// the 16-bit range, impossible width changes, payload sizes beyond the bytes present
// and payloads cut at every byte. Each payload lies in a buffer of exactly its size,
// so a read past its end is caught by the address sanitizer.
#include "bitstream.h"
#include "encoder.h"
#include "packedsound.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace testing_support;

namespace {

// (value, width) fields packed as the encoder packs them, completed to whole words.
Bytes Pack(const std::vector<std::pair<uint32_t, uint32_t>>& fields, size_t extraZeroWords = 0)
{
    MemoryBitStream s;
    s.Attach(nullptr, 4096, 1, kModeUpdate);
    for (const auto& [value, width] : fields)
        EXPECT_EQ(s.WriteBits(value, width), 1u);
    s.FinishBits();
    const uint8_t zero[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < extraZeroWords; ++i)
        s.Write(zero, 4);
    return Bytes(s.Data(), s.Data() + s.Tell());
}

struct Decoded {
    DecodeResult result;
    std::vector<int16_t> samples;
};

Decoded DecodeExact(const Bytes& payload, uint32_t payloadSize, uint32_t valueCount)
{
    // A private copy of exactly the payload's size.
    std::vector<uint8_t> exact(payload.begin(), payload.end());
    MemoryBitStream s;
    s.Attach(exact.empty() ? nullptr : exact.data(), static_cast<uint32_t>(exact.size()), exact.empty() ? 1 : 0,
             kModeRead);
    Decoded d;
    d.result = DecodePayload(s, payloadSize, valueCount, [&](const int16_t* p, size_t n) {
        d.samples.insert(d.samples.end(), p, p + n);
        return true;
    });
    return d;
}

// An escape from width 0 is the sign 1 alone; then the new width and the value.
std::vector<std::pair<uint32_t, uint32_t>> EscapeTo(uint32_t width, uint32_t sign, uint32_t magnitude)
{
    return {{1, 1}, {width, 4}, {sign, 1}, {magnitude, width}};
}

struct PayloadCase {
    const char* name;
    Bytes payload;
    uint32_t payloadSize;
    uint32_t valueCount;
    DecodeStatus status;
    uint32_t decoded; // values decoded before the stop
};

std::vector<PayloadCase> Cases()
{
    const Bytes above = Pack(EscapeTo(12, 0, 2049));         // level 2047 + 2049 = 4096
    const Bytes below = Pack(EscapeTo(12, 1, 2048));         // level -1
    const Bytes wide = Pack(EscapeTo(15, 0, 32767));         // no level is that far away
    const Bytes loud = Pack(EscapeTo(12, 0, 2047));          // level 4094: a sample of 65535
    auto twice = EscapeTo(5, 1, 0);                          // an escape right after an escape
    const Bytes doubleEscape = Pack(twice);
    // One good value, then a level that leaves the range: the stop names value 2.
    auto secondBad = EscapeTo(12, 0, 100);
    secondBad.push_back({0, 1});
    secondBad.push_back({4000, 12});
    const Bytes second = Pack(secondBad);
    // An escape to 12, then zero values of 13 bits: two fit the first word, the third
    // straddles into a word that is not there.
    const Bytes escapeAtEnd = Pack({{1, 1}, {12, 4}});
    const Bytes zeros(32, 0);
    const Bytes odd = Bytes(5, 0);

    return {
        {"level above 4095", above, static_cast<uint32_t>(above.size()), 4, DecodeStatus::kLevelOutOfRange, 0},
        {"level below 0", below, static_cast<uint32_t>(below.size()), 4, DecodeStatus::kLevelOutOfRange, 0},
        {"width 15 with a magnitude no level allows", wide, static_cast<uint32_t>(wide.size()), 4,
         DecodeStatus::kLevelOutOfRange, 0},
        {"sample beyond 16 bits", loud, static_cast<uint32_t>(loud.size()), 4, DecodeStatus::kSampleOutOfRange, 0},
        {"two width changes in a row", doubleEscape, static_cast<uint32_t>(doubleEscape.size()), 4,
         DecodeStatus::kBadCode, 0},
        {"second value leaves the range", second, static_cast<uint32_t>(second.size()), 4,
         DecodeStatus::kLevelOutOfRange, 1},
        {"codes end inside a value", escapeAtEnd, 4, 10, DecodeStatus::kTruncated, 2},
        {"payload size beyond the bytes present", escapeAtEnd, 0xFFFFFFFFu, 10, DecodeStatus::kTruncated, 2},
        {"payload size below the bytes present", zeros, 4, 1000, DecodeStatus::kTruncated, 32},
        {"more values asked than bits exist", zeros, 32, 0x7FFFFFFF, DecodeStatus::kTruncated, 256},
        {"a tail shorter than a word is not read", odd, 5, 100, DecodeStatus::kTruncated, 32},
        {"no values asked", zeros, 32, 0, DecodeStatus::kOk, 0},
        {"empty payload", Bytes{}, 0, 3, DecodeStatus::kTruncated, 0},
        {"values that fit", zeros, 0xFFFFFFFFu, 256, DecodeStatus::kOk, 256},
    };
}

TEST(DamagedPayload, Cases)
{
    for (const PayloadCase& c : Cases()) {
        const Decoded d = DecodeExact(c.payload, c.payloadSize, c.valueCount);
        EXPECT_EQ(d.result.status, c.status) << c.name << ": " << d.result.reason;
        EXPECT_EQ(d.result.samplesDecoded, c.decoded) << c.name;
        EXPECT_EQ(d.samples.size(), d.result.samplesDecoded) << c.name;
        if (c.status == DecodeStatus::kOk) {
            EXPECT_TRUE(d.result.reason.empty()) << c.name;
        } else {
            // The reason says what and where.
            const std::string where = "at value " + std::to_string(c.decoded + 1);
            EXPECT_NE(d.result.reason.find(where), std::string::npos) << c.name << ": " << d.result.reason;
        }
    }
}

TEST(DamagedPayload, CutAtEveryByte)
{
    const std::vector<int16_t> tone = Tone(300, 440, 8000, 25000);
    const Bytes payload =
        EncodeWith(&SoundEncoder::Encode, SamplesToBytes(tone), static_cast<uint32_t>(tone.size() * 2));
    const std::vector<int16_t> expected = Reconstruct(tone.data(), tone.size());
    ASSERT_EQ(DecodeExact(payload, static_cast<uint32_t>(payload.size()), 300).samples, expected);

    for (size_t cut = 0; cut < payload.size(); ++cut) {
        const Bytes part(payload.begin(), payload.begin() + static_cast<long>(cut));
        // The header still claims the whole payload.
        const Decoded d = DecodeExact(part, static_cast<uint32_t>(payload.size()), 300);
        const DecodeStatus s = d.result.status;
        EXPECT_TRUE(s == DecodeStatus::kOk || s == DecodeStatus::kTruncated) << cut << ": " << d.result.reason;
        ASSERT_LE(d.samples.size(), expected.size());
        EXPECT_TRUE(std::equal(d.samples.begin(), d.samples.end(), expected.begin())) << cut;
        EXPECT_EQ(s == DecodeStatus::kOk, d.samples.size() == expected.size()) << cut;
    }
}

TEST(DamagedPayload, FlippedBitsNeverReadOutOfBounds)
{
    const std::vector<int16_t> noise = Noise(200, 3);
    const Bytes payload =
        EncodeWith(&SoundEncoder::Encode, SamplesToBytes(noise), static_cast<uint32_t>(noise.size() * 2));
    for (size_t bit = 0; bit < payload.size() * 8; ++bit) {
        Bytes damaged = payload;
        damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        const Decoded d = DecodeExact(damaged, static_cast<uint32_t>(damaged.size()), 200);
        EXPECT_EQ(d.samples.size(), d.result.samplesDecoded) << bit;
        EXPECT_EQ(d.result.ok(), d.result.reason.empty()) << bit;
        EXPECT_EQ(d.result.ok(), d.result.samplesDecoded == 200) << bit << ": " << d.result.reason;
    }
}

} // namespace
