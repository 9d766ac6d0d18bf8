// File entries and the output-side path rules on the platform's separator.
#include "fileentry.h"

#include "filesystem.h"
#include "pathrules.h"


namespace {

// Keeps a file's path as optional parts and joins them when FullPath is called. An unset part
// reads as null and is not the same as an empty one, a difference FullPath relies on. It composes
// the path anew from the current parts, so a change to them shows only after another call.
std::optional<std::string> Copy(const char* text)
{
    if (!text)
        return std::nullopt;
    return std::string(text);
}

const char* Get(const std::optional<std::string>& field)
{
    // The pointer belongs to the entry and is good only until that field changes.
    return field ? field->c_str() : nullptr;
}

} // namespace

void FileEntry::SetDirectory(const char* text)
{
    directory = Copy(text);
}

void FileEntry::SetNameAndExtension(const char* fileName)
{
    // A new name ends an earlier failure, so the entry composes its path from all parts again.
    problem.reset();
    if (!fileName) {
        name.reset();
        extension.reset();
        return;
    }
    const std::string whole(fileName);
    const size_t dot = pathrules::ExtensionDot(whole);
    if (dot != std::string::npos) {
        name = whole.substr(0, dot);
        extension = whole.substr(dot + 1);
    } else {
        name = whole;
        // Empty rather than unset: without an extension FullPath would return null.
        extension = std::string();
    }
}

void FileEntry::SetExtension(const char* text)
{
    extension = Copy(text);
}

const char* FileEntry::Directory() const
{
    return Get(directory);
}

const char* FileEntry::Name() const
{
    return Get(name);
}

const char* FileEntry::Extension() const
{
    return Get(extension);
}

void FileEntry::Assign(const FileEntry& other)
{
    // Assigning an entry to itself keeps the parts and still drops the composed path.
    if (&other == this) {
        fullPath.reset();
        return;
    }
    directory = other.directory;
    name = other.name;
    extension = other.extension;
    problem = other.problem;
    fullPath.reset();
}

void FileEntry::SetFailed(const char* directoryText, const char* fileName, const char* reason)
{
    directory = Copy(directoryText);
    name = std::string(fileName ? fileName : "");
    // Name and problem set with no extension is the state FullPath recognises as failed; the file
    // name stays whole in name.
    extension.reset();
    problem = std::string(reason ? reason : "");
    fullPath.reset();
}

const char* FileEntry::Problem() const
{
    return Get(problem);
}

const char* FileEntry::FullPath()
{
    if (name && !extension && problem) {
        // A failed entry still has a path to show: the directory and the undivided name.
        fullPath = pathrules::Join<pathrules::NativeStyle>(directory ? *directory : std::string(), *name);
        return fullPath->c_str();
    }
    if (!name || !extension)
        return nullptr;
    fullPath = pathrules::ComposeFullPath<pathrules::NativeStyle>(directory ? *directory : std::string(), *name,
                                                                  *extension);
    return fullPath->c_str();
}

void FileEntry::RebaseDirectory(const char* root, const char* outputFolder)
{
    // Any missing piece leaves the directory as it was.
    if (!root || !outputFolder || !directory)
        return;
    directory = pathrules::RebaseDirectory<pathrules::NativeStyle>(*directory, root, outputFolder);
}

void MakeDirectories(const char* path)
{
    if (!path)
        return;
    // Works through the levels in the order DirectoryLevels lists them; the caller is told nothing
    // of the outcome.
    for (const std::string& level : pathrules::DirectoryLevels<pathrules::NativeStyle>(path))
        fsys::CreateFolder(level);
}
