// ConvertFile: a source file converted into a QSX file that replaces its target only
// when complete. The one part of the conversion that needs the file system.
#include "convert.h"

#include "bitstream.h"
#include "filesystem.h"
#include "verify.h"

#include <cerrno>
#include <cmath>

namespace {

// Codes a source file into a temporary and puts it at the target only after the later steps have
// passed. SourceFile opens the file and reads its header at most once and keeps both outcomes, so
// a caller can look at Header() and then hand the same object to ConvertFile. The order there
// matters: open, same-file test, header, temporary, encoding, checked close, the caller's check,
// comparison, Commit. Fail lays a status and reason over a copy of the result, keeping its other
// figures.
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

SourceFile::SourceFile(std::string p) : path(std::move(p)), stream(std::make_unique<FileBitStream>()) {}

SourceFile::~SourceFile() = default;

bool SourceFile::Open(ConvertResult& failure)
{
    if (!opened) {
        // Set before the attempt, so a failed open is not retried and later calls repeat the
        // stored failure.
        opened = true;
        if (!stream->Open(path.c_str(), kModeRead))
            openFailure =
                Fail(ConvertResult{}, ConvertStatus::kCannotOpenInput, "cannot open: " + StreamErrorText(stream->Error()));
    }
    failure = openFailure;
    return openFailure.ok();
}

const ConvertResult& SourceFile::Header()
{
    if (!headerRead) {
        headerRead = true;
        // Open puts its failure straight into header, which later calls then return unchanged.
        if (!Open(header))
            return header;
        header = ReadSource(*stream, info);
    }
    return header;
}

ConvertResult ConvertFile(const char* outputPath, const char* inputPath, const ConvertOptions& options)
{
    // A std::string cannot be built from a null pointer, so a null path becomes an empty one.
    SourceFile source(inputPath ? inputPath : "");
    return ConvertFile(outputPath, source, options);
}

ConvertResult ConvertFile(const char* outputPath, SourceFile& source, const ConvertOptions& options)
{
    ConvertResult result;
    if (!source.Open(result))
        return result;
    const std::string target = outputPath;
    const char* inputPath = source.Path().c_str();
    // Tested before the header is read, so naming the source as its own output is reported even
    // when the source would not convert.
    if (fsys::SameFile(target, inputPath))
        return Fail(ConvertResult{}, ConvertStatus::kSameFile, "the output " + target + " would replace its own source");
    result = source.Header();
    if (!result)
        return result;
    FileBitStream& input = source.Stream();

    // Declared before the output stream, so the file is closed before an abandoned
    // temporary is removed.
    fsys::ReplacingFile replacing;
    FileBitStream output;
    // A failure once the temporary exists: it goes, and the reason says where it was
    // left if it could not be removed.
    auto failWritten = [&](ConvertStatus status, std::string reason, int error = 0) {
        output.Close();
        const std::string left = replacing.Abandon();
        ConvertResult failed = Fail(result, status, left.empty() ? std::move(reason) : reason + "; " + left);
        // Stream errors below zero are the streams' own codes, not errno values, so they stay out
        // of outputError.
        if (error > 0)
            failed.outputError = error;
        return failed;
    };
    if (!replacing.Begin(target, options.replaceExisting ? fsys::Replace::kRegularFile : fsys::Replace::kNothing)) {
        // Saved first, because building the message below may change errno.
        const int error = errno;
        ConvertResult failed =
            Fail(result, ConvertStatus::kCannotCreateOutput, "cannot create " + target + ": " + replacing.CreateError());
        failed.outputError = error;
        return failed;
    }
    if (!output.Adopt(replacing.TakeFile(), kModeWrite))
        return failWritten(ConvertStatus::kCannotCreateOutput, "cannot create " + target);
    ConvertOptions named = options;
    named.outputName = target;
    result = EncodeSource(input, output, named, result);
    if (!result)
        return failWritten(result.status, result.reason, result.outputError);
    // Buffered bytes may fail to reach the disk only at close, so this has to succeed before the
    // file is checked or committed.
    if (!output.CloseChecked())
        return failWritten(ConvertStatus::kWriteError, "cannot write " + target + ": " + StreamErrorText(output.Error()),
                           output.Error());
    input.Close();
    if (options.check) {
        std::string why = options.check(replacing.TemporaryPath(), result);
        if (!why.empty())
            return failWritten(ConvertStatus::kCheckFailed, std::move(why));
    }
    if (options.verify || options.measure) {
        const SoundComparison check = CompareWithSource(replacing.TemporaryPath(), inputPath, result.dataSize);
        if (options.verify && !(check.read && check.matches))
            return Fail(result, ConvertStatus::kCheckFailed, "verify failed, output removed: " + check.reason);
        result.measured = check.read;
        if (check.read) {
            result.snrText = check.SnrText();
            // Both energies must be above zero, or the ratio would divide by zero or take the
            // logarithm of zero. A signal energy of 1,000,000 against a noise energy of 100 gives
            // 40 dB.
            result.snrFinite = check.noiseEnergy > 0 && check.signalEnergy > 0;
            result.snrDb = result.snrFinite ? 10.0 * std::log10(check.signalEnergy / check.noiseEnergy) : 0.0;
            result.peakError = check.peakError;
        } else {
            result.notMeasured = check.reason;
        }
    }
    std::string error;
    if (!replacing.Commit(error))
        return Fail(result, ConvertStatus::kCannotCreateOutput, "cannot create " + target + ": " + error);
    return result;
}
