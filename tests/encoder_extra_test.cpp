// The block encoder against the oracles: every search kernel's width choices against
// the plain recursion, and the encoder's bytes against the literal encoder for every
// kernel, thread count and block size, on whole, short and cut-off sources. Every
// encode runs under a watchdog, so that a deadlock in the block pipeline fails within
// seconds and names the run.
#include "encoder.h"
#include "literal_encoder.h"
#include "literal_search.h"
#include "packedsound.h"
#include "search_choices.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>

using namespace testing_support;

namespace {

// Ends the program, naming the test and the run, when a run it watches has not
// finished within the limit: far longer than any run here takes, even under the
// sanitizers or Wine, and far shorter than CTest's limit for the whole test.
class Watchdog {
public:
    static constexpr std::chrono::seconds kLimit{30};

    Watchdog() : watcher([this] { Watch(); }) {}
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        watcher.join();
    }

    // While one lives, its run is watched.
    class Watched {
    public:
        explicit Watched(const std::string& what) { Get().Arm(what); }
        ~Watched() { Get().Disarm(); }
        Watched(const Watched&) = delete;
        Watched& operator=(const Watched&) = delete;
    };

private:
    static Watchdog& Get()
    {
        static Watchdog dog;
        return dog;
    }

    void Arm(const std::string& what)
    {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        {
            std::lock_guard<std::mutex> lock(mutex);
            run = (test ? std::string(test->test_suite_name()) + "." + test->name() + ": " : std::string()) + what;
            deadline = std::chrono::steady_clock::now() + kLimit;
            armed = true;
        }
        wake.notify_all();
    }

    void Disarm()
    {
        std::lock_guard<std::mutex> lock(mutex);
        armed = false;
    }

    void Watch()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            if (!armed) {
                wake.wait(lock);
            } else if (std::chrono::steady_clock::now() >= deadline) {
                std::fprintf(stderr, "watchdog: %s has not finished after %lld s (a deadlock?)\n", run.c_str(),
                             static_cast<long long>(kLimit.count()));
                std::fflush(stderr);
                std::abort();
            } else {
                wake.wait_until(lock, deadline);
            }
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::string run;
    std::chrono::steady_clock::time_point deadline;
    bool armed = false;
    bool stopping = false;
    std::thread watcher; // last: starts once the rest is there
};

const SearchKernel kKernels[] = {SearchKernel::kScalar, SearchKernel::kSse2, SearchKernel::kAvx2,
                                 SearchKernel::kAvx512};

std::string KernelName(const testing::TestParamInfo<SearchKernel>& info)
{
    return SearchKernelName(info.param);
}

std::vector<int16_t> DeltasOf(const std::vector<int16_t>& samples)
{
    QuantizerState q;
    std::vector<int16_t> d;
    for (int16_t s : samples)
        d.push_back(static_cast<int16_t>(q.Next(s)));
    return d;
}

// Level delta sequences of many kinds; each position with a full window is checked.
std::vector<std::pair<std::string, std::vector<int16_t>>> DeltaSequences()
{
    std::vector<std::pair<std::string, std::vector<int16_t>>> seqs;
    std::mt19937 gen(5);
    for (int scale : {0, 1, 3, 40, 700, 4094}) {
        std::uniform_int_distribution<int> d(-scale, scale);
        std::vector<int16_t> v(400);
        for (auto& x : v)
            x = static_cast<int16_t>(d(gen));
        seqs.emplace_back("uniform " + std::to_string(scale), v);
    }
    // Loud then quiet: the incoming width stays above the rows the kernel computes
    // for the quiet part, which the caller then leaves to WidthSearch.
    std::vector<int16_t> fading(300);
    for (size_t i = 0; i < fading.size(); ++i)
        fading[i] = static_cast<int16_t>(i < 60 ? (i % 2 ? 3000 : -3000) : (i % 3) - 1);
    seqs.emplace_back("fading", fading);
    seqs.emplace_back("tone", DeltasOf(Tone(400, 440, 8000, 20000)));
    seqs.emplace_back("stereo-like", DeltasOf(Noise(400, 3, 20000)));
    seqs.emplace_back("square", DeltasOf(Square(400, 7)));
    // Every value's bit length within [lo, hi]: no value fits below lo, so the
    // kernels drop those rows; every row count from the narrowest band up.
    for (int lo = 2; lo <= 12; ++lo) {
        for (int hi : {lo, lo + 1, lo + 3}) {
            if (hi > 12)
                continue;
            std::uniform_int_distribution<int> len(lo, hi);
            std::vector<int16_t> v(120);
            for (auto& x : v) {
                const int m = len(gen);
                std::uniform_int_distribution<int> mag(1 << (m - 1), (1 << m) - 1);
                const int a = std::min(mag(gen), 4094);
                x = static_cast<int16_t>(gen() % 2 ? a : -a);
            }
            seqs.emplace_back("bit lengths " + std::to_string(lo) + " to " + std::to_string(hi), v);
        }
    }
    return seqs;
}

