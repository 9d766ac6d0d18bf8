// ConvertFile from many threads at once: the same bytes as one at a time, distinct
// temporary files even when threads write one target, and the multi-threaded encode
// of long sources. Built with ThreadSanitizer by scripts/checks/tsan.sh.
#include "packedsound.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace testing_support;

namespace {

constexpr unsigned kThreads = 8;

// Sources of many lengths and kinds, a few refused and a few damaged.
std::vector<Bytes> Sources()
{
    std::vector<Bytes> s;
    for (size_t i = 0; i < 96; ++i) {
        const size_t n = (i * 137) % 3000;
        switch (i % 6) {
        case 0: s.push_back(Canonical(Tone(n, 200 + 10.0 * static_cast<double>(i), 22050, 20000))); break;
        case 1: s.push_back(Canonical(Noise(n, static_cast<uint32_t>(i)))); break;
        case 2: s.push_back(Canonical(Square(n, 2 + i % 50))); break;
        case 3: s.push_back(Canonical(GrowingDeltas(n))); break;
        case 4: s.push_back(WavBuilder().Format(1, 1, 8000, 8).Data(Noise(n / 2, 1)).Build()); break;
        default: {
            Bytes cut = Canonical(Tone(n, 440, 8000, 9000));
            cut.resize(cut.size() * 2 / 3);
            s.push_back(cut);
        }
        }
    }
    return s;
}

struct Converted {
    ConvertStatus status;
    Bytes output;
};

Converted ConvertOne(const std::string& in, const std::string& out, unsigned encodeThreads = 1)
{
    ConvertOptions options;
    options.threads = encodeThreads;
    Converted c;
    c.status = ConvertFile(out.c_str(), in.c_str(), options).status;
    if (c.status == ConvertStatus::kOk) {
        EXPECT_TRUE(ReadFile(out, c.output)) << out;
    }
    return c;
}

// Runs body(i) for i in 0..count-1 on kThreads threads.
template <class Body>
void InParallel(size_t count, Body body)
{
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (size_t i = next++; i < count; i = next++)
                body(i);
        });
    for (auto& t : threads)
        t.join();
}

TEST(ConcurrentConversion, SameBytesAsOneAtATime)
{
    const std::vector<Bytes> sources = Sources();
    TempFolder dir;
    std::vector<std::string> inputs;
    std::vector<Converted> reference;
    for (size_t i = 0; i < sources.size(); ++i) {
        inputs.push_back(dir.File("in" + std::to_string(i) + ".wav"));
        ASSERT_TRUE(WriteFile(inputs.back(), sources[i]));
        reference.push_back(ConvertOne(inputs.back(), dir.File("ref.qsx")));
    }
    remove(dir.File("ref.qsx").c_str());

    std::vector<Converted> parallel(sources.size());
    InParallel(sources.size(), [&](size_t i) {
        parallel[i] = ConvertOne(inputs[i], dir.File("out" + std::to_string(i) + ".qsx"));
    });
    size_t converted = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
        EXPECT_EQ(parallel[i].status, reference[i].status) << i;
        EXPECT_EQ(parallel[i].output, reference[i].output) << i;
        converted += reference[i].status == ConvertStatus::kOk;
    }
    EXPECT_GT(converted, sources.size() / 2);
    // Only the sources and the outputs: no temporary file survived.
    EXPECT_EQ(ListFiles(dir.Path()).size(), sources.size() + converted);
}

TEST(ConcurrentConversion, ThreadsWritingOneTarget)
{
    const std::vector<Bytes> sources = Sources();
    TempFolder dir;
    std::vector<std::string> inputs;
    std::vector<Bytes> outputs;
    for (size_t i = 0; i < kThreads; ++i) {
        inputs.push_back(dir.File("in" + std::to_string(i) + ".wav"));
        ASSERT_TRUE(WriteFile(inputs.back(), sources[i * 6])); // tones: all convert
        outputs.push_back(ConvertOne(inputs.back(), dir.File("ref.qsx")).output);
        ASSERT_FALSE(outputs.back().empty());
    }
    remove(dir.File("ref.qsx").c_str());
    const std::string target = dir.File("shared.qsx");
    for (int round = 0; round < 10; ++round) {
        std::vector<ConvertResult> results(kThreads);
        InParallel(kThreads, [&](size_t i) { results[i] = ConvertFile(target.c_str(), inputs[i].c_str()); });
        size_t succeeded = 0;
        for (const ConvertResult& r : results) {
            succeeded += r.ok();
#ifdef _WIN32
            // MoveFileEx cannot replace a file another rename holds at that moment: the
            // loser fails cleanly, naming the target.
            if (!r.ok()) {
                EXPECT_EQ(r.status, ConvertStatus::kCannotCreateOutput) << r.reason;
                EXPECT_NE(r.reason.find(target), std::string::npos) << r.reason;
            }
#else
            // A POSIX rename replaces atomically: every writer succeeds.
            EXPECT_TRUE(r.ok()) << r.reason;
#endif
        }
        EXPECT_GE(succeeded, 1u);
        // Whichever rename came last, the target is one complete output.
        Bytes now;
        ASSERT_TRUE(ReadFile(target, now));
        bool known = false;
        for (const Bytes& o : outputs)
            known = known || now == o;
        EXPECT_TRUE(known) << "round " << round << ": the target is no output of any source";
        EXPECT_EQ(ListFiles(dir.Path()).size(), kThreads + 1);
    }
}

TEST(ConcurrentConversion, LongSourcesWithThreadedEncoding)
{
    // Longer than one encoder block, so the search threads share the work.
    const std::vector<Bytes> sources = {Canonical(Noise(100000, 5)), Canonical(Tone(90000, 523, 44100, 30000)),
                                        Canonical(GrowingDeltas(70000))};
    TempFolder dir;
    std::vector<std::string> inputs;
    std::vector<Bytes> reference;
    for (size_t i = 0; i < sources.size(); ++i) {
        inputs.push_back(dir.File("long" + std::to_string(i) + ".wav"));
        ASSERT_TRUE(WriteFile(inputs.back(), sources[i]));
        reference.push_back(ConvertOne(inputs.back(), dir.File("ref.qsx")).output);
        ASSERT_FALSE(reference.back().empty());
    }
    // Every file at once, each with its own search threads.
    std::vector<std::thread> threads;
    std::vector<Converted> got(sources.size());
    for (size_t i = 0; i < sources.size(); ++i)
        threads.emplace_back([&, i] { got[i] = ConvertOne(inputs[i], dir.File("o" + std::to_string(i) + ".qsx"), 3); });
    for (auto& t : threads)
        t.join();
    for (size_t i = 0; i < sources.size(); ++i) {
        EXPECT_EQ(got[i].status, ConvertStatus::kOk) << i;
        EXPECT_EQ(got[i].output, reference[i]) << i;
    }
}

} // namespace
