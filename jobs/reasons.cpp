// The table of reasons: code and words, in the order of the enum.
#include "reasons.h"

#include <cstddef>
#include <iterator>

namespace jobs {

namespace {

// Turns a Reason into its stable code and its words, and a ConvertStatus into a Reason, from two
// constant tables. kRows is indexed by the enum's own value, so its order must match the enum,
// which the static_assert at the end checks when the code is built. kStatuses pairs statuses with
// reasons and is searched both ways: ReasonOf goes from status to reason, and ReasonCode goes back
// to borrow the status's name for a row without a code.
struct Row {
    Reason reason;
    const char* code;
    const char* text;
};

// The conversion's rows take their code from ConvertStatusName (see ReasonCode).
constexpr Row kRows[] = {
    {Reason::kNone, "", ""},
    {Reason::kNotFound, "not_found", "no such file or folder"},
    {Reason::kNoMatch, "no_match", "no file or folder matches this pattern"},
    {Reason::kEmptyPath, "empty_path", "an empty path"},
    {Reason::kCannotListFolder, "cannot_list_folder", "cannot list the folder"},
    {Reason::kCannotRead, "cannot_read", "cannot be read"},
    {Reason::kNotWav, "not_wav_file", "not a WAV file"},
    {Reason::kOutputClaimed, "output_claimed", "its output is another file's; not converted"},
    {Reason::kOutputNotQsx, "output_not_qsx", "the existing output is not a QSX file; not replaced"},
    {Reason::kOutputReadOnly, "output_read_only", "the existing output is read-only; not replaced"},
    {Reason::kOutputNotAFile, "output_not_a_file", "the output path is a folder or a device, not a file; not replaced"},
    {Reason::kUpToDate, "output_exists", "the output exists and is up to date"},
    {Reason::kCannotCreateFolder, "cannot_create_folder", "cannot create the output folder"},
    {Reason::kNotStarted, "not_started", "not converted: the run was interrupted before it began"},
    {Reason::kAborted, "aborted", "aborted while being converted"},
    {Reason::kInternalError, "internal_error", "internal error"},
    {Reason::kCannotStartThread, "cannot_start_thread", "the conversion thread could not be started"},
    {Reason::kCannotOpenWindow, "cannot_open_window", "the progress window could not be opened"},
    {Reason::kCannotOpenInput, nullptr, "cannot open"},
    {Reason::kReadError, nullptr, "read error in the source"},
    {Reason::kSourceChanged, nullptr, "the source changed while it was read"},
    {Reason::kNotWave, nullptr, "not a WAV file"},
    {Reason::kNoData, nullptr, "no data chunk"},
    {Reason::kCutShort, nullptr, "cut short"},
    {Reason::kBadFormatChunk, nullptr, "a damaged format chunk"},
    {Reason::kAlreadyPacked, nullptr, "already a QSX file"},
    {Reason::kUnsupportedFormat, nullptr, "a sample format that does not convert"},
    {Reason::kTooLong, nullptr, "too long for a QSX file"},
    {Reason::kSameFile, nullptr, "the output would replace its own source"},
    {Reason::kCannotCreateOutput, nullptr, "cannot create the output"},
    {Reason::kWriteError, nullptr, "cannot write the output"},
    {Reason::kOutOfMemory, nullptr, "not enough memory to convert"},
    {Reason::kCheckFailed, nullptr, "verify failed, output removed"},
    {Reason::kDataCutShort, "data_cut_short", "the source was cut short, output kept"},
};

struct StatusRow {
    ConvertStatus status;
    Reason reason;
};

// No status and no reason stands here twice, so a search from either side finds the same pair. A
// reason whose row has a null code needs a pair here, or ReasonCode has no name to give. kNone and
// kAborted are paired for ReasonOf alone, as their rows bring their own codes.
constexpr StatusRow kStatuses[] = {
    {ConvertStatus::kOk, Reason::kNone},
    {ConvertStatus::kCannotOpenInput, Reason::kCannotOpenInput},
    {ConvertStatus::kReadError, Reason::kReadError},
    {ConvertStatus::kSourceChanged, Reason::kSourceChanged},
    {ConvertStatus::kNotWave, Reason::kNotWave},
    {ConvertStatus::kNoData, Reason::kNoData},
    {ConvertStatus::kCutShort, Reason::kCutShort},
    {ConvertStatus::kBadFormatChunk, Reason::kBadFormatChunk},
    {ConvertStatus::kAlreadyPacked, Reason::kAlreadyPacked},
    {ConvertStatus::kUnsupportedFormat, Reason::kUnsupportedFormat},
    {ConvertStatus::kTooLong, Reason::kTooLong},
    {ConvertStatus::kSameFile, Reason::kSameFile},
    {ConvertStatus::kCannotCreateOutput, Reason::kCannotCreateOutput},
    {ConvertStatus::kWriteError, Reason::kWriteError},
    {ConvertStatus::kOutOfMemory, Reason::kOutOfMemory},
    {ConvertStatus::kCheckFailed, Reason::kCheckFailed},
    {ConvertStatus::kAborted, Reason::kAborted},
};

// A value past the table gets row 0, the row of kNone, so callers receive empty strings rather
// than a read out of bounds. A negative value becomes a huge size_t and ends there too.
const Row& RowOf(Reason reason)
{
    const size_t i = static_cast<size_t>(reason);
    return i < std::size(kRows) ? kRows[i] : kRows[0];
}

} // namespace

const char* ReasonCode(Reason reason)
{
    const Row& row = RowOf(reason);
    if (row.code)
        return row.code;
    // For kNotWave the row's code is null, so the scan stops at the pair holding kNotWave and
    // returns ConvertStatusName's word for that status.
    for (const StatusRow& s : kStatuses)
        if (s.reason == reason)
            return ConvertStatusName(s.status);
    return "";
}

const char* ReasonText(Reason reason)
{
    return RowOf(reason).text;
}

Reason ReasonOf(ConvertStatus status)
{
    for (const StatusRow& s : kStatuses)
        if (s.status == status)
            return s.reason;
    // A status without a pair is reported as an internal error, not as kNone, which would pass for
    // success.
    return Reason::kInternalError;
}

bool IsContentReason(Reason reason)
{
    // A new reason that depends on what the source holds must be added to these cases, as the
    // default counts it among those worth a retry. kNotWav, given to a dropped file while
    // planning, is a different value from kNotWave and takes the default.
    switch (reason) {
    case Reason::kNotWave:
    case Reason::kNoData:
    case Reason::kCutShort:
    case Reason::kBadFormatChunk:
    case Reason::kAlreadyPacked:
    case Reason::kUnsupportedFormat:
    case Reason::kTooLong:
    case Reason::kDataCutShort:
        return true;
    default:
        return false;
    }
}

namespace {

constexpr bool RowsInOrder()
{
    for (size_t i = 0; i < std::size(kRows); ++i)
        if (static_cast<size_t>(kRows[i].reason) != i)
            return false;
    // The loop proves the order and this proves the count, so a missing last row is caught as
    // well. It relies on kDataCutShort being the last enumerator: one placed after it without a
    // row would pass, and RowOf would answer with kNone's.
    return std::size(kRows) == static_cast<size_t>(Reason::kDataCutShort) + 1;
}
static_assert(RowsInOrder(), "one row per reason, in the order of the enum");

} // namespace

} // namespace jobs
