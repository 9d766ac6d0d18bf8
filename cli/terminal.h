// The little the command line asks of the console: is stderr a terminal, how wide
// is it, how many processors are there.
#pragma once

namespace cli {

bool StderrIsTerminal();
// Columns of the terminal on stderr; 80 when it cannot be told.
int TerminalColumns();
// At least 1.
unsigned ProcessorCount();

} // namespace cli