class KernelTest : public testing::TestWithParam<SearchKernel> {
protected:
    void SetUp() override
    {
        if (!SearchKernelAvailable(GetParam()))
            GTEST_SKIP() << SearchKernelName(GetParam()) << " is not supported by this processor";
    }
};

TEST_P(KernelTest, ChoicesMatchTheRecursionForEveryIncomingWidth)
{
    const SearchKernel kernel = GetParam();
    const size_t lanes = SearchKernelLanes(kernel);
    for (const auto& [name, deltas] : DeltaSequences()) {
        const size_t count = deltas.size() - (kWindowSize - 1);
        std::vector<int16_t> bits(deltas.size() + kSearchPadding, 0);
        DeltaBitLengths(deltas.data(), deltas.size(), bits.data());
        const size_t stride = (count + 31) / 32 * 32;
        std::vector<uint8_t> choice(kSearchWidths * stride, 0xEE);
        std::vector<uint8_t> limit(stride / lanes + 1, 0);
        ComputeWidthChoices(kernel, bits.data(), count, choice.data(), stride, limit.data());

        size_t checked = 0;
        for (size_t p = 0; p < count; ++p) {
            int32_t window[kWindowSize];
            int widest = 0;
            for (int i = 0; i < kWindowSize; ++i) {
                window[i] = deltas[p + static_cast<size_t>(i)];
                widest = std::max(widest, static_cast<int>(bits[p + static_cast<size_t>(i)]));
            }
            const int computed = limit[p / lanes];
            ASSERT_GE(computed, std::min(widest + 2, kSearchWidths)) << name << " position " << p;
            for (int32_t k = 0; k < computed; ++k) {
                // The recursion is slow on wide windows: check those against the
                // table search (itself checked against the recursion elsewhere).
                const int32_t want = (widest <= 9 || p % 16 == 0)
                                         ? literal::WidthSearch(window, kWindowSize, k, 1).width
                                         : WidthSearch(window, kWindowSize, k, 1).width;
                ASSERT_EQ(choice[static_cast<size_t>(k) * stride + p], want)
                    << name << " position " << p << " incoming width " << k;
                ++checked;
            }
        }
        EXPECT_GT(checked, count) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelTest, testing::ValuesIn(kKernels), KernelName);

struct Source {
    std::string name;
    Bytes bytes;        // what the source stream holds
    uint32_t dataBytes; // what the header claims
};

Source Whole(const std::string& name, const std::vector<int16_t>& samples)
{
    Bytes b = SamplesToBytes(samples);
    const auto n = static_cast<uint32_t>(b.size());
    return {name, b, n};
}

std::vector<Source> Sources()
{
    std::vector<Source> s = {
        Whole("silence", std::vector<int16_t>(2000, 0)),
        Whole("tone", Tone(3000, 440, 22050, 12000)),
        Whole("quiet tone", Tone(2000, 97, 8000, 40)),
        Whole("noise", Noise(2500, 1)),
        Whole("soft noise", Noise(2000, 2, 300)),
        Whole("full-scale square", Square(2000, 50)),
        Whole("growing deltas", GrowingDeltas(500)),
        Whole("random", Noise(1500, 99, 32767)),
        Whole("loud then silent", [] {
            std::vector<int16_t> v = Noise(300, 4, 30000);
            v.resize(1500, 0);
            return v;
        }()),
    };
    // Sources of 0 to 30 samples, followed by bytes that are not samples: priming
    // reads 25 samples whatever the size, so a short source's look-ahead takes them.
    for (uint32_t n = 0; n <= 30; ++n) {
        Bytes b = SamplesToBytes(Tone(n, 700, 8000, 25000));
        const auto dataBytes = static_cast<uint32_t>(b.size());
        for (int i = 0; i < 9; ++i)
            b.push_back(static_cast<uint8_t>(0x35 * i + 7));
        s.push_back({"short " + std::to_string(n), b, dataBytes});
    }
    // Cut-off sources: the header claims S samples, the stream holds P (and maybe an
    // odd byte). The loop stops at the first look-ahead read that delivers nothing; a
    // one-byte read replaces only the low byte.
    const std::vector<int16_t> tone = Tone(400, 300, 8000, 9000);
    for (uint32_t present : {0u, 1u, 10u, 24u, 25u, 26u, 49u, 50u, 60u, 333u}) {
        for (uint32_t claimed : {present + 1, 30u, 100u, 1000u}) {
            if (claimed <= present)
                continue;
            for (bool oddByte : {false, true}) {
                Bytes b = SamplesToBytes(std::vector<int16_t>(tone.begin(), tone.begin() + present));
                if (oddByte)
                    b.push_back(0x9C);
                s.push_back({"cut " + std::to_string(present) + " of " + std::to_string(claimed) +
                                 (oddByte ? " + byte" : ""),
                             b, claimed * 2});
            }
        }
    }
    // An odd data size ignores the last byte.
    Source odd = Whole("odd size", Tone(777, 1000, 8000, 30000));
    odd.bytes.push_back(0x11);
    odd.dataBytes += 1;
    s.push_back(odd);
    return s;
}

// Encodes from a memory source into a memory sink of the given mode, with the
// literal encoder when there are no options.
Bytes EncodeSource(const Source& s, uint32_t sinkMode, const EncodeOptions* options)
{
    const Watchdog::Watched watched(options ? "encode of \"" + s.name + "\", " + std::to_string(options->threads) +
                                                  " threads, blocks of " + std::to_string(options->blockValues) +
                                                  ", " + SearchKernelName(options->kernel) + " kernel"
                                            : "literal encode of \"" + s.name + "\"");
    MemoryBitStream in;
    in.Attach(nullptr, static_cast<uint32_t>(s.bytes.size()), 1, kModeRead);
    in.Write(s.bytes.data(), static_cast<uint32_t>(s.bytes.size()));
    in.Seek(0);
    MemoryBitStream out;
    out.Attach(nullptr, static_cast<uint32_t>(s.bytes.size() * 2 + 4096), 1, sinkMode);
    const uint32_t n = options ? SoundEncoder::Encode(in, out, s.dataBytes, *options)
                               : literal::Encode(in, out, s.dataBytes);
    EXPECT_EQ(n, out.Tell()) << s.name;
    return Bytes(out.Data(), out.Data() + n);
}

TEST_P(KernelTest, EncoderBytesMatchTheLiteralEncoder)
{
    const SearchKernel kernel = GetParam();
    for (const Source& s : Sources()) {
        // Blocks around the window size test the carried tail; threads only matter
        // when there are several blocks. Sixteen threads on blocks of 7 values start
        // threads while hundreds of blocks are handed on, more than any of them can
        // keep busy.
        const struct {
            unsigned threads;
            uint32_t block;
        } runs[] = {{1, 1}, {1, 2}, {1, 24}, {1, 25}, {1, 26}, {1, 33}, {1, 257}, {1, 0},
                    {2, 1}, {3, 26}, {5, 257}, {16, 7}};
        const Bytes want = EncodeSource(s, kModeUpdate, nullptr);
        for (const auto& run : runs) {
            EncodeOptions o;
            o.kernel = kernel;
            o.threads = run.threads;
            o.blockValues = run.block;
            ASSERT_EQ(EncodeSource(s, kModeUpdate, &o), want)
                << s.name << ", " << run.threads << " threads, blocks of " << run.block;
        }
        // A sink in read mode: the last partial word is dropped, as FinishBits does.
        EncodeOptions o;
        o.kernel = kernel;
        ASSERT_EQ(EncodeSource(s, kModeRead, &o), EncodeSource(s, kModeRead, nullptr)) << s.name << ", sink mode 1";
    }
}

TEST(BlockEncoder, LongSourceAcrossManyBlocksAndThreads)
{
    // Several default-sized blocks, so that threads really run side by side; the plain
    // encoder over the table search is the oracle here (the literal one is too slow).
    std::vector<int16_t> samples = Tone(90000, 440, 44100, 9000);
    const std::vector<int16_t> noise = Noise(90000, 8, 12000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i % 2 ? noise[i] : samples[i]);
    const Source s = Whole("long", samples);

    const Bytes reference = EncodeValueByValue(samples);

    for (unsigned threads : {1u, 3u, 8u, 16u, 0u}) {
        for (uint32_t block : {4096u, 0u}) {
            EncodeOptions o;
            o.threads = threads;
            o.blockValues = block;
            ASSERT_EQ(EncodeSource(s, kModeUpdate, &o), reference) << threads << " threads, blocks of " << block;
        }
    }
}

TEST(BlockEncoder, DeltaBitLengthsAreTheBitLengthOfEverySixteenBitValue)
{
    std::vector<int16_t> all;
    for (int32_t v = -32768; v <= 32767; ++v)
        all.push_back(static_cast<int16_t>(v));
    std::vector<int16_t> bits(all.size(), -1);
    DeltaBitLengths(all.data(), all.size(), bits.data());
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(bits[i], BitLength(all[i])) << "value " << all[i];
}

TEST(BlockEncoder, UnsupportedKernelFallsBackToOneThatRuns)
{
    for (SearchKernel k : kKernels) {
        const SearchKernel r = ResolveSearchKernel(k);
        EXPECT_TRUE(SearchKernelAvailable(r)) << SearchKernelName(k);
        if (SearchKernelAvailable(k)) {
            EXPECT_EQ(r, k);
        }
    }
    EXPECT_NE(ResolveSearchKernel(SearchKernel::kAuto), SearchKernel::kAuto);
}

TEST(BlockEncoder, ConvertFileWithThreadsWritesTheSameFile)
{
    TempFolder dir;
    std::vector<int16_t> samples = Tone(120000, 523, 44100, 15000);
    const std::vector<int16_t> other = Noise(samples.size(), 21, 3000);
    for (size_t i = 1; i < samples.size(); i += 2)
        samples[i] = other[i];
    ASSERT_TRUE(WriteFile(dir.File("in.wav"), Canonical(samples, 44100)));
    const ConvertResult one = ConvertFile(dir.File("one.qsx").c_str(), dir.File("in.wav").c_str());
    ASSERT_TRUE(one.ok()) << one.reason;
    ConvertOptions options;
    options.threads = 4;
    const Watchdog::Watched watched("ConvertFile on 4 threads");
    const ConvertResult four = ConvertFile(dir.File("four.qsx").c_str(), dir.File("in.wav").c_str(), options);
    ASSERT_TRUE(four.ok()) << four.reason;
    Bytes a, b;
    ASSERT_TRUE(ReadFile(dir.File("one.qsx"), a));
    ASSERT_TRUE(ReadFile(dir.File("four.qsx"), b));
    EXPECT_EQ(a, b);
    EXPECT_EQ(ListFiles(dir.Path()).size(), 3u); // no temporary file left behind
}

TEST(BlockEncoder, ProgressCountsTheCodedBytesBlockByBlockOnTheCallersThread)
{
    const std::vector<int16_t> tone = Tone(10000, 440, 44100, 9000);
    // A whole source, and one cut off after 5000 of the 10000 samples it claims: the
    // last report counts the values actually coded (5000 - 24).
    const Source whole = Whole("whole", tone);
    const Source cut{"cut", SamplesToBytes(std::vector<int16_t>(tone.begin(), tone.begin() + 5000)), 20000};
    const struct {
        const Source& source;
        uint64_t coded;
    } sources[] = {{whole, 20000}, {cut, 2 * (5000 - 24)}};
    for (const auto& s : sources) {
        for (unsigned threads : {1u, 3u}) {
            std::vector<uint64_t> reports;
            bool otherThread = false;
            const auto caller = std::this_thread::get_id();
            EncodeOptions o;
            o.threads = threads;
            o.blockValues = 1000;
            o.progress = [&](uint64_t bytes) {
                reports.push_back(bytes);
                otherThread = otherThread || std::this_thread::get_id() != caller;
            };
            EncodeOptions quiet = o;
            quiet.progress = nullptr;
            const std::string what = s.source.name + ", " + std::to_string(threads) + " threads";
            ASSERT_EQ(EncodeSource(s.source, kModeUpdate, &o), EncodeSource(s.source, kModeUpdate, &quiet)) << what;
            EXPECT_FALSE(otherThread) << what;
            ASSERT_FALSE(reports.empty()) << what;
            EXPECT_EQ(reports.back(), s.coded) << what;
            EXPECT_EQ(reports.size(), (s.coded / 2 + 999) / 1000) << what;
            for (size_t i = 0; i + 1 < reports.size(); ++i)
                EXPECT_EQ(reports[i], 2000 * (i + 1)) << what << ", report " << i;
        }
    }
}

} // namespace
