// Filling the conversion queue: single files, folder walks and the drop rule.
#include "gather.h"

#include "filesystem.h"
#include "pathrules.h"

#include <cstring>
#include <set>

using Style = pathrules::NativeStyle;

bool IsWavExtension(const char* ext)
{
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    // Each test stops at the terminator before the next index is read.
    return ext && lower(ext[0]) == 'w' && lower(ext[1]) == 'a' && lower(ext[2]) == 'v' && ext[3] == '\0';
}

void AddFile(const char* path, size_t nameOffset, ConversionQueue& queue)
{
    if (!path)
        return;
    const size_t length = std::strlen(path);
    if (nameOffset > length)
        nameOffset = length;
    FileEntry entry;
    entry.SetDirectory(std::string(path, nameOffset).c_str());
    entry.SetNameAndExtension(path + nameOffset);
    if (IsWavExtension(entry.Extension()))
        queue.Push(entry);
}

namespace {

// One folder of the walk: its listing is read whole and closed before its items are
// visited, so the walk holds one open listing at a time however deep it goes.
struct WalkFrame {
    std::string folder;
    std::vector<fsys::FolderItem> items;
    size_t next = 0;
};

WalkFrame ReadFolder(std::string folder)
{
    WalkFrame frame;
    frame.folder = std::move(folder);
    fsys::FolderListing listing(frame.folder);
    fsys::FolderItem item;
    while (listing.Next(item))
        frame.items.push_back(item);
    return frame;
}

bool IsDotName(const std::string& name)
{
    return name == "." || name == "..";
}

} // namespace

void ScanFolder(const char* folder, ConversionQueue& queue)
{
    if (!folder)
        return;
    // Folders already walked, by identity: a link the listing does not flag (a file system
    // without reparse points, an emulator) still cannot loop or walk one folder twice.
    std::set<std::string> walked;
    const std::string top = fsys::FolderIdentity(folder);
    if (!top.empty())
        walked.insert(top);
    std::vector<WalkFrame> stack;
    stack.push_back(ReadFolder(folder));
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
            stack.push_back(ReadFolder(std::move(sub))); // frame and item are not used after this
            continue;
        }
        FileEntry entry;
        entry.SetDirectory(frame.folder.c_str());
        entry.SetNameAndExtension(item.name.c_str());
        if (IsWavExtension(entry.Extension()))
            queue.Push(entry);
    }
}

void HandleDropPaths(const std::vector<std::string>& paths, ConversionQueue& queue)
{
    if (paths.empty())
        return;
    struct Item {
        std::string path;
        bool isFolder;
    };
    std::vector<Item> items;
    items.reserve(paths.size());
    for (const std::string& p : paths) {
        const bool isFolder = fsys::IsFolderOrUnreadable(p);
        items.push_back({isFolder ? pathrules::TrimTrailingSeparators<Style>(p) : p, isFolder});
    }

    const Item* rootSource = nullptr;
    bool anyFolder = false;
    for (const Item& item : items) {
        if (item.isFolder)
            anyFolder = true;
        else if (!rootSource)
            rootSource = &item;
    }
    if (anyFolder) {
        if (!rootSource)
            rootSource = &items.front();
        queue.SetRootFolder(pathrules::FolderPart<Style>(rootSource->path).c_str());
    } else {
        queue.SetRootFolder(nullptr);
    }

    for (const Item& item : items) {
        if (item.isFolder)
            ScanFolder(item.path.c_str(), queue);
        else
            AddFile(item.path.c_str(), pathrules::NameOffset<Style>(item.path), queue);
    }
}

void ComposeOutputEntry(const FileEntry& source, const char* rootFolder, const char* outputFolder, FileEntry& out)
{
    out.Assign(source);
    out.SetExtension("qsx");
    if (!outputFolder)
        return;
    if (!rootFolder)
        out.SetDirectory(outputFolder);
    else
        out.RebaseDirectory(rootFolder, outputFolder);
}
