// The conversion between streams, its failures (read errors, a full output, no
// memory) and the file that replaces its target only when complete.
#include "packedsound.h"
#include "payloadreader.h"

#include "bitstream.h"
#include "filesystem.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>

using namespace testing_support;

namespace {

// A memory source that fails like a disk with a bad sector: a read that reaches
// failAt stops there and the stream reports EIO.
class FailingSource : public MemoryBitStream {
public:
    FailingSource(Bytes bytes, uint32_t failAt) : image(std::move(bytes)), limit(failAt)
    {
        Attach(image.data(), static_cast<uint32_t>(image.size()), 0, kModeRead);
    }
    uint32_t Read(void* into, uint32_t count) override
    {
        const uint32_t at = Tell();
        if (at + uint64_t{count} > limit)
            failed = true;
        return MemoryBitStream::Read(into, at >= limit ? 0 : std::min(count, limit - at));
    }
    int Error() const override { return failed ? EIO : 0; }

private:
    Bytes image;
    uint32_t limit;
    bool failed = false;
};

// An output of capacity bytes.
struct MemoryOutput {
    explicit MemoryOutput(uint32_t capacity) { stream.Attach(nullptr, capacity, 1, kModeUpdate); }
    Bytes Written() { return Bytes(stream.Data(), stream.Data() + stream.Tell()); }
    MemoryBitStream stream;
};

TEST(ConvertStream, WritesWhatConvertFileWrites)
{
    const Bytes image = Canonical(Tone(5000, 440, 22050, 12000));
    TempFolder dir;
    ASSERT_TRUE(WriteFile(dir.File("in.wav"), image));
    ASSERT_TRUE(ConvertFile(dir.File("out.qsx").c_str(), dir.File("in.wav").c_str()).ok());
    Bytes file;
    ASSERT_TRUE(ReadFile(dir.File("out.qsx"), file));

    Bytes copy = image;
    MemoryBitStream in;
    in.Attach(copy.data(), static_cast<uint32_t>(copy.size()), 0, kModeRead);
    MemoryOutput out(1 << 20);
    const ConvertResult r = ConvertStream(in, out.stream, ConvertOptions{});
    ASSERT_TRUE(r.ok()) << r.reason;
    EXPECT_EQ(out.Written(), file);
    EXPECT_EQ(r.payloadSize + kPackedHeaderSize, file.size());
}

// A data chunk whose size was never filled in (0, as a recording cut off while it was
// written leaves it) holds the samples up to the end of the file; an empty data chunk
// followed by another chunk stays empty.
TEST(ConvertStream, DataSizeZeroRunsToTheEndUnlessAChunkFollows)
{
    const std::vector<int16_t> samples = Tone(3001, 440, 22050, 9000);
    const Bytes sampleBytes = SamplesToBytes(samples);
    const Bytes listBody = {'I', 'N', 'F', 'O'};
    const auto convert = [](const Bytes& image, uint32_t& dataSize, bool& clamped) {
        Bytes copy = image;
        MemoryBitStream in;
        in.Attach(copy.data(), static_cast<uint32_t>(copy.size()), 0, kModeRead);
        MemoryOutput out(1 << 20);
        const ConvertResult r = ConvertStream(in, out.stream, ConvertOptions{});
        EXPECT_TRUE(r.ok()) << r.reason;
        dataSize = r.dataSize;
        clamped = r.dataClamped;
        const Bytes written = out.Written();
        return Bytes(written.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(written.size(), kPackedHeaderSize)),
                     written.end());
    };
    uint32_t dataSize = 0;
    bool clamped = true;
    const Bytes sized = convert(WavBuilder().Format(1, 1, 22050, 16).Data(samples).Build(), dataSize, clamped);
    ASSERT_EQ(dataSize, sampleBytes.size());

