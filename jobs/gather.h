// Filling the conversion queue from dropped paths and folder walks (portable part).
#pragma once

#include "fileentry.h"
#include "queue.h"
#include "walk.h"

#include <cstddef>
#include <string>
#include <vector>

// The items a gathering passed over because they are not .wav files: the first
// kKept names (with their extensions) in the order met, and how many there were.
struct PassedOver {
    static constexpr size_t kKept = 10;
    std::vector<std::string> names;
    size_t count = 0;
    void Add(const std::string& name);
};

// Lines for a message: each kept name, then "...and N more" for the rest.
std::string PassedOverText(const PassedOver& passed);

// Queues one file given its full path and the index where its name starts; the first
// nameOffset characters (ending with the separator) become the directory. Only .wav
// files are queued; true when it was. An offset past the end is taken as the end.
bool AddFile(const char* path, size_t nameOffset, ConversionQueue& queue);

// The walk (jobs::WalkFolder) into the queue: every .wav file in folder and its
// subfolders, in the walk's order, as an entry with the queue's root; a folder that
// cannot be listed, or whose listing ends in an error, once as a failed entry with the
// system's reason, and the walk goes on. Other files are counted in passedOver when one
// is given. Null does nothing.
void ScanFolder(const char* folder, ConversionQueue& queue, PassedOver* passedOver = nullptr);

// The drop rule on a list of paths, in order, each item its own root: a folder is
// walked (ScanFolder) and its entries carry its parent folder as their root, so it is
// mirrored below the output folder under its own name; a .wav file is queued (AddFile)
// with a null root and goes flat into the output folder. This is the rule of
// "qsx convert -o". For items that all lie in one folder it gives what one root at
// that folder gives. The queue's root is null afterwards.
// An item whose attributes cannot be read (gone since the drag, no permission, a name
// too long) is queued as a failed entry with the system's reason. Dropped files that
// are not .wav files are named too: as failed entries when the drop queued anything
// else, or else in passedOver. Trailing separators on a folder path (other than a root
// such as C:\ or /) are dropped first, so Voices/ mirrors as Voices. An empty list
// changes nothing.
void HandleDropPaths(const std::vector<std::string>& paths, ConversionQueue& queue,
                     PassedOver* passedOver = nullptr);

// Files chosen together in one folder (the open dialog's answer), queued with a null
// root under the same rules as dropped files.
void QueueChosenFiles(const std::string& folder, const std::vector<std::string>& names, ConversionQueue& queue,
                      PassedOver* passedOver = nullptr);

// The worker's derivation of an output entry from a source entry: copy, extension qsx,
// then with a null root the directory becomes outputFolder (flat output), otherwise it
// is rebased from root to outputFolder (mirrored output). Creates no folders. A null
// outputFolder keeps the source's directory: the output goes beside its source.
void ComposeOutputEntry(const FileEntry& source, const char* rootFolder, const char* outputFolder, FileEntry& out);
