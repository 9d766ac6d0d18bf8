// Runs the built qsx program as a user would, capturing its exit status and output.
#pragma once

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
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

// A test with a scratch folder of its own, as the command line's tests use one: P names
// a path in it (in the system's separators), Write puts bytes there, making the folders
// on the way, and Read takes them back (empty when unreadable).
class InScratchFolder : public ::testing::Test {
protected:
    std::string P(const std::string& relative) const
    {
        return (std::filesystem::path(tmp.Path()) / relative).make_preferred().string();
    }
    void Write(const std::string& relative, const testing_support::Bytes& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(P(relative)).parent_path());
        ASSERT_TRUE(testing_support::WriteFile(P(relative), bytes)) << relative;
    }
    testing_support::Bytes Read(const std::string& relative) const
    {
        testing_support::Bytes b;
        testing_support::ReadFile(P(relative), b);
        return b;
    }
    testing_support::TempFolder tmp;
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

// Starts qsx without waiting for it, stdin and stderr on /dev/null and stdout on outFd
// (-1: /dev/null too); its process id, for the caller to signal and wait for.
int StartQsx(const std::vector<std::string>& args, int outFd = -1);

// As RunQsx, but stderr is a terminal (a pseudo-terminal of the given width, without
// output post-processing, so err holds exactly the bytes written); stdout is a file.
RunResult RunQsxOnTerminal(const std::vector<std::string>& args, unsigned short columns);

// qsx started as a shell starts it in a user's terminal, for a test that watches the
// terminal and types into it while qsx runs: stderr is a pseudo-terminal of the given
// width (as for RunQsxOnTerminal) that is also qsx's controlling terminal, qsx leading
// a session of its own in its foreground, with the usual input modes, so a Ctrl-C typed
// reaches it as SIGINT from the terminal, which echoes "^C". stdin is empty, stdout a
// file.
class TerminalSession {
public:
    TerminalSession(const std::vector<std::string>& args, unsigned short columns);
    ~TerminalSession(); // a qsx still running is killed
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    bool Started() const { return child > 0; }
    // Everything qsx has shown so far, byte for byte, echoes of what was typed included.
    const std::string& Shown() const { return shown; }
    // Reads what qsx shows until Shown() holds text at or after from; false when qsx
    // ends or seconds pass first.
    bool WaitFor(const std::string& text, size_t from = 0, int seconds = 60);
    // Keys typed into the terminal, "\x03" for Ctrl-C.
    void Type(const std::string& keys);
    // Reads until qsx's side of the terminal closes, then waits for qsx (killing it after
    // seconds); returns its wait status. out is filled in.
    int Finish(int seconds = 120);
    std::string out;

private:
    bool ReadSome(int milliseconds);
    int master = -1;
    int child = -1;
    bool closed = false;
    std::FILE* capture = nullptr; // stdout, unnamed
    std::string shown;
};
#endif

} // namespace cli_testing
