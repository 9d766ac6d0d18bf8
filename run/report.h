// The report of a conversion run's files with a problem: its rows, their order, the
// names they are shown by and the text the report window copies and saves. Portable
// (no Windows header), so it is tested on any machine.
#pragma once

#include "temporaries.h"

#include <cstdint>
#include <string>
#include <vector>

// What happened to a file, in the order the report shows the groups; the last, the
// temporaries a run found in its output folders (a killed run's, removed; another
// machine's, kept).
enum class ReportGroup { kNotConverted, kCutShort, kNotBegun, kTemporaries };

struct ReportRow {
    ReportGroup group = ReportGroup::kNotConverted;
    // The source file's full path, as shown (Windows separators, no doubled ones).
    std::string path;
    // The folder of the item the file came from (the dropped, chosen or named item's
    // folder); empty for a file handed over by itself, whose own folder is taken.
    std::string root;
    // Why it was not converted; for a source cut short, how much of it was there
    // ("1.0 of 2.0 seconds present"); may be empty for a file not begun.
    std::string reason;
};

// Sorted for showing: by group, then by path, level by level (a folder's files stay
// together), letters compared without regard to case and runs of digits by their value
// (take2 before take10), as Explorer orders names. Rows that compare equal keep their
// order.
void SortReport(std::vector<ReportRow>& rows);

// True when a goes before b in SortReport's order of paths.
bool PathGoesBefore(const std::string& a, const std::string& b);

// The file as the report names it: its path below its root (Interviews\take01.wav for
// a dropped folder Interviews), or its file name when it lies outside the root or has
// none.
std::string ReportShownName(const ReportRow& row);

// The row's reason as the report shows and copies it, one line that says what happened
// to the file: "converted, but the source was cut short: ..." for kCutShort, "not
// converted: the run was aborted before it began" for kNotBegun.
std::string ReportReason(const ReportRow& row);

// The whole report as text, in the order of rows: a line per file, its full path, a
// tab and ReportReason, each line ended by lineEnd ("\r\n" on Windows). A tab, carriage
// return or line feed inside a field becomes a space, so a line is always one file.
std::string ReportText(const std::vector<ReportRow>& rows, const std::string& lineEnd);

// The number of rows of each group (indexed by ReportGroup).
std::vector<size_t> ReportGroupCounts(const std::vector<ReportRow>& rows);

// The rows of what a run did with the temporaries in its output folders: a row for
// each folder it removed a killed run's from (the folder, how many, how large), and a
// row for each that could not be removed (why) and each of another machine's.
std::vector<ReportRow> TemporaryRows(const jobs::TidiedTemporaries& tidied);

// "1 byte", "999 bytes", "1.2 kB", "31.6 MB", "2.15 GB".
std::string BytesText(uint64_t bytes);
