// Quantizer tables, width search and the encoder loop.
#include "encoder.h"

#include "bitstream.h"
#include "leveltable.h"
#include "valuecode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

constexpr DeltaQuantizer deltaQuantizer;
constexpr LevelTable levelTable{deltaQuantizer};
constexpr LevelErrorTable levelErrorTable{deltaQuantizer};

std::vector<int16_t> Reconstruct(const int16_t* samples, size_t count)
{
    std::vector<int16_t> out(count);
    QuantizerState q;
    for (size_t i = 0; i < count; ++i) {
        q.Next(samples[i]);
        out[i] = static_cast<int16_t>(q.recon);
    }
    return out;
}

namespace {

// The recursion's cost depends only on (position, width, depth left), so all states
// are filled at once, from the last position backwards. Rows hold widths 0..W, where
// W covers the top width and every forced widening (at most the largest bit length
// plus one); narrowing only goes down from there.
constexpr int kRowWidths = 20;
constexpr int kMaxDepth = 3;

using Row = std::array<int32_t, kRowWidths>;

template <int Depth>
WidthChoice SearchTables(const int32_t* values, int n, int32_t k)
{
    if (n == 0)
        return {0, k};

    int32_t widest = k;
    for (int i = 0; i < n; ++i)
        widest = std::max(widest, BitLength(values[i]) + 1);
    const int w = widest;

    // next[d] holds the row of position i + 1 at depth d, cur[d] that of position i.
    Row next[Depth + 1];
    Row cur[Depth + 1];
    Row atOne[Depth + 1];
    for (auto& r : next)
        r.fill(0);

    for (int i = n - 1; i >= 0; --i) {
        const int m = BitLength(values[i]);
        for (int d = 0; d <= Depth; ++d) {
            Row& row = cur[d];
            for (int kk = m; kk <= w; ++kk) {
                int32_t c = next[d][static_cast<size_t>(kk)] + kk + 1;
                if (d > 0 && kk > 0)
                    c = std::min(c, cur[d - 1][static_cast<size_t>(kk - 1)] + kk + 5);
                if (d > 0 && kk > 1)
                    c = std::min(c, cur[d - 1][static_cast<size_t>(kk - 2)] + kk + 5);
                row[static_cast<size_t>(kk)] = c;
            }
            const int32_t widen = std::min(row[static_cast<size_t>(m)], row[static_cast<size_t>(m + 1)]);
            for (int kk = 0; kk < m; ++kk)
                row[static_cast<size_t>(kk)] = widen + kk + 5;
        }
        if (i == 1)
            std::copy(std::begin(cur), std::end(cur), std::begin(atOne));
        if (i > 0)
            std::copy(std::begin(cur), std::end(cur), std::begin(next));
    }
    if (n == 1)
        for (auto& r : atOne)
            r.fill(0);

    // The top call compares with the recursion's strict order: staying beats k - 1,
    // which beats k - 2; m beats m + 1.
    const int m0 = BitLength(values[0]);
    const auto K = static_cast<size_t>(k);
    if (k >= m0) {
        WidthChoice best{atOne[Depth][K] + k + 1, k};
        if constexpr (Depth > 0) {
            if (k > 0) {
                const int32_t c = cur[Depth - 1][K - 1] + k + 5;
                if (c < best.cost)
                    best = {c, k - 1};
            }
            if (k > 1) {
                const int32_t c = cur[Depth - 1][K - 2] + k + 5;
                if (c < best.cost)
                    best = {c, k - 2};
            }
        }
        return best;
    }
    WidthChoice best{cur[Depth][static_cast<size_t>(m0)] + k + 5, m0};
    const int32_t c = cur[Depth][static_cast<size_t>(m0 + 1)] + k + 5;
    if (c < best.cost)
        best = {c, m0 + 1};
    return best;
}

} // namespace

WidthChoice WidthSearch(const int32_t* values, int n, int32_t k, int depth)
{
    static_assert(kRowWidths >= 18, "rows must hold width 16 and a widening to 17 + 1");
    switch (std::min(depth, kMaxDepth)) {
    case 0:
        return SearchTables<0>(values, n, k);
    case 1:
        return SearchTables<1>(values, n, k);
    case 2:
        return SearchTables<2>(values, n, k);
    default:
        return SearchTables<3>(values, n, k);
    }
}

namespace {

// PutCode's fields through a stream's own bit writer.
struct StreamFields {
    BitStream& sink;
    void Put(uint32_t bits, uint32_t n) { sink.WriteBits(bits, n); }
    void PutValue(int32_t v, uint32_t k)
    {
        sink.WriteBit(v < 0 ? 1 : 0);
        sink.WriteBits(static_cast<uint32_t>(v < 0 ? -v : v), k);
    }
};

} // namespace

void EmitValue(BitStream& sink, const int32_t* window, int32_t& k)
{
    const int32_t oldK = k;
    k = WidthSearch(window, kWindowSize, oldK, 1).width;
    StreamFields out{sink};
    PutCode(out, window[0], oldK, k);
}

uint32_t SoundEncoder::Encode(BitStream& source, BitStream& sink, uint32_t dataBytes)
{
    return Encode(source, sink, dataBytes, EncodeOptions{});
}
