// Fuzzes the source header reader and the whole conversion. Each input is taken as a
// source file and converted twice: over memory streams (header reader, encoder,
// payload reader) and through ConvertFile into a private temporary folder. The two
// must agree, a success must hold the whole payload and decode to the encoder's
// reconstruction, and a refusal must say why and leave nothing behind.
#include "bitstream.h"
#include "encoder.h"
#include "filesystem.h"
#include "fuzz_check.h"
#include "packedsound.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string workFolder;

void RemoveWorkFolder()
{
    if (workFolder.empty())
        return;
    if (DIR* d = opendir(workFolder.c_str())) {
        while (dirent* e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                unlink((workFolder + "/" + e->d_name).c_str());
        }
        closedir(d);
    }
    rmdir(workFolder.c_str());
}

const std::string& WorkFolder()
{
    if (workFolder.empty()) {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
        std::string pattern = std::string(base) + "/qsx-fuzz-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        FUZZ_CHECK(mkdtemp(name.data()) != nullptr);
        workFolder = name.data();
        atexit(RemoveWorkFolder);
    }
    return workFolder;
}

std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        }
        closedir(d);
    }
    return names;
}

bool WriteAll(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    FUZZ_CHECK(f != nullptr);
    uint8_t block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0)
        bytes.insert(bytes.end(), block, block + n);
    fclose(f);
    return bytes;
}

// The QSX image the memory path builds, or empty when the header reader refuses.
std::vector<uint8_t> ConvertInMemory(const uint8_t* data, size_t size, bool& refusedAsPacked)
{
    refusedAsPacked = false;
    // An exactly sized copy, so any read past the file's last byte is reported.
    std::vector<uint8_t> image(data, data + size);
    MemoryBitStream source;
    source.Attach(image.data(), static_cast<uint32_t>(size), 0, kModeRead);

    SoundHeaderInfo info;
    if (ReadSoundHeaderInfo(source, info) != HeaderStatus::kOk)
        return {};
    const uint32_t at = source.Tell();
    FUZZ_CHECK(at <= size);
    if (info.packed) {
        FUZZ_CHECK(at == kPackedHeaderSize);
        if (info.packedPayloadSize > 0) {
            refusedAsPacked = true;
            return {};
        }
        info.dataSize = std::min<uint32_t>(info.dataSize, static_cast<uint32_t>(size) - kPackedHeaderSize);
    } else {
        FUZZ_CHECK(info.dataSize <= size - at);
        FUZZ_CHECK(info.dataSize <= info.declaredDataSize);
    }

    const uint32_t count = info.dataSize / 2;
    std::vector<int16_t> samples(count);
    for (uint32_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(image[at + 2 * i] | (image[at + 2 * i + 1] << 8));

    // No value code exceeds 36 bits (an escape at width 15 to width 15), and the
    // padding adds at most 9 words.
    const uint32_t capacity = kPackedHeaderSize + 5 * std::max<uint32_t>(count, 1) + 64;
    MemoryBitStream sink;
    sink.Attach(nullptr, capacity, 1, kModeUpdate);
    FUZZ_CHECK(sink.Seek(kPackedHeaderSize));
    const uint32_t payload = SoundEncoder::Encode(source, sink, info.dataSize);
    FUZZ_CHECK(payload > 0 && payload % 32 == 0);
    FUZZ_CHECK(sink.Tell() == kPackedHeaderSize + payload); // nothing cut at the buffer's end

    PackedSoundHeader h;
    h.payloadSize = payload;
    h.dataSize = info.dataSize;
    h.sampleRate = info.sampleRate;
    h.bitsPerSample = info.bitsPerSample;
    std::vector<uint8_t> out(kPackedHeaderSize + payload);
    h.ToBytes(out.data());
    memcpy(out.data() + kPackedHeaderSize, sink.Data() + kPackedHeaderSize, payload);

    FUZZ_CHECK(sink.Seek(kPackedHeaderSize));
    std::vector<int16_t> decoded;
    const DecodeResult r = DecodePayload(sink, payload, count, [&](const int16_t* s, size_t n) {
        decoded.insert(decoded.end(), s, s + n);
        return true;
    });
    if (!r.ok())
        fprintf(stderr, "decoding the fresh payload failed: %s\n", r.reason.c_str());
    FUZZ_CHECK(r.ok());
    FUZZ_CHECK(decoded == Reconstruct(samples.data(), samples.size()));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    bool refusedAsPacked = false;
    const std::vector<uint8_t> expected = ConvertInMemory(data, size, refusedAsPacked);

    const std::string& folder = WorkFolder();
    const std::string input = folder + "/in.wav";
    const std::string output = folder + "/out.qsx";
    FUZZ_CHECK(WriteAll(input, data, size));
    const ConvertResult r = ConvertFile(output.c_str(), input.c_str());
    if (r.ok()) {
        FUZZ_CHECK(r.reason.empty());
        FUZZ_CHECK(!expected.empty());
        FUZZ_CHECK(ReadAll(output) == expected);
        FUZZ_CHECK(unlink(output.c_str()) == 0);
    } else {
        FUZZ_CHECK(!r.reason.empty());
        if (refusedAsPacked)
            FUZZ_CHECK(r.status == ConvertStatus::kAlreadyPacked);
        else if (!expected.empty())
            FUZZ_CHECK(r.status == ConvertStatus::kUnsupportedFormat);
    }
    // Only the source is left: no output after a refusal, no temporary file ever.
    const std::vector<std::string> names = FolderNames(folder);
    FUZZ_CHECK(names.size() == 1 && names[0] == "in.wav");
    FUZZ_CHECK(ReadAll(input) == std::vector<uint8_t>(data, data + size));
    return 0;
}
