// Reading a source's header: a QSX header, or the chunk list of a RIFF/WAVE (or
// RF64/WAVE) file with its format and data chunks.
#pragma once

#include <cstdint>

class BitStream;

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

// What the header reader found.
struct SoundHeaderInfo {
    uint32_t dataSize = 0;          // sample bytes present (clamped to the file; at most 0xFFFFFFFF)
    uint32_t declaredDataSize = 0;  // what the data chunk's size field said (at most 0xFFFFFFFF)
    uint64_t dataBytes = 0;         // sample bytes present, in full (an RF64 data chunk passes 4 GB)
    uint64_t declaredDataBytes = 0;
    uint32_t sampleRate = 0;
    uint32_t bitsPerSample = 0;     // the container size of one sample
    uint32_t packedPayloadSize = 0; // nonzero only for a packed input
    bool packed = false;
    bool rf64 = false;              // an RF64 file: sizes come from its ds64 chunk
    bool hasFormat = false;
    uint16_t formatTag = 0;         // for WAVE_FORMAT_EXTENSIBLE, the tag its sub-format GUID begins with
    bool extensible = false;
    uint16_t validBits = 0;         // extensible only, for information
    uint16_t channels = 0;
    uint16_t blockAlign = 0;
    bool formatHasBits = false;     // false for a 14- or 15-byte format chunk
};

enum class HeaderStatus {
    kOk,
    kNotWave,          // neither RIFF/WAVE nor a packed header
    kNoData,           // no data chunk
    kShortFormat,      // a format chunk below 14 bytes, or cut off
    kCutShort,         // the file ends inside a chunk header before the chunks needed
    kReadError,        // the stream reported a read error
};

const char* HeaderStatusText(HeaderStatus status);
// A stable name for each status ("not_wave", "short_format"), for scripts.
const char* HeaderStatusName(HeaderStatus status);

// Reads a packed header or walks a RIFF/WAVE chunk list. On success the stream is at
// byte 32 of a packed file or at the first sample byte. Chunk sizes that run past
// the end of the stream end the walk; a data chunk's size is clamped to the bytes
// present. Positions are 64-bit, so no size field can wrap them. A walk that ends
// with no bytes left is a clean end; one that ends inside a chunk header is a cut
// file unless the format and data chunks were both found already.
HeaderStatus ReadSoundHeaderInfo(BitStream& stream, SoundHeaderInfo& info);

bool ReadSoundHeader(BitStream& stream, uint32_t& dataSize, uint32_t& sampleRate, uint32_t& bitsPerSample,
                     uint32_t& packedPayloadSize);
