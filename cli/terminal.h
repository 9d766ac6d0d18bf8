// The little the command line asks of the console: is stderr a terminal, how wide
// is it, and text written so that every name shows as it is.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace cli {

// Writes UTF-8 text to stdout or stderr so that every name shows as it is: on a
// Windows console as wide characters, anywhere else (a file, a pipe, a POSIX
// terminal) as the UTF-8 bytes.
void WriteText(FILE* stream, const std::string& text);

bool StderrIsTerminal();
bool StdoutIsTerminal();
// Columns of the terminal on stderr; 80 when it cannot be told.
int TerminalColumns();
// Standard input read as bytes (Windows would otherwise turn CR LF into LF and stop
// at a Ctrl-Z byte); nothing to do elsewhere.
void SetBinaryStdin();
// The same for standard output: no LF becomes CR LF in a WAV or QSX file written there.
void SetBinaryStdout();

} // namespace cli
