// Why a file of a conversion run was not converted: one code for every front end, each
// with its stable name for scripts and its words for people.
#pragma once

#include "convert.h"

namespace jobs {

enum class Reason {
    kNone,
    // Found while planning.
    kNotFound,
    kNoMatch,
    kEmptyPath,
    kCannotListFolder,
    kCannotRead, // a dropped item whose attributes cannot be read
    kNotWav,     // a dropped file that is not a .wav file
    kOutputClaimed,
    // What stands at the output path.
    kOutputNotQsx,
    kOutputReadOnly,
    kOutputNotAFile,
    kUpToDate,
    kCannotCreateFolder,
    // The run's own.
    kNotStarted,
    kAborted,
    kInternalError,
    kCannotStartThread,
    kCannotOpenWindow,
    // The conversion's (ConvertStatus).
    kCannotOpenInput,
    kReadError,
    kSourceChanged,
    kNotWave,
    kNoData,
    kCutShort,
    kBadFormatChunk,
    kAlreadyPacked,
    kUnsupportedFormat,
    kTooLong,
    kSameFile,
    kCannotCreateOutput,
    kWriteError,
    kOutOfMemory,
    kCheckFailed,
    kDataCutShort, // converted from a source cut short, refused by --strict
};

// The stable name ("output_claimed", "write_error"); "" for kNone. A ConvertStatus's
// reason has the status's own name (ConvertStatusName).
const char* ReasonCode(Reason reason);
// The words a message uses when nothing more is known ("the existing output is
// read-only; not replaced"); a result's own text says more where it can (a path, the
// system's words).
const char* ReasonText(Reason reason);
Reason ReasonOf(ConvertStatus status);

// A source that fails for what it holds fails the same way every time; the others
// (read and write errors, a source that changed, no memory) may succeed on a retry.
bool IsContentReason(Reason reason);

} // namespace jobs
