// The list of files waiting to be converted, with the folders that decide where their
// output goes.
#pragma once

#include "fileentry.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

// No lock: it is filled on the user-interface thread before the worker starts, emptied
// by the worker while the modal progress dialog keeps the window disabled, and cleared
// on the user-interface thread only after the worker has finished.
class ConversionQueue {
public:
    // Null gives null: every output is then written straight into the output folder.
    void SetRootFolder(const char* text);
    const char* RootFolder() const;
    void SetOutputFolder(const char* text);
    const char* OutputFolder() const;

    // Queues an independent copy; the caller keeps its own entry.
    void Push(const FileEntry& entry);
    // The first entry, or null when the queue is empty. The pointer stays valid until
    // that entry is popped or the queue cleared (pushing does not move it).
    FileEntry* Front();
    // Does nothing on an empty queue.
    void PopFront();
    void Clear();
    uint32_t Count() const;

private:
    std::optional<std::string> rootFolder;
    std::optional<std::string> outputFolder;
    std::deque<FileEntry> entries;
};
