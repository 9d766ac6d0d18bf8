// The conversion rules and the conversion of one source stream into a QSX stream.
#include "convert.h"

#include "bitstream.h"
#include "encoder.h"
#include "packedheader.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace {

ConvertResult Fail(ConvertResult r, ConvertStatus status, std::string reason)
{
    r.status = status;
    r.reason = std::move(reason);
    return r;
}

// Passes writes on to the real output and remembers whether any fell short, which
// the encoder itself does not check.
class CheckedSink : public BitStream {
public:
    explicit CheckedSink(BitStream& to) : out(to) { SetMode(kModeWrite); }
    ~CheckedSink() override = default;

    uint32_t Tell() override { return out.Tell(); }
    uint32_t Seek(uint32_t position) override { return out.Seek(position); }
    uint32_t Read(void* buffer, uint32_t count) override { return out.Read(buffer, count); }
    uint32_t Write(const void* buffer, uint32_t count) override
    {
        const uint32_t put = out.Write(buffer, count);
        if (put < count)
            shortWrite = true;
        return put;
    }
    uint32_t Size() override { return out.Size(); }
    int Error() const override { return out.Error(); }

    bool shortWrite = false;

private:
    BitStream& out;
};

} // namespace

std::string ConvertibilityProblem(const SoundHeaderInfo& info)
{
    if (info.packed)
        return info.packedPayloadSize > 0 ? "already a QSX file" : std::string();
    if (!info.hasFormat)
        return {};
    std::string what;
    if (info.extensible && !info.knownSubFormat) {
        char tag[8];
        snprintf(tag, sizeof tag, "0x%04X", info.formatTag);
        what = std::string("an extensible sub-format outside the standard ones (tag ") + tag + ")";
    } else if (info.formatTag == kFormatFloat)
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

ConvertResult ReadSource(BitStream& in, SoundHeaderInfo& info)
{
    ConvertResult result;
    switch (ReadSoundHeaderInfo(in, info)) {
    case HeaderStatus::kOk:
        break;
    case HeaderStatus::kNotWave:
        return Fail(result, ConvertStatus::kNotWave, "not a RIFF/WAVE file");
    case HeaderStatus::kNoData:
        return Fail(result, ConvertStatus::kNoData, "no data chunk: the file holds no sound");
    case HeaderStatus::kShortFormat:
        return Fail(result, ConvertStatus::kBadFormatChunk, "damaged format chunk (shorter than 14 bytes)");
    case HeaderStatus::kCutShort:
        return Fail(result, ConvertStatus::kCutShort, "the file ends inside a chunk header (cut short?)");
    case HeaderStatus::kReadError:
        return Fail(result, ConvertStatus::kReadError, "read error: " + StreamErrorText(in.Error()));
    }
    if (info.packed && info.packedPayloadSize > 0)
        return Fail(result, ConvertStatus::kAlreadyPacked, "already a QSX file");
    if (info.packed) {
        // A packed header with no payload: what follows is taken as samples, but never
        // more than the stream holds.
        const uint32_t size = in.Size();
        info.dataSize = std::min(info.dataSize, size > kPackedHeaderSize ? size - kPackedHeaderSize : 0);
        info.dataBytes = info.dataSize;
    }
    const std::string problem = ConvertibilityProblem(info);
    if (!problem.empty())
        return Fail(result, ConvertStatus::kUnsupportedFormat, problem);

    result.dataSize = info.dataSize;
    result.sampleRate = info.sampleRate;
    result.bitsPerSample = info.bitsPerSample;
    result.channels = info.channels;
    constexpr uint64_t kToTheEnd = 0xFFFFFFFF;
    result.declaredDataBytes = info.declaredDataBytes;
    result.dataClamped = !info.packed && info.dataBytes < info.declaredDataBytes && info.declaredDataBytes != kToTheEnd;
    return result;
}

std::string CutShortText(const ConvertResult& result)
{
    const uint64_t perSecond = uint64_t{result.sampleRate} * result.channels * ((result.bitsPerSample + 7) / 8);
    char text[96];
    if (perSecond == 0)
        snprintf(text, sizeof text, "%llu of %llu bytes present", static_cast<unsigned long long>(result.dataSize),
                 static_cast<unsigned long long>(result.declaredDataBytes));
    else
        snprintf(text, sizeof text, "%.1f of %.1f seconds present",
                 static_cast<double>(result.dataSize) / static_cast<double>(perSecond),
                 static_cast<double>(result.declaredDataBytes) / static_cast<double>(perSecond));
    return text;
}

ConvertResult EncodeSource(BitStream& in, const SoundHeaderInfo& info, BitStream& out, const ConvertOptions& options,
                           ConvertResult result)
{
    const auto cannotWrite = [&](const CheckedSink& sink) {
        const int error = sink.Error();
        return Fail(result, ConvertStatus::kWriteError,
                    "cannot write " + options.outputName + ": " + (error ? StreamErrorText(error) : "no room left"));
    };
    CheckedSink sink(out);
    const uint32_t start = out.Tell();
    uint8_t header[kPackedHeaderSize] = {0};
    if (sink.Write(header, sizeof header) != sizeof header)
        return cannotWrite(sink);

    EncodeOptions encoding;
    encoding.threads = options.threads;
    encoding.progress = options.progress;
    uint32_t payload = 0;
    try {
        payload = SoundEncoder::Encode(in, sink, info.dataSize, encoding);
    } catch (const std::bad_alloc&) {
        // Errors are returned, never thrown: not even the encoder's first block fitted.
        return Fail(result, ConvertStatus::kOutOfMemory, "not enough memory to convert");
    }
    if (in.Error())
        return Fail(result, ConvertStatus::kReadError, "read error in the source: " + StreamErrorText(in.Error()));
    if (sink.shortWrite)
        return cannotWrite(sink);

    PackedSoundHeader h;
    h.payloadSize = payload;
    h.dataSize = info.dataSize;
    h.sampleRate = info.sampleRate;
    h.bitsPerSample = info.bitsPerSample;
    h.ToBytes(header);
    if (!sink.Seek(start) || sink.Write(header, sizeof header) != sizeof header ||
        !sink.Seek(start + kPackedHeaderSize + payload))
        return cannotWrite(sink);
    result.payloadSize = payload;
    return result;
}

ConvertResult ConvertStream(BitStream& in, BitStream& out, const ConvertOptions& options)
{
    SoundHeaderInfo info;
    const ConvertResult accepted = ReadSource(in, info);
    if (!accepted)
        return accepted;
    return EncodeSource(in, info, out, options, accepted);
}
