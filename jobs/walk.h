// The folder walk every gathering shares: what it meets, handed to the caller as it
// meets it, with no queue or entry type of its own.
#pragma once

#include <string>

// The .wav test used everywhere: the extension (the text after the last "." of the
// name, see FileEntry) equals "wav" without regard to case. Null is not .wav.
bool IsWavExtension(const char* ext);

namespace jobs {

// What a walk meets, in the walk's order. The strings are the walk's own and valid only
// during the call. folder is the path of the folder an item lies in as the walk reached
// it: the folder given, with the names of the subfolders on the way joined on.
class WalkVisitor {
public:
    // A file whose extension is .wav (IsWavExtension).
    virtual void WavFile(const std::string& folder, const std::string& name) = 0;
    // Any other file: passed over.
    virtual void OtherFile(const std::string& folder, const std::string& name) = 0;
    // A folder that cannot be listed, or whose listing ended in an error; reason is the
    // message to show ("cannot list the folder: " and the system's words). Told before
    // the items its listing gave, if any, are visited.
    virtual void UnlistedFolder(const std::string& folder, const std::string& reason) = 0;

protected:
    ~WalkVisitor() = default;
};

// Walks folder and, depth first, its subfolders, each folder's items in byte order of
// their names (whatever order the file system lists them in). Folders that are symbolic
// links or junctions are not entered, nor one already walked by another path, so a link
// loop neither runs forever nor gives a file twice. The walk keeps its own stack on the
// heap, so tree depth does not use up the thread's stack, and holds one open listing at
// a time.
void WalkFolder(const std::string& folder, WalkVisitor& visitor);

} // namespace jobs
