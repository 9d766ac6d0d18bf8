// The temporaries found in a run's output folders.
#include "temporaries.h"

#include "filesystem.h"
#include "pathrules.h"

#include <cstdint>
#include <set>

namespace jobs {

namespace {

using Style = pathrules::NativeStyle;


} // namespace

FoundTemporaries FindTemporaries(const std::vector<std::string>& outputs)
{
    std::set<std::string> folders;
    for (const std::string& output : outputs)
        if (!output.empty())
            folders.insert(pathrules::FolderPart<Style>(output));
    const uint32_t self = fsys::ProcessId();
    const std::string thisMachine = fsys::HostName();
    FoundTemporaries found;
    for (const std::string& folder : folders) {
        fsys::FolderListing listing(folder.empty() ? "." : folder);
        fsys::FolderItem item;
        uint32_t pid = 0;
        std::string host;
        while (listing.Next(item)) {
            if (item.isFolder || !fsys::IsTemporaryName(item.name, pid, host))
                continue;
            const std::string path = pathrules::Join<Style>(folder, item.name);
            // A name without a machine (an earlier version's) is taken as this machine's.
            if (!host.empty() && host != thisMachine)
                found.elsewhere[host].push_back(path);
            else if (pid != self && !fsys::ProcessIsRunning(pid))
                found.stale.push_back(path);
        }
    }
    return found;
}

} // namespace jobs
