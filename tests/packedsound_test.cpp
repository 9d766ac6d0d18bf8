// Source header reading, whole-file conversion and the QSX header.
#include "packedsound.h"

#include "bitstream.h"
#include "encoder.h"
#include "literal_encoder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace testing_support;

namespace {

// One row of the header table: a file image and what ReadSoundHeaderInfo must report for it. The
// four numbers are compared only when both the expected and the actual status are kOk, so rows for
// refused images carry zeros that promise nothing about what the reader leaves behind.
struct HeaderCase {
    const char* name;
    Bytes image;
    HeaderStatus status;
    uint32_t dataSize;
    uint32_t sampleRate;
    uint32_t bitsPerSample;
    uint32_t position; // where the stream must be left on success
};

// Builds a LIST body of 13 bytes: two four-letter tags, a 4-byte size and one byte of text. The
// odd length is the point: RIFF chunks are padded to an even length, so a reader that forgets the
// pad byte looks for the next chunk one byte too early.
Bytes ListChunk13()
{
    return Bytes{'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 5, 0, 0, 0, 'q'};
}

// Builds the images that need cutting or patching first, then returns the table. Positions in it
// are written as sums of chunk sizes, so a new row can be worked out the same way: 12 bytes of
// RIFF header, 8 for a chunk header, then the padded body.
std::vector<HeaderCase> HeaderCases()
{
    // Four samples make 8 bytes of data, the dataSize most successful rows expect.
    const std::vector<int16_t> four = {1, -2, 3, -4};
    Bytes noWave = Canonical(four);
    // The form type sits at offset 8, after "RIFF" and the 4-byte size; the rest stays a valid
    // wave, so only the form can cause the refusal.
    memcpy(noWave.data() + 8, "AVI ", 4);
    Bytes packed(32, 0);
    // A packed header with little-endian fields: payload size 0x40, data size 0x10 = 16, rate
    // 0x5622 = 22050, 16 bits. The stream must then stand at 32, just behind the header.
    const uint8_t magic[] = {0x44, 0x4E, 0x53, 0x45, 0x00, 0x01, 0x00, 0x00, 0x40, 0, 0, 0, 0x10, 0, 0, 0,
                             0x22, 0x56, 0, 0, 16, 0, 0, 0};
    memcpy(packed.data(), magic, sizeof magic);
    Bytes truncatedFormat = WavBuilder().Format(1, 1, 8000, 16).Build();
    // Keeps the RIFF header, the fmt chunk's header and 10 bytes of its body. The bytes really
    // present count, and 10 is below the 14 a format needs, so the result is kShortFormat and not
    // kCutShort.
    truncatedFormat.resize(12 + 8 + 10);
    // Files cut inside a chunk header, and files whose chunk list simply ends.
    Bytes cutInDataHeader = Canonical(four);
    // The data chunk's header starts at 36 (12 + 8 + 16); 6 of its 8 bytes remain, so the tag can
    // be read but the size cannot.
    cutInDataHeader.resize(36 + 6);
    Bytes cutBeforeFormat = WavBuilder().Data(four).Build();
    // Adds the fmt tag and only two of its four size bytes. Data has been found by then, yet the
    // cut must still be reported, unlike a file that ends cleanly without fmt, which is kOk with
    // rate and bits 0.
    cutBeforeFormat.insert(cutBeforeFormat.end(), {'f', 'm', 't', ' ', 16, 0});
    Bytes junkAfterBoth = WavBuilder().Data(four).Format(1, 1, 8000, 16).Build();
    // Three bytes cannot form a chunk header, but both chunks are known by now, so this tail must
    // not turn success into kCutShort.
    junkAfterBoth.insert(junkAfterBoth.end(), {'L', 'I', 'S'});

    // Worked examples: the LIST row expects 12 + 24 + 8 + 14 + 8 = 66, where 14 is the 13-byte
    // body with its pad. In the huge-chunk row the junk body starts at 44, and 44 + 0xFFFFFFF8
    // wraps in 32 bits to 36, the junk header itself, so a walk adding sizes without a range check
    // would circle forever. With two data chunks ahead of fmt, the second one's samples start at
    // 12 + 12 + 8 = 32.
    return {
        {"canonical", Canonical(four), HeaderStatus::kOk, 8, 22050, 16, 44},
        {"data before fmt", WavBuilder().Data(four).Format(1, 1, 22050, 16).Build(), HeaderStatus::kOk, 8, 22050, 16,
         20},
        {"odd LIST chunk skipped with its pad byte",
         WavBuilder().Format(1, 1, 8000, 16).Chunk("LIST", ListChunk13()).Data(four).Build(), HeaderStatus::kOk, 8,
         8000, 16, 12 + 24 + 8 + 14 + 8},
        {"RIFF of form AVI", noWave, HeaderStatus::kNotWave, 0, 0, 0, 0},
        {"data without fmt", WavBuilder().Data(four).Build(), HeaderStatus::kOk, 8, 0, 0, 20},
        {"fmt below 14 bytes", WavBuilder().Data(four).Format(1, 1, 8000, 16, 12).Build(), HeaderStatus::kShortFormat,
         0, 0, 0, 0},
        {"14-byte fmt has no bits field", WavBuilder().Format(1, 1, 11025, 16, 14).Data(four).Build(),
         HeaderStatus::kOk, 8, 11025, 16, 12 + 22 + 8},
        {"18-byte fmt", WavBuilder().Format(1, 2, 44100, 16, 18).Data(four).Build(), HeaderStatus::kOk, 8, 44100, 16,
         12 + 26 + 8},
        {"data size past the end is clamped",
         WavBuilder().Format(1, 1, 8000, 16).RawChunk("data", 1000, SamplesToBytes(four)).Build(), HeaderStatus::kOk,
         8, 8000, 16, 44},
        {"huge chunk before data ends the walk",
         WavBuilder().Format(1, 1, 8000, 16).RawChunk("junk", 0xFFFFFFF8u, Bytes(4, 0)).Data(four).Build(),
         HeaderStatus::kNoData, 0, 0, 0, 0},
        {"last data chunk wins before fmt",
         WavBuilder().Data({1, 2}).Data(four).Format(1, 1, 8000, 16).Build(), HeaderStatus::kOk, 8, 8000, 16,
         12 + 12 + 8},
        {"file ends inside fmt", truncatedFormat, HeaderStatus::kShortFormat, 0, 0, 0, 0},
        {"too short for RIFF", Bytes{'R', 'I', 'F', 'F', 0, 0}, HeaderStatus::kNotWave, 0, 0, 0, 0},
        {"packed header", packed, HeaderStatus::kOk, 16, 22050, 16, 32},
        {"clean end after fmt, no data", WavBuilder().Format(1, 1, 8000, 16).Build(), HeaderStatus::kNoData, 0, 0, 0,
         0},
        {"cut inside the data chunk's header", cutInDataHeader, HeaderStatus::kCutShort, 0, 0, 0, 0},
        {"data first, cut inside the fmt chunk's header", cutBeforeFormat, HeaderStatus::kCutShort, 0, 0, 0, 0},
        {"both chunks found, then a few stray bytes", junkAfterBoth, HeaderStatus::kOk, 8, 8000, 16, 20},
    };
}

TEST(ReadSoundHeader, Cases)
{
    for (const HeaderCase& c : HeaderCases()) {
        MemoryBitStream s;
        // Attach takes a writable pointer, hence the cast; the stream is opened for reading.
        // Stream and info are new for each row, so no row sees values from the one before.
        s.Attach(const_cast<uint8_t*>(c.image.data()), static_cast<uint32_t>(c.image.size()), 0, kModeRead);
        SoundHeaderInfo info;
        const HeaderStatus status = ReadSoundHeaderInfo(s, info);
        EXPECT_EQ(status, c.status) << c.name;
        // A wrong status has already been recorded above; comparing the numbers as well would only
        // add noise.
        if (status != HeaderStatus::kOk || c.status != HeaderStatus::kOk)
            continue;
        EXPECT_EQ(info.dataSize, c.dataSize) << c.name;
        EXPECT_EQ(info.sampleRate, c.sampleRate) << c.name;
        EXPECT_EQ(info.bitsPerSample, c.bitsPerSample) << c.name;
        // Even when fmt comes after data, the stream must be back at the first sample byte.
        EXPECT_EQ(s.Tell(), c.position) << c.name;
    }
}

// The chunk claims 1000 bytes and holds 10, so the clamped size must come through this form too.
TEST(ReadSoundHeader, PlainFormReportsFourValues)
{
    const Bytes image = WavBuilder().Format(1, 1, 8000, 16).RawChunk("data", 1000, Bytes(10, 0)).Build();
    MemoryBitStream s;
    s.Attach(const_cast<uint8_t*>(image.data()), static_cast<uint32_t>(image.size()), 0, kModeRead);
    // Starting at 1, a value none of the checks expects, shows up an output that was not written;
    // this matters most for packed, whose right answer is 0.
    uint32_t dataSize = 1, rate = 1, bits = 1, packed = 1;
    ASSERT_TRUE(ReadSoundHeader(s, dataSize, rate, bits, packed));
    EXPECT_EQ(dataSize, 10u);
    EXPECT_EQ(rate, 8000u);
    EXPECT_EQ(bits, 16u);
    EXPECT_EQ(packed, 0u);
}

// Fixed bytes are checked as well as the round trip, since ToBytes and FromBytes sharing the same
// mistake in layout would still agree with each other.
TEST(PackedSoundHeader, BytesRoundTrip)
{
    PackedSoundHeader h;
    h.payloadSize = 0x40;
    h.dataSize = 88200;
    h.sampleRate = 22050;
    h.bitsPerSample = 16;
    uint8_t bytes[32];
    h.ToBytes(bytes);
    const uint8_t start[] = {0x44, 0x4E, 0x53, 0x45, 0x00, 0x01, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00};
    EXPECT_EQ(memcmp(bytes, start, sizeof start), 0);
    const PackedSoundHeader back = PackedSoundHeader::FromBytes(bytes);
    EXPECT_TRUE(back.IsPacked());
    EXPECT_EQ(back.dataSize, 88200u);
    EXPECT_EQ(back.sampleRate, 22050u);
}

// The whole converted file: header fields and payload checked against the literal
// encoder, and the payload decoded back.
struct Converted {
    PackedSoundHeader header;
    Bytes payload;
};

// Splits an output file at byte 32. The payload is whatever follows the header, not payloadSize
// bytes of it, so tests can compare the two lengths.
Converted ReadConverted(const std::string& path)
{
    Converted c;
    Bytes all;
    // EXPECT and not ASSERT, because gtest's fatal checks work only in functions returning void.
    // The explicit return below therefore keeps a short file from being read past its end; the
    // caller gets a default header and an empty payload.
    EXPECT_TRUE(ReadFile(path, all));
    EXPECT_GE(all.size(), 32u);
    if (all.size() < 32)
        return c;
    c.header = PackedSoundHeader::FromBytes(all.data());
    c.payload.assign(all.begin() + 32, all.end());
    return c;
}

// Decodes the payload by the header's own sizes. The sample count is dataSize / 2, so an odd last
// byte yields no sample; the decoder hands over runs of samples, which are appended in order.
std::vector<int16_t> Decode(const Converted& c)
{
    MemoryBitStream s;
    s.Attach(const_cast<uint8_t*>(c.payload.data()), static_cast<uint32_t>(c.payload.size()), 0, kModeRead);
    std::vector<int16_t> out;
    const DecodeResult r = DecodePayload(s, c.header.payloadSize, c.header.dataSize / 2,
                                         [&](const int16_t* p, size_t n) {
                                             out.insert(out.end(), p, p + n);
                                             return true;
                                         });
    EXPECT_TRUE(r.ok()) << r.reason;
    return out;
}

// The reference payload: the samples go through the literal encoder, and ConvertFile's payload
// must match it byte for byte. The count passed on is in bytes, two for each sample.
Bytes LiteralPayload(const std::vector<int16_t>& samples)
{
    return EncodeWith([](BitStream& in, BitStream& out, uint32_t n) { return literal::Encode(in, out, n); },
                      SamplesToBytes(samples), static_cast<uint32_t>(samples.size() * 2));
}

// 44100 samples of 2 bytes give the 88200 expected as dataSize. The payload must be whole 32-byte
// blocks and smaller than the source.
TEST(ConvertFile, CanonicalToneFile)
{
    TempFolder dir;
    const std::vector<int16_t> tone = Tone(44100, 440, 22050, 16000);
    ASSERT_TRUE(WriteFile(dir.File("tone.wav"), Canonical(tone, 22050)));
    const ConvertResult r = ConvertFile(dir.File("tone.qsx").c_str(), dir.File("tone.wav").c_str());
    ASSERT_TRUE(r.ok()) << r.reason;

    const Converted c = ReadConverted(dir.File("tone.qsx"));
    EXPECT_TRUE(c.header.IsPacked());
    EXPECT_EQ(c.header.dataSize, 88200u);
    EXPECT_EQ(c.header.sampleRate, 22050u);
    EXPECT_EQ(c.header.bitsPerSample, 16u);
    EXPECT_EQ(c.header.payloadSize % 32, 0u);
    EXPECT_LT(c.header.payloadSize, 88200u);
    EXPECT_EQ(c.header.payloadSize, c.payload.size());
    EXPECT_EQ(c.payload, LiteralPayload(tone));
    // Compared with Reconstruct's samples and not with the tone, so the test does not ask for a
    // lossless round trip.
    EXPECT_EQ(Decode(c), Reconstruct(tone.data(), tone.size()));
    // An exact listing also catches a temporary file left after success.
    EXPECT_EQ(ListFiles(dir.Path()), (std::vector<std::string>{"tone.qsx", "tone.wav"}));
}

// The second file has data first and fmt last, behind an odd LIST chunk, so the reader must step
// over the pad byte to find the format and then return to the samples. Equal outputs mean that
// neither order nor extra chunks leave a trace.
TEST(ConvertFile, ChunkOrderDoesNotMatter)
{
    TempFolder dir;
    const std::vector<int16_t> s = Noise(3000, 11, 5000);
    ASSERT_TRUE(WriteFile(dir.File("a.wav"), WavBuilder().Format(1, 1, 8000, 16).Data(s).Build()));
    ASSERT_TRUE(WriteFile(dir.File("b.wav"), WavBuilder().Data(s).Chunk("LIST", ListChunk13()).Format(1, 1, 8000, 16).Build()));
    ASSERT_TRUE(ConvertFile(dir.File("a.qsx").c_str(), dir.File("a.wav").c_str()).ok());
    ASSERT_TRUE(ConvertFile(dir.File("b.qsx").c_str(), dir.File("b.wav").c_str()).ok());
    Bytes a, b;
    ReadFile(dir.File("a.qsx"), a);
    ReadFile(dir.File("b.qsx"), b);
    EXPECT_EQ(a, b);
}

TEST(ConvertFile, ShortSourcesHoldTheirWholePayload)
{
    // Sources below 32 bytes of samples convert like any other; the payload is never
    // cut to the size of the source.
    TempFolder dir;
    // Covers empty data, odd sizes and both sides of 32 and 64 bytes. An empty source must still
    // give a payload of at least 32 bytes.
    for (uint32_t bytes = 0; bytes <= 64; ++bytes) {
        Bytes data(bytes);
        // The step 71 is odd, so the values do not repeat within 64 bytes: 13, 84, 155, 226, then
        // 297 - 256 = 41.
        for (uint32_t i = 0; i < bytes; ++i)
            data[i] = static_cast<uint8_t>(i * 71 + 13);
        const std::string in = dir.File("s.wav");
        const std::string out = dir.File("s.qsx");
        ASSERT_TRUE(WriteFile(in, WavBuilder().Format(1, 1, 8000, 16).Chunk("data", data, false).Build()));
        const ConvertResult r = ConvertFile(out.c_str(), in.c_str());
        ASSERT_TRUE(r.ok()) << bytes << ": " << r.reason;
        const Converted c = ReadConverted(out);
        EXPECT_EQ(c.header.dataSize, bytes);
        EXPECT_GE(c.header.payloadSize, 32u);
        EXPECT_EQ(c.header.payloadSize, c.payload.size());
        // Calls the encoder directly because LiteralPayload takes whole samples and could not
        // express an odd byte count.
        EXPECT_EQ(c.payload, EncodeWith([](BitStream& i, BitStream& o, uint32_t n) { return literal::Encode(i, o, n); },
                                        data, bytes))
            << bytes << " bytes";
        // With 7 bytes of data, 3 samples come back.
        EXPECT_EQ(Decode(c).size(), bytes / 2);
    }
}

// The chunk claims 100000 bytes but 500 samples, 1000 bytes, are present. Conversion succeeds,
// dataClamped tells the caller, and the header must hold 1000, or a decoder would expect 50000
// samples.
TEST(ConvertFile, DataRunningPastTheEndRecordsTheBytesPresent)
{
    TempFolder dir;
    const std::vector<int16_t> s = Tone(500, 700, 8000, 20000);
    ASSERT_TRUE(WriteFile(dir.File("cut.wav"),
                          WavBuilder().Format(1, 1, 8000, 16).RawChunk("data", 100000, SamplesToBytes(s)).Build()));
    const ConvertResult r = ConvertFile(dir.File("cut.qsx").c_str(), dir.File("cut.wav").c_str());
    ASSERT_TRUE(r.ok()) << r.reason;
    EXPECT_TRUE(r.dataClamped);
    const Converted c = ReadConverted(dir.File("cut.qsx"));
    EXPECT_EQ(c.header.dataSize, 1000u);
    EXPECT_EQ(Decode(c), Reconstruct(s.data(), s.size()));
}

// A source that must be refused, with its status and a piece of text the reason must contain;
// matching only a part leaves the rest of the wording free.
struct Refusal {
    const char* name;
    Bytes image;
    ConvertStatus status;
    const char* reasonPart;
};

TEST(ConvertFile, RefusalsWriteNothing)
{
    const std::vector<int16_t> s = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes packed(64, 0);
    // Payload size 0x20 = 32, and the 64-byte image has exactly that much behind its 32-byte
    // header, so this is a complete packed file.
    const uint8_t head[] = {0x44, 0x4E, 0x53, 0x45, 0x00, 0x01, 0x00, 0x00, 0x20, 0, 0, 0};
    memcpy(packed.data(), head, sizeof head);
    // The format rows differ in one thing each: bit depth, format tag or channel count. The short
    // fmt row declares 10 bytes, below the 14 the header reader needs.
    const Refusal cases[] = {
        {"already packed", packed, ConvertStatus::kAlreadyPacked, "already a QSX file"},
        {"20-bit", WavBuilder().Format(1, 1, 8000, 20).Data(s).Build(), ConvertStatus::kUnsupportedFormat,
         "20-bit PCM"},
        {"16-bit float", WavBuilder().Format(3, 1, 44100, 16).Data(s).Build(), ConvertStatus::kUnsupportedFormat,
         "floating"},
        {"compressed", WavBuilder().Format(0x11, 1, 8000, 16).Data(s).Build(), ConvertStatus::kUnsupportedFormat,
         "0x0011"},
        {"no channels", WavBuilder().Format(1, 0, 8000, 16).Data(s).Build(), ConvertStatus::kUnsupportedFormat,
         "0 channels"},
        {"not RIFF", Bytes(100, 'x'), ConvertStatus::kNotWave, "not a RIFF/WAVE"},
        {"no data", WavBuilder().Format(1, 1, 8000, 16).Build(), ConvertStatus::kNoData, "no data"},
        {"short fmt", WavBuilder().Format(1, 1, 8000, 16, 10).Data(s).Build(), ConvertStatus::kBadFormatChunk,
         "format chunk"},
    };
    for (const Refusal& c : cases) {
        // A new folder for each row, so the listing below can demand that in.wav stands alone: no
        // output and no temporary file.
        TempFolder dir;
        ASSERT_TRUE(WriteFile(dir.File("in.wav"), c.image));
        const ConvertResult r = ConvertFile(dir.File("in.qsx").c_str(), dir.File("in.wav").c_str());
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_NE(r.reason.find(c.reasonPart), std::string::npos) << c.name << ": " << r.reason;
        EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{"in.wav"}) << c.name;
    }
}

// The counterpart of the already packed refusal: the same leading bytes, but a payload size of 0,
// so what follows the header is read as plain samples. Rate and bits are 0 as well and must not
// stop it.
TEST(ConvertFile, PackedHeaderWithoutPayloadIsTakenAsSamples)
{
    TempFolder dir;
    Bytes image(32 + 200, 0);
    const uint8_t head[] = {0x44, 0x4E, 0x53, 0x45, 0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0x10, 0x27, 0, 0};
    // The size field 0x2710 is 10000, and the clamp brings it down to the 200 bytes behind the
    // header.
    memcpy(image.data(), head, sizeof head); // claims 10000 data bytes; 200 are there
    ASSERT_TRUE(WriteFile(dir.File("p.wav"), image));
    const ConvertResult r = ConvertFile(dir.File("p.qsx").c_str(), dir.File("p.wav").c_str());
    ASSERT_TRUE(r.ok()) << r.reason;
    EXPECT_EQ(ReadConverted(dir.File("p.qsx")).header.dataSize, 200u);
}

// A good conversion first creates the output; a source with an unsupported format is then aimed at
// the same path. The old bytes must survive, and the listing shows that nothing was added beside
// them.
TEST(ConvertFile, FailureKeepsTheOlderOutput)
{
    TempFolder dir;
    ASSERT_TRUE(WriteFile(dir.File("good.wav"), Canonical(Tone(2000, 300, 8000, 9000), 8000)));
    ASSERT_TRUE(ConvertFile(dir.File("out.qsx").c_str(), dir.File("good.wav").c_str()).ok());
    Bytes before;
    ReadFile(dir.File("out.qsx"), before);

    ASSERT_TRUE(WriteFile(dir.File("bad.wav"), WavBuilder().Format(0x11, 1, 8000, 4).Data({1, 2}).Build()));
    EXPECT_FALSE(ConvertFile(dir.File("out.qsx").c_str(), dir.File("bad.wav").c_str()).ok());
    Bytes after;
    ReadFile(dir.File("out.qsx"), after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(ListFiles(dir.Path()), (std::vector<std::string>{"bad.wav", "good.wav", "out.qsx"}));
}

// The older file is 5 bytes of text, not a packed sound: what it holds must not matter. It is also
// shorter than a header, so ReadConverted would fail if it were still there.
TEST(ConvertFile, ReplacesAnOlderOutputOnSuccess)
{
    TempFolder dir;
    ASSERT_TRUE(WriteFile(dir.File("out.qsx"), Bytes(5, 'o')));
    ASSERT_TRUE(WriteFile(dir.File("in.wav"), Canonical({5, 6, 7})));
    ASSERT_TRUE(ConvertFile(dir.File("out.qsx").c_str(), dir.File("in.wav").c_str()).ok());
    EXPECT_TRUE(ReadConverted(dir.File("out.qsx")).header.IsPacked());
}

// An output that cannot be created and an input that cannot be opened have separate statuses; the
// first must also quote the full output path.
TEST(ConvertFile, OutputProblemsNameTheFile)
{
    TempFolder dir;
    ASSERT_TRUE(WriteFile(dir.File("in.wav"), Canonical({5, 6, 7})));
    const std::string missing = dir.File("no-such-folder") + "/x.qsx";
    const ConvertResult r = ConvertFile(missing.c_str(), dir.File("in.wav").c_str());
    EXPECT_EQ(r.status, ConvertStatus::kCannotCreateOutput);
    EXPECT_NE(r.reason.find(missing), std::string::npos) << r.reason;

    const ConvertResult none = ConvertFile(dir.File("y.qsx").c_str(), dir.File("absent.wav").c_str());
    EXPECT_EQ(none.status, ConvertStatus::kCannotOpenInput);
    EXPECT_FALSE(none.reason.empty());
}

// The content is a valid wave despite its name, so the shared path is the only ground for refusal.
// Without that check the finished output would take the source's place.
TEST(ConvertFile, NeverReplacesItsOwnSource)
{
    TempFolder dir;
    const Bytes source = Canonical({5, 6, 7});
    ASSERT_TRUE(WriteFile(dir.File("odd.qsx"), source));
    const ConvertResult r = ConvertFile(dir.File("odd.qsx").c_str(), dir.File("odd.qsx").c_str());
    EXPECT_EQ(r.status, ConvertStatus::kSameFile);
    Bytes after;
    ReadFile(dir.File("odd.qsx"), after);
    EXPECT_EQ(after, source);
    EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{"odd.qsx"});
}

TEST(ConvertFile, RealFilesFromOtherPrograms)
{
    const std::string corpus = CorpusFolder();
    if (corpus.empty())
        GTEST_SKIP() << "the WAV corpus is not beside the project";
    // Every sample format there converts; the one refusal is 24-bit samples in 4-byte
    // blocks of a plain PCM header, a layout it does not describe.
    const std::vector<std::string> refused = {"pcmwaveformat-24bit-4byte-48kHz-stereo.wav"};
    TempFolder dir;
    // Joins names with whichever separator the corpus path already uses.
    const std::string sep(1, corpus.find('\\') != std::string::npos ? '\\' : '/');
    for (const std::string& name : ListFiles(corpus)) {
        // The length test must come first: for a shorter name size() - 4 wraps around and substr
        // throws. The suffix test also skips the fuzz folder, whose files are handled separately
        // below.
        if (name.size() < 4 || name.substr(name.size() - 4) != ".wav")
            continue;
        const std::string in = corpus + sep + name;
        const std::string out = dir.File("out.qsx");
        const ConvertResult r = ConvertFile(out.c_str(), in.c_str());
        const bool shouldConvert = std::find(refused.begin(), refused.end(), name) == refused.end();
        EXPECT_EQ(r.ok(), shouldConvert) << name << ": " << r.reason;
        // The same output path serves the whole loop and a refusal may leave the previous file's
        // result there, so it is read only after success.
        if (r.ok()) {
            const Converted c = ReadConverted(out);
            EXPECT_EQ(Decode(c).size(), c.header.dataSize / 2) << name;
        } else {
            EXPECT_EQ(r.status, ConvertStatus::kUnsupportedFormat) << name << ": " << r.reason;
        }
    }
    // These must all be refused, with a reason given, whatever their damage.
    const std::string fuzz = corpus + sep + "fuzz";
    for (const std::string& name : ListFiles(fuzz)) {
        const ConvertResult r = ConvertFile(dir.File("f.qsx").c_str(), (fuzz + sep + name).c_str());
        EXPECT_FALSE(r.ok()) << name;
        EXPECT_FALSE(r.reason.empty()) << name;
    }
    // At most out.qsx from the last successful conversion may remain; f.qsx or a temporary file
    // beside it would raise the count.
    EXPECT_TRUE(ListFiles(dir.Path()).size() <= 1);
}

} // namespace
