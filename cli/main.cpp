// The qsx command line: picks the command and hands it the rest of the arguments.
#include "args.h"
#include "commands.h"
#include "terminal.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#ifdef _WIN32
#include "utf16.h"
#include <windows.h>

// The C runtime expands no wildcards in the arguments: the program does, with its own
// rule (wildcards.h), and reads the arguments wide besides.
extern "C" {
int _dowildcard = 0;
}
#endif

namespace {

// The arguments after the program's name, as UTF-8. On Windows they are read as the
// system holds them (UTF-16), since argv has them in the ANSI code page, which loses
// every character outside it. They are split here rather than by CommandLineToArgvW:
// shell32 would load user32, and a process with user32 is no console program to
// Windows any more: its console handler gets no log-off or shutdown event.
std::vector<std::string> Arguments(int argc, char** argv)
{
#ifdef _WIN32
    (void)argc;
    (void)argv;
    return cli::SplitWindowsCommandLine(fsys::Narrow(GetCommandLineW()));
#else
    return std::vector<std::string>(argv + 1, argv + argc);
#endif
}

int Run(int argc, char** argv)
{
    std::vector<std::string> args = Arguments(argc, argv);
    if (args.empty())
        return cli::UsageError("", "no command given");
    const std::string command = args.front();
    args.erase(args.begin());

    if (command == "-h" || command == "--help") {
        cli::WriteText(stdout, cli::MainHelp());
        return cli::kExitOk;
    }
    if (command == "--version" || command == "version") {
        cli::WriteText(stdout, cli::VersionLine());
        return cli::kExitOk;
    }
    if (command == "help") {
        if (args.empty()) {
            cli::WriteText(stdout, cli::MainHelp());
            return cli::kExitOk;
        }
        const std::string text = cli::CommandHelp(args.front());
        if (text.empty() || args.size() > 1)
            return cli::UsageError("help", text.empty() ? "unknown command '" + args.front() + "'" : "one command at a time");
        cli::WriteText(stdout, text);
        return cli::kExitOk;
    }
    if (command == "convert")
        return cli::RunConvert(args);
    if (command == "decode")
        return cli::RunDecode(args);
    if (command == "info")
        return cli::RunInfo(args);
    if (command == "compare")
        return cli::RunCompare(args);
    if (!command.empty() && command[0] == '-')
        return cli::UsageError("", "an option before the command: '" + command + "'");
    return cli::UsageError("", "unknown command '" + command + "'");
}

} // namespace

int main(int argc, char** argv)
{
    // Errors are returned, not thrown; what still arrives here (memory running out) is
    // reported like any other failure.
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        fprintf(stderr, "qsx: internal error: %s\n", e.what());
    } catch (...) {
        fputs("qsx: internal error\n", stderr);
    }
    return cli::kExitFailed;
}
