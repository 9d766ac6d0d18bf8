// The temporaries found in a run's output folders, and the stale ones removed.
#include "temporaries.h"

#include "filesystem.h"
#include "pathrules.h"

#include <algorithm>
#include <cerrno>
#include <set>

namespace jobs {

namespace {

using Style = pathrules::NativeStyle;

} // namespace

// The set answers whether a folder was met before, and the vector keeps the order. Folders are
// compared as text, so two spellings of one folder both stay in the result.
std::vector<std::string> OutputFolders(const std::vector<std::string>& outputs)
{
    std::vector<std::string> folders;
    std::set<std::string> seen;
    for (const std::string& output : outputs) {
        // A refused file may have no output; taking its folder part would wrongly bring in the
        // working folder.
        if (output.empty())
            continue;
        std::string folder = pathrules::FolderPart<Style>(output);
        if (seen.insert(folder).second)
            folders.push_back(std::move(folder));
    }
    return folders;
}

FoundTemporaries FindTemporaries(const std::vector<std::string>& folders)
{
    const uint32_t self = fsys::ProcessId();
    const std::string thisMachine = fsys::HostName();
    FoundTemporaries found;
    std::set<std::string> looked;
    for (const std::string& folder : folders) {
        // A folder given twice would otherwise list its temporaries twice.
        if (!looked.insert(folder).second)
            continue;
        fsys::FolderListing listing(folder.empty() ? "." : folder);
        fsys::FolderItem item;
        uint32_t pid = 0;
        std::string host;
        while (listing.Next(item)) {
            // IsTemporaryName comes last because it also fills pid and host from the name, which
            // the tests below use.
            if (item.isFolder || item.isLink || !fsys::IsTemporaryName(item.name, pid, host))
                continue;
            const std::string path = pathrules::Join<Style>(folder, item.name);
            uint64_t bytes = 0;
            if (!fsys::PlainFileSize(path, bytes))
                continue; // this program makes its temporaries as plain files only
            // The machine is compared first, since a process id means something only on the
            // machine that gave it. A temporary of this very process, or of another one still
            // running here, goes into neither list.
            if (host != thisMachine)
                found.elsewhere[host].push_back(path);
            else if (pid != self && !fsys::ProcessIsRunning(pid))
                found.stale.push_back(path);
        }
    }
    std::sort(found.stale.begin(), found.stale.end());
    for (auto& machine : found.elsewhere)
        std::sort(machine.second.begin(), machine.second.end());
    return found;
}

uint64_t TidiedTemporaries::RemovedBytes() const
{
    uint64_t bytes = 0;
    for (const RemovedTemporary& t : removed)
        bytes += t.bytes;
    return bytes;
}

std::vector<std::string> TidiedTemporaries::RemovedPaths() const
{
    std::vector<std::string> paths;
    for (const RemovedTemporary& t : removed)
        paths.push_back(t.path);
    return paths;
}

TidiedTemporaries TidyTemporaries(const std::vector<std::string>& folders)
{
    FoundTemporaries found = FindTemporaries(folders);
    TidiedTemporaries tidied;
    // Only elsewhere is moved out; the loop below still reads found.stale.
    tidied.elsewhere = std::move(found.elsewhere);
    for (const std::string& path : found.stale) {
        uint64_t bytes = 0;
        // Looked at again just before: what is there now must still be a plain file.
        if (!fsys::PlainFileSize(path, bytes)) {
            // If the name is gone, there is nothing left to remove or report. Something else now
            // under that name is kept and described.
            if (fsys::NameExists(path))
                tidied.notRemoved.push_back({path, "it is " + fsys::DescribeNode(path) + " now, not a file"});
            continue;
        }
        // Cleared so that an error left by an earlier call is not taken for this removal's.
        errno = 0;
        if (fsys::RemoveFile(path)) {
            tidied.removed.push_back({path, bytes});
        } else {
            // Read before NameExists, whose own system calls could replace the error.
            const std::string why = fsys::LastErrorText();
            if (fsys::NameExists(path)) // else another run removed it first
                tidied.notRemoved.push_back({path, why});
        }
    }
    return tidied;
}

} // namespace jobs
