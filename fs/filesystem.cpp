// The parts of the file-system layer that are the same on every platform.
#include "filesystem.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <random>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fsys {

namespace {

// 64 bits no other process can foresee: the system's random source (mixed with the
// time and the process, should that source be weak), then a splitmix64 walk.
uint64_t RandomPart()
{
    static std::atomic<uint64_t> state{[] {
        uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        seed ^= uint64_t{ProcessId()} << 32;
        try {
            std::random_device device;
            seed ^= (uint64_t{device()} << 32) ^ device();
        } catch (...) {
            seed ^= static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) * 3;
        }
        return seed;
    }()};
    uint64_t z = state.fetch_add(0x9E3779B97F4A7C15u) + 0x9E3779B97F4A7C15u;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

} // namespace

std::string TemporaryPathBeside(const std::string& target)
{
#ifdef _WIN32
    const size_t cut = target.find_last_of("\\/:");
#else
    const size_t cut = target.find_last_of('/');
#endif
    const std::string folder = cut == std::string::npos ? std::string() : target.substr(0, cut + 1);
    char random[17];
    uint64_t r = RandomPart();
    for (int i = 15; i >= 0; --i, r >>= 4)
        random[i] = "0123456789abcdef"[r & 15];
    random[16] = 0;
    return folder + ".qsx-" + HostName() + "-" + std::to_string(ProcessId()) + "-" + random + ".tmp";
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

// The name's last part: 1 to 19 hexadecimal digits, not all zero (a random part, or
// an earlier version's decimal counter from 1).
bool ParseNamePart(const std::string& text)
{
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789abcdef") != std::string::npos)
        return false;
    return text.find_first_not_of('0') != std::string::npos;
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
    // HOST-PID-R, read from the right: a host name may hold dashes. A name without a
    // host (PID-N) is not one of ours: nothing says which machine's process made it, so
    // it is never taken for a temporary that may be removed.
    const std::string middle = name.substr(head.size(), name.size() - head.size() - tail.size());
    const size_t dash = middle.rfind('-');
    if (dash == std::string::npos || dash == 0)
        return false;
    const size_t before = middle.rfind('-', dash - 1);
    if (before == std::string::npos || before == 0)
        return false;
    uint64_t p = 0;
    if (!ParseCount(middle.substr(before + 1, dash - before - 1), 0xFFFFFFFFu, p) ||
        !ParseNamePart(middle.substr(dash + 1)))
        return false;
    pid = static_cast<uint32_t>(p);
    host = middle.substr(0, before);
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

NodeKind NodeAt(const std::string& path)
{
    bool isLink = false;
    return NodeAt(path, isLink);
}

namespace {

const char* NodeText(NodeKind kind)
{
    switch (kind) {
    case NodeKind::kNothing:
        return "nothing";
    case NodeKind::kRegularFile:
        return "a file";
    case NodeKind::kFolder:
        return "a folder";
    case NodeKind::kCharacterDevice:
        return "a character device";
    case NodeKind::kBlockDevice:
        return "a block device";
    case NodeKind::kFifo:
        return "a FIFO";
    case NodeKind::kSocket:
        return "a socket";
    case NodeKind::kLinkToNothing:
        return "nothing";
    case NodeKind::kUnreadable:
        break;
    }
    return "something that cannot be read";
}

std::string Described(NodeKind kind, bool isLink)
{
    if (kind == NodeKind::kLinkToNothing)
        return "a symbolic link that leads nowhere";
    return isLink ? std::string("a symbolic link to ") + NodeText(kind) : std::string(NodeText(kind));
}

} // namespace

std::string NotARegularFile(const std::string& path)
{
    bool isLink = false;
    const NodeKind kind = NodeAt(path, isLink);
    if (kind == NodeKind::kNothing || kind == NodeKind::kRegularFile)
        return {};
    return Described(kind, isLink);
}

std::string DescribeNode(const std::string& path)
{
    bool isLink = false;
    const NodeKind kind = NodeAt(path, isLink);
    return Described(kind, isLink);
}

unsigned ProcessorCount()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

namespace {

#ifdef _WIN32
using PathChar = wchar_t; // the form DeleteFileW takes, made before any signal
#else
using PathChar = char;
#endif
enum EntryState : int { kFree = 0, kClaimed = 1, kLive = 2 };

} // namespace

// One name in the list of live temporaries. Entries are never freed, nor their paths:
// a signal handler may be reading one on another thread. A path is written only while
// its entry is claimed, and read only while it is live.
struct ReplacingFile::Entry {
    std::atomic<int> state{kClaimed};
    std::atomic<Entry*> next{nullptr};
    PathChar* path = nullptr;
    size_t room = 0;
};

namespace {

using Entry = ReplacingFile::Entry;

std::atomic<Entry*> liveList{nullptr};
// Set once a signal ends the program; creating counts the Begin calls under way, so
// that the handler can let them finish (or refuse) before it walks the list.
std::atomic<bool> stopping{false};
std::atomic<int> creating{0};

// A free entry with room for room characters, or a new one; null when out of memory.
Entry* Claim(size_t room)
{
    for (Entry* e = liveList.load(); e; e = e->next.load()) {
        int expected = kFree;
        if (e->room >= room && e->state.compare_exchange_strong(expected, kClaimed))
            return e;
    }
    Entry* e = new (std::nothrow) Entry;
    if (!e)
        return nullptr;
    e->room = std::max<size_t>(room, 512);
    e->path = new (std::nothrow) PathChar[e->room];
    if (!e->path) {
        delete e;
        return nullptr;
    }
    Entry* head = liveList.load();
    do
        e->next.store(head);
    while (!liveList.compare_exchange_weak(head, e));
    return e;
}

void Release(Entry*& entry)
{
    if (entry)
        entry->state.store(kFree);
    entry = nullptr;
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

// A millisecond's pause a signal handler may take.
void PauseBriefly()
{
#ifdef _WIN32
    Sleep(1);
#else
    const timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
#endif
}

} // namespace

ReplacingFile::~ReplacingFile()
{
    Abandon();
}

bool ReplacingFile::Begin(const std::string& path, Replace replace)
{
    Abandon();
    target = path;
    how = replace;
    createError.clear();
    // The count goes up before the flag is read, and the handler sets the flag before
    // it reads the count: either this call sees the stop, or the handler waits for it.
    creating.fetch_add(1);
    if (stopping.load()) {
        creating.fetch_sub(1);
        createError = "the program is stopping";
        errno = EINTR;
        return false;
    }
    Entry* e = nullptr;
    FILE* made = nullptr;
    std::string name;
    int error = 0;
    // The name is listed before the file is made, so a handler that runs on this very
    // thread between the two (and so cannot wait for it) still removes the file.
    for (int attempt = 0; attempt < 64 && !made; ++attempt) {
        name = TemporaryPathBeside(path);
#ifdef _WIN32
        const std::wstring stored = WidePath(name);
#else
        const std::string& stored = name;
#endif
        if (!e || e->room <= stored.size()) {
            Release(e);
            e = Claim(stored.size() + 1);
        }
        if (!e) {
            error = ENOMEM;
            createError = strerror(ENOMEM);
            break;
        }
        memcpy(e->path, stored.c_str(), (stored.size() + 1) * sizeof(PathChar));
        e->state.store(kLive);
        errno = 0;
        made = CreateExclusive(name);
        if (made)
            break;
        error = errno;
        createError = LastErrorText();
        e->state.store(kClaimed);
        if (error != EEXIST) // a clash with a name already there: take another
            break;
    }
    if (!made)
        Release(e);
    creating.fetch_sub(1);
    if (!made) {
        errno = error;
        return false;
    }
    temporary = name;
    file = made;
    entry = e;
    return true;
}

FILE* ReplacingFile::TakeFile()
{
    FILE* f = file;
    file = nullptr;
    return f;
}

bool ReplacingFile::Commit(std::string& error)
{
    if (temporary.empty()) {
        error = createError.empty() ? std::string("nothing was written") : createError;
        return false;
    }
    if (file) { // never taken: an empty file
        fclose(file);
        file = nullptr;
    }
    std::string why;
    bool done = false;
    if (how == Replace::kRegularFile) {
        // Checked at the last moment: a device, FIFO or folder at the target is never
        // replaced by a file, nor a link to one (/dev/stdout).
        const std::string what = NotARegularFile(target);
        if (!what.empty())
            why = "it is " + what + "; not replaced";
        else
            done = Unhide(temporary) && RenameOver(temporary, target, why);
    } else {
        done = Unhide(temporary) && RenameNoReplace(temporary, target, why);
        if (!done && NameExists(target))
            why = DescribeNode(target) + " is there now; not replaced";
    }
    if (!done) {
        if (why.empty())
            why = LastErrorText();
        const std::string left = Abandon();
        error = left.empty() ? why : why + "; " + left;
        return false;
    }
    Release(entry);
    temporary.clear();
    return true;
}

std::string ReplacingFile::Abandon()
{
    if (file) {
        fclose(file);
        file = nullptr;
    }
    if (temporary.empty())
        return {};
    errno = 0;
    std::string left;
    if (!RemoveFile(temporary)) {
        const std::string why = LastErrorText();
        if (NameExists(temporary))
            left = "the temporary file " + temporary + " could not be removed: " + why;
    }
    Release(entry);
    temporary.clear();
    return left;
}

int RemoveLiveTemporaries()
{
    int removed = 0;
    for (Entry* e = liveList.load(); e; e = e->next.load()) {
        if (e->state.load() != kLive)
            continue;
#ifdef _WIN32
        if (DeleteFileW(e->path))
#else
        if (UnlinkAnyLength(e->path))
#endif
            ++removed;
    }
    return removed;
}

int StopTemporaries()
{
    stopping.store(true);
    // A Begin under way makes its file in one call; a thread this very signal
    // interrupted inside one never finishes it, hence the bound (listed first, its
    // file goes anyway).
    for (int i = 0; i < 2000 && creating.load() > 0; ++i)
        PauseBriefly();
    return RemoveLiveTemporaries();
}

} // namespace fsys
