// Writes a canonical 16-bit PCM WAV file. The samples go into a temporary file beside
// the target, which is renamed over it only when complete: a failure leaves no partial
// file and keeps whatever the target held before. A target that is a stream ("-" for
// standard output, a character device, a FIFO) is written into as it is: the header
// comes first, since the sample count is known before the samples.
#pragma once

#include "streams.h"

#include "filesystem.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace cli {

// The most channels a 16-bit PCM WAV header can describe: its frame size, 2 bytes a
// channel, is a 16-bit field.
constexpr unsigned kMaxWavChannels = 32767;

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter(); // abandons an uncommitted file
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // sampleCount counts single samples (all channels together). False with a reason
    // when the file cannot be made or the sound is too long for a WAV file.
    bool Begin(const std::string& target, uint16_t channels, uint32_t rate, uint32_t sampleCount,
               std::string& error);
    // False once a write failed; Commit then says why.
    bool Append(const int16_t* samples, size_t count);
    // Checks that exactly sampleCount samples arrived, then puts the file in place.
    bool Commit(std::string& error);
    // Removes the temporary file; the target is untouched.
    void Abandon();

private:
    bool Put(const void* bytes, size_t count);

    FILE* file = nullptr;
    fsys::ReplacingFile replacing;
    StreamOutput stream;
    bool streaming = false;
    std::string target;
    uint32_t expected = 0;
    uint32_t written = 0;
    std::string writeError; // the first write failure, taken when it happened
};

} // namespace cli
