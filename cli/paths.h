// Path text rules of the command line: names, extensions, joins and comparison keys,
// written on the path rules' separator styles so the Windows rules can be tested on
// any machine. The plain functions apply the platform's own style.
#pragma once

#include "pathrules.h"
#include "plan.h"

#include <string>

namespace cli {

using PathStyle = pathrules::NativeStyle;

// '/' everywhere, and '\\' too on Windows.
bool IsSeparator(char c);
// The platform's separator for paths this program builds.
char Separator();

// On Windows, forward slashes become backslashes so that the folder rules (which
// look for the platform's separator) see one kind; elsewhere the path is unchanged.
std::string NativePath(const std::string& path);

// The text after the last separator ("" for a path ending in one).
std::string BaseName(const std::string& path);
// Everything up to and including the last separator ("" when there is none).
std::string FolderPart(const std::string& path);
// The name without its LAST extension: voice.final.wav gives voice.final, README
// stays README, and a leading dot (.hidden) is part of the name.
std::string StemOf(const std::string& fileName);
// The last extension without its dot, or "".
std::string LastExtension(const std::string& fileName);

// folder + separator + name, without doubling a separator; "" as folder gives name.
std::string JoinPath(const std::string& folder, const std::string& name);
// Trailing separators removed, except where that would leave a bare root ("/", "C:\").
std::string StripTrailingSeparators(const std::string& path);

// Lexical clean-up: repeated separators and "." levels removed, "name/.." pairs
// collapsed. Leading ".." levels of a relative path stay.
std::string LexicallyNormal(const std::string& path);
// An absolute, lexically normal form (relative paths are taken from the working folder).
std::string AbsolutePath(const std::string& path);
// Two paths naming the same place give the same key (case folded on Windows, where
// the file system ignores case). Used to find two inputs that would write one output.
std::string ComparisonKey(const std::string& path);
// A path as messages show it: no doubled separators.
std::string ShownPath(const std::string& path);

// fsys::CreateFolders, with a clearer reason where a file stands in the way: for
// afile/sub with afile a file, "cannot create folder afile/sub: afile is a file, not a
// folder".
bool MakeFolders(const std::string& folder, std::string& error);

// The rules behind AbsolutePath and ComparisonKey for a given style and working
// folder: the plan's (jobs/plan.h), which decides which paths name one file.
using jobs::AbsolutePathFrom;
using jobs::ComparisonKeyFrom;

} // namespace cli
