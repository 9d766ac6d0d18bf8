// Signals during a run. With CatchInterrupts, the first Ctrl-C (SIGINT) asks the run
// to stop once the files in progress are done; a second Ctrl-C, SIGTERM, SIGHUP (the
// terminal closed) and SIGPIPE (the reader of stdout went away) end the program at
// once. On Windows the same holds for Ctrl-C and Ctrl-Break, and closing the console
// window, logging off and shutting down end it at once. Whichever way it ends, the
// temporary files not yet put in place are removed first. Only SIGKILL (on Windows,
// TerminateProcess), which no program can catch, can leave one behind.
#pragma once

#include <cstddef>

namespace cli {

// For a run that stops between files on the first Ctrl-C.
void CatchInterrupts();
// For a command with nothing to finish: every signal above ends it at once.
void RemoveTemporariesOnSignals();
bool Interrupted();
// The columns the progress line now takes on stderr (0: none shown), so that a second
// Ctrl-C can erase it before it says, in one line, what it removed:
// "qsx: stopped at once; 2 temporary files removed (outputs not finished)".
void SetProgressShown(size_t columns);

} // namespace cli
