// The position kernel of the width search, written once over a small set of lane
// operations and compiled per instruction set (search_scalar.cpp, search_sse2.cpp,
// search_avx2.cpp, search_avx512.cpp).
//
// Each lane is one window position. The recursion's cost depends only on (position in
// the window, width, narrowings left), so the kernel fills both rows of that table
// for every width, from the window's end back to its start: A (no narrowing left)
// and B (one left). Neither depends on the width carried in, so the last step reads
// off the choice for every incoming width at once, with the recursion's strict
// comparisons in its order (staying beats k - 1, which beats k - 2; m beats m + 1).
// Costs stay below 25 * 32, so 16-bit lanes hold them.
//
// Trap: a translation unit compiled for AVX2 must not emit out-of-line copies of
// functions that other units share (the linker may keep the AVX2 copy for everyone).
// So everything here has internal linkage and nothing from the standard library is
// called.
#pragma once

#include "search_choices.h"

#include <cstddef>
#include <cstdint>

// One entry per instruction set, each in its own translation unit; the arguments are
// those of ComputeWidthChoices.
void SearchPositionsScalar(const int16_t* bits, size_t count, uint8_t* choice, size_t stride, uint8_t* limit);
void SearchPositionsSse2(const int16_t* bits, size_t count, uint8_t* choice, size_t stride, uint8_t* limit);
void SearchPositionsAvx2(const int16_t* bits, size_t count, uint8_t* choice, size_t stride, uint8_t* limit);
void SearchPositionsAvx512(const int16_t* bits, size_t count, uint8_t* choice, size_t stride, uint8_t* limit);

