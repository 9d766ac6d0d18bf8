// The C entry points of the WebAssembly module that the page's workers and the npm
// package call: one file's conversion, decoding and description in memory, the output
// name of a dropped item, and the run's summary in the command line's words.
//
// Contract: each call that makes bytes keeps them (and its JSON answer) in this
// module until the next such call or qsx_release; the caller copies them out first.
// One module instance serves one caller at a time (a worker, or one Node import).
#include "convert.h"
#include "packedsound.h"

#include "convert_events.h"
#include "gather.h"
#include "plan.h"
#include "pathrules.h"
#include "report.h"

#include <emscripten/emscripten.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// A stream over a vector that grows as it is written: a QSX file's size is only
// known once it is coded.
class GrowingBitStream : public BitStream {
public:
    explicit GrowingBitStream(std::vector<uint8_t>& bytes) : bytes(bytes) { mode = kModeUpdate; }
    uint32_t Tell() override { return position; }
    uint32_t Seek(uint32_t to) override
    {
        if (to > bytes.size())
            return 0;
        position = to;
        return 1;
    }
    uint32_t Read(void* buffer, uint32_t count) override
    {
        const uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(bytes.size()) - position);
        std::memcpy(buffer, bytes.data() + position, n);
        position += n;
        return n;
    }
    uint32_t Write(const void* buffer, uint32_t count) override
    {
        try {
            if (bytes.size() < size_t{position} + count)
                bytes.resize(size_t{position} + count);
        } catch (const std::bad_alloc&) {
            return 0; // the encoder reports the short write
        }
        std::memcpy(bytes.data() + position, buffer, count);
        position += count;
        return count;
    }
    uint32_t Size() override { return static_cast<uint32_t>(bytes.size()); }

private:
    std::vector<uint8_t>& bytes;
    uint32_t position = 0;
};

// The share of a conversion done, 0 to 1, handed to the module's qsxProgress when
// the caller set one (the page's workers do): once per block of 128 KB of samples.
EM_JS(void, ReportProgress, (double done), {
    if (Module['qsxProgress'])
        Module['qsxProgress'](done);
});

// What the last call made: its answer and its bytes.
std::string answer;
std::vector<uint8_t> output;

const char* Answer(const nlohmann::json& j)
{
    answer = j.dump();
    return answer.c_str();
}

nlohmann::json Failure(const std::string& code, const std::string& reason)
{
    return {{"ok", false}, {"code", code}, {"reason", reason}};
}

// A read-only stream over the caller's bytes (not copied, not freed).
void AttachInput(MemoryBitStream& in, const uint8_t* bytes, uint32_t size)
{
    in.Attach(const_cast<uint8_t*>(bytes), size, 0, kModeRead);
}

void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}

void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    Put16(v, at, x & 0xFFFF);
    Put16(v, at + 2, x >> 16);
}

} // namespace

