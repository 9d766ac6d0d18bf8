// The few file-system calls the converter needs, with a Win32 and a POSIX implementation.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace fsys {

struct FolderItem {
    std::string name;
    bool isFolder = false;
    bool isLink = false; // a symbolic link, or on Windows a junction or symbolic link reparse point
};

// Lists one folder, in the order the file system gives. Next() returns false at the
// end of the listing and on any listing error, so a walk always ends; Error() then
// tells the two apart.
class FolderListing {
public:
    explicit FolderListing(const std::string& folder);
    ~FolderListing();
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    bool IsOpen() const;
    bool Next(FolderItem& item);
    // Why the folder could not be listed, or why its listing ended early; empty when it
    // was listed whole (an empty drive root included).
    const std::string& Error() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

// Names the folder itself, whatever path or link reaches it (device and file index);
// empty when that cannot be read. A walk uses it to enter no folder twice.
std::string FolderIdentity(const std::string& path);

enum class ItemKind { kFile, kFolder, kUnreadable };
// What path names. For kUnreadable (missing, no permission, a name the system cannot
// take), reason says why.
ItemKind KindOf(const std::string& path, std::string& reason);
// What stands at a path an output is to be written to. Read-only: a regular file that
// no one may write (no write permission bit; on Windows the read-only attribute), as
// a user protects a file. Other: a device, FIFO or socket, which a rename must never
// replace. A path that cannot be read at all counts as nothing there.
enum class OutputKind { kNothing, kFile, kReadOnlyFile, kFolder, kOther };
OutputKind OutputKindOf(const std::string& path);
// True only for an existing folder.
bool IsExistingFolder(const std::string& path);
bool Exists(const std::string& path);
// True when something of that name is there, a symbolic link that leads nowhere (to a
// missing file, or round in a loop) included: Exists follows links, this does not.
bool NameExists(const std::string& path);
// Creates one folder; false when it could not be made (it may already exist).
bool CreateFolder(const std::string& path);
// Creates folder and every folder above it that is missing (one made at the same
// moment by another process counts as made). False when folder is not there after
// all, with error naming the outermost folder that could not be made and why:
// "cannot create folder out/src: Permission denied".
bool CreateFolders(const std::string& folder, std::string& error);

// A name as the file system compares names: on Windows in lower case (through
// kernel32, not user32: qsx.exe stays a console program), elsewhere as it is.
std::string FoldedName(const std::string& name);

// fopen for any path the layer accepts (on Windows: UTF-8, any length). On Windows
// too, a file it opened can be removed or renamed while open (it is shared for
// deletion), so a console handler can remove a temporary that a worker is still
// writing or reading back.
FILE* FileOpen(const std::string& path, const char* mode);

// The cause of a write to file that fell short, error being errno then; rest and
// count are what was not written. Windows' C runtime says EINVAL where the system gave
// no error it knows: for ERROR_HANDLE_DISK_FULL, and under Wine for a block the system
// stored only part of on a disk that filled up meanwhile. The rest is then written
// once more, which fails with the real cause (ENOSPC). Elsewhere error as it is. The
// file has failed either way: the caller must not keep it.
int ShortWriteCause(FILE* file, const void* rest, size_t count, int error);

#ifndef _WIN32
// open(2) for any path the layer accepts (past PATH_MAX too); -1 with errno set.
int OpenDescriptor(const std::string& path, int flags, unsigned mode = 0);
#endif

// Renames from over to, replacing an existing file. On failure, error says why.
bool RenameOver(const std::string& from, const std::string& to, std::string& error);
// Renames from to to only while nothing has that name, atomically where the file
// system can (a link, a folder or a file that appears at the last moment is kept, and
// from stays). On failure, error says why (the system's "File exists" when a name is
// there).
bool RenameNoReplace(const std::string& from, const std::string& to, std::string& error);

// What a path leads to, a symbolic link (or junction) followed.
enum class NodeKind {
    kNothing,     // no such name
    kRegularFile,
    kFolder,
    kCharacterDevice, // /dev/null, a terminal, NUL or CON on Windows
    kBlockDevice,
    kFifo,        // a named pipe
    kSocket,
    kLinkToNothing, // a link whose target is missing or unreachable
    kUnreadable,  // the name is there but what it is cannot be told
};
// isLink: path itself is a symbolic link (on Windows a junction or symbolic link).
NodeKind NodeAt(const std::string& path, bool& isLink);
NodeKind NodeAt(const std::string& path);
// Empty when a regular file can take path's place: nothing is there, a regular file
// or a link to one (whose link is replaced, not what it leads to). Otherwise what is
// there, for messages: "a folder", "a character device", "a FIFO",
// "a symbolic link to a FIFO", "a symbolic link that leads nowhere".
std::string NotARegularFile(const std::string& path);
// What is at path for a message: "a file", "a folder", "a symbolic link", ...
std::string DescribeNode(const std::string& path);
bool RemoveFile(const std::string& path);
// True only when path itself is a regular file (not a link to one, a folder or a
// device), with its size in bytes: what a clean-up may remove without following a name.
bool PlainFileSize(const std::string& path, uint64_t& bytes);
// The time the file was last written, in nanoseconds since 1970 (only compared with
// another such time); false when it cannot be read.
bool ModificationTime(const std::string& path, int64_t& nanoseconds);
// True when both paths name one existing file.
bool SameFile(const std::string& a, const std::string& b);
uint32_t ProcessId();
// True when a process with this id runs on this machine (or that cannot be told).
bool ProcessIsRunning(uint32_t pid);
// At least 1.
unsigned ProcessorCount();
// The process's working folder; "" when it cannot be read.
std::string WorkingFolder();
// This machine's name as temporary names carry it: letters, digits, '.', '_' and '-'
// kept, any other character '_', at most 40 characters; "host" when it has none.
std::string HostName();
// A fresh name for a temporary file in the same folder as target (so a rename can put
// it in place), short enough to stay within the file system's limit on a name even
// when target's own name is near it: ".qsx-HOST-PID-R.tmp", R 16 random hexadecimal
// digits, so that no one can plant a file or link at a name before it is made. The
// host and process let a later run tell a stale temporary from a live one.
std::string TemporaryPathBeside(const std::string& target);
// Whether name (a file name, no folder) has the form TemporaryPathBeside gives (or
// the decimal counter earlier versions put in R's place), and then the id of the
// process that made it and its machine's name. A name without a machine
// (".qsx-PID-N.tmp") does not count: it cannot tell whose process made it.
bool IsTemporaryName(const std::string& name, uint32_t& pid, std::string& host);
bool IsTemporaryName(const std::string& name, uint32_t& pid);
// The text of the last system error (errno, or GetLastError on Windows).
std::string LastErrorText();

#ifdef _WIN32
// The system's text for a Win32 error code, without the line end and final full stop
// it comes with; "system error N" when the system has none.
std::string SystemErrorText(uint32_t code);

// The UTF-16 form of a UTF-8 path for the wide Win32 calls; a path whose full form is
// too long for the plain calls is made absolute in the \\?\ form.
std::wstring WidePath(const std::string& path);
#endif

// What the final rename of a ReplacingFile may replace.
enum class Replace {
    // Nothing: the target was free when the work began, and a file (or link, folder,
    // ...) there by the time it is put in place is kept; Commit fails naming it.
    kNothing,
    // A regular file, or a link to one (the link is replaced). A folder, device, FIFO,
    // socket or a link to one of them or to nothing is kept, and Commit fails naming it.
    kRegularFile,
};

// A file that replaces its target only when complete. Begin creates a temporary file
// beside the target, exclusively and never through a link (a fresh random name,
// another on a clash), hidden on Windows while it exists; the caller takes it open
// (TakeFile), writes it and closes it; Commit renames it to the target as the
// Replace given allows. Until then the target keeps what it held, and a ReplacingFile
// abandoned (or destroyed) without Commit removes its temporary. Live temporaries are
// listed where a signal handler can remove them (StopTemporaries, after which Begin
// makes none).
class ReplacingFile {
public:
    ReplacingFile() = default;
    explicit ReplacingFile(const std::string& path, Replace replace = Replace::kRegularFile) { Begin(path, replace); }
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Abandons any earlier temporary first. False when no temporary could be made:
    // CreateError() then says why (errno is set too).
    bool Begin(const std::string& path, Replace replace = Replace::kRegularFile);
    const std::string& Target() const { return target; }
    const std::string& TemporaryPath() const { return temporary; }
    bool Active() const { return !temporary.empty(); }
    const std::string& CreateError() const { return createError; }
    // The temporary, open for writing and reading ("w+b"), the first time; then null.
    // The caller closes it before Commit.
    FILE* TakeFile();
    // Puts the temporary (closed by the caller) in place of the target; on failure the
    // temporary is removed and error says why, and where it was left when it could not
    // be removed.
    bool Commit(std::string& error);
    // Removes the temporary; the target is untouched. Empty when it is gone, otherwise
    // "the temporary file PATH could not be removed: REASON".
    std::string Abandon();

    struct Entry;

private:
    std::string target;
    std::string temporary;
    std::string createError;
    Replace how = Replace::kRegularFile;
    FILE* file = nullptr;
    Entry* entry = nullptr; // in the list of live temporaries, or null
};

// Removes every temporary of a ReplacingFile not yet committed or abandoned, open ones
// included (on Windows, when opened through the layer: the name goes at once, or on an
// older system when the last handle closes, which the process's end does). Safe to
// call from a signal handler (it reads a list that is never freed and unlinks).
// Returns the number removed.
int RemoveLiveTemporaries();
// For a program about to end on a signal: from now on Begin makes no temporary; the
// creations under way are waited for (a moment at most), then every live temporary
// is removed as above. Safe in a signal handler. Returns the number removed.
int StopTemporaries();

// The platform part of a ReplacingFile: creates path exclusively, never through a
// link, hidden on Windows, open "w+b"; null with errno set (EEXIST on a clash).
FILE* CreateExclusive(const std::string& path);
// Makes a temporary made by CreateExclusive visible (Windows); true elsewhere.
bool Unhide(const std::string& path);

} // namespace fsys
