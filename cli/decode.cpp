// qsx decode: QSX files back into 16-bit PCM WAV files.
#include "args.h"
#include "commands.h"
#include "interrupt.h"
#include "terminal.h"
#include "wildcards.h"
#include "paths.h"
#include "report.h"
#include "wavwriter.h"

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
};

// Decodes one file; false after reporting why.
bool DecodeOne(const std::string& input, const std::string& output, const DecodeOptions& options, Reporter& reporter)
{
    auto fail = [&](const std::string& reason) {
        reporter.Error(input, reason);
        return false;
    };
    FileBitStream stream;
    PackedSoundHeader header;
    std::string error;
    if (!OpenPacked(stream, input, header, error))
        return fail(error);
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
    if (fsys::SameFile(output, input))
        return fail("the output " + output + " would replace the input");
    if (!options.force && fsys::Exists(output))
        return fail(output + " exists; not replaced (use -f to replace it)");

    // A WAV file holds whole frames: samples past the last whole frame of the channels
    // given are decoded (the payload is checked to its end) but not written, and said.
    const uint32_t values = header.dataSize / 2;
    const uint32_t kept = values - values % options.channels;
    if (!fsys::CreateFolders(FolderPart(output), error))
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
            return fail(decoded.reason + "; nothing written");
        return fail("damaged payload: " + decoded.reason + " of " + std::to_string(values) + "; nothing written");
    }
    if (!writer.Commit(error))
        return fail(error);
    if (kept != values)
        reporter.Warning(input, Counted(values, "sample") + " do not make whole frames of " +
                                    Counted(options.channels, "channel") +
                                    (values - kept == 1 ? ": the last one is left out"
                                                        : ": the last " + std::to_string(values - kept) +
                                                              " are left out"));
    reporter.Line(input + " -> " + output + ": " + Counted(kept, "sample") + ", " +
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
            options.output = NativePath(o.value);
        } else if (o.name == "channels") {
            if (!ParseNumber(o.value, 1, 65535, n))
                return UsageError(self, "option '" + o.spelling + "' needs a channel count from 1 to 65535, not '" +
                                                o.value + "'");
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
    if (!options.output.empty())
        options.outputIsFolder = inputs.size() > 1 || IsSeparator(options.output.back()) ||
                                 fsys::IsExistingFolder(options.output);
    if (options.outputIsFolder && fsys::Exists(options.output) && !fsys::IsExistingFolder(options.output))
        return UsageError(self, "-o " + options.output + " must be a folder for several files, and it is a file");

    Reporter reporter(options.quiet);
    RemoveTemporariesOnSignals();
    if (!parsed.Has("channels") && like.empty())
        reporter.Line("qsx: note: QSX files do not record the channel count; decoding as mono. A source that had "
                      "2 channels (or N) needs -c 2 (or -c N).");
    std::map<std::string, std::string> claimed; // output key -> input
    bool anyFailed = !unmatched.empty();
    for (const std::string& pattern : unmatched)
        reporter.Error(pattern, kNoMatchReason);
    for (const std::string& input : inputs) {
        const std::string name = StemOf(BaseName(input)) + ".wav";
        std::string output;
        if (options.output.empty())
            output = JoinPath(FolderPart(input), name);
        else if (options.outputIsFolder)
            output = JoinPath(options.output, name);
        else
            output = options.output;
        const auto inserted = claimed.emplace(ComparisonKey(output), input);
        if (!inserted.second) {
            reporter.Error(input, "would write " + output + " too, the output of " + inserted.first->second +
                           "; not decoded");
            anyFailed = true;
            continue;
        }
        if (!DecodeOne(input, output, options, reporter))
            anyFailed = true;
    }
    return anyFailed ? kExitFailed : kExitOk;
}

} // namespace cli
