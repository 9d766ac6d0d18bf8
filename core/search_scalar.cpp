// The position kernel in portable C++, one position at a time: the fallback for
// processors without SSE2 and for other architectures, and a check on the others.
#include "search_kernel.h"

namespace {

struct ScalarOps {
    using V = int16_t;
    using M = bool;
    static constexpr size_t kLanes = 1;

    static V Zero() { return 0; }
    static V Set(int16_t v) { return v; }
    static V Load(const int16_t* p) { return *p; }
    static V Add(V x, V y) { return static_cast<V>(x + y); }
    static V Min(V x, V y) { return x < y ? x : y; }
    static M CmpEq(V x, V y) { return x == y; }
    static M CmpGt(V x, V y) { return x > y; }
    static V Select(M m, V x, V y) { return m ? x : y; }
    static V Pick(M m, V x, V acc) { return m ? x : acc; }
    static V SelectAdd(M m, V x, V y, V src) { return m ? Add(x, y) : src; }
    static void StoreBytes(uint8_t* p, V v) { *p = static_cast<uint8_t>(v); }
};

} // namespace

void SearchPositionsScalar(const int16_t* bits, size_t count, uint8_t* choice, size_t stride, uint8_t* limit)
{
    SearchPositions<ScalarOps>(bits, count, choice, stride, limit);
}
