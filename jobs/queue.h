// The list of files waiting to be converted, with the folders that decide where their
// output goes.
#pragma once

#include "fileentry.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

// No lock: one thread owns it. In the GUI program that is the user-interface thread,
// which gathers into it and hands whole entries, their outputs composed, to a
// conversion run; the run's workers never touch it.
class ConversionQueue {
public:
    // The root that the next pushed entries carry. Null gives null: their outputs are
    // then written straight into the output folder.
    void SetRootFolder(const char* text);
    const char* RootFolder() const;
    void SetOutputFolder(const char* text);
    const char* OutputFolder() const;

    // Queues an independent copy with the root folder as it is now; the caller keeps
    // its own entry. A later change of the root leaves queued entries as they are.
    void Push(const FileEntry& entry);
    // The first entry, or null when the queue is empty. The pointer stays valid until
    // that entry is popped or the queue cleared (pushing does not move it).
    FileEntry* Front();
    // The root folder the first entry was pushed with (null: flat output, or an empty
    // queue).
    const char* FrontRoot() const;
    // Does nothing on an empty queue.
    void PopFront();
    void Clear();
    uint32_t Count() const;

private:
    std::optional<std::string> rootFolder;
    std::optional<std::string> outputFolder;
    struct Queued {
        FileEntry entry;
        std::optional<std::string> root;
    };
    std::deque<Queued> entries;
};
