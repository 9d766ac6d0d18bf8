// The position kernel with AVX2, sixteen positions per step. Compiled with -mavx2 and
// called only after a run-time CPU check.
#include "search_kernel.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace {

struct Avx2Ops {
    using V = __m256i;
    using M = __m256i;
    static constexpr size_t kLanes = 16;

    static V Zero() { return _mm256_setzero_si256(); }
    static V Set(int16_t v) { return _mm256_set1_epi16(v); }
    static V Load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static V Add(V x, V y) { return _mm256_add_epi16(x, y); }
    static V Min(V x, V y) { return _mm256_min_epi16(x, y); }
    static M CmpEq(V x, V y) { return _mm256_cmpeq_epi16(x, y); }
    static M CmpGt(V x, V y) { return _mm256_cmpgt_epi16(x, y); }
    static V Select(M m, V x, V y) { return _mm256_blendv_epi8(y, x, m); }
    static V Pick(M m, V x, V acc) { return _mm256_or_si256(acc, _mm256_and_si256(m, x)); }
    static V SelectAdd(M m, V x, V y, V src) { return Select(m, Add(x, y), src); }
    static void StoreBytes(uint8_t* p, V v)
    {
        // packus works within each 128-bit half: bring the two low quarters together.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
    }
};

} // namespace

#if defined(__i386__)
// 32-bit Windows only promises a 4-byte aligned stack; AVX spills need 32.
__attribute__((force_align_arg_pointer))
#endif
void SearchPositionsAvx2(const int16_t* bits, size_t count, uint8_t* choice, size_t stride, uint8_t* limit)
{
    SearchPositions<Avx2Ops>(bits, count, choice, stride, limit);
}
#endif
