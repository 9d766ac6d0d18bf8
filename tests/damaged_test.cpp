// Damaged and hostile source files through ConvertFile: truncations at every offset,
// flipped header bytes, extreme size fields, junk after the data, and the real files
// of the WAV corpus. Every conversion must end with a success that holds the whole
// sound or a refusal that says why; a refusal leaves nothing in the folder, the source
// is never changed, and no conversion allocates more than the file justifies.
//
// This program counts every operator new, so it is a test program of its own.
#include "bitstream.h"
#include "bytes.h"
#include "encoder.h"
#include "packedsound.h"
#include "test_support.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

using namespace testing_support;

// ---- Allocation accounting ----
//
// Each block carries its size in a 16-byte prefix (which keeps malloc's alignment), so
// the live total is exact. The counters are atomic: the stdio and test runner threads
// may allocate too.
namespace {

std::atomic<size_t> liveBytes{0};
std::atomic<size_t> peakBytes{0};
std::atomic<size_t> largestBlock{0};

constexpr size_t kPrefix = 16;

void RaiseTo(std::atomic<size_t>& mark, size_t value)
{
    size_t seen = mark.load();
    while (value > seen && !mark.compare_exchange_weak(seen, value)) {
    }
}

// Kept out of line: inlined into operator delete, the compiler would see the prefix
// arithmetic and warn about freeing what it takes for a mismatched pointer.
#if defined(__GNUC__)
#define QSX_OUT_OF_LINE __attribute__((noinline))
#else
#define QSX_OUT_OF_LINE
#endif

// Running out of memory on purpose: allocations above failAbove bytes fail (0: none),
// and with failOffThread every allocation made on a thread other than testThread.
std::atomic<size_t> failAbove{0};
std::atomic<bool> failOffThread{false};
std::thread::id testThread;

QSX_OUT_OF_LINE void* CountedAllocate(size_t n) noexcept
{
    if ((failAbove && n > failAbove) || (failOffThread && std::this_thread::get_id() != testThread))
        return nullptr;
    void* block = std::malloc(n + kPrefix);
    if (!block)
        return nullptr;
    *static_cast<size_t*>(block) = n;
    RaiseTo(peakBytes, liveBytes += n);
    RaiseTo(largestBlock, n);
    return static_cast<char*>(block) + kPrefix;
}

QSX_OUT_OF_LINE void CountedFree(void* p) noexcept
{
    if (!p)
        return;
    char* block = static_cast<char*>(p) - kPrefix;
    liveBytes -= *reinterpret_cast<size_t*>(block);
    std::free(block);
}

// What one conversion took beyond what was live before it.
struct AllocationWatch {
    size_t before;
    AllocationWatch() : before(liveBytes.load())
    {
        peakBytes = before;
        largestBlock = 0;
    }
    size_t Peak() const { return peakBytes.load() - before; }
    size_t Largest() const { return largestBlock.load(); }
};

} // namespace

