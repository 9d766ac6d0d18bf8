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
#include <functional>
#include <set>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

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

// Writes bytes into the temporary the replacing file made, and closes it, as a writer
// does (on Windows a name removed while a handle is open goes only once it closes).
bool WriteTemporary(fsys::ReplacingFile& file, const Bytes& bytes)
{
    FILE* f = file.TakeFile();
    if (!f)
        return false;
    const bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && written;
}

TEST(ReplacingFile, CommitAbandonAndTheSignalPath)
{
    TempFolder dir;
    const std::string target = dir.File("t.bin");
    ASSERT_TRUE(WriteFile(target, Bytes{'o', 'l', 'd'}));
    {
        fsys::ReplacingFile abandoned(target);
        ASSERT_TRUE(WriteTemporary(abandoned, Bytes{'n', 'e', 'w'}));
        EXPECT_EQ(ListFiles(dir.Path()).size(), 2u);
    } // destroyed without Commit
    Bytes now;
    ASSERT_TRUE(ReadFile(target, now));
    EXPECT_EQ(now, (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{"t.bin"});

    fsys::ReplacingFile committed(target);
    ASSERT_TRUE(WriteTemporary(committed, Bytes{'n', 'e', 'w'}));
    std::string error;
    ASSERT_TRUE(committed.Commit(error)) << error;
    EXPECT_FALSE(committed.Active());
    ASSERT_TRUE(ReadFile(target, now));
    EXPECT_EQ(now, (Bytes{'n', 'e', 'w'}));

    // What a signal handler removes: the live temporaries, and nothing committed.
    fsys::ReplacingFile live(target);
    fsys::ReplacingFile second(dir.File("u.bin"));
    ASSERT_TRUE(WriteTemporary(live, Bytes{1}));
    ASSERT_TRUE(WriteTemporary(second, Bytes{2}));
    EXPECT_EQ(fsys::RemoveLiveTemporaries(), 2);
    EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{"t.bin"});

    fsys::ReplacingFile intoMissingFolder(dir.File("no-such-folder") + "/x.bin");
    EXPECT_FALSE(intoMissingFolder.Commit(error));
    EXPECT_FALSE(error.empty());
}

