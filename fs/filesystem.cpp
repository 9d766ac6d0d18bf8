// The parts of the file-system layer that are the same on every platform.
#include "filesystem.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fsys {

std::string TemporaryPathBeside(const std::string& target)
{
    static std::atomic<uint32_t> counter{0};
#ifdef _WIN32
    const size_t cut = target.find_last_of("\\/:");
#else
    const size_t cut = target.find_last_of('/');
#endif
    const std::string folder = cut == std::string::npos ? std::string() : target.substr(0, cut + 1);
    return folder + ".qsx-" + HostName() + "-" + std::to_string(ProcessId()) + "-" + std::to_string(++counter) +
           ".tmp";
}

std::string HostName()
{
    static const std::string name = [] {
        std::string raw;
#ifdef _WIN32
        wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1];
        DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
        if (GetComputerNameW(buffer, &size))
            for (DWORD i = 0; i < size; ++i)
                raw += buffer[i] < 0x80 ? static_cast<char>(buffer[i]) : '_';
#else
        char buffer[256] = {0};
        if (gethostname(buffer, sizeof buffer - 1) == 0)
            raw = buffer;
#endif
        std::string kept;
        for (const char c : raw) {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                               c == '.' || c == '_' || c == '-';
            if (kept.size() < 40)
                kept += plain ? c : '_';
        }
        return kept.empty() ? std::string("host") : kept;
    }();
    return name;
}

namespace {

// A whole decimal number from 1 to max, of at most 19 digits.
bool ParseCount(const std::string& text, uint64_t max, uint64_t& value)
{
    if (text.empty() || text.size() > 19)
        return false;
    uint64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (n < 1 || n > max)
        return false;
    value = n;
    return true;
}

} // namespace

bool IsTemporaryName(const std::string& name, uint32_t& pid)
{
    std::string host;
    return IsTemporaryName(name, pid, host);
}

bool IsTemporaryName(const std::string& name, uint32_t& pid, std::string& host)
{
    const std::string head = ".qsx-";
    const std::string tail = ".tmp";
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    // HOST-PID-N, read from the right: a host name may hold dashes. Without a host,
    // PID-N (an earlier version's name).
    const std::string middle = name.substr(head.size(), name.size() - head.size() - tail.size());
    const size_t dash = middle.rfind('-');
    if (dash == std::string::npos || dash == 0)
        return false;
    const size_t before = middle.rfind('-', dash - 1);
    const size_t pidStart = before == std::string::npos ? 0 : before + 1;
    uint64_t p = 0;
    uint64_t counter = 0;
    if (!ParseCount(middle.substr(pidStart, dash - pidStart), 0xFFFFFFFFu, p) ||
        !ParseCount(middle.substr(dash + 1), UINT64_MAX, counter) || before == 0)
        return false;
    pid = static_cast<uint32_t>(p);
    host = before == std::string::npos ? std::string() : middle.substr(0, before);
    return true;
}

bool CreateFolders(const std::string& folder, std::string& error)
{
#ifdef _WIN32
    auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
#else
    auto isSeparator = [](char c) { return c == '/'; };
#endif
    // Each level up to and including a separator, then the whole path. A level that
    // cannot be made but is followed by one that exists (a server's name in a UNC
    // path) is no failure.
    std::string failed;
    for (size_t end = 0; end <= folder.size(); ++end) {
        if (end < folder.size() && (!isSeparator(folder[end]) || (end > 0 && isSeparator(folder[end - 1]))))
            continue;
        if (end == folder.size() && (folder.empty() || isSeparator(folder.back())))
            break;
        const std::string level = folder.substr(0, end == folder.size() ? end : end + 1);
        if (IsExistingFolder(level)) {
            failed.clear();
            continue;
        }
        errno = 0;
        if (CreateFolder(level)) {
            failed.clear();
            continue;
        }
        const std::string why = LastErrorText();
        if (IsExistingFolder(level)) { // made at the same moment by another process
            failed.clear();
            continue;
        }
        if (failed.empty()) {
            std::string shown = level; // without its separator, unless it is a root ("/", "D:\\")
            while (shown.size() > 1 && isSeparator(shown.back()) && shown[shown.size() - 2] != ':')
                shown.pop_back();
            failed = "cannot create folder " + shown + ": " + why;
        }
    }
    if (!failed.empty())
        error = failed;
    return failed.empty();
}

