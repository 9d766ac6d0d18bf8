// The conversion queue.
#include "queue.h"

// Keeps a first-in, first-out line of file entries, each stored with the root folder that was set
// when it was pushed. For both folder settings null means unset, while an empty string counts as
// set, and the getters keep that difference.
void ConversionQueue::SetRootFolder(const char* text)
{
    if (text)
        rootFolder = std::string(text);
    else
        rootFolder.reset();
}

const char* ConversionQueue::RootFolder() const
{
    return rootFolder ? rootFolder->c_str() : nullptr;
}

void ConversionQueue::SetOutputFolder(const char* text)
{
    if (text)
        outputFolder = std::string(text);
    else
        outputFolder.reset();
}

const char* ConversionQueue::OutputFolder() const
{
    return outputFolder ? outputFolder->c_str() : nullptr;
}

void ConversionQueue::Push(const FileEntry& entry)
{
    entries.emplace_back();
    entries.back().entry.Assign(entry);
    entries.back().root = rootFolder;
}

FileEntry* ConversionQueue::Front()
{
    return entries.empty() ? nullptr : &entries.front().entry;
}

const char* ConversionQueue::FrontRoot() const
{
    // Front or Count tells the two null cases apart, since both give an empty queue its own
    // answer.
    return entries.empty() || !entries.front().root ? nullptr : entries.front().root->c_str();
}

void ConversionQueue::PopFront()
{
    if (!entries.empty())
        entries.pop_front();
}

void ConversionQueue::Clear()
{
    entries.clear();
}

uint32_t ConversionQueue::Count() const
{
    return static_cast<uint32_t>(entries.size());
}
