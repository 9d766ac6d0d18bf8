// Filling the conversion queue: single files, folder walks and the drop rule.
#include "gather.h"

#include "plan.h"

#include "filesystem.h"
#include "pathrules.h"

#include <algorithm>
#include <cstring>
#include <set>

using Style = pathrules::NativeStyle;

namespace {

const char kNotWav[] = "not a WAV file (only files whose names end in .wav are converted)";

void PushFailed(const std::string& path, const std::string& reason, ConversionQueue& queue)
{
    FileEntry entry;
    const size_t nameOffset = pathrules::NameOffset<Style>(path);
    entry.SetFailed(path.substr(0, nameOffset).c_str(), path.c_str() + nameOffset, reason.c_str());
    queue.Push(entry);
}

// One folder of the walk: its listing is read whole and closed before its items are
// visited, so the walk holds one open listing at a time however deep it goes.
struct WalkFrame {
    std::string folder;
    std::vector<fsys::FolderItem> items;
    size_t next = 0;
};

WalkFrame ReadFolder(std::string folder, ConversionQueue& queue)
{
    WalkFrame frame;
    frame.folder = std::move(folder);
    fsys::FolderListing listing(frame.folder);
    fsys::FolderItem item;
    while (listing.Next(item))
        frame.items.push_back(item);
    if (!listing.Error().empty())
        PushFailed(frame.folder, "cannot list the folder: " + listing.Error(), queue);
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

// Dropped or chosen files that are not .wav files: named as failed entries when the
// gathering queued anything else (so the run's problem list shows them), otherwise left
// to the caller's message through passedOver.
void NameLeftOutFiles(const std::vector<std::string>& paths, uint32_t queuedBefore, ConversionQueue& queue,
                      PassedOver* passedOver)
{
    if (queue.Count() > queuedBefore) {
        for (const std::string& path : paths)
            PushFailed(path, kNotWav, queue);
        return;
    }
    if (passedOver)
        for (const std::string& path : paths)
            passedOver->Add(path.substr(pathrules::NameOffset<Style>(path)));
}

} // namespace

bool IsWavExtension(const char* ext)
{
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    // Each test stops at the terminator before the next index is read.
    return ext && lower(ext[0]) == 'w' && lower(ext[1]) == 'a' && lower(ext[2]) == 'v' && ext[3] == '\0';
}

void PassedOver::Add(const std::string& name)
{
    if (names.size() < kKept)
        names.push_back(name);
    ++count;
}

std::string PassedOverText(const PassedOver& passed)
{
    std::string text;
    for (const std::string& name : passed.names)
        text += (text.empty() ? "" : "\n") + name;
    if (passed.count > passed.names.size())
        text += (text.empty() ? "" : "\n") + std::string("...and ") + std::to_string(passed.count - passed.names.size()) +
                " more";
    return text;
}

bool AddFile(const char* path, size_t nameOffset, ConversionQueue& queue)
{
    if (!path)
        return false;
    const size_t length = std::strlen(path);
    if (nameOffset > length)
        nameOffset = length;
    FileEntry entry;
    entry.SetDirectory(std::string(path, nameOffset).c_str());
    entry.SetNameAndExtension(path + nameOffset);
    if (!IsWavExtension(entry.Extension()))
        return false;
    queue.Push(entry);
    return true;
}

void ScanFolder(const char* folder, ConversionQueue& queue, PassedOver* passedOver)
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
    stack.push_back(ReadFolder(folder, queue));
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
            stack.push_back(ReadFolder(std::move(sub), queue)); // frame and item are not used after this
            continue;
        }
        FileEntry entry;
        entry.SetDirectory(frame.folder.c_str());
        entry.SetNameAndExtension(item.name.c_str());
        if (IsWavExtension(entry.Extension()))
            queue.Push(entry);
        else if (passedOver)
            passedOver->Add(item.name);
    }
}

void HandleDropPaths(const std::vector<std::string>& paths, ConversionQueue& queue, PassedOver* passedOver)
{
    if (paths.empty())
        return;
    // Files go flat; each folder sets its own root while it is walked (below).
    queue.SetRootFolder(nullptr);
    struct Item {
        std::string path;
        fsys::ItemKind kind;
        std::string reason;
    };
    std::vector<Item> items;
    items.reserve(paths.size());
    for (const std::string& p : paths) {
        Item item{p, fsys::ItemKind::kFile, std::string()};
        item.kind = fsys::KindOf(p, item.reason);
        if (item.kind == fsys::ItemKind::kFolder)
            item.path = pathrules::TrimTrailingSeparators<Style>(p);
        items.push_back(std::move(item));
    }

    const uint32_t before = queue.Count();
    std::vector<std::string> notWav;
    for (const Item& item : items) {
        switch (item.kind) {
        case fsys::ItemKind::kFolder:
            // The folder's parent is its root: the folder's own name is the first level
            // below the output folder, wherever the other items lie.
            queue.SetRootFolder(jobs::FolderItemRoot(item.path).c_str());
            ScanFolder(item.path.c_str(), queue, passedOver);
            queue.SetRootFolder(nullptr);
            break;
        case fsys::ItemKind::kUnreadable:
            PushFailed(item.path, "cannot be read: " + item.reason, queue);
            break;
        case fsys::ItemKind::kFile:
            if (!AddFile(item.path.c_str(), pathrules::NameOffset<Style>(item.path), queue))
                notWav.push_back(item.path);
            break;
        }
    }
    NameLeftOutFiles(notWav, before, queue, passedOver);
}

void QueueChosenFiles(const std::string& folder, const std::vector<std::string>& names, ConversionQueue& queue,
                      PassedOver* passedOver)
{
    const uint32_t before = queue.Count();
    std::vector<std::string> notWav;
    FileEntry working;
    working.SetDirectory(folder.c_str());
    for (const std::string& name : names) {
        const std::string path = pathrules::Join<Style>(folder, name);
        std::string reason;
        if (fsys::KindOf(path, reason) == fsys::ItemKind::kUnreadable) {
            FileEntry failed;
            failed.SetFailed(folder.c_str(), name.c_str(), ("cannot be read: " + reason).c_str());
            queue.Push(failed);
            continue;
        }
        working.SetNameAndExtension(name.c_str());
        if (IsWavExtension(working.Extension()))
            queue.Push(working);
        else
            notWav.push_back(path);
    }
    NameLeftOutFiles(notWav, before, queue, passedOver);
    queue.SetRootFolder(nullptr);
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
