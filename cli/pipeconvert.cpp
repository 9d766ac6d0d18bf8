// qsx convert -: one WAV file from standard input into a QSX file on standard output.
// The source arrives whole before coding begins: a streamed WAV header cannot know its
// sizes (sox writes a placeholder, ffmpeg 0xFFFFFFFF, some programs 0), and the QSX
// header in front needs the payload's size, which a pipe gives no way to write back.
#include "commands.h"
#include "report.h"
#include "streams.h"
#include "terminal.h"

#include "bitstream.h"
#include "convert.h"
#include "filesystem.h"
#include "packedheader.h"
#include "reasons.h"

#include <string>
#include <vector>

namespace cli {

// Works in a fixed order: options, terminal check, reading, coding, writing. Usage errors thus
// come before any input is consumed, and standard output is opened only once the whole QSX file is
// in memory, so a source that cannot be converted leaves no partial data in the pipe.
int ConvertStandardInput(const Command& self, const ParsedArgs& parsed)
{
    if (parsed.operands.size() != 1)
        return UsageError(self, "'-' (standard input) is converted alone: give no other file or folder with it");
    unsigned threads = 0; // one per processor
    bool quiet = false;
    bool verbose = false;
    bool strict = false;
    // Options are taken in the order given, which is what lets the last of -q and -v win: each
    // clears the other's flag.
    for (const Option& o : parsed.options) {
        if (o.name == "output")
            return UsageError(self, "with '-' the QSX file goes to standard output: leave out '" + o.spelling +
                                        "' and redirect it (qsx convert - > NAME.qsx)");
        // These options concern lists, existing files or a report on standard output, none of
        // which goes with a single stream. They are refused rather than ignored, so a script does
        // not believe that a check was made.
        if (o.name == "files-from" || o.name == "null" || o.name == "shard" || o.name == "skip-existing" ||
            o.name == "verify" || o.name == "json")
            return UsageError(self, "option '" + o.spelling + "' does not go with '-' (standard input)" +
                                        (o.name == "verify" ? ": it checks a written file; convert a file for it"
                                         : o.name == "json" ? ": standard output holds the QSX file"
                                                            : ""));
        if (o.name == "jobs") {
            uint64_t n = 0;
            // The range lets the cast below lose nothing, and keeps out 0, which here means one
            // thread per processor and is the value without -j.
            if (!ParseNumber(o.value, 1, 1024, n))
                return UsageError(self, "option '" + o.spelling + "' needs a number of jobs from 1 to 1024, not '" +
                                            o.value + "'");
            threads = static_cast<unsigned>(n);
        } else if (o.name == "quiet") {
            quiet = true;
            verbose = false;
        } else if (o.name == "verbose") {
            verbose = true;
            quiet = false;
        } else if (o.name == "strict") {
            strict = true;
        }
    }
    // Asked before the reading, or the user would wait for the whole input only to be refused.
    if (StdoutIsTerminal())
        return UsageError(self, "standard output is a terminal: QSX data is not written to one; redirect it "
                                "(qsx convert - > NAME.qsx)");

    Reporter reporter(quiet);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadStandardInput(bytes, error)) {
        reporter.Error(kStandardInput, error);
        return kExitFailed;
    }
    MemoryBitStream in;
    in.Attach(bytes.data(), static_cast<uint32_t>(bytes.size()), 0, kModeRead);
    // Collects the QSX file in memory, growing as it is coded; its bytes go out in one piece at
    // the end.
    GrowingBitStream out;
    ::ConvertOptions options;
    options.threads = threads;
    options.outputName = kStandardOutput;
    const ConvertResult converted = ConvertStream(in, out, options);
    if (!converted) {
        reporter.Error(kStandardInput, converted.reason);
        // Separates a source that can never be converted, where a retry is pointless, from other
        // failures, where one may help.
        return jobs::IsContentReason(jobs::ReasonOf(converted.status)) ? kExitContent : kExitFailed;
    }
    // The conversion has succeeded here, with the samples that did arrive; only --strict makes a
    // failure of it. Nothing has been written yet, so that return simply drops the finished
    // output.
    if (converted.dataClamped) {
        const std::string what = "the source was cut short (" + CutShortText(converted) +
                                 "): its data chunk runs past the end of the stream";
        if (strict) {
            reporter.Error(kStandardInput, what + "; nothing written (--strict)");
            return kExitContent;
        }
        // Warnings leave the exit status alone: the QSX file is still written, and the result is
        // kExitOk.
        reporter.Warning(kStandardInput, what + "; the " + std::to_string(converted.dataSize) +
                                             " bytes present were converted");
    }
    if (converted.sampleRate == 0)
        reporter.Warning(kStandardInput, "its format gives no sample rate (0): the QSX header records 0, and "
                                         "qsx decode needs --rate");

    StreamOutput output;
    // The chain stops at the first step that fails, so error holds that step's reason. Close
    // belongs in it because data still buffered may fail to get out only then, as on a full disk.
    if (!output.Open("-", true, error) || !output.Write(out.Bytes().data(), out.Bytes().size(), error) ||
        !output.Close(error)) {
        reporter.Error(error);
        return kExitFailed;
    }
    if (verbose) {
        std::string clipped;
        // Stays empty when no sample was clipped, so the line then ends with the ratio.
        if (converted.clipped > 0)
            clipped = ", " + Counted(converted.clipped, "sample") + " clipped";
        reporter.Line(std::string(kStandardInput) + " -> " + kStandardOutput + ": " +
                      SampleEncodingName(converted.encoding) + ", " + std::to_string(bytes.size()) + " -> " +
                      std::to_string(out.Bytes().size()) + " bytes, ratio " +
                      FormatRatio(bytes.size(), out.Bytes().size()) + clipped);
    }
    return kExitOk;
}

} // namespace cli
