// The position kernel with AVX-512BW, thirty-two positions per step. Compiled with
// -mavx512bw and called only after a run-time CPU check.
#include "search_kernel.h"

#if defined(__AVX512BW__)
#include <immintrin.h>

namespace {

// Comparisons give one mask bit per lane, which the blends, moves and adds below take directly as
// their predicate.
struct Avx512Ops {
    using V = __m512i;
    using M = __mmask32;
    static constexpr size_t kLanes = 32;

    static V Zero() { return _mm512_setzero_si512(); }
    static V Set(int16_t v) { return _mm512_set1_epi16(v); }
    static V Load(const int16_t* p) { return _mm512_loadu_si512(p); }
    static V Add(V x, V y) { return _mm512_add_epi16(x, y); }
    static V Min(V x, V y) { return _mm512_min_epi16(x, y); }
    static M CmpEq(V x, V y) { return _mm512_cmpeq_epi16_mask(x, y); }
    static M CmpGt(V x, V y) { return _mm512_cmpgt_epi16_mask(x, y); }
    // The blend takes its last operand where the bit is set, so x goes last.
    static V Select(M m, V x, V y) { return _mm512_mask_blend_epi16(m, y, x); }
    static V Pick(M m, V x, V acc) { return _mm512_mask_mov_epi16(acc, m, x); }
    static V SelectAdd(M m, V x, V y, V src) { return _mm512_mask_add_epi16(src, m, x, y); }
    static void StoreBytes(uint8_t* p, V v)
    {
        // Keeps each lane's low byte in lane order, so no permute is needed; widths never pass 13,
        // so nothing is lost. A partly used group still writes 32 bytes.
        _mm512_mask_cvtepi16_storeu_epi8(p, ~__mmask32{0}, v);
    }
};

} // namespace

#if defined(__i386__)
// Spilled 512-bit registers need 64-byte alignment, which a 32-bit caller's stack may lack.
__attribute__((force_align_arg_pointer))
#endif
void SearchPositionsAvx512(const int16_t* bits, size_t count, uint8_t* choice, size_t stride, uint8_t* limit)
{
    SearchPositions<Avx512Ops>(bits, count, choice, stride, limit);
}
#endif
