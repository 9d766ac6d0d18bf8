// The source header reader: a QSX header, or a RIFF/WAVE or RF64/WAVE chunk walk.
#include "wavheader.h"

#include "bitstream.h"
#include "bytes.h"
#include "packedheader.h"

#include <algorithm>
#include <cstring>

namespace {

void ReadFormatBody(const uint8_t* body, uint32_t size, SoundHeaderInfo& info)
{
    info.hasFormat = true;
    info.formatTag = LoadU16(body);
    info.channels = LoadU16(body + 2);
    info.sampleRate = LoadU32(body + 4);
    info.blockAlign = LoadU16(body + 12);
    info.formatHasBits = size >= 16;
    // A 14- or 15-byte chunk (the old WAVEFORMAT) has no bits field; such files were
    // written by programs that only knew 16-bit samples.
    info.bitsPerSample = info.formatHasBits ? LoadU16(body + 14) : 16;
    if (info.formatTag == kFormatExtensible) {
        info.extensible = true;
        if (size >= 40) {
            info.validBits = LoadU16(body + 18);
            info.formatTag = LoadU16(body + 24);
        }
    }
}

// A data chunk whose size says 0 but which has bytes after it that are not another
// chunk: the size was never filled in (a recording cut off while it was written, or
// a program writing to a pipe). Its samples run to the end of the file. An empty data
// chunk followed by a real chunk stays empty.
bool IsStreamedDataChunk(BitStream& stream, uint64_t pos, uint64_t end)
{
    if (end <= pos)
        return false;
    if (end - pos < 8)
        return true;
    uint8_t next[8];
    if (stream.Read(next, sizeof next) != sizeof next || !stream.Seek(static_cast<uint32_t>(pos)))
        return false;
    for (int i = 0; i < 4; ++i)
        if (next[i] < 0x20 || next[i] > 0x7E)
            return true;
    return pos + 8 + LoadU32(next + 4) > end;
}

} // namespace

const char* HeaderStatusText(HeaderStatus status)
{
    switch (status) {
    case HeaderStatus::kOk:
        return "ok";
    case HeaderStatus::kNotWave:
        return "not a RIFF/WAVE file";
    case HeaderStatus::kNoData:
        return "no data chunk";
    case HeaderStatus::kShortFormat:
        return "format chunk too short";
    case HeaderStatus::kCutShort:
        return "the file ends inside a chunk header";
    case HeaderStatus::kReadError:
        return "read error";
    }
    return "unreadable header";
}

const char* HeaderStatusName(HeaderStatus status)
{
    switch (status) {
    case HeaderStatus::kOk:
        return "ok";
    case HeaderStatus::kNotWave:
        return "not_wave";
    case HeaderStatus::kNoData:
        return "no_data";
    case HeaderStatus::kShortFormat:
        return "short_format";
    case HeaderStatus::kCutShort:
        return "cut_short";
    case HeaderStatus::kReadError:
        return "read_error";
    }
    return "unknown";
}

