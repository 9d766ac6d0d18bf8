// The position kernel with SSE2, eight positions per step.
#include "search_kernel.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {

struct Sse2Ops {
    using V = __m128i;
    using M = __m128i;
    static constexpr size_t kLanes = 8;

    static V Zero() { return _mm_setzero_si128(); }
    static V Set(int16_t v) { return _mm_set1_epi16(v); }
    static V Load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static V Add(V x, V y) { return _mm_add_epi16(x, y); }
    static V Min(V x, V y) { return _mm_min_epi16(x, y); }
    static M CmpEq(V x, V y) { return _mm_cmpeq_epi16(x, y); }
    static M CmpGt(V x, V y) { return _mm_cmpgt_epi16(x, y); }
    static V Select(M m, V x, V y) { return _mm_or_si128(_mm_and_si128(m, x), _mm_andnot_si128(m, y)); }
    // acc is zero wherever m is set (the masks picked into one acc never overlap).
    static V Pick(M m, V x, V acc) { return _mm_or_si128(acc, _mm_and_si128(m, x)); }
    static V SelectAdd(M m, V x, V y, V src) { return Select(m, Add(x, y), src); }
    static void StoreBytes(uint8_t* p, V v)
    {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
    }
};

} // namespace

void SearchPositionsSse2(const int16_t* bits, size_t count, uint8_t* choice, size_t stride, uint8_t* limit)
{
    SearchPositions<Sse2Ops>(bits, count, choice, stride, limit);
}
#endif
