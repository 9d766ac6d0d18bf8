// Helpers shared by the tests.
#include "test_support.h"

#include "encoder.h"
#include "filesystem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>

namespace testing_support {

// Low byte first whatever the host's byte order: 0x1234 is appended as 34 12.
void PutU16(Bytes& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutTag(Bytes& b, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(tag[i]));
}

// The cast to unsigned keeps the two's complement bits, so -2 becomes FE FF.
Bytes SamplesToBytes(const std::vector<int16_t>& samples)
{
    Bytes b;
    b.reserve(samples.size() * 2);
    for (int16_t s : samples)
        PutU16(b, static_cast<uint16_t>(s));
    return b;
}

// Byte rate and frame size are derived from the other arguments: 1 channel at 22050 and 16 bits
// gives 44100 and 2.
WavBuilder& WavBuilder::Format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t chunkSize)
{
    Bytes f;
    PutU16(f, tag);
    PutU16(f, channels);
    PutU32(f, rate);
    PutU32(f, rate * channels * bits / 8);
    PutU16(f, static_cast<uint16_t>(channels * bits / 8));
    PutU16(f, bits);
    // The fields above fill 16 bytes; a larger chunkSize adds zeros after them, a smaller one cuts
    // them off.
    f.resize(chunkSize, 0);
    return Chunk("fmt ", f);
}

WavBuilder& WavBuilder::Chunk(const char* id, const Bytes& content, bool pad)
{
    PutTag(body, id);
    // The size field leaves out the pad byte: 3 bytes of content declare 3 but take up 4.
    PutU32(body, static_cast<uint32_t>(content.size()));
    body.insert(body.end(), content.begin(), content.end());
    if (pad && content.size() % 2)
        body.push_back(0);
    return *this;
}

WavBuilder& WavBuilder::Data(const std::vector<int16_t>& samples)
{
    return Chunk("data", SamplesToBytes(samples));
}

// Nothing ties declared to the content's length, and no pad byte is added, so a chunk can promise
// more or less than it holds.
WavBuilder& WavBuilder::RawChunk(const char* id, uint32_t declared, const Bytes& content)
{
    PutTag(body, id);
    PutU32(body, declared);
    body.insert(body.end(), content.begin(), content.end());
    return *this;
}

Bytes WavBuilder::Build() const
{
    Bytes b;
    PutTag(b, "RIFF");
    // The 4 counts the "WAVE" tag; "RIFF" and this field itself are not included. 1000 mono 16-bit
    // samples give a body of 24 + 8 + 2000 = 2032, so 2036 is written and the image is 2044 bytes
    // long.
    PutU32(b, static_cast<uint32_t>(body.size() + 4));
    PutTag(b, "WAVE");
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes Canonical(const std::vector<int16_t>& samples, uint32_t rate)
{
    return WavBuilder().Format(1, 1, rate, 16).Data(samples).Build();
}

// The amplitude must stay within 32767, since the rounded value is narrowed without clamping.
std::vector<int16_t> Tone(size_t count, double frequency, double rate, double amplitude)
{
    std::vector<int16_t> s(count);
    for (size_t i = 0; i < count; ++i)
        s[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * frequency * static_cast<double>(i) / rate)));
    return s;
}

std::vector<int16_t> Noise(size_t count, uint32_t seed, int amplitude)
{
    std::mt19937 gen(seed);
    // The default amplitude spans the full range, -32768 to 32767; the clamp below matters only
    // for larger ones.
    std::uniform_int_distribution<int> dist(-amplitude - 1, amplitude);
    std::vector<int16_t> s(count);
    for (auto& v : s)
        v = static_cast<int16_t>(std::max(-32768, std::min(32767, dist(gen))));
    return s;
}

// The period must be at least 2, or the half period becomes a zero divisor. An odd period loses
// one sample: 5 gives halves of 2.
std::vector<int16_t> Square(size_t count, size_t period)
{
    std::vector<int16_t> s(count);
    for (size_t i = 0; i < count; ++i)
        s[i] = (i / (period / 2)) % 2 ? int16_t(-32768) : int16_t(32767);
    return s;
}

std::vector<int16_t> GrowingDeltas(size_t count)
{
    // Alternating signs with an amplitude that ramps up and restarts: every level
    // delta is a little wider than the last, so each needs a forced widening.
    std::vector<int16_t> s(count);
    for (size_t i = 0; i < count; ++i) {
        // Runs from 16 up in steps of 37 and stays below 32016, so both signs fit 16 bits. Sample
        // 864 has 31984, and sample 865 restarts at 21.
        const int amp = static_cast<int>((i * 37) % 32000) + 16;
        s[i] = static_cast<int16_t>(i % 2 ? amp : -amp);
    }
    return s;
}