    const struct {
        const char* name;
        Bytes image;
        uint32_t dataSize;
    } cases[] = {
        {"samples after a zero size",
         WavBuilder().Format(1, 1, 22050, 16).RawChunk("data", 0, sampleBytes).Build(),
         static_cast<uint32_t>(sampleBytes.size())},
        {"three bytes after a zero size",
         WavBuilder().Format(1, 1, 22050, 16).RawChunk("data", 0, {1, 2, 3}).Build(), 3},
        {"a chunk after an empty data chunk",
         WavBuilder().Format(1, 1, 22050, 16).RawChunk("data", 0, {}).Chunk("LIST", listBody).Build(), 0},
        {"nothing after an empty data chunk",
         WavBuilder().Format(1, 1, 22050, 16).RawChunk("data", 0, {}).Build(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes payload = convert(c.image, dataSize, clamped);
        EXPECT_EQ(dataSize, c.dataSize);
        EXPECT_FALSE(clamped);
        if (c.dataSize == sampleBytes.size()) {
            EXPECT_EQ(payload, sized);
        }
    }
}

// A read error is a read error with its cause, wherever it happens, never a write
// error and never a message that ends in "Success".
TEST(ConvertStream, ReadErrorsSayWhy)
{
    const Bytes image = Canonical(Noise(200000, 3));
    const struct {
        const char* where;
        uint32_t failAt;
    } cases[] = {
        {"in the header", 6},
        {"in the samples", 44 + 150000},
    };
    for (const auto& c : cases) {
        FailingSource in(image, c.failAt);
        MemoryOutput out(1 << 20);
        const ConvertResult r = ConvertStream(in, out.stream, ConvertOptions{});
        EXPECT_EQ(r.status, ConvertStatus::kReadError) << c.where << ": " << r.reason;
        EXPECT_NE(r.reason.find(strerror(EIO)), std::string::npos) << c.where << ": " << r.reason;
    }
}

#ifdef __linux__
// A real file whose every read fails: /proc/self/mem reads EIO at address 0.
TEST(ConvertFile, ReadErrorOfARealFile)
{
    TempFolder dir;
    const std::string out = dir.File("mem.qsx");
    const ConvertResult r = ConvertFile(out.c_str(), "/proc/self/mem");
    if (r.status == ConvertStatus::kCannotOpenInput)
        GTEST_SKIP() << "/proc/self/mem cannot be opened here: " << r.reason;
    EXPECT_EQ(r.status, ConvertStatus::kReadError) << r.reason;
    EXPECT_NE(r.reason.find(strerror(EIO)), std::string::npos) << r.reason;
    EXPECT_EQ(r.reason.find("Success"), std::string::npos) << r.reason;
    EXPECT_TRUE(ListFiles(dir.Path()).empty());
}
#endif

// A source that gets shorter while it is read (rewritten or truncated by another
// program): the read ends before the samples it held when it was opened. That fails
// the file, names how much arrived, writes nothing and keeps an older output; a source
// already cut short when it was opened still converts what it holds.
TEST(ConvertFile, SourceThatShrinksWhileReadFails)
{
    const std::vector<int16_t> samples = Noise(600000, 11, 9000);
    Bytes bytes8;
    for (size_t i = 0; i < samples.size(); ++i)
        bytes8.push_back(static_cast<uint8_t>(128 + samples[i] / 256));
    Bytes bytes24;
    for (size_t i = 0; i < 300000; ++i) {
        bytes24.push_back(0);
        bytes24.push_back(static_cast<uint8_t>(samples[i]));
        bytes24.push_back(static_cast<uint8_t>(samples[i] >> 8));
    }
    const struct {
        const char* what;
        Bytes image;
        uint64_t sampleBytes; // of the data chunk
        uint64_t keep;        // bytes of the file left once the first block is coded
    } cases[] = {
        {"16-bit PCM", Canonical(samples), 2 * samples.size(), 44 + 300001},
        {"8-bit PCM", WavBuilder().Format(1, 1, 22050, 8).RawChunk("data", 600000, bytes8).Build(), 600000,
         44 + 400000},
        {"24-bit PCM", WavBuilder().Format(1, 1, 22050, 24).RawChunk("data", 900000, bytes24).Build(), 900000,
         44 + 500000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        const std::string in = dir.File("in.wav");
        const std::string out = dir.File("in.qsx");
        ASSERT_TRUE(WriteFile(in, c.image));
        ASSERT_TRUE(WriteFile(out, Bytes(5, 'o')));
        ConvertOptions options;
        bool cut = false;
        options.progress = [&](uint64_t) {
            if (!cut) {
                cut = true;
                ASSERT_TRUE(WriteFile(in, Bytes(c.image.begin(), c.image.begin() + static_cast<long>(c.keep))));
            }
        };
        const ConvertResult r = ConvertFile(out.c_str(), in.c_str(), options);
        ASSERT_TRUE(cut);
        EXPECT_EQ(r.status, ConvertStatus::kSourceChanged) << r.reason;
        EXPECT_EQ(r.reason, "the source changed while it was read (" + std::to_string(c.keep - 44) + " of " +
                                std::to_string(c.sampleBytes) + " bytes)");
        Bytes kept;
        ASSERT_TRUE(ReadFile(out, kept));
        EXPECT_EQ(kept, Bytes(5, 'o')) << "the older output was replaced";
        EXPECT_EQ(ListFiles(dir.Path()), (std::vector<std::string>{"in.qsx", "in.wav"}));

        // Cut short before it was opened: converted as before, with the cut noted.
        ASSERT_TRUE(WriteFile(in, Bytes(c.image.begin(), c.image.begin() + static_cast<long>(c.keep))));
        const ConvertResult whole = ConvertFile(out.c_str(), in.c_str());
        EXPECT_TRUE(whole.ok()) << whole.reason;
        EXPECT_TRUE(whole.dataClamped);
    }
}

TEST(ConvertStream, FullOutputIsAWriteErrorNamingTheOutput)
{
    const Bytes image = Canonical(Noise(20000, 5));
    for (uint32_t capacity : {0u, 16u, 40u, 5000u}) {
        Bytes copy = image;
        MemoryBitStream in;
        in.Attach(copy.data(), static_cast<uint32_t>(copy.size()), 0, kModeRead);
        MemoryOutput out(capacity);
        ConvertOptions options;
        options.outputName = "x.qsx";
        const ConvertResult r = ConvertStream(in, out.stream, options);
        EXPECT_EQ(r.status, ConvertStatus::kWriteError) << capacity << ": " << r.reason;
        EXPECT_NE(r.reason.find("cannot write x.qsx"), std::string::npos) << r.reason;
    }
}

// The check runs on the finished file before it is put in place; a refusal keeps
// the older output and leaves no temporary.
TEST(ConvertFile, CheckBeforeReplacing)
{
    TempFolder dir;
    ASSERT_TRUE(WriteFile(dir.File("in.wav"), Canonical(Tone(3000, 300, 8000, 9000), 8000)));
    ASSERT_TRUE(WriteFile(dir.File("out.qsx"), Bytes(7, 'o')));
    std::string seen;
    ConvertOptions refuse;
    refuse.check = [&](const std::string& written, const ConvertResult& result) {
        Bytes bytes;
        EXPECT_TRUE(ReadFile(written, bytes));
        EXPECT_EQ(bytes.size(), kPackedHeaderSize + result.payloadSize);
        seen = written;
        return std::string("looked wrong");
    };
    const ConvertResult r = ConvertFile(dir.File("out.qsx").c_str(), dir.File("in.wav").c_str(), refuse);
    EXPECT_EQ(r.status, ConvertStatus::kCheckFailed);
    EXPECT_EQ(r.reason, "looked wrong");
    EXPECT_NE(seen, dir.File("out.qsx"));
    Bytes kept;
    ASSERT_TRUE(ReadFile(dir.File("out.qsx"), kept));
    EXPECT_EQ(kept, Bytes(7, 'o'));
    EXPECT_EQ(ListFiles(dir.Path()), (std::vector<std::string>{"in.wav", "out.qsx"}));

    ConvertOptions accept;
    accept.check = [](const std::string&, const ConvertResult&) { return std::string(); };
    ASSERT_TRUE(ConvertFile(dir.File("out.qsx").c_str(), dir.File("in.wav").c_str(), accept).ok());
    ASSERT_TRUE(ReadFile(dir.File("out.qsx"), kept));
    EXPECT_TRUE(PackedSoundHeader::FromBytes(kept.data()).IsPacked());
}

TEST(ReplacingFile, CommitAbandonAndTheSignalPath)
{
    TempFolder dir;
    const std::string target = dir.File("t.bin");
    ASSERT_TRUE(WriteFile(target, Bytes{'o', 'l', 'd'}));
    {
        fsys::ReplacingFile abandoned(target);
        ASSERT_TRUE(WriteFile(abandoned.TemporaryPath(), Bytes{'n', 'e', 'w'}));
        EXPECT_EQ(ListFiles(dir.Path()).size(), 2u);
    } // destroyed without Commit
    Bytes now;
    ASSERT_TRUE(ReadFile(target, now));
    EXPECT_EQ(now, (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{"t.bin"});

    fsys::ReplacingFile committed(target);
    ASSERT_TRUE(WriteFile(committed.TemporaryPath(), Bytes{'n', 'e', 'w'}));
    std::string error;
    ASSERT_TRUE(committed.Commit(error)) << error;
    EXPECT_FALSE(committed.Active());
    ASSERT_TRUE(ReadFile(target, now));
    EXPECT_EQ(now, (Bytes{'n', 'e', 'w'}));

    // What a signal handler removes: the live temporaries, and nothing committed.
    fsys::ReplacingFile live(target);
    fsys::ReplacingFile second(dir.File("u.bin"));
    ASSERT_TRUE(WriteFile(live.TemporaryPath(), Bytes{1}));
    ASSERT_TRUE(WriteFile(second.TemporaryPath(), Bytes{2}));
    EXPECT_EQ(fsys::RemoveLiveTemporaries(), 2);
    EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{"t.bin"});

    fsys::ReplacingFile intoMissingFolder(dir.File("no-such-folder") + "/x.bin");
    EXPECT_FALSE(intoMissingFolder.Commit(error));
    EXPECT_FALSE(error.empty());
}

// Each status has its own name for scripts, in lower case with underscores: the JSON
// of qsx convert carries them as reason_code.
TEST(StatusNames, EachStatusHasItsOwnName)
{
    auto check = [](const std::vector<std::string>& names) {
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
        for (const std::string& name : names) {
            EXPECT_FALSE(name.empty());
            EXPECT_NE(name, "unknown");
            EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos) << name;
        }
    };
    std::vector<std::string> names;
    for (int s = static_cast<int>(ConvertStatus::kOk); s <= static_cast<int>(ConvertStatus::kCheckFailed); ++s)
        names.push_back(ConvertStatusName(static_cast<ConvertStatus>(s)));
    check(names);
    names.clear();
    for (int s = static_cast<int>(DecodeStatus::kOk); s <= static_cast<int>(DecodeStatus::kSampleOutOfRange); ++s)
        names.push_back(DecodeStatusName(static_cast<DecodeStatus>(s)));
    check(names);
    names.clear();
    for (int s = static_cast<int>(HeaderStatus::kOk); s <= static_cast<int>(HeaderStatus::kReadError); ++s)
        names.push_back(HeaderStatusName(static_cast<HeaderStatus>(s)));
    check(names);
}

} // namespace
