// qsx decode: QSX files back into 16-bit PCM WAV files.
#include "args.h"
#include "commands.h"
#include "interrupt.h"
#include "terminal.h"
#include "wildcards.h"
#include "paths.h"
#include "report.h"
#include "streams.h"
#include "wavwriter.h"

#include "conversion.h"

#include "filesystem.h"
#include "payloadreader.h"
#include "verify.h"

#include <algorithm>
#include <map>

namespace cli {

namespace {

struct DecodeOptions {
    std::string output;
    bool outputIsFolder = false;
    uint16_t channels = 1;
    uint32_t rate = 0; // 0: from the header
    bool force = false;
    bool quiet = false;
    // --like: the source each file must have been converted from, and its path.
    const SoundSource* like = nullptr;
    std::string likePath;
    // The note that decoding is as mono, said once before the first file found to be a
    // QSX file (not before a file that is missing or something else).
    std::string monoNote;
    // Standard input's bytes, read whole when "-" (given once at most) comes.
    std::vector<uint8_t> standardInput;
};

// Decodes one file; false after reporting why.
bool DecodeOne(const std::string& path, const std::string& output, DecodeOptions& options, Reporter& reporter)
{
    const bool fromStdin = path == "-";
    const std::string input = fromStdin ? kStandardInput : path;
    const bool toStream = WritesAsStream(output);
    const std::string shownOutput = output == "-" ? kStandardOutput : output;
    auto fail = [&](const std::string& reason) {
        reporter.Error(input, reason);
        return false;
    };
    FileBitStream file;
    MemoryBitStream memory;
    BitStream& stream = fromStdin ? static_cast<BitStream&>(memory) : file;
    PackedSoundHeader header;
    std::string error;
    if (fromStdin) {
        if (!ReadStandardInput(options.standardInput, error))
            return fail(error);
        memory.Attach(options.standardInput.data(), static_cast<uint32_t>(options.standardInput.size()), 0,
                      kModeRead);
        if (!ReadPackedHeader(memory, header, error))
            return fail(error);
    } else if (!OpenPacked(file, input, header, error)) {
        return fail(error);
    }
    if (!options.monoNote.empty()) {
        reporter.Line(options.monoNote);
        options.monoNote.clear();
    }
    if (options.like) {
        const std::string differs = NotConvertedFrom(header, *options.like, options.likePath);
        if (!differs.empty())
            return fail(differs + "; not decoded");
    }
    const uint32_t rate = options.rate ? options.rate : header.sampleRate;
    if (rate == 0)
        return fail(options.like ? "neither the header nor " + options.likePath +
                                       " gives a sample rate (0); decode with -c and --rate instead of --like"
                                 : "the header gives no sample rate (0); give one with --rate");
    // A stream (standard output, a device, a FIFO) is written into, never replaced.
    if (!toStream && !fromStdin && fsys::SameFile(output, input))
        return fail("the output " + output + " would replace the input");
    // A folder (or a link to nowhere) is never replaced, so -f is no advice for it.
    if (!toStream) {
        const std::string what = fsys::NotARegularFile(output);
        if (!what.empty())
            return fail(output + " is " + what + ", not a file; not replaced");
    }
    if (!toStream && !options.force && fsys::Exists(output))
        return fail(output + " exists; not replaced (use -f to replace it)");

    // A WAV file holds whole frames: samples past the last whole frame of the channels
    // given are decoded (the payload is checked to its end) but not written, and said.
    const uint32_t values = header.dataSize / 2;
    const uint32_t kept = values - values % options.channels;
    if (!toStream && !MakeFolders(FolderPart(output), error))
        return fail(error);
    WavWriter writer;
    if (!writer.Begin(output, options.channels, rate, kept, error))
        return fail(error);
    uint32_t passed = 0;
    const DecodeResult decoded = DecodePayload(stream, header.payloadSize, values, [&](const int16_t* s, size_t n) {
        const size_t take = std::min<size_t>(n, kept - passed);
        passed += static_cast<uint32_t>(take);
        return take == 0 || writer.Append(s, take);
    });
    if (!decoded.ok()) {
        writer.Abandon();
        if (decoded.status == DecodeStatus::kReadError)
            return fail(decoded.reason + (toStream ? "; what went to " + shownOutput + " stops there" : "; nothing written"));
        // A stream cannot take back what went into it: its reader is told it is cut.
        return fail("damaged payload: " + decoded.reason + " of " + std::to_string(values) +
                    (toStream ? "; what went to " + shownOutput + " stops there" : "; nothing written"));
    }
    if (!writer.Commit(error))
        return fail(error);
    if (kept != values)
        reporter.Warning(input, Counted(values, "sample") + " do not make whole frames of " +
                                    Counted(options.channels, "channel") +
                                    (values - kept == 1 ? ": the last one is left out"
                                                        : ": the last " + std::to_string(values - kept) +
                                                              " are left out"));
    reporter.Line(input + " -> " + shownOutput + ": " + Counted(kept, "sample") + ", " +
                  Counted(options.channels, "channel") + ", " + std::to_string(rate) + " Hz");
    return true;
}

// The source named by --like; false with the reason when it is none convert takes.
bool OpenLike(SoundSource& source, const std::string& path, std::string& error)
{
    if (source.Open(path, error))
        return true;
    if (source.Info().packed)
        error = "a QSX file, not a source WAV file";
    return false;
}

} // namespace

int RunDecode(const Command& self, const ParsedArgs& parsed)
{
    std::string error;
    DecodeOptions options;
    std::string like;
    for (const Option& o : parsed.options) {
        uint64_t n = 0;
        if (o.name == "output") {
            if (o.value.empty())
                return UsageError(self, "option '" + o.spelling + "' needs a file or folder");
            options.output = o.value == "-" ? o.value : NativePath(o.value);
        } else if (o.name == "channels") {
            // A WAV header's frame size (2 bytes a channel) is a 16-bit field.
            if (!ParseNumber(o.value, 1, kMaxWavChannels, n))
                return UsageError(self, "option '" + o.spelling + "' needs a channel count from 1 to " +
                                                std::to_string(kMaxWavChannels) +
                                                " (what a 16-bit WAV file's header can hold), not '" + o.value + "'");
            options.channels = static_cast<uint16_t>(n);
        } else if (o.name == "rate") {
            if (!ParseNumber(o.value, 1, 0xFFFFFFFFu, n))
                return UsageError(self, "option '" + o.spelling + "' needs a rate in Hz from 1 to 4294967295, not '" +
                                                o.value + "'");
            options.rate = static_cast<uint32_t>(n);
        } else if (o.name == "like") {
            if (o.value.empty())
                return UsageError(self, "option '" + o.spelling + "' needs the source WAV file");
            like = NativePath(o.value);
        } else if (o.name == "force") {
            options.force = true;
        } else if (o.name == "quiet") {
            options.quiet = true;
        }
    }
    if (parsed.operands.empty())
        return UsageError(self, "no QSX files given");
    if (!like.empty() && (parsed.Has("channels") || parsed.Has("rate")))
        return UsageError(self, "--like takes the channels and rate from the source; give it without -c and -r");
    SoundSource likeSource;
    if (!like.empty()) {
        if (!OpenLike(likeSource, like, error)) {
            Reporter(false).Error(like, error);
            return kExitFailed;
        }
        // Each file is checked against the source; the rate is then the header's own.
        options.like = &likeSource;
        options.likePath = like;
        options.channels = likeSource.Channels() ? likeSource.Channels() : 1;
    }
    // Wildcards first: a pattern standing for several files makes -o a folder.
    std::vector<std::string> inputs;
    std::vector<std::string> unmatched;
    for (const std::string& typed : parsed.operands) {
        const std::vector<std::string> paths = ExpandOperand(NativePath(typed));
        if (paths.empty())
            unmatched.push_back(typed);
        inputs.insert(inputs.end(), paths.begin(), paths.end());
    }
    const size_t fromStdin = static_cast<size_t>(std::count(inputs.begin(), inputs.end(), "-"));
    if (fromStdin > 1)
        return UsageError(self, "standard input ('-') can be decoded once");
    if (options.output == "-" && inputs.size() > 1)
        return UsageError(self, "-o - writes one WAV file to standard output: give one FILE.qsx");
    if (fromStdin && options.output.empty()) {
        if (inputs.size() > 1)
            return UsageError(self, "'-' (standard input) has no name to make an output's from: give it alone, "
                                    "with -o OUT.wav or -o - (standard output)");
        options.output = "-";
    }
    if (options.output == "-" && StdoutIsTerminal())
        return UsageError(self, "standard output is a terminal: WAV data is not written to one; redirect it "
                                "or give -o OUT.wav");
    if (!options.output.empty() && options.output != "-")
        options.outputIsFolder = inputs.size() > 1 || IsSeparator(options.output.back()) ||
                                 fsys::IsExistingFolder(options.output);
    if (fromStdin && options.outputIsFolder)
        return UsageError(self, "'-' (standard input) has no name to make an output's from: give -o OUT.wav "
                                "or -o - (standard output), not a folder");
    if (options.outputIsFolder && fsys::Exists(options.output) && !fsys::IsExistingFolder(options.output))
        return UsageError(self, "-o " + options.output + " must be a folder for several files, and it is a file");

    Reporter reporter(options.quiet);
    RemoveTemporariesOnSignals();
    if (!parsed.Has("channels") && like.empty())
        options.monoNote = "qsx: note: QSX files do not record the channel count; decoding as mono. A source that "
                           "had 2 channels (or N) needs -c 2 (or -c N).";
    jobs::OutputClaims claims;
    bool anyFailed = !unmatched.empty();
    for (const std::string& pattern : unmatched)
        reporter.Error(pattern, kNoMatchReason);
    for (const std::string& input : inputs) {
        const std::string name = input == "-" ? std::string() : StemOf(BaseName(input)) + ".wav";
        std::string output;
        if (options.output.empty())
            output = JoinPath(FolderPart(input), name);
        else if (options.outputIsFolder)
            output = JoinPath(options.output, name);
        else
            output = options.output;
        // The conversion's claims: the first input keeps an output, the same input named
        // twice is decoded once.
        std::string owner;
        const jobs::OutputClaims::Claim claim = claims.Make(ComparisonKey(output), ComparisonKey(input), input, owner);
        if (claim == jobs::OutputClaims::Claim::kRepeat)
            continue;
        if (claim == jobs::OutputClaims::Claim::kTaken) {
            reporter.Error(input, jobs::ClaimedText(output, owner, "not decoded"));
            anyFailed = true;
            continue;
        }
        if (!DecodeOne(input, output, options, reporter))
            anyFailed = true;
    }
    return anyFailed ? kExitFailed : kExitOk;
}

} // namespace cli
