// The file-system layer with names in every script and paths past 260 characters, and
// the UTF-8 <-> UTF-16 conversion the Windows side hands its names through.
#include "filesystem.h"
#include "test_support.h"
#include "utf16.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using testing_support::Bytes;
using testing_support::TempFolder;

std::string Join(const std::string& a, const std::string& b)
{
    return a + testing_support::kSeparator + b;
}

// Creates each of levels below root, one inside the other; folder is the deepest.
void MakeFolders(const std::string& root, const std::vector<std::string>& levels, std::string& folder)
{
    folder = root;
    for (const std::string& level : levels) {
        folder = Join(folder, level);
        ASSERT_TRUE(fsys::CreateFolder(folder)) << folder << ": " << fsys::LastErrorText();
    }
}

#ifndef _WIN32
// Folders whose path passes the 4096 bytes a POSIX call takes whole (twenty levels of
// 240 bytes): the layer reaches them one level at a time.
std::vector<std::string> PastPathMax()
{
    std::vector<std::string> levels;
    for (char c = 'a'; c < 'a' + 20; ++c)
        levels.push_back(std::string(240, c));
    return levels;
}
#endif

struct Conversion {
    const char* what;
    std::string utf8;
    std::wstring utf16;
};

// Each pair converts both ways, exactly; the lone surrogates, legal in Windows names,
// keep their own three bytes so a listed name opens again.
TEST(Utf16, ConvertsBothWaysExactly)
{
    const std::vector<Conversion> cases = {
        {"empty", "", L""},
        {"ASCII", "take 1.wav", L"take 1.wav"},
        {"Latin-1", "caf\xc3\xa9 \xc3\xa9", {L'c', L'a', L'f', 0xE9, L' ', 0xE9}},
        {"Japanese", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\xad\x8c",
         {0x65E5, 0x672C, 0x8A9E, 0x306E, 0x6B4C}},
        {"emoji (a surrogate pair)", "\xf0\x9f\x8e\xb5 take", {0xD83C, 0xDFB5, L' ', L't', L'a', L'k', L'e'}},
        {"highest code point", "\xf4\x8f\xbf\xbf", {0xDBFF, 0xDFFF}},
        {"lone high surrogate", "a\xed\xa0\xbd" "b", {L'a', 0xD83D, L'b'}},
        {"lone low surrogate at the end", "a\xed\xbe\xb5", {L'a', 0xDFB5}},
        {"low before high", "\xed\xbe\xb5\xed\xa0\xbc", {0xDFB5, 0xD83C}},
    };
    for (const Conversion& c : cases) {
        EXPECT_EQ(fsys::Widen(c.utf8), c.utf16) << c.what;
        EXPECT_EQ(fsys::Narrow(c.utf16), c.utf8) << c.what;
        EXPECT_EQ(fsys::Narrow(c.utf16.c_str()), c.utf8) << c.what;
    }
    EXPECT_EQ(fsys::Narrow(static_cast<const wchar_t*>(nullptr)), "");
}

