// The conversion rules and the conversion of one source stream into a QSX stream.
#include "convert.h"

#include "bitstream.h"
#include "encoder.h"
#include "packedheader.h"
#include "samplesource.h"

#include <algorithm>
#include <atomic>
#include <memory>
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

    // Set on the thread that joins the codes to the output, read by the caller's.
    std::atomic<bool> shortWrite{false};

private:
    BitStream& out;
};

// Counts the bytes the source delivers, so a source that ends before the size it
// announced when it was opened is told apart from one that was whole.
class CountingSource : public BitStream {
public:
    explicit CountingSource(BitStream& from) : in(from) { SetMode(kModeRead); }
    ~CountingSource() override = default;

    uint32_t Tell() override { return in.Tell(); }
    uint32_t Seek(uint32_t position) override { return in.Seek(position); }
    uint32_t Read(void* buffer, uint32_t count) override
    {
        const uint32_t got = in.Read(buffer, count);
        delivered += got;
        return got;
    }
    uint32_t Write(const void*, uint32_t) override { return 0; }
    uint32_t Size() override { return in.Size(); }
    uint64_t LongSize() override { return in.LongSize(); }
    int Error() const override { return in.Error(); }

    uint64_t delivered = 0;

private:
    BitStream& in;
};

} // namespace

namespace {

std::string Problem(const SoundHeaderInfo& info, SampleEncoding& encoding, ConvertStatus& status)
{
    encoding = SampleEncoding::kPcm16;
    status = ConvertStatus::kAlreadyPacked;
    if (info.packed && info.packedPayloadSize > 0)
        return "already a QSX file";
    status = ConvertStatus::kUnsupportedFormat;
    std::string problem = SampleFormatProblem(info, encoding);
    if (!problem.empty())
        return problem;
    status = ConvertStatus::kTooLong;
    const uint64_t bytes16 = 2 * (info.dataBytes / SampleBytes(encoding));
    if (bytes16 > 0xFFFFFFFFull)
        return "too long: its samples make " + std::to_string(bytes16) +
               " bytes at 16 bits, more than the 4 GB a QSX header can record";
    status = ConvertStatus::kOk;
    return {};
}

} // namespace

bool IsStreamedDataSize(uint64_t declared, uint16_t blockAlign)
{
    // sox, writing where it cannot seek back, puts the whole frames below 0x7FFFF000.
    constexpr uint64_t kSoxUnknown = 0x7FFFF000;
    return declared == 0xFFFFFFFFu || (blockAlign > 0 && declared == kSoxUnknown - kSoxUnknown % blockAlign);
}

std::string ConvertibilityProblem(const SoundHeaderInfo& info, SampleEncoding& encoding)
{
    ConvertStatus status;
    return Problem(info, encoding, status);
}

std::string ConvertibilityProblem(const SoundHeaderInfo& info)
{
    SampleEncoding encoding;
    return ConvertibilityProblem(info, encoding);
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
    if (info.packed && info.packedPayloadSize == 0) {
        // A packed header with no payload: what follows is taken as samples, but never
        // more than the stream holds.
        const uint32_t size = in.Size();
        info.dataSize = std::min(info.dataSize, size > kPackedHeaderSize ? size - kPackedHeaderSize : 0);
        info.dataBytes = info.dataSize;
    }
    ConvertStatus status;
    const std::string problem = Problem(info, result.encoding, status);
    if (!problem.empty())
        return Fail(result, status, problem);

    // 16-bit samples are coded as they stand (and the header keeps the source's
    // figures, an odd byte included); others as the 16-bit samples they become.
    const bool asItIs = result.encoding == SampleEncoding::kPcm16;
    result.dataSize = asItIs ? info.dataSize
                             : static_cast<uint32_t>(2 * (info.dataBytes / SampleBytes(result.encoding)));
    result.sampleRate = info.sampleRate;
    result.bitsPerSample = asItIs ? info.bitsPerSample : 16;
    result.channels = info.channels;
    result.declaredDataBytes = info.declaredDataBytes;
    result.dataClamped = !info.packed && info.dataBytes < info.declaredDataBytes &&
                         !IsStreamedDataSize(info.declaredDataBytes, info.blockAlign);
    return result;
}

