// Runs the built qsx program as a user would, capturing its exit status and output.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace cli_testing {

inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

struct RunResult {
    int exitCode = -1; // -1: could not be started or did not exit normally
    std::string out;
    std::string err;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// The qsx program under test: the build's qsx (natively) or qsx.exe beside the test
// program (on Windows, where the build's paths are not the running system's).
std::string QsxProgram();

// Runs qsx with args in workingFolder (empty: the current one) with stdin read from
// the file stdinPath (empty: nothing) and the extra environment variables set; stdout
// and stderr go to files, never to a terminal, as in a script.
RunResult RunQsx(const std::vector<std::string>& args, const std::string& workingFolder = {},
                 const Environment& environment = {}, const std::string& stdinPath = {});

#ifndef _WIN32
// execv's argument list: program, then args, then a null; it points into the strings
// given, which must outlive it.
std::vector<char*> ExecArguments(const std::string& program, const std::vector<std::string>& args);

// As RunQsx, but stderr is a terminal (a pseudo-terminal of the given width, without
// output post-processing, so err holds exactly the bytes written); stdout is a file.
RunResult RunQsxOnTerminal(const std::vector<std::string>& args, unsigned short columns);
#endif

} // namespace cli_testing
