// What a conversion does with what already stands at an output path: one table for
// every front end.
#pragma once

#include "reasons.h"

#include "convert.h"

#include <cstdint>
#include <string>

namespace jobs {

// The choices a front end makes; the rest of the table is the same for all.
struct OutputRules {
    bool replaceForeign = false; // replace a file that is not a QSX file too (qsx convert -f)
    bool skipUpToDate = false;   // keep a complete output that stands for its source (--skip-existing)
};

//   nothing there                        write
//   a folder, device, FIFO, socket       refused, whatever the rules (never replaced)
//   a read-only file                     refused: the user protected it
//   a file without a QSX header          refused unless replaceForeign
//   an earlier QSX output                replaced; with skipUpToDate a complete one that
//                                        is up to date is skipped, and an incomplete or
//                                        out-of-date one is redone (redo says why)
// The output that would be its own source is refused by the conversion itself.
struct OutputDecision {
    enum class Action { kWrite, kSkip, kRefuse };
    Action action = Action::kWrite;
    Reason reason = Reason::kNone;
    std::string text;           // kRefuse: why, naming the output
    std::string redo;           // kWrite over an earlier output: "incomplete (...)", "out of date (...)"
    uint64_t existingBytes = 0; // kSkip: the size of the output kept
    // kWrite: a file stood there when looked at, and the write may replace it; without
    // it, whatever appears there meanwhile is kept.
    bool replaces = false;
};

OutputDecision DecideOutput(const std::string& source, const std::string& output, const OutputRules& rules);
// The same, reading the source's header (only to tell whether an earlier output is up
// to date) through source, which the conversion then codes from without reading it again.
OutputDecision DecideOutput(SourceFile& source, const std::string& output, const OutputRules& rules);

// A complete QSX file: a valid header and exactly the payload it announces. False with
// the reason otherwise: "not a QSX file" for a file without a QSX header, else why it
// is incomplete (an interrupted copy, a file cut short).
bool IsCompleteQsx(const std::string& path, uint64_t& size, std::string& reason);

} // namespace jobs