const char* ConvertStatusName(ConvertStatus status)
{
    switch (status) {
    case ConvertStatus::kOk:
        return "ok";
    case ConvertStatus::kCannotOpenInput:
        return "cannot_open_input";
    case ConvertStatus::kReadError:
        return "read_error";
    case ConvertStatus::kSourceChanged:
        return "source_changed";
    case ConvertStatus::kNotWave:
        return "not_wave";
    case ConvertStatus::kNoData:
        return "no_data";
    case ConvertStatus::kCutShort:
        return "cut_short";
    case ConvertStatus::kBadFormatChunk:
        return "bad_format_chunk";
    case ConvertStatus::kAlreadyPacked:
        return "already_packed";
    case ConvertStatus::kUnsupportedFormat:
        return "unsupported_format";
    case ConvertStatus::kTooLong:
        return "too_long";
    case ConvertStatus::kSameFile:
        return "same_file";
    case ConvertStatus::kCannotCreateOutput:
        return "cannot_create_output";
    case ConvertStatus::kWriteError:
        return "write_error";
    case ConvertStatus::kAborted:
        return "aborted";
    case ConvertStatus::kOutOfMemory:
        return "out_of_memory";
    case ConvertStatus::kCheckFailed:
        return "check_failed";
    }
    return "unknown";
}

std::string CutShortText(const ConvertResult& result)
{
    // Seconds of samples: the coded ones are 16-bit, the declared bytes the source's.
    const uint64_t perSecond = uint64_t{result.sampleRate} * result.channels;
    char text[96];
    if (perSecond == 0 || result.bitsPerSample == 0)
        snprintf(text, sizeof text, "%llu of %llu bytes present", static_cast<unsigned long long>(result.dataSize),
                 static_cast<unsigned long long>(result.declaredDataBytes));
    else
        snprintf(text, sizeof text, "%.1f of %.1f seconds present",
                 static_cast<double>(result.dataSize / 2) / static_cast<double>(perSecond),
                 static_cast<double>(result.declaredDataBytes / SampleBytes(result.encoding)) /
                     static_cast<double>(perSecond));
    return text;
}

ConvertResult EncodeSource(BitStream& in, BitStream& out, const ConvertOptions& options, ConvertResult result)
{
    const auto cannotWrite = [&](const CheckedSink& sink) {
        const int error = sink.Error();
        ConvertResult failed = Fail(result, ConvertStatus::kWriteError,
                                    "cannot write " + options.outputName + ": " +
                                        (error ? StreamErrorText(error) : "no room left"));
        failed.outputError = error > 0 ? error : 0;
        return failed;
    };
    CheckedSink sink(out);
    CountingSource source(in);
    const uint32_t start = out.Tell();
    uint8_t header[kPackedHeaderSize] = {0};
    if (sink.Write(header, sizeof header) != sizeof header)
        return cannotWrite(sink);

    EncodeOptions encoding;
    encoding.threads = options.threads;
    encoding.progress = options.progress;
    // A write that failed fails the file: the rest of the source is not coded for
    // nothing, and a full disk gets its room back at once.
    encoding.cancelled = [&] { return sink.shortWrite || (options.cancelled && options.cancelled()); };
    uint32_t payload = 0;
    try {
        if (result.encoding == SampleEncoding::kPcm16) {
            payload = SoundEncoder::Encode(source, sink, result.dataSize, encoding);
        } else {
            auto samples = std::make_unique<SampleConverter>(source, result.encoding, result.dataSize / 2);
            ConvertedSampleStream converted(*samples);
            payload = SoundEncoder::Encode(converted, sink, result.dataSize, encoding);
            result.clipped = samples->Clipped();
        }
    } catch (const std::bad_alloc&) {
        // Errors are returned, never thrown: not even the encoder's first block fitted.
        return Fail(result, ConvertStatus::kOutOfMemory, "not enough memory to convert");
    }
    if (options.cancelled && options.cancelled())
        return Fail(result, ConvertStatus::kAborted, "aborted while being converted");
    if (in.Error())
        return Fail(result, ConvertStatus::kReadError, "read error in the source: " + StreamErrorText(in.Error()));
    if (sink.shortWrite)
        return cannotWrite(sink);
    // The samples present when the source was opened must all arrive: a file that got
    // shorter while it was read (rewritten, truncated) would give a header announcing
    // more samples than its payload holds. A source already cut short at open was
    // measured then, and passes.
    const uint64_t expected = uint64_t{result.dataSize / 2} * SampleBytes(result.encoding);
    if (source.delivered < expected)
        return Fail(result, ConvertStatus::kSourceChanged,
                    "the source changed while it was read (" + std::to_string(source.delivered) + " of " +
                        std::to_string(expected) + " bytes)");

    PackedSoundHeader h;
    h.payloadSize = payload;
    h.dataSize = result.dataSize;
    h.sampleRate = result.sampleRate;
    h.bitsPerSample = result.bitsPerSample;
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
    return EncodeSource(in, out, options, accepted);
}
