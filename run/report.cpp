// The run's report of files with a problem: order, shown names and text.
#include "report.h"

#include "pathrules.h"

#include <algorithm>
#include <cstdio>

namespace {

using Style = pathrules::WindowsStyle;

// Folds only A to Z. Every other byte passes unchanged, so accented letters that differ only in
// case count as different.
char Folded(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// <0, 0, >0 as one level (a name) orders before, with or after the other: letters
// without case, digit runs by value (a shorter run without its leading zeros is
// smaller), then the bytes themselves so that no two different names tie.
int CompareLevels(const std::string& a, const std::string& b)
{
    // Separate positions, because equal numbers may be written with different lengths: after 007
    // against 7 the two no longer line up.
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            size_t endA = i, endB = j;
            while (endA < a.size() && IsDigit(a[endA]))
                ++endA;
            while (endB < b.size() && IsDigit(b[endB]))
                ++endB;
            size_t startA = i, startB = j;
            // Stops one short of the run's end, so 000 keeps a single 0 and still counts as a
            // number.
            while (startA + 1 < endA && a[startA] == '0')
                ++startA;
            while (startB + 1 < endB && b[startB] == '0')
                ++startB;
            const size_t lengthA = endA - startA, lengthB = endB - startB;
            // Without leading zeros the longer run is the larger number: 010 becomes 10, two
            // digits, and goes after 9. Nothing is converted to an integer, so a run of any length
            // cannot overflow.
            if (lengthA != lengthB)
                return lengthA < lengthB ? -1 : 1;
            // With equal lengths, the order of the characters is the order of the values.
            const int digits = a.compare(startA, lengthA, b, startB, lengthB);
            if (digits != 0)
                return digits;
            i = endA;
            j = endB;
            continue;
        }
        const char x = Folded(a[i]), y = Folded(b[j]);
        // Compared unsigned, so bytes from 0x80 up sort after ASCII whether or not char is signed.
        if (x != y)
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
        ++i;
        ++j;
    }
    // One name ran out first and goes ahead: take before take2.
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // The walk found no difference, yet the names may differ in case or zeros: Take01 and take1
    // get here, and the byte T, smaller than t, puts Take01 first.
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// Splits at each separator: C:\Rec\a.wav gives C:, Rec and a.wav. The loop runs one past the end
// to add the last level, so the result has at least one level, an empty one for an empty path.
std::vector<std::string> Levels(const std::string& path)
{
    std::vector<std::string> levels;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || Style::IsSeparator(path[i])) {
            levels.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return levels;
}

std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    return text;
}

} // namespace

bool PathGoesBefore(const std::string& a, const std::string& b)
{
    const std::vector<std::string> x = Levels(a), y = Levels(b);
    // Paths of different depth are decided at the shorter one's last level at the latest, so the
    // loop runs out only when all levels matched. C:\Rec\z.wav goes before C:\Rec\A\b.wav.
    for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
        // A file of a folder comes before its subfolders' files: a's last level is its
        // name, which sorts ahead of a folder level of b at the same depth.
        const bool nameA = i + 1 == x.size(), nameB = i + 1 == y.size();
        if (nameA != nameB)
            return nameA;
        const int order = CompareLevels(x[i], y[i]);
        if (order != 0)
            return order < 0;
    }
    return false; // equal paths
}

// The report window relies on this order: it starts a new heading wherever the group changes from
// one row to the next.
void SortReport(std::vector<ReportRow>& rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const ReportRow& a, const ReportRow& b) {
        if (a.group != b.group)
            return a.group < b.group;
        return PathGoesBefore(a.path, b.path);
    });
}

std::string ReportShownName(const ReportRow& row)
{
    std::string name = row.path.substr(pathrules::NameOffset<Style>(row.path));
    if (name.empty()) // a folder's row, the folder a drive's root
        name = row.path;
    if (row.root.empty())
        return name;
    // Below the root only when the match ends at a separator: C:\Rec is no parent of
    // C:\RecX. Letters match without regard to case, as Windows names do.
    size_t from = 0;
    // For the root C:\Rec and the path C:\Rec\a\b.wav this stops at 6, the separator after Rec,
    // and the name becomes a\b.wav.
    while (from < row.root.size() && from < row.path.size() &&
           (Folded(row.root[from]) == Folded(row.path[from]) ||
            (Style::IsSeparator(row.root[from]) && Style::IsSeparator(row.path[from]))))
        ++from;
    // A root that itself ends in a separator, such as D:\, has already matched one, so none need
    // follow.
    if (from < row.root.size() ||
        !(Style::IsSeparator(row.root.back()) || (from < row.path.size() && Style::IsSeparator(row.path[from]))))
        return name;
    while (from < row.path.size() && Style::IsSeparator(row.path[from]))
        ++from;
    return from < row.path.size() ? row.path.substr(from) : name;
}

