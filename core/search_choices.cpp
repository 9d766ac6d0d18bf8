// Picks the position kernel for this processor and runs it.
#include "search_choices.h"

#include "search_kernel.h"

#include <cstring>
#include <initializer_list>

namespace {

// QSX_WASM_SSE2: WebAssembly with SIMD128, where the SSE2 kernel runs through the
// compiler's SSE2 headers and the wider ones have no counterpart. A browser without
// SIMD cannot load such a module at all (the page then loads the build without it),
// so there is nothing to ask at run time.
#if defined(QSX_X86_KERNELS) || defined(QSX_WASM_SSE2)
#define QSX_SSE2_KERNEL
#endif

#if defined(QSX_WASM_SSE2)
bool CpuHas(SearchKernel kernel)
{
    return kernel == SearchKernel::kSse2;
}
#elif defined(QSX_X86_KERNELS)
bool CpuHas(SearchKernel kernel)
{
    __builtin_cpu_init();
    switch (kernel) {
    case SearchKernel::kSse2:
        return __builtin_cpu_supports("sse2");
    case SearchKernel::kAvx2:
        return __builtin_cpu_supports("avx2");
    case SearchKernel::kAvx512:
        return __builtin_cpu_supports("avx512bw");
    default:
        return true;
    }
}
#endif

SearchKernel Best()
{
#if defined(QSX_SSE2_KERNEL)
    for (SearchKernel k : {SearchKernel::kAvx512, SearchKernel::kAvx2, SearchKernel::kSse2})
        if (CpuHas(k))
            return k;
#endif
    return SearchKernel::kScalar;
}

} // namespace

const char* SearchKernelName(SearchKernel kernel)
{
    switch (kernel) {
    case SearchKernel::kAuto:
        return "auto";
    case SearchKernel::kScalar:
        return "scalar";
    case SearchKernel::kSse2:
        return "sse2";
    case SearchKernel::kAvx2:
        return "avx2";
    case SearchKernel::kAvx512:
        return "avx512bw";
    }
    return "?";
}

bool SearchKernelAvailable(SearchKernel kernel)
{
    switch (kernel) {
    case SearchKernel::kAuto:
    case SearchKernel::kScalar:
        return true;
#if defined(QSX_SSE2_KERNEL)
    case SearchKernel::kSse2:
    case SearchKernel::kAvx2:
    case SearchKernel::kAvx512:
        return CpuHas(kernel);
#endif
    default:
        return false;
    }
}

SearchKernel ResolveSearchKernel(SearchKernel kernel)
{
    static const SearchKernel best = Best();
    if (kernel == SearchKernel::kAuto || !SearchKernelAvailable(kernel))
        return best;
    return kernel;
}

size_t SearchKernelLanes(SearchKernel kernel)
{
    switch (ResolveSearchKernel(kernel)) {
    case SearchKernel::kSse2:
        return 8;
    case SearchKernel::kAvx2:
        return 16;
    case SearchKernel::kAvx512:
        return 32;
    default:
        return 1;
    }
}

void DeltaBitLengths(const int16_t* deltas, size_t count, int16_t* bits)
{
    // The bit length of a magnitude below 2^24 is the exponent of its float (126
    // below the biased one; 0 has none): this form the compiler turns into SIMD, which
    // it cannot do with a count of leading zeros.
    for (size_t i = 0; i < count; ++i) {
        const int32_t d = deltas[i];
        const float magnitude = static_cast<float>(d < 0 ? -d : d);
        uint32_t f;
        std::memcpy(&f, &magnitude, sizeof f);
        const int32_t m = static_cast<int32_t>(f >> 23) - 126;
        bits[i] = static_cast<int16_t>(m > 0 ? m : 0);
    }
}

void ComputeWidthChoices(SearchKernel kernel, const int16_t* bits, size_t count, uint8_t* choice, size_t stride,
                         uint8_t* limit)
{
    switch (kernel) {
#if defined(QSX_SSE2_KERNEL)
    case SearchKernel::kSse2:
        SearchPositionsSse2(bits, count, choice, stride, limit);
        return;
#endif
#if defined(QSX_X86_KERNELS)
    case SearchKernel::kAvx2:
        SearchPositionsAvx2(bits, count, choice, stride, limit);
        return;
    case SearchKernel::kAvx512:
        SearchPositionsAvx512(bits, count, choice, stride, limit);
        return;
#endif
    default:
        SearchPositionsScalar(bits, count, choice, stride, limit);
        return;
    }
}
