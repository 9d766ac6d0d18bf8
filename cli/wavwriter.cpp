// Canonical 16-bit PCM WAV output through a replacing file.
#include "wavwriter.h"

#include "bitstream.h"
#include "bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace cli {

// Samples become a 16-bit PCM WAV, written either into a temporary file that replaces the target
// or straight into a stream. Begin checks the limits, picks the route and writes the header;
// Append converts and writes samples; Commit verifies the count and finishes. Both routes go
// through Put, which remembers the first failure in writeError and refuses everything after it.
// Abandon ends whatever is open, and it runs from the destructor as well as at the start of Begin,
// so one object can write several files in turn.
WavWriter::~WavWriter()
{
    Abandon();
}

bool WavWriter::Put(const void* bytes, size_t count)
{
    // Nothing more is written after a failure, so the stored reason stays that of the first one.
    if (!writeError.empty())
        return false;
    if (streaming) {
        std::string why;
        if (stream.Write(bytes, count, why))
            return true;
        writeError = why;
        return false;
    }
    errno = 0;
    if (fwrite(bytes, 1, count, file) == count)
        return true;
    // Copied at once, since building the message could change errno.
    const int e = errno;
    writeError = "cannot write " + target + ": " + StreamErrorText(e);
    return false;
}

bool WavWriter::Begin(const std::string& path, uint16_t channels, uint32_t rate, uint32_t sampleCount,
                      std::string& error)
{
    // Drops a file left uncommitted by an earlier Begin before its members are reused.
    Abandon();
    // Computed in 64 bits so that the checks see the true sizes and not wrapped ones. The RIFF
    // size field holds 36 + dataBytes in 32 bits, which allows at most 2147483629 samples. All
    // limits are tested before the target is touched.
    const uint64_t dataBytes = uint64_t{sampleCount} * 2;
    const uint64_t byteRate = uint64_t{rate} * channels * 2;
    if (36 + dataBytes > 0xFFFFFFFFu) {
        error = "too long for a WAV file (over 4 GB of samples)";
        return false;
    }
    if (channels == 0 || channels > kMaxWavChannels) {
        error = std::to_string(channels) + " channels do not fit a WAV header (1 to " +
                std::to_string(kMaxWavChannels) + ")";
        return false;
    }
    if (byteRate > 0xFFFFFFFFu) {
        error = "the rate " + std::to_string(rate) + " Hz with " + std::to_string(channels) +
                (channels == 1 ? " channel" : " channels") + " is too high for a WAV file";
        return false;
    }
    streaming = WritesAsStream(path);
    if (streaming) {
        std::string why;
        if (!stream.Open(path, true, why)) {
            error = why;
            // Reset so that a later Append or Abandon does not take the unopened stream for a
            // running one.
            streaming = false;
            return false;
        }
        target = stream.Name();
    } else {
        target = path;
        if (!replacing.Begin(path)) {
            error = "cannot create " + path + ": " + replacing.CreateError();
            return false;
        }
        // The handle now belongs to this class, which must fclose it before replacing is committed
        // or abandoned.
        file = replacing.TakeFile();
    }
    uint8_t header[44];
    memcpy(header, "RIFF", 4);
    StoreU32(header + 4, static_cast<uint32_t>(36 + dataBytes));
    memcpy(header + 8, "WAVEfmt ", 8);
    StoreU32(header + 16, 16);
    StoreU16(header + 20, 1); // integer PCM
    StoreU16(header + 22, channels);
    StoreU32(header + 24, rate);
    // Bytes per second, then bytes per frame: 44100 Hz in stereo gives 176400 and 4.
    StoreU32(header + 28, static_cast<uint32_t>(byteRate));
    StoreU16(header + 32, static_cast<uint32_t>(channels) * 2u);
    StoreU16(header + 34, 16);
    memcpy(header + 36, "data", 4);
    StoreU32(header + 40, static_cast<uint32_t>(dataBytes));
    expected = sampleCount;
    written = 0;
    // Must come before Put, which would refuse to write the header while an old error is still
    // stored.
    writeError.clear();
    // A failed header write does not make Begin return false; it stays in writeError, so Append
    // refuses and Commit reports it.
    Put(header, sizeof header);
    return true;
}

bool WavWriter::Append(const int16_t* samples, size_t count)
{
    if ((!file && !streaming) || !writeError.empty())
        return false;
    uint8_t block[8192];
    size_t done = 0;
    // Up to 4096 samples are converted per block: 5000 samples go out as 4096 and then 904.
    // StoreU16 lays out each sample's bytes, so they do not depend on the machine's own order.
    while (done < count) {
        const size_t n = std::min(count - done, sizeof block / 2);
        for (size_t i = 0; i < n; ++i)
            StoreU16(block + 2 * i, static_cast<uint16_t>(samples[done + i]));
        if (!Put(block, 2 * n))
            return false;
        done += n;
    }
    written += static_cast<uint32_t>(count);
    return true;
}

bool WavWriter::Commit(std::string& error)
{
    if (streaming) {
        streaming = false;
        std::string why;
        if (writeError.empty() && !stream.Close(why))
            writeError = why;
        if (!writeError.empty()) {
            error = writeError;
            return false;
        }
        // The samples have already gone out, so on a stream a wrong count can only be reported.
        if (written != expected) {
            error = "internal error: " + std::to_string(written) + " of " + std::to_string(expected) +
                    " samples written";
            return false;
        }
        return true;
    }
    if (!file) {
        error = "nothing to write";
        return false;
    }
    errno = 0;
    // fclose writes out what is still buffered, so a full disk may show only here. The pointer is
    // cleared right after, since Abandon would otherwise close the file a second time.
    const bool closed = fclose(file) == 0;
    const int e = errno;
    file = nullptr;
    if (writeError.empty() && !closed)
        writeError = "cannot write " + target + ": " + StreamErrorText(e);
    // A failed removal of the temporary file is added to the message after the write error that
    // caused it.
    if (!writeError.empty()) {
        const std::string left = replacing.Abandon();
        error = left.empty() ? writeError : writeError + "; " + left;
        return false;
    }
    // The header already promises expected samples, so a file with another count must not replace
    // the target.
    if (written != expected) {
        error = "internal error: " + std::to_string(written) + " of " + std::to_string(expected) + " samples written";
        Abandon();
        return false;
    }
    std::string why;
    if (!replacing.Commit(why)) {
        error = "cannot create " + replacing.Target() + ": " + why;
        return false;
    }
    return true;
}

void WavWriter::Abandon()
{
    // What went into a stream cannot be taken back; it is closed as it stands.
    if (streaming) {
        std::string ignored;
        stream.Close(ignored);
        streaming = false;
    }
    if (file) {
        fclose(file);
        file = nullptr;
    }
    replacing.Abandon();
}

} // namespace cli
