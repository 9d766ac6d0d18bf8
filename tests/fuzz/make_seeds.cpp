// Writes the seed corpora of the fuzz targets: small WAV images of the shapes the
// header reader must handle (into DIR/convert) and QSX images made from them by the
// core itself (into DIR/decode). Files of an optional corpus folder are converted too.
//   make_seeds DIR [CORPUS_FOLDER...]
#include "bitstream.h"
#include "encoder.h"
#include "packedsound.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Keeps the low 16 bits of v, low byte first, as RIFF stores its numbers. A negative sample cast
// to uint16_t comes out as two's complement: -2 gives FE FF.
void U16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void U32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Tag(Bytes& b, const char* t)
{
    b.insert(b.end(), t, t + 4);
}

// The declared size goes into the chunk header as given, while the padding follows the bytes
// really written, so a seed can claim more than it holds. The pad byte is not counted: 13 bytes of
// content declare 13 and occupy 14.
void Chunk(Bytes& body, const char* id, const Bytes& content, uint32_t declared)
{
    Tag(body, id);
    U32(body, declared);
    body.insert(body.end(), content.begin(), content.end());
    if (content.size() % 2)
        body.push_back(0);
}

void Chunk(Bytes& body, const char* id, const Bytes& content)
{
    Chunk(body, id, content, static_cast<uint32_t>(content.size()));
}

// The size argument shapes the result. 14 cuts off the bits field, 16 is the plain form, 18 adds
// an extension length of 0, and 40 with tag 0xFFFE adds the 22 extension bytes (2 + 4 + 2 + 14).
// The length field is size - 18, so a size above 16 must be at least 18.
Bytes Format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t size)
{
    Bytes f;
    U16(f, tag);
    U16(f, channels);
    U32(f, rate);
    U32(f, rate * channels * bits / 8);
    U16(f, static_cast<uint16_t>(channels * bits / 8));
    U16(f, bits);
    if (size > 16) {
        U16(f, static_cast<uint16_t>(size - 18));
        if (tag == 0xFFFE) {
            U16(f, bits);   // valid bits
            U32(f, 4);      // channel mask
            U16(f, 1);      // sub-format: PCM, then the rest of the GUID
            const uint8_t guid[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
            f.insert(f.end(), guid, guid + sizeof guid);
        }
    }
    // Comes last because it also truncates: the 16 bytes built so far become 14 for the short
    // form.
    f.resize(size, 0);
    return f;
}

// Returns 2 * count bytes of 16-bit samples, the same on each run. Kind 0 is a smooth sine, kind 1
// flips between the two extremes every three samples, kind 2 is scattered like noise, and the
// default swings in sign with a growing size: 0, 37, -74, 111.
Bytes Samples(size_t count, int kind)
{
    Bytes b;
    for (size_t i = 0; i < count; ++i) {
        int v = 0;
        switch (kind) {
        case 0: v = static_cast<int>(std::lround(12000 * std::sin(i * 0.3))); break;
        case 1: v = (i / 3) % 2 ? -32768 : 32767; break;
        case 2: v = static_cast<int>((i * 7919u * 2654435761u) >> 16) - 32768; break;
        default: v = static_cast<int>(i * 37 % 32000) * (i % 2 ? 1 : -1); break;
        }
        U16(b, static_cast<uint16_t>(v));
    }
    return b;
}

Bytes Riff(const Bytes& body)
{
    Bytes b;
    Tag(b, "RIFF");
    // The size covers the WAVE tag and the body but not the 8 bytes before it. One 16-bit sample
    // makes a body of 24 + 10 = 34 bytes, a size of 38 and a file of 46.
    U32(b, static_cast<uint32_t>(body.size() + 4));
    Tag(b, "WAVE");
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

bool Write(const std::string& path, const Bytes& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts too, since buffered bytes may fail only when flushed there.
    return fclose(f) == 0 && ok;
}

// Appends to bytes, so the caller passes an empty vector. A file above 1 MiB is refused, the same
// limit above which the fuzz targets ignore an input.
bool ReadAll(const std::string& path, Bytes& bytes)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    uint8_t block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0)
        bytes.insert(bytes.end(), block, block + n);
    fclose(f);
    return bytes.size() <= (1u << 20);
}

