// Ctrl-C during a long run: the first asks the run to stop once the files in progress
// are done (so no temporary file is left behind); a second ends the program at once.
#pragma once

namespace cli {

void CatchInterrupts();
bool Interrupted();

} // namespace cli
