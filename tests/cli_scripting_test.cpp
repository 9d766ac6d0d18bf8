// qsx convert in scripts and on many machines: file lists, shards, JSON events,
// signals, stale temporaries, the progress line and the messages users met.
#include "cli_run.h"
#include "test_support.h"

#include "filesystem.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#ifndef _WIN32
#include <chrono>
#include <clocale>
#include <cwchar>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using cli_testing::RunQsx;
using nlohmann::json;

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Every line of out as one JSON object; a line that does not parse fails the test.
std::vector<json> Events(const std::string& out)
{
    std::vector<json> events;
    size_t start = 0;
    while (start < out.size()) {
        const size_t end = out.find('\n', start);
        EXPECT_NE(end, std::string::npos) << "last line without a newline: " << out.substr(start);
        const std::string line = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const json j = json::parse(line, nullptr, false);
        EXPECT_TRUE(j.is_object()) << "not a JSON object: " << line;
        if (j.is_object())
            events.push_back(j);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return events;
}

// The outputs the events report as converted.
std::set<std::string> ConvertedOutputs(const std::vector<json>& events)
{
    std::set<std::string> outputs;
    for (const json& e : events)
        if (e.value("type", "") == "file" && e.value("status", "") == "converted")
            outputs.insert(e.value("output", ""));
    return outputs;
}

// Every file below folder with its bytes, by relative path with '/' separators.
std::map<std::string, testing_support::Bytes> Contents(const std::string& folder)
{
    std::map<std::string, testing_support::Bytes> files;
    if (!fs::exists(folder))
        return files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            testing_support::ReadFile(e.path().string(), files[fs::relative(e.path(), folder).generic_string()]);
    return files;
}

class Scripting : public ::testing::Test {
protected:
    std::string P(const std::string& relative) const { return (fs::path(tmp.Path()) / relative).make_preferred().string(); }
    void Wav(const std::string& relative, size_t samples, uint32_t seed = 1)
    {
        const std::string path = P(relative);
        fs::create_directories(fs::path(path).parent_path());
        std::vector<int16_t> s = testing_support::Tone(samples, 220.0 + seed, 22050, 8000);
        const std::vector<int16_t> n = testing_support::Noise(samples, seed, 300);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<int16_t>(s[i] + n[i]);
        ASSERT_TRUE(testing_support::WriteFile(path, testing_support::Canonical(s)));
    }
    void Text(const std::string& relative, const std::string& text)
    {
        fs::create_directories(fs::path(P(relative)).parent_path());
        ASSERT_TRUE(testing_support::WriteFile(P(relative), testing_support::Bytes(text.begin(), text.end())));
    }
    std::vector<std::string> Convert(std::vector<std::string> args)
    {
        args.insert(args.begin(), "convert");
        return args;
    }
    testing_support::TempFolder tmp;
};

TEST_F(Scripting, OptionErrorsAreUsageErrors)
{
    Wav("a.wav", 100);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--shard", "0/3", "a.wav"}, 2, "option '--shard' needs I/N with 1 <= I <= N (such as 2/4), not '0/3'"},
        {{"--shard", "4/3", "a.wav"}, 2, "not '4/3'"},
        {{"--shard", "3", "a.wav"}, 2, "not '3'"},
        {{"--shard=1/", "a.wav"}, 2, "not '1/'"},
        {{"--shard", "1/x", "a.wav"}, 2, "not '1/x'"},
        {{"--shard", "-1/3", "a.wav"}, 2, "not '-1/3'"},
        {{"-0", "a.wav"}, 2, "option '-0' (--null) is for lists read with --files-from"},
        {{"--files-from=", "a.wav"}, 2, "option '--files-from' needs a file ('-' for standard input)"},
        {{"--files-from", "-", "--files-from", "-"}, 2, "standard input can be read for one list only"},
        {{"--json"}, 2, "no files or folders given"},
    };
    for (const Case& c : cases) {
        const auto r = RunQsx(Convert(c.args), tmp.Path());
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << " " << c.args[1];
        EXPECT_TRUE(Has(r.err, c.message)) << r.err;
        EXPECT_EQ(r.out, "");
    }

    // A run that cannot begin (a list that cannot be read, an output folder that is a
    // file) names the reason, converts nothing, and its JSON still ends in a summary.
    Wav("taken", 10);
    struct RunCase {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<RunCase> runCases = {
        {{"--json", "--files-from", "missing.txt", "a.wav"},
         "qsx: missing.txt: cannot read the list of files (--files-from): "},
        {{"--json", "-o", "taken", "a.wav"}, "qsx: taken: the output folder (-o) exists and is not a folder"},
    };
    for (const RunCase& c : runCases) {
        const auto r = RunQsx(Convert(c.args), tmp.Path());
        EXPECT_EQ(r.exitCode, 1) << c.message;
        EXPECT_TRUE(Has(r.err, c.message)) << r.err;
        EXPECT_FALSE(fs::exists(P("a.qsx")));
        const std::vector<json> events = Events(r.out);
        ASSERT_EQ(events.size(), 2u) << r.out;
        EXPECT_EQ(events[0]["type"], "error");
        EXPECT_TRUE(Has(events[0].value("message", ""), c.message.substr(5, 5))) << r.out;
        EXPECT_EQ(events[1]["type"], "summary") << r.out;
        EXPECT_EQ(events[1]["files"], 0) << r.out;
        EXPECT_EQ(events[1]["converted"], 0) << r.out;
        EXPECT_EQ(events[1]["exit_status"], 1) << r.out;
    }
}

// Of -q and -v, the one given last holds.
TEST_F(Scripting, LastOfQuietAndVerboseWins)
{
    Wav("a.wav", 100);
    const auto verbose = RunQsx(Convert({"-q", "-v", "a.wav"}), tmp.Path());
    EXPECT_EQ(verbose.exitCode, 0);
    EXPECT_TRUE(Has(verbose.err, "a.wav -> a.qsx: ")) << verbose.err;
    EXPECT_TRUE(Has(verbose.err, "1 file: 1 converted")) << verbose.err;
    const auto quiet = RunQsx(Convert({"-v", "-q", "a.wav"}), tmp.Path());
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
}

// N shards convert every file of the single run exactly once between them, the same
// bytes; a file's shard depends on nothing but its own output path, so adding files
// moves none of the others and the order of a list does not matter.
TEST_F(Scripting, ShardsSplitTheWorkExactlyOnce)
{
    for (int d = 0; d < 12; ++d)
        for (int f = 0; f < 20; ++f)
            Wav("lib/d" + std::to_string(d) + "/f" + std::to_string(f) + ".wav", 40 + f, static_cast<uint32_t>(d * 20 + f));
    ASSERT_EQ(RunQsx(Convert({"-q", "-o", P("single"), P("lib")})).exitCode, 0);
    const auto single = Contents(P("single"));
    ASSERT_EQ(single.size(), 240u);

    std::map<std::string, int> shardOf; // for N = 7, before files are added
    for (int n : {1, 3, 7}) {
        const std::string out = P("sharded" + std::to_string(n));
        std::set<std::string> seen;
        for (int i = 1; i <= n; ++i) {
            const std::string shard = std::to_string(i) + "/" + std::to_string(n);
            const auto r = RunQsx(Convert({"-q", "--json", "--shard", shard, "-o", out, P("lib")}));
            ASSERT_EQ(r.exitCode, 0) << shard << r.err;
            for (const std::string& output : ConvertedOutputs(Events(r.out))) {
                EXPECT_TRUE(seen.insert(output).second) << output << " converted by two shards";
                if (n == 7)
                    shardOf[output] = i;
            }
        }
        EXPECT_EQ(seen.size(), single.size()) << n;
        EXPECT_TRUE(Contents(out) == single) << n << " shards differ from a single run";
    }

    for (int f = 20; f < 50; ++f)
        Wav("lib/d3/new" + std::to_string(f) + ".wav", 40, static_cast<uint32_t>(1000 + f));
    for (int i = 1; i <= 7; ++i) {
        const auto r = RunQsx(Convert({"-q", "--json", "--shard", std::to_string(i) + "/7", "-o", P("again"), P("lib")}));
        for (const std::string& output : ConvertedOutputs(Events(r.out))) {
            const std::string before = P("sharded7") + output.substr(P("again").size());
            if (shardOf.count(before)) {
                EXPECT_EQ(shardOf[before], i) << output << " changed shards when files were added";
            }
        }
    }

    // The same files listed in opposite orders: the same shard.
    std::string forward, backward;
    for (int f = 0; f < 20; ++f) {
        forward += P("lib/d0/f" + std::to_string(f) + ".wav") + "\n";
        backward = P("lib/d0/f" + std::to_string(f) + ".wav") + "\n" + backward;
    }
    Text("forward.txt", forward);
    Text("backward.txt", backward);
    const auto a = RunQsx(Convert({"-q", "--json", "--shard", "2/3", "-o", P("fw"), "--files-from", P("forward.txt")}));
    const auto b = RunQsx(Convert({"-q", "--json", "--shard", "2/3", "-o", P("bw"), "--files-from", P("backward.txt")}));
    EXPECT_FALSE(ConvertedOutputs(Events(a.out)).empty());
    EXPECT_EQ(Contents(P("fw")), Contents(P("bw")));
}

// rsync's --files-from rule: a relative entry keeps its folders below -o, so a list
// from find gives the tree a folder walk gives and two takes of one name in different
// folders both survive; an absolute entry, or one that climbs, goes flat. A list
// written on Windows (CR LF) reads the same everywhere.
TEST_F(Scripting, ListedPathsKeepTheirFolders)
{
    const struct {
        const char* entry; // as the list gives it, run in the folder "work"
        const char* made;  // the source below "work", or "" for entry itself
        const char* output; // below -o
    } cases[] = {
        {"lib/a/take.wav", "", "lib/a/take.qsx"},
        {"lib/b/take.wav", "", "lib/b/take.qsx"},
        {"./lib/c/dot.wav", "lib/c/dot.wav", "lib/c/dot.qsx"},
        {"lib/a/../d/back.wav", "lib/d/back.wav", "lib/d/back.qsx"},
        {"lib/e", "lib/e/sub/in.wav", "lib/e/sub/in.qsx"},
        {"lib/f/cr.wav\r", "lib/f/cr.wav", "lib/f/cr.qsx"},
        {"../up/climbs.wav", "../up/climbs.wav", "climbs.qsx"},
        {"ABSOLUTE", "abs/flat.wav", "flat.qsx"},
    };
    std::string list;
    std::set<std::string> wanted;
    uint32_t seed = 1;
    for (const auto& c : cases) {
        const std::string made = *c.made ? c.made : c.entry;
        Wav("work/" + made, 50, seed++);
        list += (std::string(c.entry) == "ABSOLUTE" ? P("work/" + made) : std::string(c.entry)) + "\n";
        wanted.insert(c.output);
    }
    Text("work/list.txt", list);
    const auto r = RunQsx(Convert({"--files-from", "list.txt", "-o", P("out")}), P("work"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::set<std::string> got;
    for (const auto& kv : Contents(P("out")))
        got.insert(kv.first);
    EXPECT_EQ(got, wanted);

    // A list of every file below lib (as find writes it) gives the folder walk's tree.
    std::string all;
    for (const auto& e : fs::recursive_directory_iterator(P("work/lib")))
        if (e.is_regular_file())
            all += "lib/" + fs::relative(e.path(), P("work/lib")).generic_string() + "\n";
    Text("work/all.txt", all);
    const auto listed = RunQsx(Convert({"-q", "--files-from", "all.txt", "-o", P("listed")}), P("work"));
    const auto walked = RunQsx(Convert({"-q", "-o", P("walked"), "lib"}), P("work"));
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(walked.exitCode, 0) << walked.err;
    EXPECT_EQ(Contents(P("listed")).size(), 6u);
    EXPECT_TRUE(Contents(P("listed")) == Contents(P("walked")));
}

// Lists: one path a line or NUL-separated, from a file or stdin, relative to the
// current folder, combinable with operands; a folder in a list mirrors under its name.
TEST_F(Scripting, FilesFromListsWithOddNames)
{
    std::vector<std::string> names = {"plain.wav", "with space.wav", "-dash.wav", "#hash.wav"};
#ifndef _WIN32
    names.push_back("new\nline.wav");
    names.push_back("\xc3\xbcn\xc3\xaf.wav");
#endif
    for (size_t i = 0; i < names.size(); ++i)
        Wav("in/" + names[i], 60, static_cast<uint32_t>(i));
    Wav("tree/sub/deep.wav", 60);
    Wav("operand.wav", 60);

    std::string nul;
    for (const std::string& n : names)
        nul += "in/" + n + std::string(1, '\0');
    nul += "tree" + std::string(1, '\0');
    Text("list.nul", nul);
    std::string lines = "\n";
    for (const std::string& n : names)
        if (n.find('\n') == std::string::npos)
            lines += "in/" + n + "\n\n";
    Text("list.txt", lines + "tree");

    std::set<std::string> wanted = {"operand.qsx", "tree/sub/deep.qsx"};
    for (const std::string& n : names)
        wanted.insert("in/" + n.substr(0, n.size() - 4) + ".qsx");
    const auto nulRun = RunQsx(Convert({"-0", "--files-from", "list.nul", "-o", "a", "operand.wav"}), tmp.Path());
    EXPECT_EQ(nulRun.exitCode, 0) << nulRun.err;
    std::set<std::string> got;
    for (const auto& kv : Contents(P("a")))
        got.insert(kv.first);
    EXPECT_EQ(got, wanted);

    // The newline list from stdin holds every name without a newline in it.
    const auto lineRun = RunQsx(Convert({"--files-from", "-", "-o", "b", "operand.wav"}), tmp.Path(), {}, P("list.txt"));
    EXPECT_EQ(lineRun.exitCode, 0) << lineRun.err;
    for (const std::string& n : wanted)
        if (n.find('\n') == std::string::npos) {
            EXPECT_TRUE(fs::exists(P("b/" + n))) << n;
        }
    EXPECT_TRUE(Has(lineRun.err, " converted, 0 failed")) << lineRun.err;
}

// One JSON object a line on stdout: a line per file and a summary whose counts and
// bytes are the sums over them and whose exit status is the program's; human messages
// stay on stderr. A file adds to the bytes in and out only when it was converted.
TEST_F(Scripting, JsonEventsParseAndAddUp)
{
    Wav("in/a.wav", 500, 1);
    Wav("in/b.wav", 300, 2);
    Text("in/c.wav", "not a sound");
    Wav("in/d.wav", 400, 5);
#ifndef _WIN32
    Wav("in/bad\xff" "name.wav", 200, 3); // not UTF-8
    Wav("in/tab\tname.wav", 200, 4);
#endif
    // d.wav's output is up to date, so the run skips it.
    ASSERT_EQ(RunQsx(Convert({"-q", "-o", P("out/in"), P("in/d.wav")})).exitCode, 0);
    const auto r = RunQsx(Convert({"-v", "--json", "--skip-existing", "-o", P("out"), P("in"), P("missing.wav")}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(Has(r.out, "qsx:")) << r.out;
    EXPECT_TRUE(Has(r.err, "qsx: " + P("missing.wav") + ": no such file or folder")) << r.err;
    const std::vector<json> events = Events(r.out);
    ASSERT_FALSE(events.empty());
    const json& summary = events.back();
    ASSERT_EQ(summary.value("type", ""), "summary") << r.out;

    std::map<std::string, size_t> counts;
    std::map<std::string, std::string> codes; // file name -> reason_code
    uint64_t in = 0, out = 0;
    bool sawReplacement = false;
    for (size_t i = 0; i + 1 < events.size(); ++i) {
        const json& e = events[i];
        ASSERT_EQ(e.value("type", ""), "file") << e.dump();
        const std::string status = e.value("status", "");
        ++counts[status];
        const bool replaced = Has(e.value("source", ""), "\xef\xbf\xbd");
        sawReplacement = sawReplacement || replaced;
        const std::string name = fs::path(e.value("source", "")).filename().string();
        in += e.value("bytes_in", uint64_t{0});
        out += e.value("bytes_out", uint64_t{0});
        // Every file carries its source's size; only a converted one adds to in and out.
        const uint64_t size = name == "missing.wav" || replaced ? 0 : fs::file_size(P("in/" + name));
        if (!replaced) {
            EXPECT_EQ(e.value("source_bytes", uint64_t{1}), size) << e.dump();
        }
        if (status != "converted") {
            EXPECT_FALSE(e.value("reason", "").empty()) << e.dump();
            codes[name] = e.value("reason_code", "");
            EXPECT_EQ(e.value("bytes_in", uint64_t{1}), 0u) << e.dump();
            EXPECT_EQ(e.value("bytes_out", uint64_t{1}), 0u) << e.dump();
            continue;
        }
        EXPECT_FALSE(e.contains("reason_code")) << e.dump();
        EXPECT_GT(e.value("samples", uint64_t{0}), 0u);
        EXPECT_TRUE(e.contains("snr_db") && e.contains("peak_error")) << e.dump();
        if (!replaced) {
            EXPECT_EQ(e.value("bytes_in", uint64_t{0}), size) << e.dump();
            EXPECT_EQ(fs::file_size(P("out/in/" + fs::path(e.value("output", "")).filename().string())),
                      e.value("bytes_out", uint64_t{0}))
                << e.dump();
        }
    }
    EXPECT_EQ(summary.value("files", size_t{0}), events.size() - 1);
    EXPECT_EQ(summary.value("converted", size_t{0}), counts["converted"]);
    EXPECT_EQ(summary.value("failed", size_t{0}), counts["failed"]);
    EXPECT_EQ(summary.value("skipped", size_t{0}), counts["skipped"]);
    EXPECT_EQ(counts["failed"], 2u); // c.wav and missing.wav
    EXPECT_EQ(counts["skipped"], 1u); // d.wav
    // Scripts branch on the reason's name, not on its English.
    EXPECT_EQ(codes, (std::map<std::string, std::string>{
                         {"c.wav", "not_wave"}, {"missing.wav", "not_found"}, {"d.wav", "output_exists"}}));
    EXPECT_EQ(summary.value("bytes_in", uint64_t{0}), in);
    EXPECT_EQ(summary.value("bytes_out", uint64_t{0}), out);
    EXPECT_EQ(summary.value("exit_status", -1), r.exitCode);
#ifndef _WIN32
    EXPECT_EQ(counts["converted"], 4u);
    EXPECT_TRUE(sawReplacement) << "a name that is not UTF-8 shows U+FFFD for its bad byte";
    EXPECT_TRUE(Has(r.out, "tab\\tname.wav")) << r.out;
#endif
}

// Exit status 3 says that only sources that cannot be converted failed (their content:
// not a WAV file, a format QSX does not take, a damaged file), so a retry is useless;
// anything that may succeed on a retry (a missing file, a file in the way, a run
// stopped) is 1. The JSON summary's exit_status is the same.
TEST_F(Scripting, ExitStatusThreeWhenOnlyContentFailed)
{
    Wav("good.wav", 80);
    testing_support::WavBuilder alaw;
    alaw.Format(6, 1, 8000, 8).RawChunk("data", 100, testing_support::Bytes(100, 0xD5));
    ASSERT_TRUE(testing_support::WriteFile(P("alaw.wav"), alaw.Build()));
    Text("text.wav", "not a sound at all\n");
    testing_support::Bytes cut = testing_support::WavBuilder().Format(1, 1, 8000, 16).RawChunk("data", 4000,
                                                                                          testing_support::Bytes(100, 1)).Build();
    ASSERT_TRUE(testing_support::WriteFile(P("cut.wav"), cut));
    Text("out-notes/good.qsx", "my notes\n");
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"good.wav"}, 0},
        {{"good.wav", "alaw.wav"}, 3},
        {{"alaw.wav", "text.wav"}, 3},
        {{"--strict", "cut.wav"}, 3},
        {{"cut.wav"}, 0},
        {{"alaw.wav", "missing.wav"}, 1},
        {{"-o", "out-notes", "alaw.wav", "good.wav"}, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"convert", "-q", "--json", "-o", "out"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = RunQsx(args, tmp.Path());
        std::string shown;
        for (const std::string& a : c.args)
            shown += " " + a;
        EXPECT_EQ(r.exitCode, c.status) << shown << ": " << r.err;
        const std::vector<json> events = Events(r.out);
        ASSERT_FALSE(events.empty()) << shown;
        EXPECT_EQ(events.back().value("exit_status", -1), c.status) << shown;
    }
}

// What users met: a folder that cannot be made is named with the reason; the same
// file twice is one job; info on a folder says so; decode says it assumes mono.
TEST_F(Scripting, MessagesNameTheRealProblem)
{
    Wav("src/a.wav", 100);
    Text("out/src", "a file where a folder is wanted");
    const auto folder = RunQsx(Convert({"-o", P("out"), P("src")}));
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_TRUE(Has(folder.err, "qsx: " + P("src/a.wav") + ": cannot create folder " + P("out/src") + ": "))
        << folder.err;

    const auto twice = RunQsx(Convert({"-o", "o2", "src/a.wav", "src/a.wav", "./src/a.wav"}), tmp.Path());
    EXPECT_EQ(twice.exitCode, 0) << twice.err;
    EXPECT_TRUE(Has(twice.err, "1 file: 1 converted, 0 failed")) << twice.err;

    const auto info = RunQsx({"info", "src"}, tmp.Path());
    EXPECT_EQ(info.exitCode, 1);
    EXPECT_TRUE(Has(info.err, "qsx: src: is a folder")) << info.err;

    const auto mono = RunQsx({"decode", "o2/a.qsx"}, tmp.Path());
    EXPECT_EQ(mono.exitCode, 0) << mono.err;
    EXPECT_TRUE(Has(mono.err, "QSX files do not record the channel count; decoding as mono")) << mono.err;
    EXPECT_TRUE(Has(mono.err, "-c 2")) << mono.err;
    const auto given = RunQsx({"decode", "-f", "-c", "1", "o2/a.qsx"}, tmp.Path());
    EXPECT_EQ(given.exitCode, 0) << given.err;
    EXPECT_FALSE(Has(given.err, "channel count")) << given.err;
}

// Each file's messages and JSON object come in the plan's order whatever -j: a file
// that ends early waits for those before it. The first file is the longest, so at
// -j3 and -j8 every other file ends before it.
TEST_F(Scripting, EventsComeInThePlansOrderWhateverTheJobs)
{
    Wav("src/a-long.wav", 400000, 1);
    for (int i = 0; i < 6; ++i)
        Wav("src/b" + std::to_string(i) + ".wav", 3000 + 500 * i, 2 + i);
    Text("src/c-bad.wav", "not a sound");
    Text("out/src/b3.qsx", "a user's notes");
    std::vector<std::string> runs;
    for (const char* jobs : {"1", "3", "8"}) {
        SCOPED_TRACE(jobs);
        fs::remove_all(P("out"));
        Text("out/src/b3.qsx", "a user's notes");
        const cli_testing::RunResult r =
            RunQsx(Convert({"--json", "-v", "-j", jobs, "-o", P("out"), P("src"), P("missing.wav")}));
        EXPECT_EQ(r.exitCode, 1) << r.err;
        std::string seen;
        for (const json& e : Events(r.out))
            if (e.value("type", "") != "summary")
                seen += e.value("type", "") + " " + e.value("source", "") + " " + e.value("status", "") + " " +
                        e.value("code", "") + "\n";
        // The messages up to the summary, which carries the run's time.
        const std::string err = r.err.substr(0, r.err.rfind(" files: "));
        std::string lines;
        for (size_t start = 0, end = 0; start < err.size(); start = end + 1) {
            end = err.find('\n', start);
            if (end == std::string::npos)
                end = err.size();
            std::string line = err.substr(start, end - start);
            // The verbose line's figures are the file's; only its order is compared.
            line = line.substr(0, line.find(": "));
            lines += line + "\n";
        }
        runs.push_back(seen + "--\n" + lines);
    }
    EXPECT_TRUE(Has(runs[0], "file " + P("src/a-long.wav") + " converted"));
    EXPECT_LT(runs[0].find("a-long.wav"), runs[0].find("b0.wav")) << runs[0];
    EXPECT_EQ(runs[1], runs[0]);
    EXPECT_EQ(runs[2], runs[0]);
}

// Temporary files of qsx's naming form carry the machine that made them. This
// machine's whose process is gone can never be finished: removed, and named once with
// their count and bytes; a running process's are left alone; another machine's (a run
// there sharing the folder) are named as that machine's and kept, since this machine
// cannot see its processes. A name without a machine is no temporary of ours.
TEST_F(Scripting, StaleTemporariesAreRemovedOtherMachinesNamed)
{
    Wav("src/a.wav", 100);
    Wav("src/b.wav", 100);
    const std::string self = std::to_string(fsys::ProcessId());
    const std::string here = fsys::HostName();
    const struct {
        std::string name;
        size_t bytes;
        const char* seen; // "removed", "other" (named, kept) or "" (kept, not named)
    } cases[] = {
        {".qsx-" + here + "-99999999-7.tmp", 1000, "removed"},
        {".qsx-" + here + "-99999998-0123456789abcdef.tmp", 234, "removed"},
        {".qsx-" + here + "-" + self + "-1.tmp", 10, ""}, // a running process's
        {".qsx-99999999-8.tmp", 10, ""},                 // no machine: whose is it?
        {".qsx-render-node-7-99999999-3.tmp", 10, "other"},
        {".qsx-render-node-7-" + self + "-4.tmp", 10, "other"},
        {"a.qsx-" + here + "-99999999-5.tmp", 10, ""}, // not a name this program gives
    };
    for (const auto& c : cases)
        Text("out/src/" + c.name, std::string(c.bytes, 't'));
    // Of that name, but a folder: no temporary of ours.
    fs::create_directories(P("out/src/.qsx-" + here + "-99999999-9.tmp"));
#ifndef _WIN32
    // Of that name, but a link to a file outside: neither the link nor its file goes.
    Text("keep.txt", "a user's file");
    fs::create_symlink(P("keep.txt"), P("out/src/.qsx-" + here + "-99999999-10.tmp"));
#endif
    const auto r = RunQsx(Convert({"--json", "-o", P("out"), P("src")}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const size_t removed = r.err.find("warning: removed 2 temporary files (1.2 kB) left by a qsx run that was killed: ");
    const size_t other = r.err.find("of a qsx run on render-node-7 (or one that was killed there)");
    ASSERT_NE(removed, std::string::npos) << r.err;
    ASSERT_NE(other, std::string::npos) << r.err;
    const size_t removedEnd = r.err.find('\n', removed);
    const size_t otherEnd = r.err.find('\n', other);
    std::vector<std::string> removedPaths;
    for (const auto& c : cases) {
        const std::string path = P("out/src/" + c.name);
        const size_t at = r.err.find(path);
        const std::string seen = c.seen;
        if (seen.empty()) {
            EXPECT_EQ(at, std::string::npos) << c.name << ": " << r.err;
        } else if (seen == "removed") {
            EXPECT_TRUE(at > removed && at < removedEnd) << c.name << ": " << r.err;
            removedPaths.push_back(path);
        } else {
            EXPECT_TRUE(at > other && at < otherEnd) << c.name << ": " << r.err;
        }
        EXPECT_EQ(r.err.find(path, at == std::string::npos ? 0 : at + 1), std::string::npos)
            << "named more than once: " << c.name;
        EXPECT_EQ(fs::exists(path), seen != "removed") << c.name;
    }
    EXPECT_TRUE(fs::is_directory(P("out/src/.qsx-" + here + "-99999999-9.tmp")));
#ifndef _WIN32
    EXPECT_TRUE(fs::is_symlink(P("out/src/.qsx-" + here + "-99999999-10.tmp")));
    EXPECT_TRUE(fs::exists(P("keep.txt")));
#endif
    size_t warnings = 0;
    for (const json& e : Events(r.out)) {
        if (e.value("type", "") != "warning")
            continue;
        ++warnings;
        if (e.value("code", "") == "stale_temporaries_removed") {
            EXPECT_EQ(e.value("count", 0), 2) << e.dump();
            EXPECT_EQ(e.value("bytes", 0), 1234) << e.dump();
            std::sort(removedPaths.begin(), removedPaths.end()); // named in the order of their paths
            EXPECT_EQ(e["removed"].get<std::vector<std::string>>(), removedPaths) << e.dump();
        }
    }
    EXPECT_EQ(warnings, 2u) << r.out;

    // The next run finds nothing left to remove, and says nothing of it.
    const auto again = RunQsx(Convert({"-o", P("out"), P("src")}));
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_FALSE(Has(again.err, "removed")) << again.err;

    // This run's own temporaries carry this machine's name.
    const std::string made = fsys::TemporaryPathBeside(P("out/x.qsx"));
    EXPECT_TRUE(Has(made, ".qsx-" + here + "-" + self + "-")) << made;
}

#ifdef _WIN32
// A stale temporary that cannot be removed (read-only here) is named with the system's
// reason, in its own warning; the run goes on.
TEST_F(Scripting, AStaleTemporaryThatCannotBeRemovedIsNamedWithWhy)
{
    Wav("src/a.wav", 100);
    const std::string name = ".qsx-" + fsys::HostName() + "-99999999-7.tmp";
    Text("out/src/" + name, "a temporary");
    fs::permissions(P("out/src/" + name), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const auto r = RunQsx(Convert({"--json", "-o", P("out"), P("src")}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The reason is the system's words for a denied access.
    EXPECT_TRUE(Has(r.err, "warning: 1 temporary file left by a qsx run that was killed could not be removed: " +
                               P("out/src/" + name) + " (Access"))
        << r.err;
    bool seen = false;
    for (const json& e : Events(r.out))
        if (e.value("code", "") == "stale_temporaries_not_removed") {
            seen = true;
            ASSERT_EQ(e["temporaries"].size(), 1u) << e.dump();
            EXPECT_EQ(e["temporaries"][0].value("path", ""), P("out/src/" + name));
            EXPECT_TRUE(Has(e["temporaries"][0].value("reason", ""), "Access")) << e.dump();
        }
    EXPECT_TRUE(seen) << r.out;
    EXPECT_TRUE(fs::exists(P("out/src/" + name)));
    EXPECT_TRUE(fs::exists(P("out/src/a.qsx")));
    fs::permissions(P("out/src/" + name), fs::perms::owner_write, fs::perm_options::add);
}
#endif

// Every warning on stderr is also a warning object on stdout, with the same message
// and a code, whether or not -q leaves the rest of stderr out; a file's warning comes
// before its file object.
TEST_F(Scripting, EveryWarningIsAlsoAJsonObject)
{
    using testing_support::Bytes;
    using testing_support::WavBuilder;
    Wav("src/fine.wav", 100);
    // 24-bit: 150 bytes present of the 6000 announced, 50 of 2000 samples at 8000 Hz.
    ASSERT_TRUE(testing_support::WriteFile(P("src/cut.wav"),
                                           WavBuilder().Format(1, 1, 8000, 24).RawChunk("data", 6000, Bytes(150, 1)).Build()));
    ASSERT_TRUE(testing_support::WriteFile(P("src/norate.wav"), WavBuilder().Format(1, 1, 0, 16).Data(testing_support::Tone(500, 440, 8000, 8000)).Build()));
    Text("nothing/readme.txt", "no sound here\n");
    Text("out/src/.qsx-render-node-7-99999999-3.tmp", "a temporary");

    for (const char* quiet : {"-v", "-q"}) {
        SCOPED_TRACE(quiet);
        Text("out/src/.qsx-" + fsys::HostName() + "-99999999-7.tmp", "a temporary"); // each run removes it
        const auto r = RunQsx(Convert({quiet, "--json", "-o", P("out"), P("src"), P("nothing")}));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        size_t printed = 0;
        for (size_t at = r.err.find("warning: "); at != std::string::npos; at = r.err.find("warning: ", at + 1))
            ++printed;
        std::map<std::string, json> warnings; // by code
        std::set<std::string> filesSeen;
        for (const json& e : Events(r.out)) {
            if (e.value("type", "") == "file")
                filesSeen.insert(e.value("source", ""));
            if (e.value("type", "") != "warning")
                continue;
            const std::string code = e.value("code", "");
            EXPECT_EQ(warnings.count(code), 0u) << "twice: " << e.dump();
            warnings[code] = e;
            EXPECT_TRUE(Has(r.err, e.value("message", "?"))) << e.dump() << "\n" << r.err;
            if (e.contains("source")) {
                EXPECT_EQ(filesSeen.count(e.value("source", "")), 0u) << "after its file object: " << e.dump();
            }
        }
        EXPECT_EQ(warnings.size(), printed) << r.err << r.out;
        ASSERT_EQ(warnings.size(), 5u) << r.out;
        const json& cut = warnings["cut_short"];
        EXPECT_EQ(cut.value("source", ""), P("src/cut.wav"));
        EXPECT_EQ(cut.value("output", ""), P("out/src/cut.qsx"));
        EXPECT_DOUBLE_EQ(cut.value("seconds", -1.0), 50.0 / 8000);
        EXPECT_DOUBLE_EQ(cut.value("announced_seconds", -1.0), 2000.0 / 8000);
        EXPECT_EQ(cut.value("samples", 0), 50);
        EXPECT_EQ(cut.value("announced_samples", 0), 2000);
        EXPECT_EQ(warnings["no_sample_rate"].value("source", ""), P("src/norate.wav"));
        EXPECT_EQ(warnings["no_wav_files"].value("folder", ""), P("nothing"));
        EXPECT_EQ(warnings["stale_temporaries_removed"]["removed"].size(), 1u);
        EXPECT_EQ(warnings["other_machine_temporaries"].value("host", ""), "render-node-7");
    }
}

#ifndef _WIN32

bool AnyTemporary(const std::string& folder)
{
    for (const auto& kv : Contents(folder))
        if (Has(kv.first, ".tmp"))
            return true;
    return false;
}

using cli_testing::StartQsx;

// Waits (at most 60 s) until a temporary file shows in folder.
bool WaitForTemporary(const std::string& folder)
{
    for (int i = 0; i < 6000; ++i) {
        if (fs::exists(folder) && AnyTemporary(folder))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Every way a run can be stopped, except SIGKILL, removes the temporaries first; the
// exit status still tells the signal.
TEST_F(Scripting, SignalsLeaveNoTemporaryFile)
{
    // Long enough to be still converting when the second signal comes 20 ms after
    // the first, on a fast machine too.
    Wav("long.wav", 6000000, 1);
    Wav("medium.wav", 150000, 2);
    struct Case {
        const char* name;
        std::vector<int> signals;
    };
    const std::vector<Case> cases = {
        {"Ctrl-C twice", {SIGINT, SIGINT}}, {"SIGTERM", {SIGTERM}}, {"SIGHUP", {SIGHUP}}};
    for (const Case& c : cases) {
        const std::string out = P(std::string("out-") + c.name);
        const int null = open("/dev/null", O_WRONLY);
        const pid_t child = StartQsx({"convert", "-j", "1", "-o", out, P("long.wav")}, null);
        close(null);
        ASSERT_GT(child, 0);
        ASSERT_TRUE(WaitForTemporary(out)) << c.name;
        for (size_t i = 0; i + 1 < c.signals.size(); ++i) {
            kill(child, c.signals[i]);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The last signal again until the run ends: two signals of one kind sent
        // close together may arrive as one (ThreadSanitizer holds signals back until
        // a thread is at a safe point), and a single Ctrl-C only finishes the file.
        int status = 0;
        pid_t ended = 0;
        for (int tries = 0; ended == 0 && tries < 3000; ++tries) {
            kill(child, c.signals.back());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ended = waitpid(child, &status, WNOHANG);
        }
        if (ended == 0)
            ended = waitpid(child, &status, 0);
        ASSERT_EQ(ended, child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signals.back()) << c.name << " status " << status;
        EXPECT_FALSE(AnyTemporary(out)) << c.name;
    }

    // The reader of --json output goes away while a long file is still being written:
    // the next event line meets a closed pipe.
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0); // qsx must not hold the reading end itself
    const std::string out = P("out-pipe");
    const pid_t child = StartQsx({"convert", "--json", "-j", "2", "-o", out, P("long.wav"), P("medium.wav")}, pipeFds[1]);
    close(pipeFds[1]);
    ASSERT_TRUE(WaitForTemporary(out));
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << "status " << status;
    EXPECT_FALSE(AnyTemporary(out));

    // One Ctrl-C: the file in progress is finished and put in place, the rest reported:
    // in JSON as not started, apart from the failures.
    const std::string calm = P("out-calm");
    const std::string events = P("events.json");
    const int eventsFd = open(events.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t once = StartQsx({"convert", "--json", "-j", "1", "-o", calm, P("long.wav"), P("medium.wav")}, eventsFd);
    close(eventsFd);
    ASSERT_TRUE(WaitForTemporary(calm));
    kill(once, SIGINT);
    ASSERT_EQ(waitpid(once, &status, 0), once);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_TRUE(fs::exists(calm + "/long.qsx"));
    EXPECT_FALSE(fs::exists(calm + "/medium.qsx"));
    EXPECT_FALSE(AnyTemporary(calm));
    testing_support::Bytes written;
    ASSERT_TRUE(testing_support::ReadFile(events, written));
    const std::vector<json> told = Events(std::string(written.begin(), written.end()));
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[0].value("status", ""), "converted");
    EXPECT_EQ(told[1].value("source", ""), P("medium.wav"));
    EXPECT_EQ(told[1].value("status", ""), "not_started");
    EXPECT_EQ(told[1].value("reason_code", ""), "not_started");
    EXPECT_EQ(told[2].value("type", ""), "summary");
    EXPECT_EQ(told[2].value("failed", -1), 0);
    EXPECT_EQ(told[2].value("not_started", -1), 1);
    EXPECT_EQ(told[2].value("interrupted", false), true);
    EXPECT_EQ(told[2].value("exit_status", 0), 1);
}

// The rows a terminal of the given width shows after bytes, as xterm draws them: "\r",
// "\n" (the terminal's output settings make it CR LF), ESC [ K (erase to the end of the
// row), other escape sequences skipped, and a character after the last column going to
// the start of the next row, which is marked as continuing the one above. Trailing
// blanks are cut and blank rows below the cursor dropped. Single-byte characters are all
// these runs show.
struct Screen {
    std::vector<std::string> rows;
    std::vector<bool> wrapped; // the row continues the one above
    size_t columns = 0;
    size_t row = 0, column = 0;
};

Screen ShowOnTerminal(const std::string& bytes, size_t columns)
{
    Screen s;
    s.columns = columns;
    s.rows.emplace_back();
    s.wrapped.push_back(false);
    auto cell = [&]() -> char& {
        std::string& r = s.rows[s.row];
        if (r.size() <= s.column)
            r.resize(s.column + 1, ' ');
        return r[s.column];
    };
    auto down = [&](bool wrap) {
        if (++s.row == s.rows.size()) {
            s.rows.emplace_back();
            s.wrapped.push_back(false);
        }
        s.wrapped[s.row] = wrap;
        s.column = 0;
    };
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            s.column = 0;
        } else if (c == '\n') {
            down(false);
        } else if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            size_t end = i + 2;
            while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E))
                ++end;
            if (end < bytes.size() && bytes[end] == 'K' && end == i + 2) {
                std::string& r = s.rows[s.row];
                r.resize(std::min(r.size(), std::min(s.column, columns - 1)));
            }
            i = end;
        } else if (static_cast<unsigned char>(c) >= 0x20) {
            if (s.column == columns) // the wrap waits for a character to place
                down(true);
            cell() = c;
            ++s.column;
        }
    }
    for (std::string& r : s.rows)
        r.erase(r.find_last_not_of(' ') + 1);
    while (s.rows.size() > s.row + 1 && s.rows.back().empty()) {
        s.rows.pop_back();
        s.wrapped.pop_back();
    }
    return s;
}

// The screen's lines as written: a wrapped row joined to the one above.
std::vector<std::string> Lines(const Screen& s)
{
    std::vector<std::string> lines;
    size_t rowsInLine = 0;
    for (size_t i = 0; i < s.rows.size(); ++i) {
        if (s.wrapped[i] && !lines.empty()) {
            lines.back().resize(s.columns * rowsInLine++, ' ');
            lines.back() += s.rows[i];
        } else {
            lines.push_back(s.rows[i]);
            rowsInLine = 1;
        }
    }
    return lines;
}

std::string Rows(const Screen& s)
{
    std::string text;
    for (size_t i = 0; i < s.rows.size(); ++i)
        text += std::string(s.wrapped[i] ? "+" : " ") + "|" + s.rows[i] + "|" +
                (i == s.row ? " <- cursor at column " + std::to_string(s.column) : "") + "\n";
    return text;
}

// Ctrl-C typed into a user's terminal, once or twice, while a long file converts: the
// screen it leaves holds what the run says and nothing of the progress line or of the
// echoed "^C"s, and the output folder holds only finished outputs.
TEST_F(Scripting, CtrlCOnATerminalLeavesACleanScreen)
{
    // Nine minutes of sound: still converting while the test sees the line change.
    Wav("long.wav", 12000000, 1);
    Wav("next.wav", 20000, 2);
    const std::string stopping = "stopping after the files in progress; Ctrl-C again to stop now";
    struct Case {
        const char* name;
        int presses;
        unsigned short columns;
        std::string stopping; // the words the line shows at that width
        std::vector<std::string> lines; // the screen's, the last one's start only
    };
    const std::vector<Case> cases = {
        {"twice", 2, 80, stopping, {"qsx: stopped at once; 1 temporary file removed (an output not finished)"}},
        {"once", 1, 80, stopping, {"qsx: interrupted: 1 file not converted", "2 files: 1 converted, 0 failed, 0 skipped, 1 not started;"}},
        // Too narrow for the whole stopping line: its short form, never a wrapped line.
        {"twice-narrow", 2, 50, "stopping; Ctrl-C again to stop now", {"qsx: stopped at once; 1 temporary file removed (an output not finished)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned short kColumns = c.columns;
        const std::string out = P(std::string("out-") + c.name);
        cli_testing::TerminalSession run({"convert", "-j", "1", "-o", out, P("long.wav"), P("next.wav")}, kColumns);
        ASSERT_TRUE(run.Started());
        // The line names the file once it is being read, its temporary open.
        ASSERT_TRUE(run.WaitFor("long.wav")) << run.Shown();
        ASSERT_TRUE(WaitForTemporary(out));
        run.Type("\x03");
        ASSERT_TRUE(run.WaitFor("Ctrl-C again to stop now")) << run.Shown();
        if (c.presses == 2)
            run.Type("\x03");
        const int status = run.Finish();
        const std::string& shown = run.Shown();
        EXPECT_TRUE(Has(shown, c.stopping)) << shown;
        // The terminal echoed each Ctrl-C.
        size_t echoes = 0;
        for (size_t p = 0; (p = shown.find("^C", p)) != std::string::npos; ++p)
            ++echoes;
        EXPECT_EQ(echoes, static_cast<size_t>(c.presses)) << shown;

        // The lines left, each as written, and the cursor at the start of an empty row:
        // no half line of the progress or of a "^C".
        const Screen screen = ShowOnTerminal(shown, kColumns);
        std::vector<std::string> lines = Lines(screen);
        // Of the summary only its start: its sizes and time vary.
        if (lines.size() == c.lines.size() + 1 && lines[lines.size() - 2].rfind(c.lines.back(), 0) == 0)
            lines[lines.size() - 2] = c.lines.back();
        std::vector<std::string> expected = c.lines;
        expected.emplace_back();
        EXPECT_EQ(lines, expected) << Rows(screen) << "bytes: " << testing::PrintToString(shown);
        EXPECT_EQ(screen.column, 0u) << Rows(screen);

        EXPECT_FALSE(AnyTemporary(out));
        if (c.presses == 2) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
            EXPECT_TRUE(Contents(out).empty());
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
            EXPECT_TRUE(fs::exists(out + "/long.qsx"));
            EXPECT_EQ(Contents(out).size(), 1u);
        }
    }
}

// A name of wide characters (CJK, emoji) on a terminal of 80 columns: every draw of the
// progress line fits in 77 columns as the terminal counts them (wcswidth in a UTF-8
// locale), so none wraps and leaves a stale line behind; the erase covers it whole.
TEST_F(Scripting, ProgressLineOfWideNamesNeverWraps)
{
    const std::string before = setlocale(LC_CTYPE, nullptr);
    if (!setlocale(LC_CTYPE, "C.UTF-8") && !setlocale(LC_CTYPE, "C.utf8"))
        GTEST_SKIP() << "no UTF-8 locale to measure with";
    std::string name;
    for (int i = 0; i < 8; ++i)
        name += "\xE4\xBA\xA4\xE9\x9F\xBF\xE6\x9B\xB2\xF0\x9F\x8E\xB5"; // 交響曲🎵
    name += ".wav";
    // Short: the line names the first file as soon as it starts, and every redraw after
    // that is measured the same way.
    Wav(name, 200000, 1);
    const auto r = cli_testing::RunQsxOnTerminal({"convert", "-j", "1", "-o", P("out"), P(name)}, 80);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    size_t draws = 0;
    size_t widest = 0;
    size_t start = 0;
    for (size_t end; (end = r.err.find('\r', start)) != std::string::npos; start = end + 1) {
        const std::string draw = r.err.substr(start, end - start);
        if (draw.rfind("[", 0) != 0)
            continue; // the blanks of an erase, which the "^C" allowance makes wider
        std::wstring wide(draw.size() + 1, L'\0');
        const size_t n = mbstowcs(&wide[0], draw.c_str(), wide.size());
        ASSERT_NE(n, static_cast<size_t>(-1)) << "not UTF-8: " << draw;
        wide.resize(n);
        const int columns = wcswidth(wide.c_str(), wide.size());
        ASSERT_GE(columns, 0) << draw;
        widest = std::max(widest, static_cast<size_t>(columns));
        if (Has(draw, "\xF0\x9F\x8E\xB5.wav"))
            ++draws;
    }
    setlocale(LC_CTYPE, before.c_str());
    EXPECT_GT(draws, 0u) << r.err;
    EXPECT_LE(widest, 77u) << r.err;
    EXPECT_GE(widest, 70u) << "the name should fill the line: " << r.err;
}

// On a terminal the percentage rises while one long file is converted, and its name's
// control characters are shown escaped.
TEST_F(Scripting, ProgressRisesInsideOneFile)
{
    // Long enough for several of the line's 100 ms redraws on a fast machine: the
    // encoder codes tens of millions of samples a second.
    Wav("lo\nng.wav", 6000000, 1);
    const auto r = cli_testing::RunQsxOnTerminal({"convert", "-j", "1", "-o", P("out"), P("lo\nng.wav")}, 200);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::set<int> inside;
    size_t start = 0;
    for (size_t end; (end = r.err.find('\r', start)) != std::string::npos; start = end + 1) {
        const std::string draw = r.err.substr(start, end - start);
        int percent = -1;
        if (sscanf(draw.c_str(), "[0/1 %d%%]", &percent) == 1 && percent > 0 && percent < 100)
            inside.insert(percent);
        if (Has(draw, "ng.wav")) {
            EXPECT_TRUE(Has(draw, "lo\\nng.wav")) << draw;
        }
    }
    EXPECT_GE(inside.size(), 2u) << r.err;
    EXPECT_FALSE(Has(r.err, "lo\nng")) << r.err;
}

#endif

} // namespace
