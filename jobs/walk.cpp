// The folder walk: depth first, in byte order of the names, links not entered.
#include "walk.h"

#include "filesystem.h"
#include "pathrules.h"

#include <algorithm>
#include <set>
#include <vector>

namespace jobs {

namespace {

using Style = pathrules::NativeStyle;

// One folder of the walk: its listing is read whole and closed before its items are
// visited, so the walk holds one open listing at a time however deep it goes.
struct WalkFrame {
    std::string folder;
    std::vector<fsys::FolderItem> items;
    size_t next = 0;
};

WalkFrame ReadFolder(std::string folder, WalkVisitor& visitor)
{
    WalkFrame frame;
    frame.folder = std::move(folder);
    fsys::FolderListing listing(frame.folder);
    fsys::FolderItem item;
    while (listing.Next(item))
        frame.items.push_back(item);
    if (!listing.Error().empty())
        visitor.UnlistedFolder(frame.folder, "cannot list the folder: " + listing.Error());
    // In byte order of the names (UTF-8, so code point order), not the file system's
    // own: one tree gives the same run on every machine, and which of take.WAV and
    // take.wav claims take.qsx does not depend on where the tree is stored.
    std::sort(frame.items.begin(), frame.items.end(),
              [](const fsys::FolderItem& a, const fsys::FolderItem& b) { return a.name < b.name; });
    return frame;
}

bool IsDotName(const std::string& name)
{
    return name == "." || name == "..";
}

// The name's extension as FileEntry splits it: after the last "." that does not open
// the name.
bool IsWavName(const std::string& name)
{
    const size_t dot = pathrules::ExtensionDot(name);
    return dot != std::string::npos && IsWavExtension(name.c_str() + dot + 1);
}

} // namespace

void WalkFolder(const std::string& folder, WalkVisitor& visitor)
{
    // Folders already walked, by identity: a link the listing does not flag (a file system
    // without reparse points, an emulator) still cannot loop or walk one folder twice.
    std::set<std::string> walked;
    const std::string top = fsys::FolderIdentity(folder);
    if (!top.empty())
        walked.insert(top);
    std::vector<WalkFrame> stack;
    stack.push_back(ReadFolder(folder, visitor));
    while (!stack.empty()) {
        WalkFrame& frame = stack.back();
        if (frame.next == frame.items.size()) {
            stack.pop_back();
            continue;
        }
        const fsys::FolderItem& item = frame.items[frame.next++];
        if (item.isFolder) {
            // A linked folder may lead back up the tree: a loop, or a second copy of output.
            if (item.isLink || IsDotName(item.name))
                continue;
            std::string sub = pathrules::Join<Style>(frame.folder, item.name);
            const std::string identity = fsys::FolderIdentity(sub);
            if (!identity.empty() && !walked.insert(identity).second)
                continue;
            stack.push_back(ReadFolder(std::move(sub), visitor)); // frame and item are not used after this
            continue;
        }
        if (IsWavName(item.name))
            visitor.WavFile(frame.folder, item.name);
        else
            visitor.OtherFile(frame.folder, item.name);
    }
}

} // namespace jobs

bool IsWavExtension(const char* ext)
{
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    // Each test stops at the terminator before the next index is read.
    return ext && lower(ext[0]) == 'w' && lower(ext[1]) == 'a' && lower(ext[2]) == 'v' && ext[3] == '\0';
}