// A file that appears at the output while the conversion runs (here from the check
// just before the rename): without leave to replace, it is kept and the file fails
// naming it; with leave, a file is replaced and anything else still is not.
TEST(ConvertFile, WhatAppearsAtTheOutputMeanwhileIsKeptOrReplacedAsAllowed)
{
#if defined(__EMSCRIPTEN__)
    // The module's users hand it bytes, never paths; emscripten's Node file layer has
    // no rename that refuses to replace.
    GTEST_SKIP() << "no no-replace rename in emscripten's Node file system";
#endif
    TempFolder dir;
    ASSERT_TRUE(WriteFile(dir.File("in.wav"), Canonical(Tone(3000, 300, 8000, 9000), 8000)));
    const struct {
        const char* what;
        bool replace;
        std::function<bool(const std::string&)> plant;
        const char* reason; // empty: converted
    } cases[] = {
        {"a file, no leave", false, [](const std::string& p) { return WriteFile(p, Bytes(5, 'm')); },
         "a file is there now; not replaced"},
        {"a file, leave", true, [](const std::string& p) { return WriteFile(p, Bytes(5, 'm')); }, ""},
        {"a folder, leave", true, [](const std::string& p) { return fsys::CreateFolder(p); },
         "it is a folder; not replaced"},
#ifndef _WIN32
        {"a FIFO, leave", true, [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; },
         "it is a FIFO; not replaced"},
        {"a link, no leave", false, [&](const std::string& p) { return symlink(dir.File("in.wav").c_str(), p.c_str()) == 0; },
         "a symbolic link to a file is there now; not replaced"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = dir.File(std::string("out") + std::to_string(&c - cases) + ".qsx");
        ConvertOptions options;
        options.replaceExisting = c.replace;
        options.check = [&](const std::string&, const ConvertResult&) {
            EXPECT_TRUE(c.plant(out));
            return std::string();
        };
        const ConvertResult r = ConvertFile(out.c_str(), dir.File("in.wav").c_str(), options);
        if (std::string(c.reason).empty()) {
            EXPECT_TRUE(r.ok()) << r.reason;
            Bytes written;
            ASSERT_TRUE(ReadFile(out, written));
            EXPECT_TRUE(PackedSoundHeader::FromBytes(written.data()).IsPacked());
        } else {
            EXPECT_EQ(r.status, ConvertStatus::kCannotCreateOutput);
            EXPECT_EQ(r.reason, "cannot create " + out + ": " + c.reason);
            EXPECT_NE(fsys::NodeAt(out), fsys::NodeKind::kNothing);
        }
        for (const std::string& name : ListFiles(dir.Path()))
            EXPECT_NE(name.rfind(".qsx-", 0), 0u) << "left " << name;
    }
    Bytes source;
    ASSERT_TRUE(ReadFile(dir.File("in.wav"), source));
    EXPECT_TRUE(source.size() > 44 && source[0] == 'R') << "the link's target was written";
}

#ifndef _WIN32
// A plain RIFF file past 4 GB (small sparse files): its data size "to the end"
// (0xFFFFFFFF) means all the samples the file holds, as a size of 0 does, and those
// are too many for a QSX header: refused as too long, never cut to the first 4 GB in
// silence, and nothing is written. (Each conversion stops at the header: the samples
// are never read.)
TEST(ConvertFile, PlainRiffPastFourGigabytesIsTooLong)
{
#if defined(__EMSCRIPTEN__)
    GTEST_SKIP() << "file sizes past 4 GB are wrapped by emscripten's Node file system";
#endif
    TempFolder dir;
    const struct {
        const char* what;
        uint16_t bits;
        uint32_t declared;
        uint64_t fileBytes;
    } cases[] = {
        {"16-bit, 5 GiB, to the end", 16, 0xFFFFFFFFu, 5ull << 30},
        {"16-bit, 5 GiB, size 0", 16, 0, 5ull << 30},
        {"24-bit, 7 GiB, to the end", 24, 0xFFFFFFFFu, 7ull << 30},
        {"24-bit, 7 GiB, size 0", 24, 0, 7ull << 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = dir.File("long.wav");
        ASSERT_TRUE(WriteFile(in, WavBuilder().Format(1, 2, 48000, c.bits).RawChunk("data", c.declared, {}).Build()));
        ASSERT_EQ(truncate(in.c_str(), static_cast<off_t>(c.fileBytes)), 0) << strerror(errno);
        const std::string out = dir.File("long.qsx");
        const ConvertResult r = ConvertFile(out.c_str(), in.c_str());
        EXPECT_EQ(r.status, ConvertStatus::kTooLong) << r.reason;
        EXPECT_NE(r.reason.find("more than the 4 GB a QSX header can record"), std::string::npos) << r.reason;
        EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{"long.wav"});
    }

    // 24-bit samples of 6 GiB make just under 4 GB at 16 bits: all of them are taken,
    // not the third that the first 4 GB of the file hold.
    for (const uint32_t declared : {0xFFFFFFFFu, 0u}) {
        SCOPED_TRACE(declared);
        const std::string in = dir.File("six.wav");
        const Bytes head = WavBuilder().Format(1, 2, 48000, 24).RawChunk("data", declared, {}).Build();
        ASSERT_TRUE(WriteFile(in, head));
        ASSERT_EQ(truncate(in.c_str(), static_cast<off_t>(6ull << 30)), 0) << strerror(errno);
        FileBitStream source;
        ASSERT_TRUE(source.Open(in.c_str(), kModeRead));
        SoundHeaderInfo info;
        const ConvertResult r = ReadSource(source, info);
        ASSERT_TRUE(r.ok()) << r.reason;
        EXPECT_EQ(r.dataSize, 2 * (((6ull << 30) - head.size()) / 3));
        EXPECT_FALSE(r.dataClamped);
    }
}
#endif

// A read error inside a payload is a read error in the system's words, not damage;
// a payload that really ends early still is.
TEST(DecodePayload, ReadErrorIsNotDamage)
{
    const std::vector<int16_t> samples = Noise(60000, 5, 9000);
    MemoryBitStream in;
    Bytes image = Canonical(samples);
    in.Attach(image.data(), static_cast<uint32_t>(image.size()), 0, kModeRead);
    MemoryOutput out(1 << 20);
    ASSERT_TRUE(ConvertStream(in, out.stream, ConvertOptions{}).ok());
    const Bytes packed = out.Written();
    const PackedSoundHeader header = PackedSoundHeader::FromBytes(packed.data());
    const struct {
        const char* what;
        uint32_t failAt;  // where reads fail (FailingSource), or 0
        uint32_t cutAt;   // where the image ends, or 0
        DecodeStatus status;
        const char* reason;
    } cases[] = {
        {"a bad sector in the payload", static_cast<uint32_t>(packed.size() / 2), 0, DecodeStatus::kReadError, nullptr},
        {"a payload cut short", 0, static_cast<uint32_t>(packed.size() / 2), DecodeStatus::kTruncated,
         "payload ends early"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = packed;
        if (c.cutAt)
            bytes.resize(c.cutAt);
        FailingSource failing(bytes, c.failAt);
        MemoryBitStream cut;
        cut.Attach(bytes.data(), static_cast<uint32_t>(bytes.size()), 0, kModeRead);
        BitStream& source = c.failAt ? static_cast<BitStream&>(failing) : cut;
        ASSERT_TRUE(source.Seek(kPackedHeaderSize));
        const DecodeResult r = DecodePayload(source, header.payloadSize, header.dataSize / 2,
                                             [](const int16_t*, size_t) { return true; });
        EXPECT_EQ(r.status, c.status) << r.reason;
        const std::string expected = c.reason ? c.reason : "read error: " + std::string(strerror(EIO));
        EXPECT_EQ(r.reason.substr(0, expected.size()), expected);
        EXPECT_EQ(r.reason.find("Success"), std::string::npos) << r.reason;
    }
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
    for (int s = static_cast<int>(DecodeStatus::kOk); s <= static_cast<int>(DecodeStatus::kReadError); ++s)
        names.push_back(DecodeStatusName(static_cast<DecodeStatus>(s)));
    check(names);
    names.clear();
    for (int s = static_cast<int>(HeaderStatus::kOk); s <= static_cast<int>(HeaderStatus::kReadError); ++s)
        names.push_back(HeaderStatusName(static_cast<HeaderStatus>(s)));
    check(names);
}

} // namespace