// The samples of Samples(count, kind) in another format: 8-bit unsigned, 24- or
// 32-bit integer, or 32- or 64-bit float with values beyond full scale and NaN.
Bytes Encoded(size_t count, int kind, const char* format)
{
    const Bytes s16 = Samples(count, kind);
    Bytes b;
    // i is a byte offset that moves by 2, so the sample index is i / 2. The moduli below count
    // bytes as well.
    for (size_t i = 0; i + 1 < s16.size(); i += 2) {
        const int v = static_cast<int16_t>(s16[i] | (s16[i + 1] << 8));
        if (strcmp(format, "u8") == 0) {
            // Maps -32768 to 0, 0 to 128 and 32767 to 255.
            b.push_back(static_cast<uint8_t>((v >> 8) + 128));
        } else if (strcmp(format, "s24") == 0 || strcmp(format, "s32") == 0) {
            const int bytes = format[2] == '4' ? 3 : 4;
            // Fills the bits below the 16-bit sample, 8 of them for s24 and 16 for s32, so that
            // narrowing has something to drop. For s24, sample 1 with low bits 0x3C becomes
            // 0x00013C.
            const uint32_t low = static_cast<uint32_t>(i * 2654435761u >> 24) & ((1u << (8 * bytes - 16)) - 1);
            const uint32_t x = static_cast<uint32_t>(v) << (8 * bytes - 16) | low;
            for (int k = 0; k < bytes; ++k)
                b.push_back(static_cast<uint8_t>(x >> (8 * k)));
        } else {
            // Dividing by 30000 rather than 32768 lets loud samples pass full scale: 32767 gives
            // about 1.09.
            double x = v / 30000.0;
            if (i % 14 == 0)
                x = i % 28 ? 1.75 : -3.0;
            // Runs after the step above and overrides it. Sample 0 matches both and ends as NaN,
            // sample 7 (i = 14) is 1.75, sample 11 (i = 22) is NaN and sample 14 (i = 28) is -3.0.
            if (i % 22 == 0)
                x = std::nan("");
            uint8_t raw[8];
            const bool wide = strcmp(format, "f64") == 0;
            const float f = static_cast<float>(x);
            memcpy(raw, wide ? static_cast<const void*>(&x) : static_cast<const void*>(&f), wide ? 8 : 4);
            b.insert(b.end(), raw, raw + (wide ? 8 : 4));
        }
    }
    return b;
}

