// Times whole-file conversions (read, encode, write) of one WAV file with ConvertFile:
//   qsx_convert_timer [-j THREADS] [-r REPEATS] IN.wav OUT.qsx
// prints the best wall time and the samples (16-bit values) per second. Builds for
// Windows too, without Google Benchmark, so the same figure can be taken under Wine.
#include "packedsound.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    unsigned threads = 1;
    int repeats = 5;
    int arg = 1;
    for (; arg + 1 < argc && argv[arg][0] == '-'; arg += 2) {
        if (strcmp(argv[arg], "-j") == 0)
            threads = static_cast<unsigned>(atoi(argv[arg + 1]));
        else if (strcmp(argv[arg], "-r") == 0)
            repeats = atoi(argv[arg + 1]);
        else
            break;
    }
    if (argc - arg != 2 || repeats < 1) {
        fprintf(stderr, "usage: qsx_convert_timer [-j THREADS] [-r REPEATS] IN.wav OUT.qsx\n");
        return 2;
    }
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
