// The qsx command line: picks the command and hands it the rest of the arguments.
#include "commands.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

int Run(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return cli::UsageError("", "no command given");
    const std::string command = args.front();
    args.erase(args.begin());

    if (command == "-h" || command == "--help") {
        fputs(cli::MainHelp().c_str(), stdout);
        return cli::kExitOk;
    }
    if (command == "--version" || command == "version") {
        fputs(cli::VersionLine().c_str(), stdout);
        return cli::kExitOk;
    }
    if (command == "help") {
        if (args.empty()) {
            fputs(cli::MainHelp().c_str(), stdout);
            return cli::kExitOk;
        }
        const std::string text = cli::CommandHelp(args.front());
        if (text.empty() || args.size() > 1)
            return cli::UsageError("help", text.empty() ? "unknown command '" + args.front() + "'" : "one command at a time");
        fputs(text.c_str(), stdout);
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
