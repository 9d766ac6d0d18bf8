// Wildcards in file arguments, expanded by the program itself with one rule on every
// platform (cmd.exe leaves them to the program; a POSIX shell passes a quoted pattern,
// or one that matched nothing, unexpanded).
//
// The rule: only the last component of a path may hold wildcards; "*" stands for any
// run of characters, "?" for one character; a name starting with "." is matched only
// by a pattern starting with "."; letters are compared ignoring case on Windows, whose
// file system does, and exactly elsewhere. Matches come sorted by name. A path that
// exists is always taken as it is, wildcard characters or not.
#pragma once

#include <string>
#include <vector>

namespace cli {

// The reason given for a pattern that matches nothing.
extern const char kNoMatchReason[];

bool HasWildcards(const std::string& path);
// Whether name (one file name, UTF-8) matches pattern (one path component).
bool MatchesWildcards(const std::string& pattern, const std::string& name);
// The paths an operand stands for: the operand itself unless it does not exist and
// has wildcards; then the matching files and folders of its folder, joined to the
// folder as typed. Empty only for a pattern that matches nothing.
std::vector<std::string> ExpandOperand(const std::string& operand);

} // namespace cli