// The QSX image of a WAV image, made over memory streams; empty when refused.
Bytes Pack(Bytes wav)
{
    MemoryBitStream in;
    in.Attach(wav.data(), static_cast<uint32_t>(wav.size()), 0, kModeRead);
    MemoryBitStream out;
    // Five bytes per input byte cover the longest value code of 36 bits, as a source has no more
    // samples than bytes. The extra 64 hold the padding of at most 9 words, 36 bytes.
    out.Attach(nullptr, kPackedHeaderSize + 5 * static_cast<uint32_t>(wav.size() + 1) + 64, 1, kModeUpdate);
    const ConvertResult r = ConvertStream(in, out, ConvertOptions{});
    if (!r.ok())
        return {};
    // Copies just the header and payload, leaving out the unused rest of the output buffer.
    return Bytes(out.Data(), out.Data() + kPackedHeaderSize + r.payloadSize);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: make_seeds DIR [CORPUS_FOLDER...]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string convertDir = dir + "/convert";
    const std::string decodeDir = dir + "/decode";
    const std::string pathsDir = dir + "/paths";
    // The parent must come before its subfolders. Results are ignored because a folder left from
    // an earlier run makes mkdir fail harmlessly; a folder that is really absent shows up as
    // failed writes.
    mkdir(dir.c_str(), 0777);
    mkdir(convertDir.c_str(), 0777);
    mkdir(decodeDir.c_str(), 0777);
    mkdir(pathsDir.c_str(), 0777);

    std::vector<std::pair<std::string, Bytes>> wavs;
    // Wraps the body in a RIFF header, so images that are already complete go into wavs directly.
    auto add = [&](const std::string& name, const Bytes& body) { wavs.emplace_back(name, Riff(body)); };
    for (size_t count : {0, 1, 3, 4, 24, 25, 26, 200}) {
        for (int kind = 0; kind < 4; ++kind) {
            Bytes body;
            Chunk(body, "fmt ", Format(1, 1, 22050, 16, 16));
            Chunk(body, "data", Samples(count, kind));
            add("canonical-" + std::to_string(count) + "-" + std::to_string(kind), body);
        }
    }
    {
        Bytes body;
        Chunk(body, "data", Samples(40, 0));
        Chunk(body, "fmt ", Format(1, 2, 44100, 16, 18));
        add("data-before-fmt", body);
    }
    {
        Bytes body;
        // A 14-byte format chunk ends before the bits field, and the odd-sized LIST chunk after it
        // makes the reader step over a pad byte to find the data.
        Chunk(body, "fmt ", Format(1, 1, 8000, 16, 14));
        Chunk(body, "LIST", Bytes{'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 5, 0, 0, 0, 'q'});
        Chunk(body, "data", Samples(30, 3));
        add("fmt14-odd-list", body);
    }
    {
        Bytes body;
        Chunk(body, "fmt ", Format(0xFFFE, 2, 48000, 16, 40));
        Chunk(body, "data", Samples(64, 2));
        add("extensible-16", body);
    }
    {
        Bytes body;
        Chunk(body, "fmt ", Format(1, 1, 8000, 16, 16));
        // Claims 2147483647 bytes where 20 follow.
        Chunk(body, "data", Samples(10, 0), 0x7FFFFFFF);
        add("data-past-end", body);
    }
    {
        Bytes body;
        Chunk(body, "fmt ", Format(1, 1, 8000, 16, 16));
        Tag(body, "junk");
        // With the 8 header bytes this adds up to 2^32, which wraps to 0 in 32 bits: a reader
        // summing that way would land on this same chunk again.
        U32(body, 0xFFFFFFF8u);
        Chunk(body, "data", Samples(10, 1));
        add("huge-chunk", body);
    }
    {
        Bytes body;
        Chunk(body, "fmt ", Format(1, 1, 8000, 24, 16));
        Chunk(body, "data", Samples(12, 0));
        add("pcm24", body);
    }
    {
        Bytes body;
        Chunk(body, "data", Samples(8, 0));
        add("no-fmt", body);
    }
    // One of each sample format that converts, and a layout that does not.
    const struct {
        const char* name;
        uint16_t tag;
        uint16_t channels;
        uint16_t bits;
        size_t formatSize;
        // Picks the layout Encoded writes. It must agree with tag and bits, which Encoded is not
        // given.
        const char* encoding;
    } formats[] = {
        {"u8", 1, 1, 8, 16, "u8"},           {"s24-stereo", 1, 2, 24, 16, "s24"},
        {"s32", 1, 2, 32, 18, "s32"},        {"f32", 3, 1, 32, 18, "f32"},
        {"f64", 3, 2, 64, 18, "f64"},        {"extensible-s24-6ch", 0xFFFE, 6, 24, 40, "s24"},
        {"extensible-f32", 0xFFFE, 1, 32, 40, "f32"},
    };
    for (const auto& f : formats) {
        Bytes format = Format(f.tag, f.channels, 48000, f.bits, f.formatSize);
        // Format writes the PCM sub-format for tag 0xFFFE. Its first byte is at 24: 16 basic
        // bytes, then 2 of extension length, 2 of valid bits and 4 of channel mask.
        if (f.tag == 0xFFFE && f.encoding[0] == 'f')
            format[24] = 3; // the float sub-format
        Bytes body;
        Chunk(body, "fmt ", format);
        // Sixty samples divide evenly by 1, 2 and 6 channels, so each seed ends on a whole frame.
        Chunk(body, "data", Encoded(60, 2, f.encoding));
        add(f.name, body);
    }
    {
        // RF64: the sizes in the ds64 chunk, 0xFFFFFFFF in the RIFF and data headers.
        const Bytes data = Encoded(50, 0, "s24");
        Bytes ds64;
        // Three 64-bit fields, low word first: RIFF size, data size (150 bytes) and sample count
        // (50). The 32-bit table length of 0 follows.
        for (uint64_t v : {uint64_t{0}, static_cast<uint64_t>(data.size()), uint64_t{50}}) {
            U32(ds64, static_cast<uint32_t>(v));
            U32(ds64, static_cast<uint32_t>(v >> 32));
        }
        U32(ds64, 0);
        Bytes body;
        Chunk(body, "ds64", ds64);
        Chunk(body, "fmt ", Format(1, 1, 48000, 24, 16));
        Chunk(body, "data", data, 0xFFFFFFFFu);
        Bytes image = Riff(body);
        // Replaces the four tag bytes alone; the size that Riff wrote stays.
        memcpy(image.data(), "RF64", 4);
        wavs.emplace_back("rf64-s24", image);
    }
    int written = 0;
    for (const auto& w : wavs)
        written += Write(convertDir + "/" + w.first + ".wav", w.second);
    Bytes empty(kPackedHeaderSize, 0);
    PackedSoundHeader packed;
    // Matches the ten 16-bit samples appended behind the header.
    packed.dataSize = 20;
    packed.ToBytes(empty.data());
    const Bytes tail = Samples(10, 0);
    empty.insert(empty.end(), tail.begin(), tail.end());
    written += Write(convertDir + "/packed-without-payload.qsx", empty);

    // Corpus files join wavs after the convert seeds are written, so they yield decode seeds only.
    // A folder that cannot be opened is skipped, and equal names from two folders end up in one
    // output file, the later one winning.
    for (int i = 2; i < argc; ++i) {
        DIR* d = opendir(argv[i]);
        if (!d)
            continue;
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            Bytes bytes;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0 &&
                ReadAll(std::string(argv[i]) + "/" + name, bytes))
                wavs.emplace_back("corpus-" + name.substr(0, name.size() - 4), bytes);
        }
        closedir(d);
    }
    for (const auto& w : wavs) {
        // An image the converter refuses comes back empty and gets no decode seed.
        const Bytes image = Pack(w.second);
        if (!image.empty())
            written += Write(decodeDir + "/" + w.first + ".qsx", image);
    }
    // Path seeds: directory, root (also taken as a file name) and output folder.
    const char* const paths[][3] = {
        {"C:\\Snd\\Voices\\Intro", "C:\\Snd\\", "D:\\Out"},
        {"C:\\Snd\\", "C:\\Snd\\", "D:\\Out\\"},
        {"C:\\SndX\\A", "C:\\Snd\\", "D:\\Out"},
        {"C:\\Snd", "C:\\Snd\\", "D:\\Out"},
        {"E:\\B\\..\\..\\x", "C:\\Snd\\", "D:\\Out"},
        {"\\\\?\\C:\\x\\.\\y", "C:\\", "D:\\Out"},
        {"/music/a/../../etc", "/music/", "/out"},
        {"relative/dir", "", "out"},
        {"/a/b/", "voice.final.wav", "/o/"},
        {"", ".wav", ""},
    };
    for (size_t i = 0; i < sizeof paths / sizeof paths[0]; ++i) {
        Bytes seed;
        for (int j = 0; j < 3; ++j) {
            // NUL bytes go between the three parts, with none after the last, because the path
            // target splits its input there. Empty parts survive: the last row becomes NUL, .wav,
            // NUL.
            if (j)
                seed.push_back(0);
            seed.insert(seed.end(), paths[i][j], paths[i][j] + strlen(paths[i][j]));
        }
        written += Write(pathsDir + "/seed-" + std::to_string(i), seed);
    }
    printf("make_seeds: %d seed files in %s\n", written, dir.c_str());
    // Fails only when nothing at all was written; the printed count shows a partial result.
    return written > 0 ? 0 : 1;
}
