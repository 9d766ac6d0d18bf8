// The QSX file: its header, the reading of source headers, one file's conversion
// and the payload reader.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class BitStream;

constexpr uint32_t kPackedMagic = 0x45534E44; // "DNSE"
constexpr uint32_t kPackedVersion = 0x100;
constexpr uint32_t kPackedHeaderSize = 32;

struct PackedSoundHeader {
    uint32_t magic = kPackedMagic;
    uint32_t version = kPackedVersion;
    uint32_t payloadSize = 0;
    uint32_t dataSize = 0;
    uint32_t sampleRate = 0;
    uint32_t bitsPerSample = 0;
    uint32_t reserved[2] = {0, 0};

    void ToBytes(uint8_t out[kPackedHeaderSize]) const;
    static PackedSoundHeader FromBytes(const uint8_t in[kPackedHeaderSize]);
    bool IsPacked() const { return magic == kPackedMagic && version == kPackedVersion; }
};

// What the header reader found, beyond the four values of ReadSoundHeader.
struct SoundHeaderInfo {
    uint32_t dataSize = 0;          // sample bytes present (clamped to the file)
    uint32_t declaredDataSize = 0;  // what the data chunk's size field said
    uint32_t sampleRate = 0;
    uint32_t bitsPerSample = 0;
    uint32_t packedPayloadSize = 0; // nonzero only for a packed input
    bool packed = false;
    bool hasFormat = false;
    uint16_t formatTag = 0;         // for WAVE_FORMAT_EXTENSIBLE, the sub-format's tag
    uint16_t channels = 0;
    bool formatHasBits = false;     // false for a 14- or 15-byte format chunk
};

enum class HeaderStatus {
    kOk,
    kNotWave,          // neither RIFF/WAVE nor a packed header
    kNoData,           // no data chunk
    kShortFormat,      // a format chunk below 14 bytes, or cut off
};

const char* HeaderStatusText(HeaderStatus status);

// Reads a packed header or walks a RIFF/WAVE chunk list. On success the stream is at
// byte 32 of a packed file or at the first sample byte. Chunk sizes that run past
// the end of the stream end the walk; a data chunk's size is clamped to the bytes
// present. Positions are 64-bit, so no size field can wrap them.
HeaderStatus ReadSoundHeaderInfo(BitStream& stream, SoundHeaderInfo& info);

bool ReadSoundHeader(BitStream& stream, uint32_t& dataSize, uint32_t& sampleRate, uint32_t& bitsPerSample,
                     uint32_t& packedPayloadSize);

enum class ConvertStatus {
    kOk,
    kCannotOpenInput,
    kNotWave,
    kNoData,
    kBadFormatChunk,
    kAlreadyPacked,
    kUnsupportedFormat,
    kSameFile,
    kCannotCreateOutput,
    kWriteError,
};

struct ConvertResult {
    ConvertStatus status = ConvertStatus::kOk;
    std::string reason;        // printable, empty on success
    uint32_t dataSize = 0;     // sample bytes coded
    uint32_t payloadSize = 0;
    uint32_t sampleRate = 0;
    uint32_t bitsPerSample = 0;
    uint16_t channels = 0;
    bool dataClamped = false;  // the data chunk claimed more bytes than the file holds

    bool ok() const { return status == ConvertStatus::kOk; }
    explicit operator bool() const { return ok(); }
};

// Converts one source file into a QSX file. The output is written to a temporary
// file beside outputPath and renamed over it only when complete, so a failure
// leaves no partial file and keeps an older output.
ConvertResult ConvertFile(const char* outputPath, const char* inputPath);

// How one conversion runs; the output bytes are the same for every setting.
struct ConvertOptions {
    // Threads for this one file, the calling thread included: 1 uses the calling
    // thread alone (what the two-argument form does), 0 one per processor.
    unsigned threads = 1;
    // Handed to the encoder: see EncodeOptions::progress.
    std::function<void(uint64_t bytesCoded)> progress;
};
ConvertResult ConvertFile(const char* outputPath, const char* inputPath, const ConvertOptions& options);

enum class DecodeStatus {
    kOk,
    kTruncated,        // the payload ended before the last value
    kBadCode,          // an escape where a value must be
    kLevelOutOfRange,  // a level leaving 0 to 4095
    kSampleOutOfRange, // a sample leaving the 16-bit range
};

struct DecodeResult {
    DecodeStatus status = DecodeStatus::kOk;
    uint32_t samplesDecoded = 0;
    std::string reason;
    bool ok() const { return status == DecodeStatus::kOk; }
};

// Reads valueCount values from a payload of payloadSize bytes that starts at the
// source's position, handing the samples to sink in blocks. A sink returning false
// stops the decoding (reported as success with the samples so far).
using SampleSink = std::function<bool(const int16_t* samples, size_t count)>;
DecodeResult DecodePayload(BitStream& source, uint32_t payloadSize, uint32_t valueCount, const SampleSink& sink);
