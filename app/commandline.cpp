// Paths on the command line, handed to the main window as a drop.
#include "commandline.h"

#include <shlobj.h>

#include <cstring>

namespace {

// Asks GetFullPathNameW twice, first for the room needed and then for the text; if either call
// fails, the path comes back as it was given.
std::wstring FullPath(const std::wstring& path)
{
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return path; // the drop names it with the system's reason
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, &full[0], nullptr);
    // The first call's count includes the closing NUL and a successful second one leaves it out,
    // so needed or more means the path no longer fits, as when the current folder changed in
    // between.
    if (length == 0 || length >= needed)
        return path;
    full.resize(length);
    return full;
}

} // namespace

std::vector<std::wstring> CommandLineWords(const wchar_t* commandLine)
{
    std::vector<std::wstring> words;
    if (!commandLine)
        return words;
    std::wstring word;
    bool inWord = false;
    bool quoted = false;
    for (const wchar_t* c = commandLine; *c; ++c) {
        if (*c == L'"') {
            quoted = !quoted;
            inWord = true; // "" is an empty word
        } else if (!quoted && (*c == L' ' || *c == L'\t')) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            // Quotes do not end a word, so a"b c"d gives the one word ab cd.
            word += *c;
            inWord = true;
        }
    }
    // The last word has no space after it to push it; a quote left open also ends here, its text
    // kept.
    if (inWord)
        words.push_back(word);
    return words;
}

std::vector<std::wstring> CommandLinePaths(const wchar_t* commandLine)
{
    std::vector<std::wstring> paths;
    const std::vector<std::wstring> words = CommandLineWords(commandLine);
    for (size_t i = 1; i < words.size(); ++i)
        if (!words[i].empty())
            paths.push_back(FullPath(words[i]));
    return paths;
}

HDROP MakeDropHandle(const std::vector<std::wstring>& paths)
{
    if (paths.empty())
        return nullptr;
    // Each name ended by a NUL, and an empty name after the last.
    std::wstring names;
    for (const std::wstring& path : paths)
        names += path + L'\0';
    names += L'\0';
    // Counts the NULs too: for C:\a alone, 4 characters and 2 NULs, 12 bytes.
    const size_t bytes = names.size() * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + bytes);
    if (!memory)
        return nullptr;
    auto* block = static_cast<DROPFILES*>(GlobalLock(memory));
    if (!block) {
        GlobalFree(memory);
        return nullptr;
    }
    // The names start right behind the header, and pFiles is their offset from the block's start.
    block->pFiles = sizeof(DROPFILES);
    block->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(block) + sizeof(DROPFILES), names.data(), bytes);
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

bool PostCommandLineDrop(HWND window, const wchar_t* commandLine)
{
    HDROP drop = MakeDropHandle(CommandLinePaths(commandLine));
    if (!drop)
        return false;
    // Once posted, the block belongs to the receiver of the message; if posting fails it is still
    // ours to free.
    if (!PostMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0)) {
        GlobalFree(drop);
        return false;
    }
    return true;
}