void* operator new(size_t n)
{
    if (void* p = CountedAllocate(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n)
{
    return operator new(n);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    return CountedAllocate(n);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept
{
    return CountedAllocate(n);
}
void operator delete(void* p) noexcept
{
    CountedFree(p);
}
void operator delete[](void* p) noexcept
{
    CountedFree(p);
}
void operator delete(void* p, size_t) noexcept
{
    CountedFree(p);
}
void operator delete[](void* p, size_t) noexcept
{
    CountedFree(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    CountedFree(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    CountedFree(p);
}

namespace {

// The conversion streams: a block of source bytes, the encoder's search state for at
// most one block of values (sized by the samples present, about 20 bytes a value) and
// small records. Nothing may follow a size field beyond the bytes the file holds.
constexpr size_t kFixedAllowance = 1024 * 1024;

size_t AllowedFor(size_t fileSize)
{
    return kFixedAllowance + 16 * fileSize;
}

struct Outcome {
    ConvertResult result;
    Bytes output;    // the QSX file, empty after a refusal
    size_t peak = 0; // live bytes allocated at the conversion's peak
};

// The samples ConvertFile must code for an image: its samples from the data start as
// 16-bit values, for as many bytes as the reader reports present.
std::vector<int16_t> SamplesOf(const Bytes& image)
{
    Bytes copy = image;
    MemoryBitStream s;
    s.Attach(copy.data(), static_cast<uint32_t>(copy.size()), 0, kModeRead);
    SoundHeaderInfo info;
    const ConvertResult accepted = ReadSource(s, info);
    if (!accepted)
        return {};
    std::vector<int16_t> samples(accepted.dataSize / 2);
    SampleConverter converter(s, accepted.encoding, samples.size());
    samples.resize(converter.Read(samples.data(), samples.size()));
    return samples;
}

// Converts image (written as in.wav) and checks what every conversion owes, whatever
// the input: a reason on refusal, nothing left behind, the source unchanged, a
// bounded allocation, and on success a complete file that decodes to the samples.
Outcome Convert(const TempFolder& dir, const Bytes& image, const std::string& label)
{
    SCOPED_TRACE(label);
    Outcome o;
    const std::string in = dir.File("in.wav");
    const std::string out = dir.File("out.qsx");
    EXPECT_TRUE(WriteFile(in, image)) << in;
    {
        const AllocationWatch watch;
        o.result = ConvertFile(out.c_str(), in.c_str());
        o.peak = watch.Peak();
        EXPECT_LE(watch.Peak(), AllowedFor(image.size())) << "live bytes at the peak of the conversion";
        EXPECT_LE(watch.Largest(), AllowedFor(image.size())) << "the largest single allocation";
    }
    Bytes after;
    EXPECT_TRUE(ReadFile(in, after));
    EXPECT_EQ(after, image) << "the source was changed";

    if (!o.result.ok()) {
        EXPECT_FALSE(o.result.reason.empty()) << "a refusal without a reason";
        EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{"in.wav"}) << o.result.reason;
        return o;
    }
    EXPECT_EQ(ListFiles(dir.Path()), (std::vector<std::string>{"in.wav", "out.qsx"}));
    EXPECT_TRUE(ReadFile(out, o.output));
    EXPECT_EQ(remove(out.c_str()), 0);
    if (o.output.size() < kPackedHeaderSize) {
        ADD_FAILURE() << "output of " << o.output.size() << " bytes";
        return o;
    }
    const PackedSoundHeader h = PackedSoundHeader::FromBytes(o.output.data());
    EXPECT_TRUE(h.IsPacked());
    EXPECT_EQ(h.payloadSize, o.output.size() - kPackedHeaderSize);
    EXPECT_EQ(h.payloadSize % 32, 0u);
    EXPECT_GT(h.payloadSize, 0u);
    // 8-bit samples take two bytes each once converted; no other format grows.
    EXPECT_LE(h.dataSize, 2 * image.size()) << "the header claims more sound than the file holds";
    EXPECT_EQ(h.dataSize, o.result.dataSize);

    const std::vector<int16_t> samples = SamplesOf(image);
    EXPECT_EQ(samples.size(), h.dataSize / 2);
    MemoryBitStream payload;
    payload.Attach(o.output.data() + kPackedHeaderSize, h.payloadSize, 0, kModeRead);
    std::vector<int16_t> decoded;
    const DecodeResult r = DecodePayload(payload, h.payloadSize, h.dataSize / 2, [&](const int16_t* s, size_t n) {
        decoded.insert(decoded.end(), s, s + n);
        return true;
    });
    EXPECT_TRUE(r.ok()) << r.reason;
    EXPECT_EQ(decoded, Reconstruct(samples.data(), samples.size()));
    return o;
}

Bytes List13()
{
    return Bytes{'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 5, 0, 0, 0, 'q'};
}

// The small WAV images the damage is done to, each with the offset of its data
// chunk's header.
struct Base {
    const char* name;
    Bytes image;
    size_t dataChunk; // offset of the "data" identifier
};

std::vector<Base> Bases()
{
    const std::vector<int16_t> tone = Tone(60, 440, 8000, 20000);
    const Bytes plain = Canonical(tone, 8000);
    const Bytes withList = WavBuilder().Format(1, 1, 8000, 16).Chunk("LIST", List13()).Data(tone).Build();
    const Bytes dataFirst = WavBuilder().Data(tone).Format(1, 2, 44100, 16, 18).Build();
    return {
        {"canonical", plain, 36},
        {"odd LIST chunk before the data", withList, 36 + 22},
        {"data before fmt", dataFirst, 12},
    };
}

size_t Find(const Bytes& b, const char* tag, size_t from = 0)
{
    for (size_t i = from; i + 4 <= b.size(); ++i)
        if (memcmp(b.data() + i, tag, 4) == 0)
            return i;
    return std::string::npos;
}

TEST(DamagedInput, TruncatedAtEveryOffset)
{
    TempFolder dir;
    for (const Base& base : Bases()) {
        const Outcome whole = Convert(dir, base.image, std::string(base.name) + " whole");
        ASSERT_TRUE(whole.result.ok()) << whole.result.reason;
        for (size_t cut = 0; cut < base.image.size(); ++cut) {
            const Bytes part(base.image.begin(), base.image.begin() + static_cast<long>(cut));
            const std::string label = std::string(base.name) + " cut at " + std::to_string(cut);
            const Outcome o = Convert(dir, part, label);
            if (base.dataChunk != 12) {
                // The format chunk comes first: the file converts exactly when the data
                // chunk's header is complete, coding the samples that are there.
                const size_t dataStart = base.dataChunk + 8;
                EXPECT_EQ(o.result.ok(), cut >= dataStart) << label << ": " << o.result.reason;
                if (o.result.ok()) {
                    EXPECT_EQ(o.result.dataSize, cut - dataStart) << label;
                    EXPECT_TRUE(o.result.dataClamped) << label;
                }
            }
        }
    }
}

TEST(DamagedInput, FlippedHeaderBytes)
{
    TempFolder dir;
    for (const Base& base : Bases()) {
        const size_t headerEnd = base.dataChunk == 12 ? base.image.size() : base.dataChunk + 8;
        for (size_t at = 0; at < headerEnd; ++at) {
            if (base.dataChunk == 12 && at >= 20 && at < base.dataChunk + 8 + 120)
                continue; // the samples themselves
            for (uint8_t mask : {uint8_t(0xFF), uint8_t(0x80), uint8_t(0x01)}) {
                Bytes damaged = base.image;
                damaged[at] ^= mask;
                Convert(dir, damaged,
                        std::string(base.name) + " byte " + std::to_string(at) + " ^ " + std::to_string(mask));
            }
        }
    }
}

// What a size field's value must lead to.
enum class Expect { kConverts, kSameAsOriginal, kRefused, kEither };

struct SizeCase {
    const char* field;
    uint32_t value;
    Expect expect;
};

TEST(DamagedInput, ExtremeSizeFields)
{
    // The canonical file with an odd LIST chunk: RIFF at 4, fmt size at 16, LIST size
    // at 40, data size at 62.
    const Bytes original = Bases()[1].image;
    const std::vector<uint32_t> values = {0, 1, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFF8u, 0xFFFFFFFFu};
    std::vector<SizeCase> cases;
    for (uint32_t v : values) {
        // The RIFF size is never used.
        cases.push_back({"RIFF", v, Expect::kSameAsOriginal});
        // Below 14 the format chunk is refused; above the file's end the walk stops
        // before the data chunk is met.
        cases.push_back({"fmt ", v, Expect::kRefused});
        // The LIST chunk: past the end stops the walk (no data); 0 and 1 make its body
        // be read as chunk headers, which the walk must survive either way.
        cases.push_back({"LIST", v, v <= 1 ? Expect::kEither : Expect::kRefused});
        // The data size: clamped to the bytes present, the file converts.
        cases.push_back({"data", v, Expect::kConverts});
    }
    TempFolder dir;
    const Outcome reference = Convert(dir, original, "original");
    ASSERT_TRUE(reference.result.ok());
    for (const SizeCase& c : cases) {
        Bytes damaged = original;
        const size_t at = c.field == std::string("RIFF") ? 0 : Find(damaged, c.field, 12);
        ASSERT_NE(at, std::string::npos);
        StoreU32(damaged.data() + at + 4, c.value);
        const std::string label = std::string(c.field) + " size " + std::to_string(c.value);
        const Outcome o = Convert(dir, damaged, label);
        // What a conversion takes must not follow a size field.
        EXPECT_LE(o.peak, reference.peak + 4096) << label;
        switch (c.expect) {
        case Expect::kSameAsOriginal:
            EXPECT_EQ(o.output, reference.output) << label << ": " << o.result.reason;
            break;
        case Expect::kConverts:
            EXPECT_TRUE(o.result.ok()) << label << ": " << o.result.reason;
            if (o.result.ok()) {
                // 0 is a size never filled in: the samples run to the end (120 bytes).
                EXPECT_EQ(o.result.dataSize, c.value == 0 ? 120u : std::min<uint32_t>(c.value, 120)) << label;
            }
            break;
        case Expect::kRefused:
            EXPECT_FALSE(o.result.ok()) << label;
            break;
        case Expect::kEither:
            break;
        }
    }

    // The data chunk before the format chunk: an extreme format size still lets the
    // file convert, since the data was found first and the walk simply ends.
    const Bytes dataFirst = Bases()[2].image;
    for (uint32_t v : values) {
        Bytes damaged = dataFirst;
        StoreU32(damaged.data() + Find(damaged, "fmt ", 12) + 4, v);
        const Outcome o = Convert(dir, damaged, "data first, fmt size " + std::to_string(v));
        EXPECT_EQ(o.result.ok(), v >= 14) << v << ": " << o.result.reason;
        EXPECT_LE(o.peak, reference.peak + 4096) << v;
        if (!o.result.ok()) {
            EXPECT_EQ(o.result.status, ConvertStatus::kBadFormatChunk) << o.result.reason;
        }
    }
}

TEST(DamagedInput, JunkAfterTheData)
{
    const Bytes original = Bases()[0].image;
    TempFolder dir;
    const Outcome reference = Convert(dir, original, "original");
    ASSERT_TRUE(reference.result.ok());

    Bytes chunkLike;
    PutTag(chunkLike, "data");
    PutU32(chunkLike, 0xFFFFFFFFu);
    PutTag(chunkLike, "fmt ");
    PutU32(chunkLike, 0x7FFFFFFF);
    const std::vector<std::pair<const char*, Bytes>> junk = {
        {"one byte", Bytes{0x5A}},
        {"noise", SamplesToBytes(Noise(333, 7))},
        {"chunk headers with huge sizes", chunkLike},
        {"a second RIFF header", Canonical({1, 2, 3})},
    };
    for (const auto& j : junk) {
        Bytes damaged = original;
        damaged.insert(damaged.end(), j.second.begin(), j.second.end());
        const Outcome o = Convert(dir, damaged, j.first);
        EXPECT_EQ(o.output, reference.output) << j.first << ": " << o.result.reason;
    }
}

// The corpus of real files written by other programs, and the files that once crashed
// another WAV reader under a fuzzer.
TEST(DamagedInput, CorpusFilesEndAsTheyShould)
{
    const std::string corpus = CorpusFolder();
    if (corpus.empty())
        GTEST_SKIP() << "the WAV corpus is not beside the project";
    const std::string sep(1, corpus.find('\\') != std::string::npos ? '\\' : '/');
    struct Refusal {
        const char* name;
        const char* says;
    };
    // Every sample format there converts; 24-bit samples in 4-byte blocks of a plain
    // PCM header are a layout it does not describe.
    const std::vector<Refusal> refused = {
        {"pcmwaveformat-24bit-4byte-48kHz-stereo.wav", "block align is 8 bytes, not 2 channels of 3 bytes"},
    };
    TempFolder dir;
    size_t seen = 0;
    for (const std::string& name : ListFiles(corpus)) {
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".wav") != 0)
            continue;
        ++seen;
        Bytes image;
        ASSERT_TRUE(ReadFile(corpus + sep + name, image)) << name;
        const Outcome o = Convert(dir, image, name);
        const Refusal* r = nullptr;
        for (const Refusal& x : refused)
            if (name == x.name)
                r = &x;
        if (!r) {
            EXPECT_TRUE(o.result.ok()) << name << ": " << o.result.reason;
            continue;
        }
        EXPECT_EQ(o.result.status, ConvertStatus::kUnsupportedFormat) << name << ": " << o.result.reason;
        EXPECT_NE(o.result.reason.find(r->says), std::string::npos) << name << ": " << o.result.reason;
    }
    EXPECT_GE(seen, 16u);

    const std::string fuzz = corpus + sep + "fuzz";
    size_t crashers = 0;
    for (const std::string& name : ListFiles(fuzz)) {
        Bytes image;
        ASSERT_TRUE(ReadFile(fuzz + sep + name, image)) << name;
        ++crashers;
        const Outcome o = Convert(dir, image, "fuzz/" + name);
        EXPECT_FALSE(o.result.ok()) << name;
    }
    EXPECT_GE(crashers, 6u);
}

// Running out of memory fails the one file with its own reason and leaves nothing,
// whether the caller's thread or a search thread met it.
TEST(DamagedInput, RunningOutOfMemoryIsItsOwnFailure)
{
    TempFolder dir;
    const std::string in = dir.File("in.wav");
    const std::string out = dir.File("out.qsx");
    EXPECT_TRUE(WriteFile(in, Canonical(Noise(300000, 9)))) << in;
    const struct {
        const char* where;
        size_t above;
        bool offThread;
        unsigned threads;
    } cases[] = {
        {"the encoder's first block", 32 * 1024, false, 1},
        {"the search threads", 0, true, 4},
    };
    for (const auto& c : cases) {
        ConvertOptions options;
        options.threads = c.threads;
        testThread = std::this_thread::get_id();
        failAbove = c.above;
        failOffThread = c.offThread;
        const ConvertResult r = ConvertFile(out.c_str(), in.c_str(), options);
        failAbove = 0;
        failOffThread = false;
        EXPECT_EQ(r.status, ConvertStatus::kOutOfMemory) << c.where << ": " << r.reason;
        EXPECT_NE(r.reason.find("memory"), std::string::npos) << c.where << ": " << r.reason;
        EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{"in.wav"}) << c.where;
    }
}

#ifndef _WIN32
// Not every name in a folder is a file: a FIFO named like a WAV file must not make
// the conversion wait for a writer that never comes, and a folder is no source.
TEST(DamagedInput, FifoAndFolderAreRefusedAtOnce)
{
    TempFolder dir;
    const std::string fifo = dir.File("pipe.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.File("folder.wav");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const std::string& in : {fifo, folder}) {
        const std::string out = dir.File("out.qsx");
        auto pending = std::async(std::launch::async, [&] { return ConvertFile(out.c_str(), in.c_str()); });
        if (pending.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            // Release the blocked open so the test can end, then report it.
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                close(fd);
            ADD_FAILURE() << in << ": the conversion waits on the open";
        }
        const ConvertResult r = pending.get();
        EXPECT_FALSE(r.ok()) << in;
        EXPECT_FALSE(r.reason.empty()) << in;
        EXPECT_EQ(ListFiles(dir.Path()), (std::vector<std::string>{"folder.wav", "pipe.wav"})) << r.reason;
    }
}
#endif

} // namespace
