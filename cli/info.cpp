// qsx info: what a QSX file's header says, and what a WAV file holds.
#include "args.h"
#include "commands.h"
#include "terminal.h"
#include "wildcards.h"
#include "report.h"

#include "bitstream.h"
#include "filesystem.h"
#include "packedsound.h"

#include <string>

namespace cli {

namespace {

// The label is padded to 17 characters, so with the indent and the space each value starts after
// 20; "bits per sample:" takes 16. A longer label would push its value out of line. The caller
// adds the newline.
std::string Field(const char* name, const std::string& value)
{
    return Printf("  %-17s %s", name, value.c_str());
}

// The rate must not be 0, which both callers test first. 44100 samples at 22050 Hz give "2.000 s".
std::string Seconds(uint64_t samples, uint32_t rate)
{
    return Printf("%.3f s", static_cast<double>(samples) / rate);
}

// What follows the file's name: ": QSX file" and a line per field.
std::string DescribePacked(const PackedSoundHeader& h, uint64_t fileSize)
{
    const uint64_t samples = h.dataSize / 2;
    std::string out = ": QSX file\n";
    out += Field("version:", Printf("0x%X", h.version)) + "\n";
    out += Field("payload size:", Counted(h.payloadSize, "byte")) + "\n";
    out += Field("data size:", Counted(h.dataSize, "byte") + " (" + Counted(samples, "sample") + ")") + "\n";
    out += Field("sample rate:", h.sampleRate ? std::to_string(h.sampleRate) + " Hz" : "0 (not recorded)") + "\n";
    out += Field("bits per sample:", std::to_string(h.bitsPerSample)) + "\n";
    // The header holds no channel count, so the duration is given both ways: a data size of 88200
    // bytes is 44100 samples, which at 44100 Hz is 1.000 s as mono or 0.500 s as stereo.
    if (h.sampleRate)
        out += Field("duration:", Seconds(samples, h.sampleRate) + " as mono (" + Seconds(samples / 2, h.sampleRate) +
                                      " as stereo)") + "\n";
    else
        out += Field("duration:", "unknown without a sample rate") + "\n";
    out += Field("file size:", Counted(fileSize, "byte")) + "\n";
    // The ratio is taken against the whole file, header included, not against the payload alone.
    out += Field("ratio:", FormatRatio(h.dataSize, fileSize) + " (sample data to file)") + "\n";
    if (h.reserved[0] || h.reserved[1])
        out += Field("reserved:", Printf("0x%08X 0x%08X (should be 0)", h.reserved[0], h.reserved[1])) + "\n";
    // The sizes are added in 64 bits, so a payload size near the 32-bit limit cannot wrap and hide
    // a truncated file. A file longer than the header promises gets no remark.
    if (h.payloadSize == 0)
        out += Field("note:", "no payload: this file holds no sound and is not taken as packed") + "\n";
    else if (fileSize < uint64_t{kPackedHeaderSize} + h.payloadSize)
        out += Field("warning:", "truncated: the header promises " + std::to_string(kPackedHeaderSize + uint64_t{h.payloadSize}) +
                                     " bytes") + "\n";
    return out;
}

// Tag 0xFFFE returns at once, as the suffix below would otherwise make it "extensible
// (extensible)". Tag 3 with the extensible flag gives "IEEE float (extensible)".
std::string FormatName(const SoundHeaderInfo& info)
{
    std::string name;
    switch (info.formatTag) {
    case 1:
        name = "PCM";
        break;
    case 3:
        name = "IEEE float";
        break;
    case 0xFFFE:
        return "extensible";
    default:
        name = Printf("format tag 0x%04X", info.formatTag);
        break;
    }
    return info.extensible ? name + " (extensible)" : name;
}

std::string DescribeWave(const SoundHeaderInfo& info)
{
    SampleEncoding encoding;
    // This call comes first because it supplies the encoding that turns bytes into samples. An
    // empty problem means the file can be converted, and only then is the sample count shown.
    const std::string problem = ConvertibilityProblem(info, encoding);
    const uint64_t samples = info.dataBytes / SampleBytes(encoding);
    std::string out = info.rf64 ? ": RF64/WAVE file\n" : ": RIFF/WAVE file\n";
    if (info.hasFormat) {
        std::string format = FormatName(info) + ", " + std::to_string(info.bitsPerSample) + "-bit";
        if (!info.formatHasBits)
            format += " (the format chunk has no bits field)";
        // Valid bits are mentioned only when they are set and differ from the container: 24 valid
        // bits in 32 read "32-bit (24 valid)".
        if (info.extensible && info.validBits && info.validBits != info.bitsPerSample)
            format += " (" + std::to_string(info.validBits) + " valid)";
        format += ", " + Counted(info.channels, "channel");
        out += Field("format:", format) + "\n";
        out += Field("sample rate:", std::to_string(info.sampleRate) + " Hz") + "\n";
    } else {
        out += Field("format:", "no format chunk (converts with rate and bits 0)") + "\n";
    }
    std::string data = Counted(info.dataBytes, "byte");
    // The streamed size is tested first: such a placeholder can also exceed the bytes present, and
    // the next branch would then report a file that ends early.
    if (IsStreamedDataSize(info.declaredDataBytes, info.blockAlign))
        data += Printf(" (the chunk says 0x%llX: to the end of the file, as a program writing a stream puts it)",
                       static_cast<unsigned long long>(info.declaredDataBytes));
    else if (info.dataBytes < info.declaredDataBytes)
        data += " (the chunk says " + std::to_string(info.declaredDataBytes) + "; the file ends early)";
    out += Field("data size:", data) + "\n";
    // These conditions keep both divisors above 0. Bits are rounded up to whole bytes, so 2
    // channels of 24 bits make a 6-byte frame; sizes below 8 bits are left out because 4 bits
    // would count as a full byte. A partial frame at the end is dropped by the integer division.
    if (info.hasFormat && info.sampleRate && info.channels && info.bitsPerSample >= 8) {
        const uint64_t frameBytes = uint64_t{info.channels} * ((info.bitsPerSample + 7) / 8);
        out += Field("duration:", Seconds(info.dataBytes / frameBytes, info.sampleRate)) + "\n";
    }
    std::string verdict = "no: " + problem;
    if (problem.empty()) {
        verdict = "yes";
        if (encoding != SampleEncoding::kPcm16)
            verdict += " (" + SampleEncodingConversion(encoding) + ")";
        // Samples are counted over all channels: 400 bytes of 16-bit stereo are 200 samples,
        // though only 100 frames.
        verdict += ", " + Counted(samples, "sample");
    }
    out += Field("convertible:", verdict) + "\n";
    return out;
}

// Prints one file's description; false after reporting why it cannot be read.
bool Describe(const std::string& path, Reporter& reporter)
{
    // Tested before opening, so that a folder gets this message and not an open or read error.
    if (fsys::IsExistingFolder(path)) {
        reporter.Error(path, "is a folder; qsx info describes files (QSX or WAV)");
        return false;
    }
    FileBitStream stream;
    if (!stream.Open(path.c_str(), kModeRead)) {
        reporter.Error(path, "cannot open: " + std::string(StreamErrorText(stream.Error())));
        return false;
    }
    const uint64_t size = stream.LongSize();
    uint8_t bytes[kPackedHeaderSize];
    // A file too short for a QSX header is no error here: it falls through to the WAV check, as
    // does a full header that is not a packed one.
    if (stream.Read(bytes, sizeof bytes) == sizeof bytes) {
        const PackedSoundHeader h = PackedSoundHeader::FromBytes(bytes);
        if (h.IsPacked()) {
            reporter.Out(path, DescribePacked(h, size));
            return true;
        }
    }
    // Tells a failed read from a file that is merely short; without it a disk error could end up
    // reported as an unknown format.
    if (stream.Failed()) {
        reporter.Error(path, "read error: " + StreamErrorText(stream.Error()));
        return false;
    }
    // The header read above moved the position, and the WAV header has to be read from the first
    // byte.
    stream.Seek(0);
    SoundHeaderInfo info;
    const HeaderStatus status = ReadSoundHeaderInfo(stream, info);
    if (status == HeaderStatus::kReadError) {
        reporter.Error(path, "read error: " + StreamErrorText(stream.Error()));
        return false;
    }
    if (status != HeaderStatus::kOk) {
        reporter.Error(path, std::string("not a QSX or RIFF/WAVE file (") + HeaderStatusText(status) + ")");
        return false;
    }
    reporter.Out(path, DescribeWave(info));
    return true;
}

} // namespace

int RunInfo(const Command& self, const ParsedArgs& parsed)
{
    if (parsed.operands.empty())
        return UsageError(self, "no files given");
    Reporter reporter(false);
    bool anyFailed = false;
    for (const std::string& operand : parsed.operands) {
        const std::vector<std::string> paths = ExpandOperand(operand);
        // The loop below does nothing for an empty expansion, so a pattern without a match must be
        // reported and counted as a failure here. Later operands are still described.
        if (paths.empty()) {
            reporter.Error(operand, kNoMatchReason);
            anyFailed = true;
        }
        for (const std::string& path : paths)
            if (!Describe(path, reporter))
                anyFailed = true;
    }
    return anyFailed ? kExitFailed : kExitOk;
}

} // namespace cli
