// One file as directory, name and extension, and the path rules of the output side.
#pragma once

#include <optional>
#include <string>

// Each field is an owned string or null (an empty optional). Copies are independent.
class FileEntry {
public:
    // Null gives null.
    void SetDirectory(const char* text);
    // Splits at the LAST ".": 01. Intro.wav has the name 01. Intro and the extension wav,
    // clip.wav.bak the extension bak. A leading "." starts the name, not an extension:
    // .hidden.wav has the name .hidden, and .wav has no extension. Without an extension
    // the whole text is the name and the extension is empty. Null clears both.
    void SetNameAndExtension(const char* fileName);
    void SetExtension(const char* text);

    const char* Directory() const;
    const char* Name() const;
    const char* Extension() const;

    // Copies directory, name, extension and problem (null stays null) and clears the
    // composed path.
    void Assign(const FileEntry& other);

    // An item that cannot be converted, with the reason the run reports instead of
    // converting it (a dropped item that cannot be read, a folder that cannot be listed).
    // Its directory is the folder part of its path and its name the whole rest, not split.
    void SetFailed(const char* directory, const char* fileName, const char* reason);
    // The reason, or null for an entry to convert.
    const char* Problem() const;

    // directory + separator + name + "." + extension, or null when the name or the
    // extension is null (a failed entry: directory + separator + name). A directory that ends with a separator gives two separators in
    // a row (still a valid path). A null or empty directory gives name.extension alone,
    // a path relative to the working folder, never one at the file-system root.
    // The pointer stays valid until the entry changes or is destroyed.
    const char* FullPath();

    // Maps the directory below outputFolder. A directory at or below root (root ends with
    // a separator, or is empty for relative paths) keeps its tail after root:
    // root C:\Snd\, directory C:\Snd\Voices\Intro, output D:\Out gives D:\Out\Voices\Intro.
    // Any other directory is mirrored whole below the output folder, a drive letter as its
    // first level (D:\B\Sub gives D:\Out\D\B\Sub; /b/sub gives OUT/b/sub). The result
    // never lies outside the output folder: "." levels are dropped and ".." levels are
    // written as "_up". Does nothing when root, outputFolder or the directory is null.
    void RebaseDirectory(const char* root, const char* outputFolder);

private:
    std::optional<std::string> directory;
    std::optional<std::string> name;
    std::optional<std::string> extension;
    std::optional<std::string> fullPath;
    std::optional<std::string> problem;
};

// Creates every level of path, left to right; levels that exist already (or cannot be
// made) are passed over, so the caller learns of a problem when it writes the file.
// Null or empty does nothing.
void MakeDirectories(const char* path);
