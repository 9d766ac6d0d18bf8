// The output side failing: a folder that cannot be written, a missing folder, a
// target that is a folder, a disk that fills up and a file-size limit. Every failure
// must name the output file, leave no partial or temporary file, keep an older good
// output byte for byte, and never touch the source.
//
// As root, folder permissions do not stop writes, so the unwritable folder is a
// read-only tmpfs mount and the full disk a 64 KiB tmpfs; where mounting is not
// allowed those cases are skipped with a message. The file-size limit (RLIMIT_FSIZE)
// makes writes fail for any user.
#include "packedsound.h"
#include "test_support.h"
#include "tmpfs_mount.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

const Bytes kOlderOutput = {'D', 'N', 'S', 'E', 0, 1, 0, 0, 'o', 'l', 'd', '!'};

// A source whose output is far larger than 64 KiB: noise codes at about 13 to 16
// bits per sample.
const Bytes& LargeSource()
{
    static const Bytes image = Canonical(Noise(60000, 11), 44100);
    return image;
}

const Bytes& SmallSource()
{
    static const Bytes image = Canonical(Tone(400, 440, 8000, 12000), 8000);
    return image;
}

// Converts source (already written at in) into out and checks what a failure owes:
// a reason naming the output, the older output kept, nothing else in the output
// folder, the source unchanged.
void ExpectCleanFailure(const std::string& in, const Bytes& source, const std::string& out,
                        const std::string& outFolder, ConvertStatus status, bool olderOutputThere)
{
    const ConvertResult r = ConvertFile(out.c_str(), in.c_str());
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.status, status) << r.reason;
    EXPECT_NE(r.reason.find(out), std::string::npos) << "the reason does not name the file: " << r.reason;

    Bytes now;
    ASSERT_TRUE(ReadFile(in, now));
    EXPECT_EQ(now, source) << "the source was changed";
    if (olderOutputThere) {
        Bytes kept;
        EXPECT_TRUE(ReadFile(out, kept));
        EXPECT_EQ(kept, kOlderOutput) << "the older output was not kept";
        EXPECT_EQ(ListFiles(outFolder), std::vector<std::string>{"out.qsx"}) << r.reason;
    } else {
        EXPECT_TRUE(ListFiles(outFolder).empty()) << r.reason;
    }
}

TEST(OutputFailure, MissingFolderAndFolderInTheWay)
{
    TempFolder dir;
    const std::string in = dir.File("in.wav");
    ASSERT_TRUE(WriteFile(in, SmallSource()));

    // A folder that does not exist.
    const std::string missing = dir.File("absent");
    const ConvertResult r = ConvertFile((missing + "/out.qsx").c_str(), in.c_str());
    EXPECT_EQ(r.status, ConvertStatus::kCannotCreateOutput);
    EXPECT_NE(r.reason.find(missing + "/out.qsx"), std::string::npos) << r.reason;

    // A regular file where a folder should be: stops root as well.
    ASSERT_TRUE(WriteFile(dir.File("plain"), Bytes{1, 2, 3}));
    const std::string under = dir.File("plain") + "/out.qsx";
    const ConvertResult u = ConvertFile(under.c_str(), in.c_str());
    EXPECT_EQ(u.status, ConvertStatus::kCannotCreateOutput);
    EXPECT_NE(u.reason.find(under), std::string::npos) << u.reason;

    // A folder at the output's own path: the finished file cannot replace it.
    const std::string outFolder = dir.File("o");
    ASSERT_EQ(mkdir(outFolder.c_str(), 0755), 0);
    const std::string target = outFolder + "/out.qsx";
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    const ConvertResult f = ConvertFile(target.c_str(), in.c_str());
    EXPECT_FALSE(f.ok());
    EXPECT_NE(f.reason.find(target), std::string::npos) << f.reason;
    EXPECT_EQ(ListFiles(outFolder), std::vector<std::string>{"out.qsx"}) << "a temporary file was left";

    Bytes now;
    ASSERT_TRUE(ReadFile(in, now));
    EXPECT_EQ(now, SmallSource());
    EXPECT_EQ(ListFiles(dir.Path()), (std::vector<std::string>{"in.wav", "o", "plain"}));
}

TEST(OutputFailure, UnwritableFolder)
{
    TempFolder dir;
    const std::string in = dir.File("in.wav");
    ASSERT_TRUE(WriteFile(in, SmallSource()));
    const std::string outFolder = dir.File("out");

    if (geteuid() != 0) {
        ASSERT_EQ(mkdir(outFolder.c_str(), 0755), 0);
        const std::string out = outFolder + "/out.qsx";
        ASSERT_TRUE(WriteFile(out, kOlderOutput));
        ASSERT_EQ(chmod(outFolder.c_str(), 0555), 0);
        ExpectCleanFailure(in, SmallSource(), out, outFolder, ConvertStatus::kCannotCreateOutput, true);
        chmod(outFolder.c_str(), 0755);
        return;
    }
    // Root writes through permissions: a read-only file system stops it.
    TmpfsMount fs(outFolder, "size=1m");
    if (!fs.Mounted())
        GTEST_SKIP() << "cannot mount a tmpfs for the read-only folder (" << fs.Why() << ")";
    const std::string out = outFolder + "/out.qsx";
    ASSERT_TRUE(WriteFile(out, kOlderOutput));
    ASSERT_TRUE(fs.RemountReadOnly()) << strerror(errno);
    ExpectCleanFailure(in, SmallSource(), out, outFolder, ConvertStatus::kCannotCreateOutput, true);
}

