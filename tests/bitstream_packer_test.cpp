// The bit writers over memory (BitPacker, WordWriter) against the streams' own
// WriteBits, field for field: the same bytes from every starting offset, through
// joins at every point, in memory of exactly the size the contract asks for.
#include "bitstream.h"
#include "bitstream_packer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct Field {
    bool value; // PutValue(v, n): sign and magnitude; else Put(v, n)
    int32_t v;
    uint32_t n;
};

struct Case {
    std::string name;
    std::vector<Field> fields;
};

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    Case bits{"single bits", {}};
    for (int i = 0; i < 70; ++i)
        bits.fields.push_back({false, (i * 7) % 3 == 0 ? 1 : 0, 1});
    cases.push_back(bits);

    Case widths{"every width with all its bits set, then with none", {}};
    for (uint32_t n = 0; n <= 16; ++n) {
        widths.fields.push_back({false, static_cast<int32_t>((1u << n) - 1), n});
        widths.fields.push_back({false, 0, n});
    }
    cases.push_back(widths);

    Case values{"values at every width: zero, the extremes, negative and positive", {}};
    for (uint32_t k = 0; k <= 16; ++k) {
        const auto top = static_cast<int32_t>((1u << k) - 1);
        for (int32_t v : {0, top, -top, (top + 1) / 2, -(top / 3)})
            values.fields.push_back({true, v, k});
    }
    cases.push_back(values);

    // What PutCode writes around a change of width: the escape (sign 1, magnitude 0
    // at the old width), the new width in 4 bits, the value.
    cases.push_back({"changes of width",
                     {{true, 4094, 13}, {false, 1, 1}, {false, 0, 13}, {false, 2, 4}, {true, -3, 2},
                      {false, 1, 1}, {false, 0, 2}, {false, 13, 4}, {true, -4094, 13}, {true, 0, 0}}});

    std::mt19937 random(2718);
    Case mixed{"two thousand random fields", {}};
    for (int i = 0; i < 2000; ++i) {
        const auto n = static_cast<uint32_t>(random() % 17);
        const auto magnitude = static_cast<int32_t>(random() & ((1u << n) - 1));
        if (random() % 2)
            mixed.fields.push_back({true, random() % 2 ? -magnitude : magnitude, n});
        else
            mixed.fields.push_back({false, magnitude, n});
    }
    cases.push_back(mixed);
    return cases;
}

// The fields from..to-1 through the stream's own bit writer.
void WriteFields(BitStream& s, const std::vector<Field>& f, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i) {
        if (f[i].value) {
            s.WriteBit(f[i].v < 0 ? 1 : 0);
            s.WriteBits(static_cast<uint32_t>(f[i].v < 0 ? -f[i].v : f[i].v), f[i].n);
        } else {
            s.WriteBits(static_cast<uint32_t>(f[i].v), f[i].n);
        }
    }
}

// The same through a BitPacker or WordWriter.
template <class Writer>
void PutFields(Writer& w, const std::vector<Field>& f, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i) {
        if (f[i].value)
            w.PutValue(f[i].v, f[i].n);
        else
            w.Put(static_cast<uint32_t>(f[i].v), f[i].n);
    }
}

uint64_t BitsOf(const std::vector<Field>& f, size_t from, size_t to)
{
    uint64_t bits = 0;
    for (size_t i = from; i < to; ++i)
        bits += f[i].n + (f[i].value ? 1 : 0);
    return bits;
}

struct Span {
    size_t from, to;
};

// The bytes the stream's own bit writer makes of the spans of fields, one after the
// other, in a sink of the given mode.
std::vector<uint8_t> ThroughStream(uint32_t mode, const std::vector<Field>& f, std::initializer_list<Span> spans)
{
    MemoryBitStream s;
    s.Attach(nullptr, 1 << 20, 1, mode);
    for (const Span& span : spans)
        WriteFields(s, f, span.from, span.to);
    s.FinishBits();
    return std::vector<uint8_t>(s.Data(), s.Data() + s.Tell());
}

// The bytes a WordWriter hands to a sink of the given mode when `write` has used it.
template <class Write>
std::vector<uint8_t> ThroughWordWriter(uint32_t mode, Write write)
{
    MemoryBitStream s;
    s.Attach(nullptr, 1 << 20, 1, mode);
    {
        WordWriter w(s);
        write(w);
        w.Finish();
    }
    return std::vector<uint8_t>(s.Data(), s.Data() + s.Tell());
}

