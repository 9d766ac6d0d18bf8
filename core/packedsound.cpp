// QSX header, source header reading, file conversion and payload reading.
#include "packedsound.h"

#include "bitstream.h"
#include "encoder.h"
#include "filesystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Reads the headers of WAVE and QSX files, converts one file to QSX and decodes a payload back to
// samples. ReadSoundHeaderInfo leaves the stream at the first byte after the header it accepts,
// which is where the encoder called by ConvertFile starts reading. ConvertFile builds the output
// in a temporary file, goes back to fill in the header and then renames the file over the target.
// DecodePayload goes the other way: FieldReader cuts bit fields out of 32-bit words, and each
// value moves a level whose table entry is added to the running sample.
uint32_t U32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Low byte first: the bytes 0x10 0x27 give 0x2710, which is 10000.
uint16_t U16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Writes the low byte first whatever the machine's own byte order, so U32 reads back the same
// value: 0x100 is stored as 00 01 00 00.
void PutU32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

} // namespace

void PackedSoundHeader::ToBytes(uint8_t out[kPackedHeaderSize]) const
{
    PutU32(out + 0, magic);
    PutU32(out + 4, version);
    PutU32(out + 8, payloadSize);
    PutU32(out + 12, dataSize);
    PutU32(out + 16, sampleRate);
    PutU32(out + 20, bitsPerSample);
    PutU32(out + 24, reserved[0]);
    PutU32(out + 28, reserved[1]);
}

// Accepts any 32 bytes. The defaults of magic and version are overwritten, so IsPacked on the
// result judges the bytes that were read.
PackedSoundHeader PackedSoundHeader::FromBytes(const uint8_t in[kPackedHeaderSize])
{
    PackedSoundHeader h;
    h.magic = U32(in + 0);
    h.version = U32(in + 4);
    h.payloadSize = U32(in + 8);
    h.dataSize = U32(in + 12);
    h.sampleRate = U32(in + 16);
    h.bitsPerSample = U32(in + 20);
    h.reserved[0] = U32(in + 24);
    h.reserved[1] = U32(in + 28);
    return h;
}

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
    }
    return "unreadable header";
}

// Tries the QSX header first, then rewinds and walks the RIFF chunks. On kOk the stream stands at
// byte 32 of a QSX file or at the first byte inside the data chunk. On other results info may be
// partly filled.
HeaderStatus ReadSoundHeaderInfo(BitStream& stream, SoundHeaderInfo& info)
{
    info = SoundHeaderInfo{};
    uint8_t head[kPackedHeaderSize];
    // A file shorter than 32 bytes skips this test and can still be read as a small WAVE file
    // below.
    if (stream.Read(head, sizeof head) == sizeof head) {
        const PackedSoundHeader h = PackedSoundHeader::FromBytes(head);
        if (h.IsPacked()) {
            info.packed = true;
            info.packedPayloadSize = h.payloadSize;
            info.dataSize = h.dataSize;
            info.declaredDataSize = h.dataSize;
            info.sampleRate = h.sampleRate;
            info.bitsPerSample = h.bitsPerSample;
            return HeaderStatus::kOk;
        }
    }
    // The first read moved the stream, so the walk has to start over. The 12 bytes are "RIFF", a
    // size that is not used here, and "WAVE".
    if (!stream.Seek(0) || stream.Read(head, 12) != 12 || memcmp(head, "RIFF", 4) != 0 ||
        memcmp(head + 8, "WAVE", 4) != 0)
        return HeaderStatus::kNotWave;

    // Sizes come from the file and cannot be trusted: every step is checked against
    // the end in 64 bits, and a chunk that claims to run past the end ends the walk.
    const uint64_t end = stream.Size();
    uint64_t pos = 12;
    bool foundData = false;
    uint64_t dataStart = 0;
    for (;;) {
        uint8_t chunk[8];
        if (stream.Read(chunk, 8) != 8)
            break;
        // From here to the end of the pass pos marks the first byte of the chunk's contents.
        pos += 8;
        const uint32_t size = U32(chunk + 4);
        // Chunks take an even number of bytes: a size of 13 occupies 14, and 14 stays 14. Widening
        // before the addition keeps 0xFFFFFFFF from wrapping to 0, which would make the walk step
        // into the chunk instead of over it.
        const uint64_t padded = (static_cast<uint64_t>(size) + 1) & ~static_cast<uint64_t>(1);
        if (memcmp(chunk, "data", 4) == 0) {
            foundData = true;
            dataStart = pos;
            info.declaredDataSize = size;
            // Cuts the claimed size to what the file holds: with end at 1044 and pos at 44, a
            // claim of 5000 becomes 1000. declaredDataSize keeps the 5000, so the cut can be
            // noticed later.
            info.dataSize = static_cast<uint32_t>(std::min<uint64_t>(size, end > pos ? end - pos : 0));
            // A rate other than 0 shows that a format chunk has been read, so nothing more is
            // needed. Otherwise the walk goes on, because the format chunk may follow the data.
            if (info.sampleRate != 0)
                break;
        } else if (memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 14)
                return HeaderStatus::kShortFormat;
            // 40 bytes reach the sub-format of WAVE_FORMAT_EXTENSIBLE; 16 are required.
            uint8_t body[40] = {0};
            const uint32_t want = std::min<uint32_t>(size, sizeof body);
            const uint32_t got = stream.Read(body, want);
            // Refuses a chunk that the file's end cuts off within its first 16 bytes, since the
            // missing fields would be taken as the zeros in body. A 14-byte chunk needs only its
            // own 14.
            if (got < std::min<uint32_t>(size, 16))
                return HeaderStatus::kShortFormat;
            info.hasFormat = true;
            info.formatTag = U16(body);
            info.channels = U16(body + 2);
            info.sampleRate = U32(body + 4);
            info.formatHasBits = size >= 16;
            // A 14- or 15-byte chunk (the old WAVEFORMAT) has no bits field; such
            // files were written by programs that only knew 16-bit samples.
            info.bitsPerSample = info.formatHasBits ? U16(body + 14) : 16;
            // The sub-format's first two bytes, at offset 24, hold the real tag, hence the 26
            // bytes. Without them the tag stays kFormatExtensible, which FormatProblem treats like
            // PCM.
            if (info.formatTag == kFormatExtensible && size >= 40 && got >= 26)
                info.formatTag = U16(body + 24);
        }
        const uint64_t next = pos + padded;
        // A chunk ending exactly at the end passes, and the next 8-byte read then ends the loop.
        // Seek is given 32 bits, so a larger position must stop here before the cast cuts it.
        if (next > end || next > 0xFFFFFFFFull || !stream.Seek(static_cast<uint32_t>(next)))
            break;
        pos = next;
    }
    if (!foundData)
        return HeaderStatus::kNoData;
    // The walk may have gone past the data in search of the format chunk, so the stream is put
    // back for the caller to read samples.
    if (!stream.Seek(static_cast<uint32_t>(dataStart)))
        return HeaderStatus::kNoData;
    return HeaderStatus::kOk;
}

