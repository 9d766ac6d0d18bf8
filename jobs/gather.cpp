// Filling the conversion queue: single files, folder walks and the drop rule.
#include "gather.h"

#include "plan.h"

#include "filesystem.h"
#include "pathrules.h"

#include <cstring>

using Style = pathrules::NativeStyle;

namespace {

const char kNotWav[] = "not a WAV file (only files whose names end in .wav are converted)";

// Splits path after its last separator, so the directory handed on keeps that separator and a path
// without one gets an empty directory. The name goes in whole through SetFailed, extension
// included, unlike entries that are to be converted.
void PushFailed(const std::string& path, const std::string& reason, ConversionQueue& queue)
{
    FileEntry entry;
    const size_t nameOffset = pathrules::NameOffset<Style>(path);
    entry.SetFailed(path.substr(0, nameOffset).c_str(), path.c_str() + nameOffset, reason.c_str());
    queue.Push(entry);
}

// The walk into the queue: .wav files as entries to convert, a folder that cannot be
// listed as a failed entry, other files counted when the caller asks.
class QueueFiller final : public jobs::WalkVisitor {
public:
    QueueFiller(ConversionQueue& q, PassedOver* p) : queue(q), passedOver(p) {}

    void WavFile(const std::string& folder, const std::string& name) override
    {
        FileEntry entry;
        entry.SetDirectory(folder.c_str());
        entry.SetNameAndExtension(name.c_str());
        queue.Push(entry);
    }
    void OtherFile(const std::string&, const std::string& name) override
    {
        if (passedOver)
            passedOver->Add(name);
    }
    void UnlistedFolder(const std::string& folder, const std::string& reason) override
    {
        PushFailed(folder, reason, queue);
    }

private:
    // Borrowed, like passedOver: both must outlive the filler, which owns neither.
    ConversionQueue& queue;
    PassedOver* passedOver;
};

// Dropped or chosen files that are not .wav files: named as failed entries when the
// gathering queued anything else (so the run's problem list shows them), otherwise left
// to the caller's message through passedOver.
void NameLeftOutFiles(const std::vector<std::string>& paths, uint32_t queuedBefore, ConversionQueue& queue,
                      PassedOver* passedOver)
{
    // Failed entries raise the count too. Dropping notes.txt together with an unreadable item
    // therefore lists notes.txt as a failed entry, although nothing will be converted.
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

void PassedOver::Add(const std::string& name)
{
    // Past kKept names only the count grows, so count minus names.size() is the number left
    // unnamed.
    if (names.size() < kKept)
        names.push_back(name);
    ++count;
}

std::string PassedOverText(const PassedOver& passed)
{
    std::string text;
    for (const std::string& name : passed.names)
        text += (text.empty() ? "" : "\n") + name;
    // With 13 items passed over, ten names are kept and the last line reads "...and 3 more"; with
    // ten or fewer there is no such line.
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
    // Without this clamp, path + nameOffset below would point past the terminating null.
    if (nameOffset > length)
        nameOffset = length;
    FileEntry entry;
    entry.SetDirectory(std::string(path, nameOffset).c_str());
    entry.SetNameAndExtension(path + nameOffset);
    // The split must come first, since the test looks at the entry's extension. On false nothing
    // has been queued, so the caller can still report the file in its own way.
    if (!IsWavExtension(entry.Extension()))
        return false;
    queue.Push(entry);
    return true;
}

void ScanFolder(const char* folder, ConversionQueue& queue, PassedOver* passedOver)
{
    if (!folder)
        return;
    QueueFiller filler(queue, passedOver);
    jobs::WalkFolder(folder, filler);
}

void HandleDropPaths(const std::vector<std::string>& paths, ConversionQueue& queue, PassedOver* passedOver)
{
    if (paths.empty())
        return;
    // Files go flat; each folder sets its own root while it is walked (below).
    queue.SetRootFolder(nullptr);
    // One dropped path and what was found there; the reason is used below only for an unreadable
    // item.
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
        // With its final separator left on, the path would end in an empty name, and the folder's
        // own name could not serve as its last level.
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
            // Without this reset, a .wav file later in the list would be queued under this
            // folder's root and mirrored instead of going flat.
            queue.SetRootFolder(nullptr);
            break;
        case fsys::ItemKind::kUnreadable:
            PushFailed(item.path, "cannot be read: " + item.reason, queue);
            break;
        case fsys::ItemKind::kFile:
            // The path is never null here, so false means the name does not end in .wav. Such
            // files wait until the loop ends, because only then is it known whether anything else
            // was queued.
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
        // The lookup needs the folder in front; a bare name would be looked up in the working
        // folder.
        const std::string path = pathrules::Join<Style>(folder, name);
        std::string reason;
        if (fsys::KindOf(path, reason) == fsys::ItemKind::kUnreadable) {
            FileEntry failed;
            failed.SetFailed(folder.c_str(), name.c_str(), ("cannot be read: " + reason).c_str());
            queue.Push(failed);
            continue;
        }
        // The directory set before the loop stays, while name and extension are both replaced, so
        // nothing of the previous file's name carries over.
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
    // The copy comes first because Assign overwrites every part, including the extension set next;
    // source itself stays unchanged.
    out.Assign(source);
    out.SetExtension("qsx");
    if (!outputFolder)
        return;
    // Null and empty roots differ. For the directory Voices and the output folder OUT, a null root
    // gives OUT, while an empty one counts as the parent of relative paths and gives OUT/Voices.
    if (!rootFolder)
        out.SetDirectory(outputFolder);
    else
        out.RebaseDirectory(rootFolder, outputFolder);
}