// The fields from..to-1 through a BitPacker that starts startBits into its first
// word, in memory of exactly the size the contract asks for (the words the fields
// complete and 4 bytes past them, so the address sanitizer sees any byte more); the
// last partial word completed, as the block encoder does before a join.
std::unique_ptr<uint8_t[]> PackFields(const std::vector<Field>& f, size_t from, size_t to, uint32_t startBits)
{
    const uint64_t bits = startBits + BitsOf(f, from, to);
    auto words = std::make_unique<uint8_t[]>(4 * (bits / 32) + 4);
    BitPacker packer(words.get(), startBits);
    PutFields(packer, f, from, to);
    EXPECT_EQ(packer.End(), words.get() + 4 * (bits / 32));
    EXPECT_EQ(packer.PendingBits(), bits % 32);
    if (packer.PendingBits() != 0)
        packer.CompleteWord();
    return words;
}

TEST(MemoryBitWriters, BitPackerWritesTheStreamsLayoutFromEveryStartingOffset)
{
    for (const Case& c : Cases()) {
        for (uint32_t start = 0; start < 32; ++start) {
            // The start bits as leading zero fields for the stream.
            std::vector<Field> f{{false, 0, start / 2}, {false, 0, start - start / 2}};
            f.insert(f.end(), c.fields.begin(), c.fields.end());
            const std::vector<uint8_t> want = ThroughStream(kModeUpdate, f, {{0, f.size()}});
            const std::unique_ptr<uint8_t[]> got = PackFields(c.fields, 0, c.fields.size(), start);
            ASSERT_EQ(std::vector<uint8_t>(got.get(), got.get() + want.size()), want)
                << c.name << ", starting " << start << " bits into the first word";
        }
    }
}

TEST(MemoryBitWriters, WordWriterFinishesAsFinishBitsDoesInEveryMode)
{
    for (const Case& c : Cases()) {
        for (uint32_t mode : {kModeRead, kModeWrite, kModeUpdate}) {
            for (size_t count : {c.fields.size(), c.fields.size() / 2, size_t{1}, size_t{0}}) {
                const auto got = ThroughWordWriter(mode, [&](WordWriter& w) { PutFields(w, c.fields, 0, count); });
                ASSERT_EQ(got, ThroughStream(mode, c.fields, {{0, count}}))
                    << c.name << ", first " << count << " fields, sink mode " << mode;
            }
        }
    }
}

// The fields before `cut` put through w, those after packed elsewhere and joined.
void PutAndJoin(WordWriter& w, const std::vector<Field>& f, size_t cut)
{
    PutFields(w, f, 0, cut);
    const uint32_t start = w.PendingBits();
    const std::unique_ptr<uint8_t[]> words = PackFields(f, cut, f.size(), start);
    w.Join(words.get(), start, BitsOf(f, cut, f.size()));
}

TEST(MemoryBitWriters, JoinedWordsContinueWhereTheWriterStands)
{
    // The fields cut at every point (a sample of them in the long case), then the
    // first few fields once more written after the join.
    for (const Case& c : Cases()) {
        const size_t n = c.fields.size();
        const size_t again = std::min<size_t>(n, 5);
        const std::vector<uint8_t> want = ThroughStream(kModeUpdate, c.fields, {{0, n}, {0, again}});
        for (size_t cut = 0; cut <= n; cut += n > 100 ? 37 : 1) {
            const auto got = ThroughWordWriter(kModeUpdate, [&](WordWriter& w) {
                PutAndJoin(w, c.fields, cut);
                PutFields(w, c.fields, 0, again);
            });
            ASSERT_EQ(got, want) << c.name << ", joined from field " << cut;
        }
    }
}

TEST(MemoryBitWriters, WordWriterHandsOverFarMoreThanItsBuffer)
{
    // Far past the writer's own 16 KB, so that it hands whole blocks to the sink
    // between fields and between joins.
    std::vector<Field> f;
    for (int i = 0; i < 60000; ++i)
        f.push_back(i % 3 == 0 ? Field{true, i % 2 ? -1000 : 999, 11} : Field{false, 1000 + i % 1000, 11});
    const std::vector<Field> first = f;
    f.insert(f.end(), first.begin(), first.end());
    const auto got = ThroughWordWriter(kModeUpdate, [&](WordWriter& w) { PutAndJoin(w, f, f.size() / 2); });
    EXPECT_EQ(got, ThroughStream(kModeUpdate, f, {{0, f.size()}}));
}

} // namespace
