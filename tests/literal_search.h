// The width search exactly as first written: plain recursion, exponential in the
// forced widenings. Kept as the oracle that the shipped search is checked against.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace literal {

struct Choice {
    int32_t cost;
    int32_t width;
};

inline int32_t BitLength(int32_t v)
{
    uint32_t a = static_cast<uint32_t>(v < 0 ? -v : v);
    int32_t m = 0;
    while (a) {
        ++m;
        a >>= 1;
    }
    return m;
}

inline Choice WidthSearch(const int32_t* values, int n, int32_t k, int depth)
{
    if (n == 0)
        return {0, k};
    const int32_t a = std::abs(values[0]);
    Choice best{};
    if (a < (1 << k)) {
        best = {WidthSearch(values + 1, n - 1, k, depth).cost + k + 1, k};
        if (depth > 0 && k > 0) {
            const int32_t c = WidthSearch(values, n, k - 1, depth - 1).cost + k + 5;
            if (c < best.cost)
                best = {c, k - 1};
        }
        if (depth > 0 && k > 1) {
            const int32_t c = WidthSearch(values, n, k - 2, depth - 1).cost + k + 5;
            if (c < best.cost)
                best = {c, k - 2};
        }
    } else {
        const int32_t m = BitLength(a);
        best = {WidthSearch(values, n, m, depth).cost + k + 5, m};
        const int32_t c = WidthSearch(values, n, m + 1, depth).cost + k + 5;
        if (c < best.cost)
            best = {c, m + 1};
    }
    return best;
}

} // namespace literal