bool ReadSoundHeader(BitStream& stream, uint32_t& dataSize, uint32_t& sampleRate, uint32_t& bitsPerSample,
                     uint32_t& packedPayloadSize)
{
    // Clearing all four first means a failed call leaves zeros, not the caller's old values. On
    // success a packedPayloadSize of 0 means a WAVE file or a QSX header without a payload.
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

namespace {

// Empty when the source's samples are 16-bit integer PCM, else why they are not.
std::string FormatProblem(const SoundHeaderInfo& info)
{
    // A WAVE file without a format chunk passes too: its data is converted as 16-bit samples, with
    // a sample rate of 0.
    if (!info.hasFormat || info.packed)
        return {};
    std::string what;
    if (info.formatTag == kFormatFloat)
        what = std::to_string(info.bitsPerSample) + "-bit floating point";
    else if (info.formatTag != kFormatPcm && info.formatTag != kFormatExtensible) {
        char tag[8];
        snprintf(tag, sizeof tag, "0x%04X", info.formatTag);
        what = std::string("format tag ") + tag + " (not PCM)";
    } else if (info.bitsPerSample != 16)
        what = std::to_string(info.bitsPerSample) + "-bit PCM";
    else if (info.channels == 0)
        return "the format chunk gives 0 channels";
    else
        return {};
    return "unsupported sample format: " + what + "; only 16-bit PCM can be converted";
}

// Works on a copy of the result, so what was filled in before the failure, such as dataSize and
// channels, still reaches the caller.
ConvertResult Fail(ConvertResult r, ConvertStatus status, std::string reason)
{
    r.status = status;
    r.reason = std::move(reason);
    return r;
}

} // namespace

ConvertResult ConvertFile(const char* outputPath, const char* inputPath)
{
    return ConvertFile(outputPath, inputPath, ConvertOptions{});
}

// The source's header and format are checked before any output is created, so a refused source
// leaves nothing behind. Once the temporary file is open, every failure path removes it.
ConvertResult ConvertFile(const char* outputPath, const char* inputPath, const ConvertOptions& options)
{
    ConvertResult result;
    FileBitStream input;
    // Cleared so that an error left by an earlier call is not reported as the reason for this one.
    errno = 0;
    if (!input.Open(inputPath, kModeRead))
        return Fail(result, ConvertStatus::kCannotOpenInput, "cannot open: " + fsys::LastErrorText());

    SoundHeaderInfo info;
    switch (ReadSoundHeaderInfo(input, info)) {
    case HeaderStatus::kOk:
        break;
    case HeaderStatus::kNotWave:
        return Fail(result, ConvertStatus::kNotWave, "not a RIFF/WAVE file");
    case HeaderStatus::kNoData:
        return Fail(result, ConvertStatus::kNoData, "no data chunk: the file holds no sound");
    case HeaderStatus::kShortFormat:
        return Fail(result, ConvertStatus::kBadFormatChunk, "damaged format chunk (shorter than 14 bytes)");
    }
    if (info.packed && info.packedPayloadSize > 0)
        return Fail(result, ConvertStatus::kAlreadyPacked, "already a QSX file");
    if (info.packed) {
        // A packed header with no payload: what follows is taken as samples, but never
        // more than the file holds.
        const uint32_t size = input.Size();
        // A 1032-byte file holds 1000 bytes after its header, so a dataSize of 4000 becomes 1000,
        // while 600 stays 600.
        info.dataSize = std::min(info.dataSize, size > kPackedHeaderSize ? size - kPackedHeaderSize : 0);
    }
    const std::string problem = FormatProblem(info);
    if (!problem.empty())
        return Fail(result, ConvertStatus::kUnsupportedFormat, problem);

    result.dataSize = info.dataSize;
    result.sampleRate = info.sampleRate;
    result.bitsPerSample = info.bitsPerSample;
    result.channels = info.channels;
    // Set only for a WAVE data chunk that was cut; the cut made above for a QSX header does not
    // count.
    result.dataClamped = !info.packed && info.dataSize < info.declaredDataSize;

    const std::string target = outputPath;
    // Output goes to a temporary file first, but the final rename would still put it in the
    // source's place.
    if (fsys::SameFile(target, inputPath))
        return Fail(result, ConvertStatus::kSameFile, "the output " + target + " would replace its own source");

    const std::string temporary = fsys::TemporaryPathBeside(target);
    FileBitStream output;
    errno = 0;
    if (!output.Open(temporary.c_str(), kModeWrite))
        return Fail(result, ConvertStatus::kCannotCreateOutput,
                    "cannot create " + target + ": " + fsys::LastErrorText());

    // Holds the header's place with zeros, because the payload size is known only after encoding.
    // Until the real header is written, IsPacked rejects the file.
    uint8_t header[kPackedHeaderSize] = {0};
    output.Write(header, sizeof header);
    EncodeOptions encoding;
    encoding.threads = options.threads;
    encoding.progress = options.progress;
    uint32_t payload = 0;
    try {
        payload = SoundEncoder::Encode(input, output, info.dataSize, encoding);
    } catch (const std::bad_alloc&) {
        // Errors are returned, never thrown: not even the encoder's first block fitted.
        output.Close();
        fsys::RemoveFile(temporary);
        return Fail(result, ConvertStatus::kWriteError, "not enough memory to convert");
    }

    PackedSoundHeader h;
    h.payloadSize = payload;
    h.dataSize = info.dataSize;
    h.sampleRate = info.sampleRate;
    h.bitsPerSample = info.bitsPerSample;
    h.ToBytes(header);
    errno = 0;
    // The header goes over the 32 zero bytes, so the payload behind it stays where it is.
    bool written = output.Seek(0) && output.Write(header, sizeof header) == sizeof header;
    // CloseChecked stands first so that the file is closed even when the header write failed; the
    // other way round, && would skip it.
    written = output.CloseChecked() && written;
    const bool readFailed = input.Failed();
    input.Close();
    if (!written || readFailed) {
        const std::string why = fsys::LastErrorText();
        fsys::RemoveFile(temporary);
        // When reading and writing both failed, the read error is the one reported.
        if (readFailed)
            return Fail(result, ConvertStatus::kWriteError, "read error in the source: " + why);
        return Fail(result, ConvertStatus::kWriteError, "cannot write " + target + ": " + why);
    }
    std::string error;
    // The target's name is touched only now, with a complete file that closed without error.
    if (!fsys::RenameOver(temporary, target, error)) {
        fsys::RemoveFile(temporary);
        return Fail(result, ConvertStatus::kCannotCreateOutput, "cannot create " + target + ": " + error);
    }
    result.payloadSize = payload;
    return result;
}

namespace {

// Reads the payload's 32-bit little-endian words and the fields packed in them.
class FieldReader {
public:
    FieldReader(BitStream& from, uint32_t payloadSize) : source(from), left(payloadSize) {}

    // A field that straddles two words has its high part in the first.
    bool Read(uint32_t n, uint32_t& value)
    {
        // A width of 0 takes no bits and must not load a word, or a payload that ends here would
        // be reported as truncated.
        if (n == 0) {
            value = 0;
            return true;
        }
        // The next word is loaded only when a bit of it is needed, so a payload may end exactly on
        // a word boundary.
        if (used == 32 && !Load())
            return false;
        const uint32_t avail = 32 - used;
        if (n <= avail) {
            value = (word >> used) & Mask(n);
            used += n;
            return true;
        }
        // With 30 bits used and n = 5, the word's last 2 bits become the high part and the next
        // word's lowest 3 bits the low part, leaving used at 3.
        const uint32_t high = word >> used;
        const uint32_t r = n - avail;
        if (!Load())
            return false;
        value = (high << r) | (word & Mask(r));
        used = r;
        return true;
    }

private:
    // Shifting a 32-bit value by 32 is undefined, so the full width has its own case.
    static uint32_t Mask(uint32_t n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1; }

    bool Load()
    {
        if (have - pos < 4) {
            const uint32_t rest = have - pos;
            memmove(block, block + pos, rest);
            have = rest;
            pos = 0;
            // left caps the request, so bytes that follow the payload in the source are never read
            // as part of it.
            const uint32_t want = std::min<uint32_t>(sizeof block - have, left);
            const uint32_t got = want ? source.Read(block + have, want) : 0;
            left -= got;
            have += got;
            if (have - pos < 4)
                return false;
        }
        word = U32(block + pos);
        pos += 4;
        used = 0;
        return true;
    }

    BitStream& source;
    uint32_t left;
    uint8_t block[1 << 16];
    uint32_t have = 0;
    uint32_t pos = 0;
    uint32_t word = 0;
    uint32_t used = 32;
};

// Values are counted from 1: a failure after 10 decoded samples is reported at value 11.
DecodeResult DecodeFailure(DecodeResult r, DecodeStatus status, const std::string& what)
{
    r.status = status;
    r.reason = what + " at value " + std::to_string(r.samplesDecoded + 1);
    return r;
}

} // namespace

DecodeResult DecodePayload(BitStream& source, uint32_t payloadSize, uint32_t valueCount, const SampleSink& sink)
{
    DecodeResult result;
    // The reader holds a 64 KiB block, so it is put on the heap and not on the stack.
    auto fields = std::make_unique<FieldReader>(source, payloadSize);
    const std::vector<int32_t>& levelValue = deltaQuantizer.levelValue;
    uint32_t k = 0;
    int32_t level = kStartLevel;
    int32_t sample = 0;
    int16_t out[4096];
    size_t filled = 0;
    // Returns false only when the sink asks to stop. An empty block is not handed over, so the
    // sink never sees a count of 0.
    auto flush = [&]() {
        const bool more = filled == 0 || sink(out, filled);
        filled = 0;
        return more;
    };
    for (uint32_t i = 0; i < valueCount; ++i) {
        uint32_t sign = 0;
        uint32_t magnitude = 0;
        if (!fields->Read(1, sign) || !fields->Read(k, magnitude)) {
            flush();
            return DecodeFailure(result, DecodeStatus::kTruncated, "payload ends early");
        }
        // A sign with magnitude 0 would be minus zero, which no value needs, so it serves as the
        // escape: 4 bits of new width follow, then the value itself. As k starts at 0, only zero
        // steps can be coded before the first escape.
        if (sign == 1 && magnitude == 0) {
            if (!fields->Read(4, k) || !fields->Read(1, sign) || !fields->Read(k, magnitude)) {
                flush();
                return DecodeFailure(result, DecodeStatus::kTruncated, "payload ends early");
            }
            if (sign == 1 && magnitude == 0) {
                flush();
                return DecodeFailure(result, DecodeStatus::kBadCode, "two width changes in a row");
            }
        }
        // A width of at most 15 bits keeps the step within 32767 either way: sign 1 and magnitude
        // 5 take the level from 100 to 95.
        const int32_t d = sign ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
        level += d;
        if (level < 0 || level > deltaQuantizer.levelCount) {
            flush();
            return DecodeFailure(result, DecodeStatus::kLevelOutOfRange, "level leaves 0 to 4095");
        }
        sample += levelValue[static_cast<size_t>(level)];
        if (sample < -32768 || sample > 32767) {
            flush();
            return DecodeFailure(result, DecodeStatus::kSampleOutOfRange, "sample leaves the 16-bit range");
        }
        out[filled++] = static_cast<int16_t>(sample);
        ++result.samplesDecoded;
        // Stopping at the sink's wish returns kOk, and samplesDecoded includes the block it was
        // just given.
        if (filled == sizeof out / sizeof out[0] && !flush())
            return result;
    }
    flush();
    return result;
}
