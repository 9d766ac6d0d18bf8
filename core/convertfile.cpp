// ConvertFile: a source file converted into a QSX file that replaces its target only
// when complete. The one part of the conversion that needs the file system.
#include "convert.h"

#include "bitstream.h"
#include "filesystem.h"

namespace {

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

ConvertResult ConvertFile(const char* outputPath, const char* inputPath, const ConvertOptions& options)
{
    FileBitStream input;
    if (!input.Open(inputPath, kModeRead))
        return Fail(ConvertResult{}, ConvertStatus::kCannotOpenInput, "cannot open: " + StreamErrorText(input.Error()));
    SoundHeaderInfo info;
    ConvertResult result = ReadSource(input, info);
    if (!result)
        return result;

    const std::string target = outputPath;
    if (fsys::SameFile(target, inputPath))
        return Fail(result, ConvertStatus::kSameFile, "the output " + target + " would replace its own source");

    // Declared before the output stream, so the file is closed before an abandoned
    // temporary is removed.
    fsys::ReplacingFile replacing(target);
    FileBitStream output;
    if (!output.Open(replacing.TemporaryPath().c_str(), kModeWrite))
        return Fail(result, ConvertStatus::kCannotCreateOutput,
                    "cannot create " + target + ": " + StreamErrorText(output.Error()));
    ConvertOptions named = options;
    named.outputName = target;
    result = EncodeSource(input, output, named, result);
    if (!result)
        return result;
    if (!output.CloseChecked())
        return Fail(result, ConvertStatus::kWriteError, "cannot write " + target + ": " + StreamErrorText(output.Error()));
    input.Close();
    if (options.check) {
        std::string why = options.check(replacing.TemporaryPath(), result);
        if (!why.empty())
            return Fail(result, ConvertStatus::kCheckFailed, std::move(why));
    }
    std::string error;
    if (!replacing.Commit(error))
        return Fail(result, ConvertStatus::kCannotCreateOutput, "cannot create " + target + ": " + error);
    return result;
}