std::string ReportReason(const ReportRow& row)
{
    switch (row.group) {
    case ReportGroup::kCutShort:
        return "converted, but the source was cut short" + (row.reason.empty() ? std::string() : ": " + row.reason);
    case ReportGroup::kNotBegun:
        return "not converted: the run was aborted before it began" +
               (row.reason.empty() ? std::string() : " (" + row.reason + ")");
    // These groups carry their whole sentence in the reason, which is returned as it stands below.
    case ReportGroup::kTemporaries:
    case ReportGroup::kNotConverted:
        break;
    }
    return row.reason.empty() ? std::string("not converted") : row.reason;
}

std::string ReportText(const std::vector<ReportRow>& rows, const std::string& lineEnd)
{
    std::string text;
    for (const ReportRow& row : rows)
        text += OneLine(row.path) + '\t' + OneLine(ReportReason(row)) + lineEnd;
    return text;
}

std::vector<size_t> ReportGroupCounts(const std::vector<ReportRow>& rows)
{
    // Sized by the last enumerator, so a group added after kTemporaries needs this changed too, or
    // the count below writes past the end.
    std::vector<size_t> counts(static_cast<size_t>(ReportGroup::kTemporaries) + 1, 0);
    for (const ReportRow& row : rows)
        ++counts[static_cast<size_t>(row.group)];
    return counts;
}

// Units are powers of 1000: 1536 gives 1.5 kB. The largest 64-bit value takes 17 characters as GB,
// well within the buffer.
std::string BytesText(uint64_t bytes)
{
    char text[32];
    const double b = static_cast<double>(bytes);
    if (bytes < 1000)
        snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(bytes), bytes == 1 ? "byte" : "bytes");
    else if (bytes < 1000000)
        snprintf(text, sizeof text, "%.1f kB", b / 1e3);
    else if (bytes < 1000000000)
        snprintf(text, sizeof text, "%.1f MB", b / 1e6);
    else
        snprintf(text, sizeof text, "%.2f GB", b / 1e9);
    return text;
}

std::vector<ReportRow> TemporaryRows(const jobs::TidiedTemporaries& tidied)
{
    std::vector<ReportRow> rows;
    // The removed ones by folder: a killed run of many workers leaves one a worker.
    struct Folder {
        size_t count = 0;
        uint64_t bytes = 0;
    };
    // A vector searched in order keeps the folders as they were first met.
    std::vector<std::pair<std::string, Folder>> folders;
    for (const jobs::RemovedTemporary& t : tidied.removed) {
        const std::string folder = pathrules::TrimTrailingSeparators<Style>(pathrules::FolderPart<Style>(t.path));
        auto at = std::find_if(folders.begin(), folders.end(), [&](const auto& f) { return f.first == folder; });
        // insert may move the elements, so its returned iterator replaces the old one.
        if (at == folders.end())
            at = folders.insert(folders.end(), {folder, Folder{}});
        ++at->second.count;
        at->second.bytes += t.bytes;
    }
    // The root stays empty in all these rows, so ReportShownName shows just the last name of the
    // path.
    for (const auto& f : folders)
        rows.push_back({ReportGroup::kTemporaries, f.first, std::string(),
                        "removed " + std::to_string(f.second.count) +
                            (f.second.count == 1 ? " temporary file (" : " temporary files (") +
                            BytesText(f.second.bytes) + ") left by a conversion that was stopped"});
    for (const jobs::TemporaryNotRemoved& t : tidied.notRemoved)
        rows.push_back({ReportGroup::kTemporaries, t.path, std::string(),
                        "left by a conversion that was stopped; it could not be removed: " + t.reason});
    for (const auto& machine : tidied.elsewhere)
        for (const std::string& path : machine.second)
            rows.push_back({ReportGroup::kTemporaries, path, std::string(),
                            "a temporary file of a conversion on " + machine.first +
                                " (or one stopped there); left as it is"});
    return rows;
}
