// Times whole-file conversions (read, encode, write) of one WAV file with ConvertFile:
//   qsx_convert_timer [-j THREADS] [-r REPEATS] [-k KERNEL [-b BLOCK]] IN.wav OUT.qsx
// prints the best wall time and the samples (16-bit values) per second. With -k
// (scalar, sse2, avx2, avx512bw) it times only the encoder, from memory to memory,
// with that search kernel (and BLOCK values per block). Builds for Windows too, without Google Benchmark, so the
// same figures can be taken under Wine.
#include "bitstream.h"
#include "encoder.h"
#include "packedsound.h"

#include <vector>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int TimeEncoder(const char* path, const char* kernelName, unsigned threads, uint32_t block, int repeats)
{
    EncodeOptions options;
    options.threads = threads;
    options.blockValues = block;
    options.kernel = SearchKernel::kAuto;
    for (SearchKernel k : {SearchKernel::kScalar, SearchKernel::kSse2, SearchKernel::kAvx2, SearchKernel::kAvx512})
        if (strcmp(kernelName, SearchKernelName(k)) == 0)
            options.kernel = k;
    if (options.kernel == SearchKernel::kAuto || !SearchKernelAvailable(options.kernel)) {
        fprintf(stderr, "kernel %s is unknown or not supported here\n", kernelName);
        return 1;
    }
    FileBitStream file;
    SoundHeaderInfo info;
    if (!file.Open(path, kModeRead) || ReadSoundHeaderInfo(file, info) != HeaderStatus::kOk) {
        fprintf(stderr, "%s: not a readable WAV file\n", path);
        return 1;
    }
    std::vector<uint8_t> data(info.dataSize);
    if (file.Read(data.data(), info.dataSize) != info.dataSize)
        return 1;
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        MemoryBitStream in;
        in.Attach(data.data(), info.dataSize, 0, kModeRead);
        MemoryBitStream out;
        out.Attach(nullptr, info.dataSize + 4096, 1, kModeUpdate);
        const auto t0 = std::chrono::steady_clock::now();
        SoundEncoder::Encode(in, out, info.dataSize, options);
        const auto t1 = std::chrono::steady_clock::now();
        const double s = std::chrono::duration<double>(t1 - t0).count();
        best = s < best ? s : best;
    }
    printf("%.4f s %.2f Msamples/s (encoder only, %s, %u threads)\n", best, info.dataSize / 2.0 / best / 1e6,
           kernelName, threads);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    unsigned threads = 1;
    int repeats = 5;
    const char* kernelName = nullptr;
    uint32_t block = 0;
    int arg = 1;
    for (; arg + 1 < argc && argv[arg][0] == '-'; arg += 2) {
        if (strcmp(argv[arg], "-j") == 0)
            threads = static_cast<unsigned>(atoi(argv[arg + 1]));
        else if (strcmp(argv[arg], "-r") == 0)
            repeats = atoi(argv[arg + 1]);
        else if (strcmp(argv[arg], "-k") == 0)
            kernelName = argv[arg + 1];
        else if (strcmp(argv[arg], "-b") == 0)
            block = static_cast<uint32_t>(atoi(argv[arg + 1]));
        else
            break;
    }
    if (argc - arg != 2 || repeats < 1) {
        fprintf(stderr, "usage: qsx_convert_timer [-j THREADS] [-r REPEATS] [-k KERNEL [-b BLOCK]] IN.wav OUT.qsx\n");
        return 2;
    }
    if (kernelName)
        return TimeEncoder(argv[arg], kernelName, threads, block, repeats);
    ConvertOptions options;
    options.threads = threads;
    double best = 1e30;
    ConvertResult r;
    for (int i = 0; i < repeats; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        r = ConvertFile(argv[arg + 1], argv[arg], options);
        const auto t1 = std::chrono::steady_clock::now();
        if (!r.ok()) {
            fprintf(stderr, "%s: %s\n", argv[arg], r.reason.c_str());
            return 1;
        }
        const double s = std::chrono::duration<double>(t1 - t0).count();
        best = s < best ? s : best;
    }
    const double samples = r.dataSize / 2.0;
    printf("%.4f s %.2f Msamples/s (%u threads, %.0f samples)\n", best, samples / best / 1e6, threads, samples);
    return 0;
}