// Bytes that are not UTF-8 each become one U+FFFD; what follows them is kept.
TEST(Utf16, MalformedBytesBecomeReplacementCharacters)
{
    const struct {
        const char* what;
        std::string utf8;
        std::wstring utf16;
    } cases[] = {
        {"a Latin-1 byte", "caf\xe9.wav", {L'c', L'a', L'f', 0xFFFD, L'.', L'w', L'a', L'v'}},
        {"a stray continuation byte", "\x80x", {0xFFFD, L'x'}},
        {"a cut sequence at the end", "x\xe6\x97", {L'x', 0xFFFD, 0xFFFD}},
        {"an overlong slash", "\xc0\xaf", {0xFFFD, 0xFFFD}},
        {"an overlong three-byte form", "\xe0\x80\xaf", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fsys::Widen(c.utf8), c.utf16) << c.what;
}

// The names every front end must carry: each is made as a folder holding a file of its
// own name, then written, read, listed, renamed and removed through the layer.
TEST(FileSystem, EveryCallTakesNamesInAnyScriptAndLongPaths)
{
    TempFolder t;
    const std::string deep = std::string(100, 'd') + " \xc3\xa9";
    const struct {
        const char* what;
        std::vector<std::string> levels; // folders below the temporary one, the last names the file too
    } cases[] = {
        {"ASCII", {"plain"}},
        {"Latin-1", {"caf\xc3\xa9 \xc3\xa9"}},
        {"Japanese", {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\xad\x8c"}},
        {"emoji", {"\xf0\x9f\x8e\xb5 take"}},
        {"a path of over 300 characters", {deep, deep, deep}},
#ifndef _WIN32
        {"a path past PATH_MAX (4096 bytes)", PastPathMax()},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder;
        ASSERT_NO_FATAL_FAILURE(MakeFolders(t.Path(), c.levels, folder));
        EXPECT_TRUE(fsys::IsExistingFolder(folder));
        EXPECT_FALSE(fsys::FolderIdentity(folder).empty());

        const std::string name = c.levels.back() + ".wav";
        const std::string file = Join(folder, name);
        const Bytes content = {'R', 'I', 'F', 'F', 0, 1, 2};
        ASSERT_TRUE(testing_support::WriteFile(file, content)) << file;
        Bytes back;
        ASSERT_TRUE(testing_support::ReadFile(file, back));
        EXPECT_EQ(back, content);
        EXPECT_TRUE(fsys::Exists(file));
        std::string reason;
        EXPECT_EQ(fsys::KindOf(file, reason), fsys::ItemKind::kFile) << reason;
        EXPECT_TRUE(fsys::SameFile(file, Join(Join(folder, "."), name)));
        EXPECT_EQ(testing_support::ListFiles(folder), std::vector<std::string>{name});

        const std::string temporary = fsys::TemporaryPathBeside(file);
        ASSERT_TRUE(testing_support::WriteFile(temporary, {9}));
        std::string error;
        ASSERT_TRUE(fsys::RenameOver(temporary, file, error)) << error;
        ASSERT_TRUE(testing_support::ReadFile(file, back));
        EXPECT_EQ(back, Bytes{9}) << "the rename replaced the file";
        EXPECT_TRUE(fsys::RemoveFile(file));
        EXPECT_FALSE(fsys::Exists(file));
    }
}

// A second Ctrl-C, a closed console, a log-off or SIGTERM removes the live temporaries
// while a worker may still be writing one. Open or not, it must go: once the writer's
// file is closed (as the process's end closes it) nothing is left, and the writer
// finishing after that puts nothing in place of the target.
TEST(ReplacingFile, TemporaryStillBeingWrittenIsRemovedOnASignal)
{
    TempFolder t;
    const std::string deep = std::string(100, 'd') + " \xc3\xa9";
    const struct {
        const char* what;
        std::vector<std::string> levels; // folders below the temporary one
        bool readBack;                   // a reader has it open by name too (a check)
    } cases[] = {
        {"ASCII, written and read back", {"plain"}, true},
        {"Japanese, written", {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"}, false},
        {"a path of over 300 characters, read back", {deep, deep, deep}, true},
#ifndef _WIN32
        {"a path past PATH_MAX (4096 bytes)", PastPathMax(), false},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder;
        ASSERT_NO_FATAL_FAILURE(MakeFolders(t.Path(), c.levels, folder));
        const std::string target = Join(folder, "out.qsx");
        fsys::ReplacingFile file(target);
        ASSERT_TRUE(file.Active()) << file.CreateError();
        FILE* f = file.TakeFile();
        ASSERT_NE(f, nullptr);
        const char part[] = "DNSE part one";
        ASSERT_EQ(fwrite(part, 1, sizeof part, f), sizeof part);
        ASSERT_EQ(fflush(f), 0);
        FILE* reader = c.readBack ? fsys::FileOpen(file.TemporaryPath(), "rb") : nullptr;
        if (c.readBack) {
            ASSERT_NE(reader, nullptr) << file.TemporaryPath() << ": " << fsys::LastErrorText();
        }

        EXPECT_EQ(fsys::RemoveLiveTemporaries(), 1) << "the open temporary could not be removed";
        fwrite(part, 1, sizeof part, f); // the worker goes on until the process ends
        fclose(f);
        if (reader)
            fclose(reader);
        EXPECT_EQ(testing_support::ListFiles(folder), std::vector<std::string>{});

        std::string error;
        EXPECT_FALSE(file.Commit(error)) << "a removed temporary was put in place";
        EXPECT_FALSE(fsys::Exists(target));
        file.Abandon();
        EXPECT_EQ(testing_support::ListFiles(folder), std::vector<std::string>{});
    }
}

#ifdef _WIN32
// A name that is not valid UTF-16 (a lone surrogate) is legal on Windows: listed by
// the layer, it opens again through it.
TEST(FileSystem, ListedNameWithALoneSurrogateOpensAgain)
{
    TempFolder t;
    const std::wstring name = fsys::Widen(t.Path()) + L"\\x" + wchar_t(0xD83D) + L".wav";
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        GTEST_SKIP() << "this file system does not take such a name";
    CloseHandle(h);
    const std::vector<std::string> listed = testing_support::ListFiles(t.Path());
    ASSERT_EQ(listed.size(), 1u);
    const std::string path = Join(t.Path(), listed[0]);
    EXPECT_TRUE(fsys::Exists(path)) << "listed as " << listed[0];
    FILE* f = fsys::FileOpen(path, "rb");
    EXPECT_NE(f, nullptr);
    if (f)
        fclose(f);
}
#endif

// The stale-temporary scan of qsx convert knows a temporary by its name alone: every
// name the maker gives must parse back to this process, and nothing else may pass.
TEST(TemporaryName, MadeNamesParseBackAndOthersDoNot)
{
    for (const std::string& target : std::vector<std::string>{"take.qsx", "out/take.qsx", "a/b/" + std::string(250, 'n') + ".qsx"}) {
        const std::string path = fsys::TemporaryPathBeside(target);
        const std::string name = path.substr(path.find_last_of("/\\") + 1);
        uint32_t pid = 0;
        std::string host;
        EXPECT_TRUE(fsys::IsTemporaryName(name, pid, host)) << name;
        EXPECT_EQ(pid, fsys::ProcessId()) << name;
        EXPECT_EQ(host, fsys::HostName()) << name;
        EXPECT_EQ(path.substr(0, path.size() - name.size()), target.substr(0, target.find_last_of('/') + 1));
    }
    const char* const others[] = {
        ".qsx-.tmp", ".qsx-12.tmp", ".qsx-12-.tmp", ".qsx--3.tmp", ".qsx-0-3.tmp", ".qsx-12-0.tmp",
        ".qsx-4294967296-1.tmp", ".qsx-1x-2.tmp", ".qsx-12-3.tmpx", "qsx-12-3.tmp", ".qsx-12-3", "take.qsx",
        ".qsx-12-34567890123456789012.tmp", ".qsx-4294967295-18-.tmp", ".qsx--12-3.tmp", ".qsx-host--3.tmp",
        // Without a machine's name: no one can tell whose process made it.
        ".qsx-4294967295-18.tmp", ".qsx-99999999-8.tmp",
    };
    for (const char* name : others) {
        uint32_t pid = 7;
        EXPECT_FALSE(fsys::IsTemporaryName(name, pid)) << name;
        EXPECT_EQ(pid, 7u) << name;
    }
    // With a machine's name (dashes and all), and an earlier version's counter.
    const struct {
        const char* name;
        const char* host;
        uint32_t pid;
    } made[] = {
        {".qsx-h-4294967295-18.tmp", "h", 4294967295u},
        {".qsx-node7-12-3.tmp", "node7", 12},
        {".qsx-render-node-7.lab-99-1.tmp", "render-node-7.lab", 99},
    };
    for (const auto& m : made) {
        uint32_t pid = 0;
        std::string host = "?";
        EXPECT_TRUE(fsys::IsTemporaryName(m.name, pid, host)) << m.name;
        EXPECT_EQ(pid, m.pid) << m.name;
        EXPECT_EQ(host, m.host) << m.name;
    }
    const std::string here = fsys::HostName();
    EXPECT_FALSE(here.empty());
    EXPECT_LE(here.size(), 40u);
    EXPECT_EQ(here.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-"),
              std::string::npos)
        << here;
}

// The folder maker of convert and decode makes every missing level, and names the
// outermost one it could not make.
TEST(FileSystem, CreateFoldersMakesEveryLevelOrNamesTheOneThatFailed)
{
    TempFolder t;
    const std::string root = t.Path();
    std::string error;
    for (const std::string& folder : {Join(Join(root, "a"), "b c"), Join(Join(Join(root, "a"), "d"), "") , root}) {
        EXPECT_TRUE(fsys::CreateFolders(folder, error)) << folder << ": " << error;
        EXPECT_TRUE(fsys::IsExistingFolder(folder)) << folder;
    }
    EXPECT_TRUE(fsys::CreateFolders("", error)) << "nothing to make";

    const std::string file = Join(root, "f");
    ASSERT_TRUE(testing_support::WriteFile(file, {1}));
    EXPECT_FALSE(fsys::CreateFolders(Join(Join(file, "x"), "y"), error));
    EXPECT_EQ(error.rfind("cannot create folder " + file + ": ", 0), 0u) << error;
    EXPECT_FALSE(fsys::Exists(Join(file, "x")));
}

// The temporaries' names in folder (".qsx-...").
std::vector<std::string> Temporaries(const std::string& folder)
{
    std::vector<std::string> found;
    for (const std::string& name : testing_support::ListFiles(folder))
        if (name.rfind(".qsx-", 0) == 0)
            found.push_back(name);
    return found;
}

std::string Content(const std::string& path)
{
    Bytes bytes;
    if (!testing_support::ReadFile(path, bytes))
        return "(unreadable)";
    return std::string(bytes.begin(), bytes.end());
}

bool WriteText(const std::string& path, const std::string& text)
{
    return testing_support::WriteFile(path, Bytes(text.begin(), text.end()));
}

// A temporary is made afresh each time, under a name no one could have planted
// anything at, and the layer never creates one where a name already is, a link to a
// file (which would be overwritten) or a link to nowhere (which would make a file
// where it points) included.
TEST(ReplacingFile, TemporaryIsNewEveryTimeAndNeverOpenedThroughALink)
{
    TempFolder t;
    const std::string target = Join(t.Path(), "take.qsx");
    std::set<std::string> names;
    {
        std::vector<std::unique_ptr<fsys::ReplacingFile>> files;
        for (int i = 0; i < 40; ++i) {
            files.push_back(std::make_unique<fsys::ReplacingFile>(target));
            const fsys::ReplacingFile& f = *files.back();
            ASSERT_TRUE(f.Active()) << f.CreateError();
            EXPECT_TRUE(fsys::Exists(f.TemporaryPath()));
            names.insert(f.TemporaryPath());
#ifdef _WIN32
            const DWORD attributes = GetFileAttributesW(fsys::WidePath(f.TemporaryPath()).c_str());
            EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN))
                << "a temporary shows in the folder";
#endif
        }
        EXPECT_EQ(names.size(), 40u) << "a temporary name came twice";
        EXPECT_EQ(Temporaries(t.Path()).size(), 40u);
    }
    EXPECT_TRUE(Temporaries(t.Path()).empty()) << "abandoned temporaries were left";

    const std::string victim = Join(t.Path(), "notes.txt");
    ASSERT_TRUE(WriteText(victim, "my notes"));
    const std::string missing = Join(t.Path(), "nowhere.txt");
    struct Planted {
        const char* what;
        std::function<bool(const std::string& at)> plant;
    };
    const std::vector<Planted> cases = {
        {"a file", [](const std::string& at) { return WriteText(at, "someone's"); }},
#ifndef _WIN32
        {"a link to a file", [&](const std::string& at) { return symlink(victim.c_str(), at.c_str()) == 0; }},
        {"a link to nowhere", [&](const std::string& at) { return symlink(missing.c_str(), at.c_str()) == 0; }},
#endif
    };
    for (const Planted& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string at = Join(t.Path(), std::string(".qsx-planted-") + std::to_string(&c - cases.data()) + ".tmp");
        ASSERT_TRUE(c.plant(at));
        errno = 0;
        FILE* f = fsys::CreateExclusive(at);
        EXPECT_EQ(f, nullptr) << "a temporary was made where a name already was";
        EXPECT_EQ(errno, EEXIST);
        if (f)
            fclose(f);
        EXPECT_EQ(Content(victim), "my notes");
        EXPECT_FALSE(fsys::Exists(missing)) << "a file was made where a link points";
    }
}

// The final rename as each kind of thing at the target meets it, with and without
// leave to replace a file: what may not be replaced stays as it was and is named, the
// new file is removed, and what a link leads to is never written.
TEST(ReplacingFile, CommitReplacesOnlyWhatItMay)
{
    TempFolder t;
    const std::string victim = Join(t.Path(), "victim.txt");
    ASSERT_TRUE(WriteText(victim, "victim"));
    using fsys::Replace;
    struct Case {
        const char* what;
        std::function<bool(const std::string& target)> make; // null: nothing there
        Replace how;
        const char* error; // empty: the new file takes the target's place
        fsys::NodeKind left; // what the target is afterwards
    };
    const auto file = [](const std::string& p) { return WriteText(p, "old"); };
    const auto folder = [](const std::string& p) { return fsys::CreateFolder(p); };
    const std::vector<Case> cases = {
        {"nothing, no leave to replace", nullptr, Replace::kNothing, "", fsys::NodeKind::kRegularFile},
        {"nothing, leave to replace", nullptr, Replace::kRegularFile, "", fsys::NodeKind::kRegularFile},
        {"a file, no leave", file, Replace::kNothing, "a file is there now; not replaced", fsys::NodeKind::kRegularFile},
        {"a file, leave", file, Replace::kRegularFile, "", fsys::NodeKind::kRegularFile},
        {"a folder, no leave", folder, Replace::kNothing, "a folder is there now; not replaced", fsys::NodeKind::kFolder},
        {"a folder, leave", folder, Replace::kRegularFile, "it is a folder; not replaced", fsys::NodeKind::kFolder},
#ifndef _WIN32
        {"a link to a file, leave", [&](const std::string& p) { return symlink(victim.c_str(), p.c_str()) == 0; },
         Replace::kRegularFile, "", fsys::NodeKind::kRegularFile},
        {"a link to a file, no leave", [&](const std::string& p) { return symlink(victim.c_str(), p.c_str()) == 0; },
         Replace::kNothing, "a symbolic link to a file is there now; not replaced", fsys::NodeKind::kRegularFile},
        {"a link to nowhere, leave", [&](const std::string& p) { return symlink((victim + ".missing").c_str(), p.c_str()) == 0; },
         Replace::kRegularFile, "it is a symbolic link that leads nowhere; not replaced", fsys::NodeKind::kLinkToNothing},
        {"a FIFO, leave", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }, Replace::kRegularFile,
         "it is a FIFO; not replaced", fsys::NodeKind::kFifo},
        {"a FIFO, no leave", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }, Replace::kNothing,
         "a FIFO is there now; not replaced", fsys::NodeKind::kFifo},
        {"a link to /dev/null, leave", [](const std::string& p) { return symlink("/dev/null", p.c_str()) == 0; },
         Replace::kRegularFile, "it is a symbolic link to a character device; not replaced",
         fsys::NodeKind::kCharacterDevice},
        {"a link to a folder, leave", [&](const std::string& p) { return symlink(t.Path().c_str(), p.c_str()) == 0; },
         Replace::kRegularFile, "it is a symbolic link to a folder; not replaced", fsys::NodeKind::kFolder},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = Join(t.Path(), std::string("out-") + std::to_string(&c - cases.data()) + ".qsx");
        if (c.make) {
            ASSERT_TRUE(c.make(target)) << fsys::LastErrorText();
        }
        fsys::ReplacingFile replacing(target, c.how);
        ASSERT_TRUE(replacing.Active()) << replacing.CreateError();
        FILE* f = replacing.TakeFile();
        ASSERT_NE(f, nullptr);
        ASSERT_GE(fputs("new", f), 0);
        ASSERT_EQ(fclose(f), 0);
        std::string error;
        const bool committed = replacing.Commit(error);
        EXPECT_EQ(committed, std::string(c.error).empty()) << error;
        if (!committed) {
            EXPECT_EQ(error, c.error);
        }
        EXPECT_EQ(fsys::NodeAt(target), c.left);
        if (committed) {
            EXPECT_EQ(Content(target), "new");
        } else if (c.left == fsys::NodeKind::kRegularFile && c.make) {
            EXPECT_NE(Content(target), "new");
        }
        EXPECT_EQ(Content(victim), "victim") << "what a link leads to was written";
        EXPECT_TRUE(Temporaries(t.Path()).empty()) << "the new file was left under its temporary name";
#ifdef _WIN32
        if (committed) {
            const DWORD attributes = GetFileAttributesW(fsys::WidePath(target).c_str());
            EXPECT_FALSE(attributes & FILE_ATTRIBUTE_HIDDEN) << "the output was left hidden";
        }
#endif
    }
#ifndef _WIN32
    // A device node itself, where the system lets this test make one.
    const std::string device = Join(t.Path(), "null.qsx");
    if (mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
        fsys::ReplacingFile replacing(device);
        std::string error;
        EXPECT_FALSE(replacing.Commit(error));
        EXPECT_EQ(error, "it is a character device; not replaced");
        EXPECT_EQ(fsys::NodeAt(device), fsys::NodeKind::kCharacterDevice);
    }
#else
    EXPECT_EQ(fsys::NodeAt("NUL"), fsys::NodeKind::kCharacterDevice);
#endif
    EXPECT_TRUE(Temporaries(t.Path()).empty());
}

// A temporary that cannot be removed (its folder made read-only, or here a folder put
// in its place) is not left in silence: the failure says so, and where.
TEST(ReplacingFile, TemporaryThatCannotBeRemovedIsNamed)
{
    TempFolder t;
    const std::string target = Join(t.Path(), "out.qsx");
    ASSERT_TRUE(fsys::CreateFolder(target));
    fsys::ReplacingFile replacing(target);
    ASSERT_TRUE(replacing.Active()) << replacing.CreateError();
    fclose(replacing.TakeFile());
    const std::string temporary = replacing.TemporaryPath();
    ASSERT_TRUE(fsys::RemoveFile(temporary));
    ASSERT_TRUE(fsys::CreateFolder(temporary));
    ASSERT_TRUE(WriteText(Join(temporary, "inside"), "x"));
    std::string error;
    EXPECT_FALSE(replacing.Commit(error));
    const std::string expected = "it is a folder; not replaced; the temporary file " + temporary + " could not be removed: ";
    EXPECT_EQ(error.substr(0, expected.size()), expected) << error;
    EXPECT_GT(error.size(), expected.size()) << "no reason given";
    EXPECT_EQ(replacing.Abandon(), "") << "said twice";
}

#ifndef _WIN32
// Once a stop is asked (a signal that ends the program), every live temporary goes
// and no new one is made, however many threads are making them: each of them either
// finished its file before the stop, and the file is removed, or makes none.
TEST(ReplacingFile, NoTemporaryOutlivesAStop)
{
    for (int round = 0; round < 3; ++round) {
        TempFolder t;
        const std::string folder = t.Path();
        fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::atomic<int> made{0};
            std::vector<std::thread> makers;
            for (int i = 0; i < 32; ++i)
                makers.emplace_back([&, i] {
                    const std::string target = folder + "/" + std::to_string(i) + ".qsx";
                    std::vector<std::unique_ptr<fsys::ReplacingFile>> kept; // left open, as a busy worker's
                    while (kept.size() < 20) {
                        auto file = std::make_unique<fsys::ReplacingFile>(target);
                        if (!file->Active())
                            return;
                        ++made;
                        kept.push_back(std::move(file));
                    }
                    for (;;)
                        std::this_thread::yield();
                });
            while (made.load() < 200)
                std::this_thread::yield();
            fsys::StopTemporaries();
            fsys::ReplacingFile late(folder + "/late.qsx");
            _exit(late.Active() ? 3 : 0); // the threads still running, as a signal's end finds them
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "a temporary was made after the stop";
        EXPECT_EQ(Temporaries(folder), std::vector<std::string>{}) << "round " << round;
    }
}
#endif

} // namespace