TEST(OutputFailure, DiskFillsUp)
{
    TempFolder dir;
    const std::string in = dir.File("in.wav");
    ASSERT_TRUE(WriteFile(in, LargeSource()));
    TmpfsMount fs(dir.File("small"), "size=64k");
    if (!fs.Mounted())
        GTEST_SKIP() << "cannot mount a 64 KiB tmpfs (" << fs.Why() << "); the file-size limit case covers full writes";

    // First without an older output, then with one beside it.
    const std::string out = fs.Path() + "/out.qsx";
    ExpectCleanFailure(in, LargeSource(), out, fs.Path(), ConvertStatus::kWriteError, false);
    ASSERT_TRUE(WriteFile(out, kOlderOutput));
    ExpectCleanFailure(in, LargeSource(), out, fs.Path(), ConvertStatus::kWriteError, true);

    // The disk has room again once the failed attempt is gone: a small source converts.
    const std::string smallIn = dir.File("small.wav");
    ASSERT_TRUE(WriteFile(smallIn, SmallSource()));
    const ConvertResult r = ConvertFile(out.c_str(), smallIn.c_str());
    EXPECT_TRUE(r.ok()) << r.reason;
    EXPECT_EQ(ListFiles(fs.Path()), std::vector<std::string>{"out.qsx"});

    // On a disk already full, every file says so in the same words, the system's:
    // a small output lies whole in the stream's buffer and fails only when the header
    // is written again in front, a large one while its payload is written.
    ASSERT_EQ(remove(out.c_str()), 0);
    FILE* filler = fopen((fs.Path() + "/filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    const std::vector<char> block(4096, 'x');
    while (fwrite(block.data(), 1, block.size(), filler) == block.size()) {
    }
    fclose(filler);
    const std::string full = "cannot write " + out + ": " + strerror(ENOSPC);
    for (const Bytes* source : {&SmallSource(), &LargeSource()}) {
        ASSERT_TRUE(WriteFile(in, *source));
        const ConvertResult f = ConvertFile(out.c_str(), in.c_str());
        EXPECT_EQ(f.status, ConvertStatus::kWriteError);
        EXPECT_EQ(f.reason, full) << source->size() << "-byte source";
        EXPECT_EQ(ListFiles(fs.Path()), std::vector<std::string>{"filler"});
    }
}

// Lowers the file-size limit for its life; writes past it fail with EFBIG instead of
// ending the process with SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        oldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit lower = saved;
        lower.rlim_cur = bytes;
        active = setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Active() const { return active; }

private:
    rlimit saved{};
    void (*oldHandler)(int) = nullptr;
    bool active = false;
};

TEST(OutputFailure, WritesFailPastTheFileSizeLimit)
{
    TempFolder dir;
    const std::string in = dir.File("in.wav");
    ASSERT_TRUE(WriteFile(in, LargeSource()));
    const std::string outFolder = dir.File("out");
    ASSERT_EQ(mkdir(outFolder.c_str(), 0755), 0);
    const std::string out = outFolder + "/out.qsx";

    for (bool older : {false, true}) {
        if (older) {
            ASSERT_TRUE(WriteFile(out, kOlderOutput));
        }
        {
            FileSizeLimit limit(16 * 1024);
            ASSERT_TRUE(limit.Active());
            const ConvertResult r = ConvertFile(out.c_str(), in.c_str());
            EXPECT_EQ(r.status, ConvertStatus::kWriteError) << r.reason;
            EXPECT_NE(r.reason.find(out), std::string::npos) << r.reason;
        }
        Bytes now;
        ASSERT_TRUE(ReadFile(in, now));
        EXPECT_EQ(now, LargeSource());
        if (older) {
            Bytes kept;
            EXPECT_TRUE(ReadFile(out, kept));
            EXPECT_EQ(kept, kOlderOutput);
            EXPECT_EQ(ListFiles(outFolder), std::vector<std::string>{"out.qsx"});
        } else {
            EXPECT_TRUE(ListFiles(outFolder).empty());
        }
    }

    // Below the limit the same program converts.
    FileSizeLimit limit(1024 * 1024);
    const ConvertResult r = ConvertFile(out.c_str(), in.c_str());
    EXPECT_TRUE(r.ok()) << r.reason;
    Bytes written;
    ASSERT_TRUE(ReadFile(out, written));
    EXPECT_EQ(written.size(), kPackedHeaderSize + r.payloadSize);
}

// A name as long as the file system allows (255 bytes) converts: the temporary file
// must not need a longer name than the output itself.
TEST(OutputFailure, LongestNamesConvert)
{
    TempFolder dir;
    for (size_t length : {200u, 240u, 251u}) {
        const std::string name(length, 'n');
        const std::string in = dir.File(name + ".wav");
        ASSERT_TRUE(WriteFile(in, SmallSource())) << length;
        const std::string out = dir.File(name + ".qsx");
        const ConvertResult r = ConvertFile(out.c_str(), in.c_str());
        EXPECT_TRUE(r.ok()) << length << ": " << r.reason;
        EXPECT_EQ(access(out.c_str(), F_OK), 0) << length;
        remove(out.c_str());
        remove(in.c_str());
        EXPECT_TRUE(ListFiles(dir.Path()).empty()) << length;
    }
}

} // namespace