Bytes EncodeWith(uint32_t (*encode)(BitStream&, BitStream&, uint32_t), const Bytes& source, uint32_t dataBytes)
{
    MemoryBitStream in;
    in.Attach(nullptr, static_cast<uint32_t>(source.size()), 1, kModeRead);
    in.Write(source.data(), static_cast<uint32_t>(source.size()));
    // The write left the position at the end; the encoder has to read from the start.
    in.Seek(0);
    MemoryBitStream out;
    // The fixed 4096 leaves room when the source is tiny or empty.
    const uint32_t capacity = static_cast<uint32_t>(source.size() * 2 + 4096);
    out.Attach(nullptr, capacity, 1, kModeUpdate);
    const uint32_t n = encode(in, out, dataBytes);
    return Bytes(out.Data(), out.Data() + n);
}

Bytes EncodeValueByValue(const std::vector<int16_t>& samples)
{
    MemoryBitStream out;
    out.Attach(nullptr, static_cast<uint32_t>(samples.size() * 4 + 4096), 1, kModeUpdate);
    QuantizerState q;
    std::vector<int32_t> d;
    d.reserve(samples.size() + kWindowSize);
    for (int16_t v : samples)
        d.push_back(q.Next(v));
    // Zeros run through the same quantizer state extend the deltas, so the window starting at the
    // last sample still lies inside d.
    for (int i = 0; i < kWindowSize; ++i)
        d.push_back(q.Next(0));
    int32_t k = 0;
    for (size_t p = 0; p < samples.size(); ++p)
        EmitValue(out, d.data() + p, k);
    out.FinishBits();
    uint32_t words = out.Tell() / 4;
    const uint8_t zero[4] = {0, 0, 0, 0};
    // At least one zero word is written, then more up to a multiple of 8 words: 13 words become
    // 16, and 8 also become 16.
    do {
        out.Write(zero, 4);
        ++words;
    } while (words % 8 != 0);
    return Bytes(out.Data(), out.Data() + words * 4);
}

TempFolder::TempFolder()
{
    static int counter = 0;
    std::random_device rd;
    namespace fs = std::filesystem;
    for (;;) {
        fs::path p = fs::temp_directory_path() /
                     ("qsx-test-" + std::to_string(rd()) + "-" + std::to_string(++counter));
        std::error_code ec;
        // False for a name that already exists, so another is tried and no two objects share a
        // folder.
        if (fs::create_directory(p, ec)) {
            path = p.string();
            break;
        }
    }
}

TempFolder::~TempFolder()
{
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::string TempFolder::File(const std::string& name) const
{
    // Joined as text: std::filesystem's narrow strings are in the ANSI code page on Windows.
    return path + testing_support::kSeparator + name;
}

bool WriteFile(const std::string& path, const Bytes& bytes)
{
    FILE* f = fsys::FileOpen(path, "wb");
    if (!f)
        return false;
    const bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so the file is closed even after a short write; it also reports data that
    // fails to flush.
    return fclose(f) == 0 && ok;
}

bool ReadFile(const std::string& path, Bytes& bytes)
{
    FILE* f = fsys::FileOpen(path, "rb");
    if (!f)
        return false;
    // Reached only once the file is open: if opening fails, the caller's bytes keep their old
    // content.
    bytes.clear();
    uint8_t block[65536];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0)
        bytes.insert(bytes.end(), block, block + n);
    fclose(f);
    return true;
}

std::vector<std::string> ListFiles(const std::string& folder)
{
    std::vector<std::string> names;
    fsys::FolderListing listing(folder);
    fsys::FolderItem item;
    while (listing.Next(item))
        if (item.name != "." && item.name != "..")
            names.push_back(item.name);
    // Sorted so that results do not depend on the order of the listing.
    std::sort(names.begin(), names.end());
    return names;
}

std::string HostFolder(std::string dir)
{
#ifdef _WIN32
    for (auto& c : dir)
        if (c == '/')
            c = '\\';
    // For example, /srv/wav becomes Z:\srv\wav.
    dir = "Z:" + dir;
#endif
    std::error_code ec;
    return std::filesystem::is_directory(dir, ec) ? dir : std::string();
}

std::string CorpusFolder()
{
#ifdef QSX_SHARED_DIR
    // The macro must be a string literal, as it is joined to the rest at compile time.
    return HostFolder(QSX_SHARED_DIR "/wav-corpus/hound");
#else
    return {};
#endif
}

} // namespace testing_support
