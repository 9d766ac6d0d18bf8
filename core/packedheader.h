// The 32-byte header of a QSX file.
#pragma once

#include <cstdint>

// Fixes the layout of the header that starts a QSX file. Magic and version have their defaults, so
// a writer sets only the sizes and the sound's format.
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
    // Judges magic and version only; the sizes stay unchecked.
    bool IsPacked() const { return magic == kPackedMagic && version == kPackedVersion; }
};
