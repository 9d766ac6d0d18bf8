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

// clang keeps the step lambda of SearchGroup out of line (a call per position, with
// the rows spilled around it): half the kernel's speed natively and more in WebAssembly.
// g++ inlines it without being told.
#if defined(__clang__)
#define QSX_INLINE_STEP __attribute__((always_inline))
#else
#define QSX_INLINE_STEP
#endif

namespace {

// One group of window positions, rows for F incoming widths from `lo` up (row j
// holds width lo + j). Lanes above a width never feed lanes below it, except through
// the forced widenings to m and m + 1, both within the rows: the rows reach one past
// the widest value of the group's windows.
//
// Narrow (lo is 0): the rows are widths 0..F-1, and width j narrows only to the
// widths that exist (none from 0, one from 1).
// High (lo >= 2, the narrowest bit length in the group's windows): no value fits
// below lo, so the rows below it are the forced ones at every step (widen + k + 5)
// and need no registers; of them only lo - 1 and lo - 2 are ever read, by the
// narrowings from lo and lo + 1, and those are made from widen on the spot
// (interleaved stereo keeps lo high: every level delta spans the two channels).
// Either way the row numbers are compile-time constants once the loops are
// unrolled, so nothing inside a step branches on lo.
template <class Ops, int F, bool High>
inline void SearchGroup(const int16_t* bits, int lo, uint8_t* choice, size_t stride)
{
    using V = typename Ops::V;
    using M = typename Ops::M;
    static_assert(F >= 2 && F <= kSearchWidths, "row count");

    V one[F];   // k + 1: a value at width k
    V five[F];  // k + 5: an escape from width k
    V width[F]; // k
    V a[F];     // A: no narrowing left
    V b[F];     // B: one narrowing left
#pragma GCC unroll 16
    for (int j = 0; j < F; ++j) {
        one[j] = Ops::Set(static_cast<int16_t>(lo + j + 1));
        five[j] = Ops::Set(static_cast<int16_t>(lo + j + 5));
        width[j] = Ops::Set(static_cast<int16_t>(lo + j));
        a[j] = Ops::Zero();
        b[j] = Ops::Zero();
    }

    // The masks are cheaper to make again than to keep: eq(j) is "the lane's bit
    // length is lo + j", lt(j) "lo + j is below it (the value does not fit)".
    V m = Ops::Zero();
    auto eq = [&](int j) -> M { return Ops::CmpEq(m, width[j]); };
    auto lt = [&](int j) -> M { return Ops::CmpGt(m, width[j]); };

    // The narrowings from row j: to widths lo + j - 1 and lo + j - 2 where those
    // exist. low1 and low2 are A(lo - 1) and A(lo - 2) of the current step.
    V low1 = Ops::Zero();
    V low2 = Ops::Zero();
    auto narrowings = [](int j) { return High || j >= 2 ? 2 : j; };
    auto below = [&](int j, int d) -> V { return j >= d ? a[j - d] : (d - j == 1 ? low1 : low2); };

    // One step back through the window at position i: fills a and b for i from the
    // rows of i + 1. Leaves in fitB the B costs of the fitting widths before the
    // forced rows overwrite them (the top choice needs them).
    auto step = [&](int i, V* fitB) QSX_INLINE_STEP {
        m = Ops::Load(bits + i);
        // A: a fitting value costs k + 1 at the same width; a value that does not fit
        // costs the escape plus the cheaper of widths m and m + 1.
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
        if constexpr (High) {
            low1 = Ops::Add(widen, Ops::Set(static_cast<int16_t>(lo + 4))); // widen + (lo - 1) + 5
            low2 = Ops::Add(widen, Ops::Set(static_cast<int16_t>(lo + 3))); // widen + (lo - 2) + 5
        }
        // B: staying, or narrowing by one or two (which leaves no narrowing).
        V widenB = Ops::Zero();
#pragma GCC unroll 16
        for (int j = 0; j < F; ++j) {
            const V stay = Ops::Add(b[j], one[j]);
            if (narrowings(j) == 0)
                b[j] = stay;
            else if (narrowings(j) == 1)
                b[j] = Ops::Min(stay, Ops::Add(below(j, 1), five[j]));
            else
                b[j] = Ops::Min(stay, Ops::Add(Ops::Min(below(j, 1), below(j, 2)), five[j]));
            if (fitB)
                fitB[j] = b[j];
            if (j >= 1)
                widenB = Ops::Pick(eq(j - 1), Ops::Min(b[j - 1], b[j]), widenB);
        }
#pragma GCC unroll 16
        for (int j = 0; j < F - 1; ++j)
            b[j] = Ops::SelectAdd(lt(j), widenB, five[j], b[j]);
    };

    for (int i = kWindowSize - 1; i >= 1; --i)
        step(i, nullptr);

    // Position 0. stay[j] is B(1, lo + j) + lo + j + 1, the cost of coding window[0]
    // at that width and going on with the narrowing still in hand.
    V stay[F];
#pragma GCC unroll 16
    for (int j = 0; j < F; ++j)
        stay[j] = Ops::Add(b[j], one[j]);
    V fitB[F];
#pragma GCC unroll 16
    for (int j = 0; j < F; ++j)
        fitB[j] = Ops::Zero();
    step(0, fitB);

    // Incoming widths below the bit length: m, or m + 1 when strictly cheaper.
    V forced = Ops::Zero();
#pragma GCC unroll 16
    for (int j = 0; j < F - 1; ++j) {
        const V up = Ops::Select(Ops::CmpGt(fitB[j], fitB[j + 1]), width[j + 1], width[j]);
        forced = Ops::Pick(eq(j), up, forced);
    }
    if constexpr (High)
        for (int k = 0; k < lo; ++k)
            Ops::StoreBytes(choice + static_cast<size_t>(k) * stride, forced);
    auto narrowTo = [&](int j, int d) -> V { return j >= d ? width[j - d] : Ops::Set(static_cast<int16_t>(lo + j - d)); };
#pragma GCC unroll 16
    for (int j = 0; j < F; ++j) {
        V pick = width[j];
        V best = stay[j];
        if (narrowings(j) >= 1) {
            const V c = Ops::Add(below(j, 1), five[j]);
            pick = Ops::Select(Ops::CmpGt(best, c), narrowTo(j, 1), pick);
            best = Ops::Min(best, c);
        }
        if (narrowings(j) >= 2) {
            const V c = Ops::Add(below(j, 2), five[j]);
            pick = Ops::Select(Ops::CmpGt(best, c), narrowTo(j, 2), pick);
        }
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

// SearchGroup with F = rows, from 2 up to kSearchWidths (kSearchWidths - 2 when
// High: lo is at least 2 then).
template <class Ops, bool High, int F = 2>
inline void SearchRows(int rows, const int16_t* at, int lo, uint8_t* out, size_t stride)
{
    if constexpr (F < (High ? kSearchWidths - 2 : kSearchWidths)) {
        if (rows > F) {
            SearchRows<Ops, High, F + 1>(rows, at, lo, out, stride);
            return;
        }
    }
    SearchGroup<Ops, F, High>(at, lo, out, stride);
}

template <class Ops>
void SearchPositions(const int16_t* bits, size_t count, uint8_t* choice, size_t stride, uint8_t* limit)
{
    constexpr size_t lanes = Ops::kLanes;
    for (size_t p = 0, g = 0; p < count; p += lanes, ++g) {
        int widest = 0;
        int narrowest = kSearchWidths;
        for (size_t i = p; i < p + lanes + kWindowSize - 1; ++i) {
            widest = bits[i] > widest ? bits[i] : widest;
            narrowest = bits[i] < narrowest ? bits[i] : narrowest;
        }
        const int w = GroupWidths(widest);
        limit[g] = static_cast<uint8_t>(w);
        const int16_t* at = bits + p;
        uint8_t* out = choice + p;
        if (narrowest >= 2 && w - narrowest >= 2)
            SearchRows<Ops, true>(w - narrowest, at, narrowest, out, stride);
        else
            SearchRows<Ops, false>(w, at, 0, out, stride);
    }
}

} // namespace