HeaderStatus ReadSoundHeaderInfo(BitStream& stream, SoundHeaderInfo& info)
{
    info = SoundHeaderInfo{};
    uint8_t head[kPackedHeaderSize];
    if (stream.Read(head, sizeof head) == sizeof head) {
        const PackedSoundHeader h = PackedSoundHeader::FromBytes(head);
        if (h.IsPacked()) {
            info.packed = true;
            info.packedPayloadSize = h.payloadSize;
            info.dataSize = info.declaredDataSize = h.dataSize;
            info.dataBytes = info.declaredDataBytes = h.dataSize;
            info.sampleRate = h.sampleRate;
            info.bitsPerSample = h.bitsPerSample;
            return HeaderStatus::kOk;
        }
    }
    if (stream.Error())
        return HeaderStatus::kReadError;
    if (!stream.Seek(0) || stream.Read(head, 12) != 12)
        return stream.Error() ? HeaderStatus::kReadError : HeaderStatus::kNotWave;
    info.rf64 = memcmp(head, "RF64", 4) == 0;
    if ((memcmp(head, "RIFF", 4) != 0 && !info.rf64) || memcmp(head + 8, "WAVE", 4) != 0)
        return HeaderStatus::kNotWave;

    // Sizes come from the file and cannot be trusted: every step is checked against
    // the end in 64 bits, and a chunk that claims to run past the end ends the walk.
    const uint64_t end = stream.LongSize();
    uint64_t pos = 12;
    bool foundData = false;
    bool cut = false;
    uint64_t dataStart = 0;
    uint64_t ds64DataSize = 0;
    bool haveDs64 = false;
    for (;;) {
        uint8_t chunk[8];
        const uint32_t got = stream.Read(chunk, 8);
        if (got != 8) {
            cut = got != 0;
            break;
        }
        pos += 8;
        uint64_t size = LoadU32(chunk + 4);
        if (info.rf64 && memcmp(chunk, "ds64", 4) == 0) {
            // The RIFF size, the data size and the sample count, 64 bits each.
            uint8_t body[24];
            if (size < sizeof body || stream.Read(body, sizeof body) != sizeof body) {
                cut = true;
                break;
            }
            haveDs64 = true;
            ds64DataSize = LoadU64(body + 8);
        } else if (memcmp(chunk, "data", 4) == 0) {
            if (info.rf64 && haveDs64 && size == 0xFFFFFFFFu)
                size = ds64DataSize;
            else if (size == 0 && !info.rf64 && IsStreamedDataChunk(stream, pos, end))
                size = end - pos;
            // "To the end" in a plain RIFF file past 4 GB (a recorder that never came
            // back to write the size): the samples are all the file holds, not the
            // first 4 GB of them, so a file too long for a QSX header is refused as too
            // long rather than cut in silence.
            else if (size == 0xFFFFFFFFu && !info.rf64 && end > pos && end - pos > size)
                size = end - pos;
            foundData = true;
            dataStart = pos;
            info.declaredDataBytes = size;
            info.dataBytes = std::min<uint64_t>(size, end > pos ? end - pos : 0);
            info.declaredDataSize = static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFFu));
            info.dataSize = static_cast<uint32_t>(std::min<uint64_t>(info.dataBytes, 0xFFFFFFFFu));
            if (info.sampleRate != 0)
                break;
        } else if (memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 14)
                return HeaderStatus::kShortFormat;
            // 40 bytes reach the sub-format of WAVE_FORMAT_EXTENSIBLE; 16 are required.
            uint8_t body[40] = {0};
            const auto want = static_cast<uint32_t>(std::min<uint64_t>(size, sizeof body));
            const uint32_t read = stream.Read(body, want);
            if (read < std::min<uint64_t>(size, 16))
                return stream.Error() ? HeaderStatus::kReadError : HeaderStatus::kShortFormat;
            ReadFormatBody(body, read < want ? read : static_cast<uint32_t>(size), info);
        }
        const uint64_t padded = (size + 1) & ~uint64_t{1};
        const uint64_t next = pos + padded;
        if (next > end || next > 0xFFFFFFFFull || !stream.Seek(static_cast<uint32_t>(next)))
            break;
        pos = next;
    }
    if (stream.Error())
        return HeaderStatus::kReadError;
    if (cut && !(foundData && info.hasFormat))
        return HeaderStatus::kCutShort;
    if (!foundData)
        return HeaderStatus::kNoData;
    if (!stream.Seek(static_cast<uint32_t>(dataStart)))
        return HeaderStatus::kNoData;
    return HeaderStatus::kOk;
}

bool ReadSoundHeader(BitStream& stream, uint32_t& dataSize, uint32_t& sampleRate, uint32_t& bitsPerSample,
                     uint32_t& packedPayloadSize)
{
    dataSize = sampleRate = bitsPerSample = packedPayloadSize = 0;
    SoundHeaderInfo info;
    if (ReadSoundHeaderInfo(stream, info) != HeaderStatus::kOk)
        return false;
    dataSize = info.dataSize;
    sampleRate = info.sampleRate;
    bitsPerSample = info.bitsPerSample;
    packedPayloadSize = info.packedPayloadSize;
    return true;
}
