// Canonical 16-bit PCM WAV output through a temporary file.
#include "wavwriter.h"

#include "filesystem.h"

#include <algorithm>
#include <cerrno>

namespace cli {

namespace {

void PutU16(uint8_t*& p, uint32_t v)
{
    *p++ = static_cast<uint8_t>(v);
    *p++ = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t*& p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        *p++ = static_cast<uint8_t>(v >> (8 * i));
}

void PutTag(uint8_t*& p, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        *p++ = static_cast<uint8_t>(tag[i]);
}

} // namespace

WavWriter::~WavWriter()
{
    Abandon();
}

bool WavWriter::Begin(const std::string& path, uint16_t channels, uint32_t rate, uint32_t sampleCount,
                      std::string& error)
{
    Abandon();
    const uint64_t dataBytes = uint64_t{sampleCount} * 2;
    const uint64_t byteRate = uint64_t{rate} * channels * 2;
    if (36 + dataBytes > 0xFFFFFFFFu) {
        error = "too long for a WAV file (over 4 GB of samples)";
        return false;
    }
    if (byteRate > 0xFFFFFFFFu) {
        error = "the rate " + std::to_string(rate) + " Hz with " + std::to_string(channels) +
                " channels is too high for a WAV file";
        return false;
    }
    target = path;
    temporary = fsys::TemporaryPathBeside(path);
    errno = 0;
    file = fopen(temporary.c_str(), "wb");
    if (!file) {
        error = "cannot create " + target + ": " + fsys::LastErrorText();
        return false;
    }
    uint8_t header[44];
    uint8_t* p = header;
    PutTag(p, "RIFF");
    PutU32(p, static_cast<uint32_t>(36 + dataBytes));
    PutTag(p, "WAVE");
    PutTag(p, "fmt ");
    PutU32(p, 16);
    PutU16(p, 1); // integer PCM
    PutU16(p, channels);
    PutU32(p, rate);
    PutU32(p, static_cast<uint32_t>(byteRate));
    PutU16(p, static_cast<uint32_t>(channels) * 2u);
    PutU16(p, 16);
    PutTag(p, "data");
    PutU32(p, static_cast<uint32_t>(dataBytes));
    expected = sampleCount;
    written = 0;
    writeFailed = fwrite(header, 1, sizeof header, file) != sizeof header;
    return true;
}

bool WavWriter::Append(const int16_t* samples, size_t count)
{
    if (!file || writeFailed)
        return false;
    uint8_t block[8192];
    size_t done = 0;
    while (done < count) {
        const size_t n = std::min(count - done, sizeof block / 2);
        for (size_t i = 0; i < n; ++i) {
            const uint16_t v = static_cast<uint16_t>(samples[done + i]);
            block[2 * i] = static_cast<uint8_t>(v);
            block[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        if (fwrite(block, 1, 2 * n, file) != 2 * n) {
            writeFailed = true;
            return false;
        }
        done += n;
    }
    written += static_cast<uint32_t>(count);
    return true;
}

bool WavWriter::Commit(std::string& error)
{
    if (!file) {
        error = "nothing to write";
        return false;
    }
    errno = 0;
    const bool closed = fclose(file) == 0;
    file = nullptr;
    if (writeFailed || !closed) {
        error = "cannot write " + target + ": " + fsys::LastErrorText();
        Abandon();
        return false;
    }
    if (written != expected) {
        error = "internal error: " + std::to_string(written) + " of " + std::to_string(expected) + " samples written";
        Abandon();
        return false;
    }
    std::string why;
    if (!fsys::RenameOver(temporary, target, why)) {
        error = "cannot create " + target + ": " + why;
        Abandon();
        return false;
    }
    temporary.clear();
    return true;
}

void WavWriter::Abandon()
{
    if (file) {
        fclose(file);
        file = nullptr;
    }
    if (!temporary.empty()) {
        fsys::RemoveFile(temporary);
        temporary.clear();
    }
}

} // namespace cli
