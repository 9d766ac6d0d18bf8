// The qsx commands. Each takes the arguments after its name and returns the exit
// status: 0 success, 1 some file failed, 2 a usage error.
#pragma once

#include <string>
#include <vector>

namespace cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int RunConvert(const std::vector<std::string>& args);
int RunDecode(const std::vector<std::string>& args);
int RunInfo(const std::vector<std::string>& args);
int RunCompare(const std::vector<std::string>& args);

// The help texts (help.cpp). CommandHelp returns "" for an unknown command.
std::string MainHelp();
std::string VersionLine(); // "qsx 1.2.3\n", from the project version
std::string CommandHelp(const std::string& command);
std::string CommandUsage(const std::string& command);
// Prints "qsx COMMAND: problem", the command's usage lines and a pointer to --help on
// stderr; returns kExitUsage.
int UsageError(const std::string& command, const std::string& problem);

} // namespace cli