extern "C" {

// Converts the WAV file in wav[0..size) into a QSX file in memory. The answer holds
// "ok", and either the failure's "code" (the command line's reason code) and
// "reason", or "rate", "channels", "samples", "bits", "clipped" and "warnings".
EMSCRIPTEN_KEEPALIVE const char* qsx_convert(const uint8_t* wav, uint32_t size)
{
    output.clear();
    MemoryBitStream in;
    AttachInput(in, wav, size);
    GrowingBitStream out(output);
    ConvertOptions options;
    options.outputName = "the QSX file";
    ConvertResult r;
    try {
        SoundHeaderInfo info;
        r = ReadSource(in, info);
        if (r) {
            const double total = r.dataSize > 0 ? r.dataSize : 1;
            options.progress = [total](uint64_t coded) { ReportProgress(static_cast<double>(coded) / total); };
            r = EncodeSource(in, out, options, r);
        }
    } catch (const std::bad_alloc&) {
        r.status = ConvertStatus::kOutOfMemory;
        r.reason = "out of memory";
    }
    if (!r) {
        output.clear();
        output.shrink_to_fit();
        return Answer(Failure(ConvertStatusName(r.status), r.reason));
    }
    nlohmann::json warnings = nlohmann::json::array();
    if (r.dataClamped)
        warnings.push_back({{"code", "cut_short"},
                            {"message", "the source was cut short (" + CutShortText(r) +
                                            "): the data chunk runs past the end of the file; the " +
                                            std::to_string(r.dataSize) + " bytes present were converted"}});
    if (r.sampleRate == 0)
        warnings.push_back({{"code", "no_sample_rate"},
                            {"message", "the source gives no sample rate (0), so the QSX file records none"}});
    if (r.clipped > 0)
        warnings.push_back({{"code", "clipped"},
                            {"message", std::to_string(r.clipped) + (r.clipped == 1 ? " sample" : " samples") +
                                            " clipped to the 16-bit range"}});
    return Answer({{"ok", true},
                   {"rate", r.sampleRate},
                   {"channels", r.channels},
                   {"samples", r.dataSize / 2},
                   {"bits", r.bitsPerSample},
                   {"clipped", r.clipped},
                   {"cut_short", r.dataClamped},
                   {"warnings", warnings}});
}

// Decodes the QSX file in qsx[0..size) into a 16-bit PCM WAV file of the channels
// given, at rate (0: the header's). A trailing part frame is decoded (the payload is
// checked to its end) but left out, and said in "warnings".
EMSCRIPTEN_KEEPALIVE const char* qsx_decode(const uint8_t* qsx, uint32_t size, uint32_t channels, uint32_t rate)
{
    output.clear();
    if (channels < 1 || channels > 65535)
        return Answer(Failure("bad_channels", "the channel count must be 1 to 65535"));
    if (size < kPackedHeaderSize)
        return Answer(Failure("not_qsx", "not a QSX file (shorter than its 32-byte header)"));
    const PackedSoundHeader h = PackedSoundHeader::FromBytes(qsx);
    if (!h.IsPacked() || h.payloadSize == 0)
        return Answer(Failure("not_qsx", "not a QSX file (no QSX header)"));
    if (uint64_t{size} < uint64_t{kPackedHeaderSize} + h.payloadSize)
        return Answer(Failure("truncated", "truncated: the header promises " +
                                               std::to_string(uint64_t{kPackedHeaderSize} + h.payloadSize) +
                                               " bytes, the file holds " + std::to_string(size)));
    const uint32_t useRate = rate ? rate : h.sampleRate;
    if (useRate == 0)
        return Answer(Failure("no_sample_rate", "the header gives no sample rate (0); give one"));
    const uint32_t values = h.dataSize / 2;
    const uint32_t kept = values - values % channels;
    const uint64_t dataBytes = uint64_t{kept} * 2;
    if (dataBytes > 0xFFFFFFFFu - 36)
        return Answer(Failure("too_long", "too long for a WAV file"));
    try {
        output.assign(44 + dataBytes, 0);
    } catch (const std::bad_alloc&) {
        return Answer(Failure("out_of_memory", "out of memory"));
    }
    std::memcpy(output.data(), "RIFF", 4);
    Put32(output, 4, static_cast<uint32_t>(36 + dataBytes));
    std::memcpy(output.data() + 8, "WAVEfmt ", 8);
    Put32(output, 16, 16);
    Put16(output, 20, 1);
    Put16(output, 22, channels);
    Put32(output, 24, useRate);
    Put32(output, 28, useRate * channels * 2);
    Put16(output, 32, channels * 2);
    Put16(output, 34, 16);
    std::memcpy(output.data() + 36, "data", 4);
    Put32(output, 40, static_cast<uint32_t>(dataBytes));

    MemoryBitStream in;
    AttachInput(in, qsx, size);
    in.Seek(kPackedHeaderSize);
    uint32_t passed = 0;
    const DecodeResult d = DecodePayload(in, h.payloadSize, values, [&](const int16_t* s, size_t n) {
        for (size_t i = 0; i < n && passed < kept; ++i, ++passed)
            Put16(output, 44 + size_t{passed} * 2, static_cast<uint16_t>(s[i]));
        return true;
    });
    if (!d.ok()) {
        output.clear();
        output.shrink_to_fit();
        return Answer(Failure(DecodeStatusName(d.status), "damaged payload: " + d.reason + " of " +
                                                              std::to_string(values) + "; nothing decoded"));
    }
    nlohmann::json warnings = nlohmann::json::array();
    if (kept != values)
        warnings.push_back({{"code", "part_frame"},
                            {"message", cli::Counted(values, "sample") + " do not make whole frames of " +
                                            cli::Counted(channels, "channel") + ": the last " +
                                            std::to_string(values - kept) + " left out"}});
    return Answer({{"ok", true}, {"rate", useRate}, {"channels", channels}, {"samples", kept}, {"warnings", warnings}});
}

// Describes a QSX or WAV file from its first bytes (the whole file, or at least its
// header): "kind" is "qsx" or "wav", with the header's fields, and for a WAV file
// whether it converts ("convertible", or "problem" saying why not).
EMSCRIPTEN_KEEPALIVE const char* qsx_info(const uint8_t* bytes, uint32_t size, double fileSize)
{
    if (size >= kPackedHeaderSize) {
        const PackedSoundHeader h = PackedSoundHeader::FromBytes(bytes);
        if (h.IsPacked())
            return Answer({{"ok", true},
                           {"kind", "qsx"},
                           {"version", h.version},
                           {"payloadSize", h.payloadSize},
                           {"dataSize", h.dataSize},
                           {"samples", h.dataSize / 2},
                           {"rate", h.sampleRate},
                           {"bits", h.bitsPerSample},
                           {"truncated", fileSize < double(kPackedHeaderSize) + h.payloadSize}});
    }
    MemoryBitStream in;
    AttachInput(in, bytes, size);
    SoundHeaderInfo info;
    const HeaderStatus status = ReadSoundHeaderInfo(in, info);
    if (status != HeaderStatus::kOk)
        return Answer(Failure("not_wave", std::string("not a QSX or RIFF/WAVE file (") + HeaderStatusText(status) + ")"));
    SampleEncoding encoding = SampleEncoding::kPcm16;
    const std::string problem = ConvertibilityProblem(info, encoding);
    nlohmann::json j = {{"ok", true},
                        {"kind", "wav"},
                        {"formatTag", info.formatTag},
                        {"channels", info.channels},
                        {"rate", info.sampleRate},
                        {"bits", info.bitsPerSample},
                        {"dataBytes", info.dataBytes},
                        {"convertible", problem.empty()}};
    if (!problem.empty())
        j["problem"] = problem;
    else if (encoding != SampleEncoding::kPcm16)
        j["conversion"] = SampleEncodingConversion(encoding);
    return Answer(j);
}

// The output of one item as the page places it: path is the item's path below what
// the user handed over ("take.wav" for a file, "Voices/Intro/take.wav" for a file in
// a dropped folder), '/' between levels. The answer is the QSX file's path, the .wav
// extension (after the last dot, any case) replaced; empty for any other file.
EMSCRIPTEN_KEEPALIVE const char* qsx_output_name(const char* path)
{
    const std::string p = path;
    const size_t nameAt = pathrules::NameOffset<pathrules::PosixStyle>(p);
    const std::string name = p.substr(nameAt);
    const size_t dot = pathrules::ExtensionDot(name);
    if (dot == std::string::npos || !IsWavExtension(name.c_str() + dot + 1)) {
        answer.clear();
        return answer.c_str();
    }
    answer = p.substr(0, nameAt) + name.substr(0, dot) + ".qsx";
    return answer.c_str();
}

// The page's run claims its outputs by the rule every front end keeps (jobs::RunClaims);
// one run at a time, cleared when the page starts a new one.
jobs::RunClaims pageClaims;

EMSCRIPTEN_KEEPALIVE void qsx_claims_clear()
{
    pageClaims.Clear();
}

// One item handed over to the page's run: source its path as the page shows it,
// sourceKey what tells it from another file of that path (its size and time), output
// its output path (empty for an item that writes none, which is then only told from
// its repeats). The answer: "new" (the output is this item's), "repeat" (the same
// source again: one job, left out), or the refusal of a later source of a claimed
// output ("would write ... too, the output of ...; not converted").
EMSCRIPTEN_KEEPALIVE const char* qsx_claim(const char* source, const char* sourceKey, const char* output)
{
    jobs::FileJob file;
    file.source = source;
    file.output = output;
    if (!pageClaims.Claim(file, sourceKey))
        answer = "repeat";
    else
        answer = file.refusal == jobs::Reason::kNone ? "new" : file.refusalText;
    return answer.c_str();
}

// The summary line of a run, as qsx convert prints it.
EMSCRIPTEN_KEEPALIVE const char* qsx_summary(uint32_t files, uint32_t converted, uint32_t failed, uint32_t skipped,
                                             uint32_t cutShort, uint32_t clipped, double bytesIn, double bytesOut,
                                             double seconds)
{
    cli::RunTally t;
    t.files = files;
    t.converted = converted;
    t.failed = failed;
    t.skipped = skipped;
    t.cutShort = cutShort;
    t.clipped = clipped;
    t.bytesIn = static_cast<uint64_t>(bytesIn);
    t.bytesOut = static_cast<uint64_t>(bytesOut);
    answer = cli::SummaryText(t, seconds);
    return answer.c_str();
}

// "52.3 MB" and "2.91:1", as the command line writes sizes and ratios.
EMSCRIPTEN_KEEPALIVE const char* qsx_format_bytes(double bytes)
{
    answer = cli::FormatBytes(static_cast<uint64_t>(bytes));
    return answer.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* qsx_format_ratio(double in, double out)
{
    answer = cli::FormatRatio(static_cast<uint64_t>(in), static_cast<uint64_t>(out));
    return answer.c_str();
}

EMSCRIPTEN_KEEPALIVE const uint8_t* qsx_output_data()
{
    return output.data();
}

EMSCRIPTEN_KEEPALIVE uint32_t qsx_output_size()
{
    return static_cast<uint32_t>(output.size());
}

EMSCRIPTEN_KEEPALIVE void qsx_release()
{
    output.clear();
    output.shrink_to_fit();
    answer.clear();
    answer.shrink_to_fit();
}

} // extern "C"