unsigned ProcessorCount()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

namespace {

// The live temporaries, in storage that never moves or frees, so a signal handler can
// walk it: a slot's path is written while it is claimed and read only once published.
constexpr int kSlots = 256;
// Room for paths past the 4096 bytes the plain calls take: a deep mirrored tree's
// temporaries are removed on a signal too.
#ifdef _WIN32
constexpr size_t kPathRoom = 8192;
#else
constexpr size_t kPathRoom = 16384;
#endif
enum SlotState : int { kFree = 0, kClaimed = 1, kLive = 2 };
std::atomic<int> slotState[kSlots];
#ifdef _WIN32
using PathChar = wchar_t; // the form DeleteFileW takes, made before any signal
#else
using PathChar = char;
#endif
PathChar slotPath[kSlots][kPathRoom];

int Publish(const std::string& path)
{
#ifdef _WIN32
    const std::wstring stored = WidePath(path);
#else
    const std::string& stored = path;
#endif
    if (stored.size() >= kPathRoom)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (slotState[i].compare_exchange_strong(expected, kClaimed)) {
            memcpy(slotPath[i], stored.c_str(), (stored.size() + 1) * sizeof(PathChar));
            slotState[i].store(kLive);
            return i;
        }
    }
    return -1; // the table is full: this temporary is not removed on a signal
}

#ifndef _WIN32
// unlink for a path of any length, callable from a signal handler: a path the system
// does not take whole is followed one folder at a time with openat, allocating nothing.
bool UnlinkAnyLength(const char* path)
{
    if (unlink(path) == 0)
        return true;
    if (errno != ENAMETOOLONG)
        return false;
    int dir = open(path[0] == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const char* p = path;
    char name[NAME_MAX + 1];
    while (dir >= 0) {
        while (*p == '/')
            ++p;
        size_t n = 0;
        while (p[n] != 0 && p[n] != '/') {
            if (n == NAME_MAX) {
                close(dir);
                return false;
            }
            name[n] = p[n];
            ++n;
        }
        name[n] = 0;
        p += n;
        const char* rest = p;
        while (*rest == '/')
            ++rest;
        if (*rest == 0) {
            const bool removed = unlinkat(dir, name, 0) == 0;
            close(dir);
            return removed;
        }
        const int next = openat(dir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(dir);
        dir = next;
    }
    return false;
}
#endif

void Withdraw(int slot)
{
    if (slot >= 0)
        slotState[slot].store(kFree);
}

} // namespace

void ReplacingFile::Begin(const std::string& path)
{
    Abandon();
    target = path;
    temporary = TemporaryPathBeside(path);
    slot = Publish(temporary);
}

bool ReplacingFile::Commit(std::string& error)
{
    if (temporary.empty()) {
        error = "nothing was written";
        return false;
    }
    if (!RenameOver(temporary, target, error)) {
        Abandon();
        return false;
    }
    Withdraw(slot);
    slot = -1;
    temporary.clear();
    return true;
}

void ReplacingFile::Abandon()
{
    if (temporary.empty())
        return;
    RemoveFile(temporary);
    Withdraw(slot);
    slot = -1;
    temporary.clear();
}

int RemoveLiveTemporaries()
{
    int removed = 0;
    for (int i = 0; i < kSlots; ++i) {
        if (slotState[i].load() != kLive)
            continue;
#ifdef _WIN32
        if (DeleteFileW(slotPath[i]))
#else
        if (UnlinkAnyLength(slotPath[i]))
#endif
            ++removed;
    }
    return removed;
}

} // namespace fsys