namespace {

// Rows carry widths 0..W-1, W covering the widest value of the group's windows plus
// the widening one past it: lanes above a width never feed lanes below it, except
// through the forced widenings to m and m + 1 (both below W). No value of the
// group's windows fits below width lo, so rows below lo are always the forced ones
// and cost one addition each (interleaved stereo keeps lo high: every level delta
// spans the two channels).
template <class Ops, int W>
inline void SearchGroup(const int16_t* bits, uint8_t* choice, size_t stride)
{
    constexpr int lo = 0;
    using V = typename Ops::V;
    using M = typename Ops::M;
    static_assert(W >= 2 && W <= kSearchWidths, "row width");

    V one[W];  // k + 1: a value at width k
    V five[W]; // k + 5: an escape from width k
    V a[W];
    V b[W];
#pragma GCC unroll 16
    for (int k = 0; k < W; ++k) {
        one[k] = Ops::Set(static_cast<int16_t>(k + 1));
        five[k] = Ops::Set(static_cast<int16_t>(k + 5));
        a[k] = Ops::Zero();
        b[k] = Ops::Zero();
    }

    // The masks are cheaper to make again than to keep: eq(k) is "the lane's bit
    // length is k", lt(k) "k is below it (the value does not fit at k)".
    V m = Ops::Zero();
    auto eq = [&](int k) -> M { return Ops::CmpEq(m, Ops::Set(static_cast<int16_t>(k))); };
    auto lt = [&](int k) -> M { return Ops::CmpGt(m, Ops::Set(static_cast<int16_t>(k))); };

    // One step back through the window at position i: fills a and b for i from the
    // rows of i + 1. Leaves in fitB the B costs of the fitting widths before the
    // forced rows overwrite them (the top choice needs them).
    auto step = [&](int i, V* fitB) {
        m = Ops::Load(bits + i);
        // A: a fitting value costs k + 1 at the same width; a value that does not fit
        // costs the escape plus the cheaper of widths m and m + 1.
        V widen = Ops::Zero();
#pragma GCC unroll 16
        for (int k = 0; k < W; ++k) {
            if (k >= lo)
                a[k] = Ops::Add(a[k], one[k]);
            if (k >= 1 && k >= lo + 1)
                widen = Ops::Pick(eq(k - 1), Ops::Min(a[k - 1], a[k]), widen);
        }
#pragma GCC unroll 16
        for (int k = 0; k < W - 1; ++k)
            a[k] = k < lo ? Ops::Add(widen, five[k]) : Ops::SelectAdd(lt(k), widen, five[k], a[k]);
        // B: staying, or narrowing by one or two (which leaves no narrowing).
        V widenB = Ops::Zero();
#pragma GCC unroll 16
        for (int k = 0; k < W; ++k) {
            if (k < lo)
                continue;
            if (k == 0)
                b[0] = Ops::Add(b[0], one[0]);
            else if (k == 1)
                b[1] = Ops::Min(Ops::Add(b[1], one[1]), Ops::Add(a[0], five[1]));
            else
                b[k] = Ops::Min(Ops::Add(b[k], one[k]), Ops::Add(Ops::Min(a[k - 1], a[k - 2]), five[k]));
            if (fitB)
                fitB[k] = b[k];
            if (k >= 1 && k >= lo + 1)
                widenB = Ops::Pick(eq(k - 1), Ops::Min(b[k - 1], b[k]), widenB);
        }
#pragma GCC unroll 16
        for (int k = 0; k < W - 1; ++k)
            b[k] = k < lo ? Ops::Add(widenB, five[k]) : Ops::SelectAdd(lt(k), widenB, five[k], b[k]);
    };

    for (int i = kWindowValues - 1; i >= 1; --i)
        step(i, nullptr);

    // Position 0. stay[K] is B(1, K) + K + 1, the cost of coding window[0] at K and
    // going on with the narrowing still in hand.
    V stay[W];
#pragma GCC unroll 16
    for (int k = 0; k < W; ++k)
        stay[k] = Ops::Add(b[k], one[k]);
    V fitB[W];
#pragma GCC unroll 16
    for (int k = 0; k < W; ++k)
        fitB[k] = Ops::Zero();
    step(0, fitB);

    // Incoming K below the bit length: m, or m + 1 when strictly cheaper.
    V forced = Ops::Zero();
#pragma GCC unroll 16
    for (int k = 0; k < W - 1; ++k) {
        if (k < lo)
            continue;
        const V up = Ops::Select(Ops::CmpGt(fitB[k], fitB[k + 1]), Ops::Set(static_cast<int16_t>(k + 1)),
                                 Ops::Set(static_cast<int16_t>(k)));
        forced = Ops::Pick(eq(k), up, forced);
    }
#pragma GCC unroll 16
    for (int k = 0; k < W; ++k) {
        V pick = forced;
        if (k >= lo) {
            pick = Ops::Set(static_cast<int16_t>(k));
            V best = stay[k];
            if (k > 0) {
                const V c = Ops::Add(a[k - 1], five[k]);
                pick = Ops::Select(Ops::CmpGt(best, c), Ops::Set(static_cast<int16_t>(k - 1)), pick);
                best = Ops::Min(best, c);
            }
            if (k > 1) {
                const V c = Ops::Add(a[k - 2], five[k]);
                pick = Ops::Select(Ops::CmpGt(best, c), Ops::Set(static_cast<int16_t>(k - 2)), pick);
            }
            if (k < W - 1)
                pick = Ops::Select(lt(k), forced, pick);
        }
        Ops::StoreBytes(choice + static_cast<size_t>(k) * stride, pick);
    }
}

// SearchGroup for a group whose narrowest value has bit length lo >= 2, with only
// the F = W - lo rows from lo up: row j holds width lo + j. The rows below lo are
// forced at every step (widen + k + 5), so they need no registers: of them only
// widths lo - 1 and lo - 2 are ever read (by the narrowings from lo and lo + 1), and
// those are made from widen on the spot. Row numbers are compile-time constants
// here, so nothing inside a step branches on lo.
template <class Ops, int F>
inline void SearchGroupHigh(const int16_t* bits, int lo, uint8_t* choice, size_t stride)
{
    using V = typename Ops::V;
    using M = typename Ops::M;
    static_assert(F >= 2 && F <= kSearchWidths, "row count");

    V one[F];   // k + 1
    V five[F];  // k + 5
    V width[F]; // k
    V a[F];
    V b[F];
#pragma GCC unroll 16
    for (int j = 0; j < F; ++j) {
        one[j] = Ops::Set(static_cast<int16_t>(lo + j + 1));
        five[j] = Ops::Set(static_cast<int16_t>(lo + j + 5));
        width[j] = Ops::Set(static_cast<int16_t>(lo + j));
        a[j] = Ops::Zero();
        b[j] = Ops::Zero();
    }
    const V below1 = Ops::Set(static_cast<int16_t>(lo + 4)); // A(lo - 1) - widen
    const V below2 = Ops::Set(static_cast<int16_t>(lo + 3)); // A(lo - 2) - widen

    V m = Ops::Zero();
    auto eq = [&](int j) -> M { return Ops::CmpEq(m, width[j]); };
    auto lt = [&](int j) -> M { return Ops::CmpGt(m, width[j]); };

    // A(lo - 2) and A(lo - 1) of the current step once the forced rows are made.
    V low2 = Ops::Zero();
    V low1 = Ops::Zero();
    auto step = [&](int i, V* fitB) {
        m = Ops::Load(bits + i);
        V widen = Ops::Zero();
#pragma GCC unroll 16
        for (int j = 0; j < F; ++j) {
            a[j] = Ops::Add(a[j], one[j]);
            if (j >= 1)
                widen = Ops::Pick(eq(j - 1), Ops::Min(a[j - 1], a[j]), widen);
        }
#pragma GCC unroll 16
        for (int j = 0; j < F - 1; ++j)
            a[j] = Ops::SelectAdd(lt(j), widen, five[j], a[j]);
        low2 = Ops::Add(widen, below2);
        low1 = Ops::Add(widen, below1);
        V widenB = Ops::Zero();
#pragma GCC unroll 16
        for (int j = 0; j < F; ++j) {
            const V n1 = j >= 1 ? a[j - 1] : low1;
            const V n2 = j >= 2 ? a[j - 2] : (j == 1 ? low1 : low2);
            b[j] = Ops::Min(Ops::Add(b[j], one[j]), Ops::Add(Ops::Min(n1, n2), five[j]));
            if (fitB)
                fitB[j] = b[j];
            if (j >= 1)
                widenB = Ops::Pick(eq(j - 1), Ops::Min(b[j - 1], b[j]), widenB);
        }
#pragma GCC unroll 16
        for (int j = 0; j < F - 1; ++j)
            b[j] = Ops::SelectAdd(lt(j), widenB, five[j], b[j]);
    };

    for (int i = kWindowValues - 1; i >= 1; --i)
        step(i, nullptr);

    V stay[F];
#pragma GCC unroll 16
    for (int j = 0; j < F; ++j)
        stay[j] = Ops::Add(b[j], one[j]);
    V fitB[F];
#pragma GCC unroll 16
    for (int j = 0; j < F; ++j)
        fitB[j] = Ops::Zero();
    step(0, fitB);

    V forced = Ops::Zero();
#pragma GCC unroll 16
    for (int j = 0; j < F - 1; ++j) {
        const V up = Ops::Select(Ops::CmpGt(fitB[j], fitB[j + 1]), width[j + 1], width[j]);
        forced = Ops::Pick(eq(j), up, forced);
    }
    for (int k = 0; k < lo; ++k)
        Ops::StoreBytes(choice + static_cast<size_t>(k) * stride, forced);
    const V narrow1 = Ops::Set(static_cast<int16_t>(lo - 1));
    const V narrow2 = Ops::Set(static_cast<int16_t>(lo - 2));
#pragma GCC unroll 16
    for (int j = 0; j < F; ++j) {
        V pick = width[j];
        V best = stay[j];
        const V c1 = Ops::Add(j >= 1 ? a[j - 1] : low1, five[j]);
        pick = Ops::Select(Ops::CmpGt(best, c1), j >= 1 ? width[j - 1] : narrow1, pick);
        best = Ops::Min(best, c1);
        const V c2 = Ops::Add(j >= 2 ? a[j - 2] : (j == 1 ? low1 : low2), five[j]);
        pick = Ops::Select(Ops::CmpGt(best, c2), j >= 2 ? width[j - 2] : (j == 1 ? narrow1 : narrow2), pick);
        if (j < F - 1)
            pick = Ops::Select(lt(j), forced, pick);
        Ops::StoreBytes(choice + static_cast<size_t>(lo + j) * stride, pick);
    }
}

// Incoming widths computed for a group whose widest value has bit length m: the
// rows must reach m + 1. A wider incoming width is rare (the sound got quieter) and
// left to the caller.
inline int GroupWidths(int widest)
{
    const int w = widest + 2;
    return w > kSearchWidths ? kSearchWidths : w;
}

template <class Ops>
void SearchLow(const int16_t* at, int w, uint8_t* out, size_t stride)
{
    switch (w) {
    case 2: SearchGroup<Ops, 2>(at, out, stride); break;
    case 3: SearchGroup<Ops, 3>(at, out, stride); break;
    case 4: SearchGroup<Ops, 4>(at, out, stride); break;
    case 5: SearchGroup<Ops, 5>(at, out, stride); break;
    case 6: SearchGroup<Ops, 6>(at, out, stride); break;
    case 7: SearchGroup<Ops, 7>(at, out, stride); break;
    case 8: SearchGroup<Ops, 8>(at, out, stride); break;
    case 9: SearchGroup<Ops, 9>(at, out, stride); break;
    case 10: SearchGroup<Ops, 10>(at, out, stride); break;
    case 11: SearchGroup<Ops, 11>(at, out, stride); break;
    case 12: SearchGroup<Ops, 12>(at, out, stride); break;
    case 13: SearchGroup<Ops, 13>(at, out, stride); break;
    default: SearchGroup<Ops, 14>(at, out, stride); break;
    }
}

// rows = w - lo, from 2 (the widest value is at least lo and w reaches one past it)
// to 12.
template <class Ops>
void SearchHigh(const int16_t* at, int lo, int rows, uint8_t* out, size_t stride)
{
    switch (rows) {
    case 2: SearchGroupHigh<Ops, 2>(at, lo, out, stride); break;
    case 3: SearchGroupHigh<Ops, 3>(at, lo, out, stride); break;
    case 4: SearchGroupHigh<Ops, 4>(at, lo, out, stride); break;
    case 5: SearchGroupHigh<Ops, 5>(at, lo, out, stride); break;
    case 6: SearchGroupHigh<Ops, 6>(at, lo, out, stride); break;
    case 7: SearchGroupHigh<Ops, 7>(at, lo, out, stride); break;
    case 8: SearchGroupHigh<Ops, 8>(at, lo, out, stride); break;
    case 9: SearchGroupHigh<Ops, 9>(at, lo, out, stride); break;
    case 10: SearchGroupHigh<Ops, 10>(at, lo, out, stride); break;
    case 11: SearchGroupHigh<Ops, 11>(at, lo, out, stride); break;
    default: SearchGroupHigh<Ops, 12>(at, lo, out, stride); break;
    }
}

template <class Ops>
void SearchPositions(const int16_t* bits, size_t count, uint8_t* choice, size_t stride, uint8_t* limit)
{
    constexpr size_t lanes = Ops::kLanes;
    for (size_t p = 0, g = 0; p < count; p += lanes, ++g) {
        int widest = 0;
        int narrowest = kSearchWidths;
        for (size_t i = p; i < p + lanes + kWindowValues - 1; ++i) {
            widest = bits[i] > widest ? bits[i] : widest;
            narrowest = bits[i] < narrowest ? bits[i] : narrowest;
        }
        const int w = GroupWidths(widest);
        limit[g] = static_cast<uint8_t>(w);
        const int16_t* at = bits + p;
        uint8_t* out = choice + p;
        if (narrowest >= 2 && w - narrowest >= 2)
            SearchHigh<Ops>(at, narrowest, w - narrowest, out, stride);
        else
            SearchLow<Ops>(at, w, out, stride);
    }
}

} // namespace
