// Display columns of UTF-8 text.
#include "textwidth.h"

#include "report.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace cli {

namespace {

// UTF-8 text is measured, escaped and cut by terminal columns rather than by bytes. The functions
// share one forward walk: DecodeAt reads a sequence, and the caller steps over its length, or over
// a single byte when the sequence is invalid. CodePointColumns turns a code point into a width by
// looking it up in two tables of inclusive ranges. KeepEndColumns builds on DisplayColumns, so
// cutting and measuring agree. Nothing is kept between calls.
struct Range {
    uint32_t first, last;
};

// Zero width: combining marks, zero-width spaces and joiners, variation selectors.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0900, 0x0902},
    {0x093A, 0x093A}, {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0957},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20F0}, {0x302A, 0x302D},
    {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// Two columns: East Asian wide and full-width, and the emoji that terminals draw wide.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x3096},   {0x309B, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF},
    {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A},
    {0x1F200, 0x1F202}, {0x1F210, 0x1F23B}, {0x1F240, 0x1F248}, {0x1F250, 0x1F251}, {0x1F260, 0x1F265},
    {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA},
    {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440},
    {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A},
    {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC},
    {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC},
    {0x1F7E0, 0x1F7EB}, {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF},
    {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Binary search in a table whose ranges must be sorted by first and must not overlap; a range
// added out of order makes lookups fail silently. upper_bound finds the first range starting after
// c, so only the one before it can hold c. For 0x0484 that is 0x0483 to 0x0489, a hit; for 0x0370
// it is 0x0300 to 0x036F, a miss. When r is the table's start, c lies below every range.
template <size_t N>
bool In(const Range (&table)[N], uint32_t c)
{
    const Range* end = table + N;
    const Range* r = std::upper_bound(table, end, c, [](uint32_t v, const Range& x) { return v < x.first; });
    return r != table && c <= std::prev(r)->last;
}

// The code point of the valid UTF-8 sequence at text[at] and its length; 0 for a length
// when the bytes there are no valid sequence (a stray continuation byte, a sequence cut
// short, an overlong form, a surrogate, past U+10FFFF).
size_t DecodeAt(const std::string& text, size_t at, uint32_t& c)
{
    // The cast matters: where char is signed, bytes from 0x80 up would be negative and fail the
    // range tests below. The caller guarantees that at is inside the text.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b = byte(at);
    size_t n = 0;
    if (b < 0x80) {
        c = b;
        // C0 and C1 are left out of the lead bytes because they could only begin overlong forms,
        // and F5 and above because they would pass U+10FFFF. Each branch keeps just the payload
        // bits of the lead byte.
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        c = b & 0x07;
    } else {
        return 0;
    }
    if (at + n > text.size())
        return 0;
    // Each continuation byte adds six bits. For C3 A9 the lead gives 0x03, and (0x03 << 6) | 0x29
    // makes 0xE9. On a failure c may hold a partial value, so callers must look at the returned
    // length first.
    for (size_t i = 1; i < n; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    // The smallest code point that needs each length, indexed by n. E0 80 80 decodes to 0, below
    // 0x800, and is refused as overlong; ED A0 80 decodes to 0xD800 and is refused as a surrogate.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return n;
}

} // namespace

int CodePointColumns(uint32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return 0;
    // Both tables start at or after 0x300, so Latin text skips the searches.
    if (c < 0x300)
        return 1;
    // Zero width must be asked first, since the tables overlap: 0x302A is a combining mark but
    // also lies in the wide range 0x2E80 to 0x303E.
    if (In(kZeroWidth, c))
        return 0;
    return In(kWide, c) ? 2 : 1;
}

std::string ShownText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        uint32_t c = 0;
        const size_t n = DecodeAt(text, at, c);
        // Only one byte is consumed here, so decoding can resume at the very next one. A text
        // ending in the cut-off sequence E3 81 comes out as \xE3\x81, eight columns.
        if (n == 0) {
            out += Printf("\\x%02X", static_cast<unsigned char>(text[at]));
            ++at;
        } else {
            out += n == 1 ? Escaped(text.substr(at, 1)) : text.substr(at, n);
            at += n;
        }
    }
    return out;
}

size_t DisplayColumns(const std::string& text)
{
    size_t columns = 0;
    for (size_t at = 0; at < text.size();) {
        uint32_t c = 0;
        const size_t n = DecodeAt(text, at, c);
        // An invalid byte counts as one column, so the walk still advances and gives a result on
        // text that did not go through ShownText.
        columns += n ? static_cast<size_t>(CodePointColumns(c)) : 1;
        at += n ? n : 1;
    }
    return columns;
}

std::string KeepEndColumns(const std::string& text, size_t columns)
{
    if (DisplayColumns(text) <= columns)
        return text;
    // There is no room for the dots and a character as well, so the result is dots alone: two
    // columns give "..", none gives an empty string.
    if (columns <= 3)
        return std::string(columns, '.');
    // The characters from the end while they fit in columns - 3.
    std::vector<size_t> starts;
    // Character starts are collected going forward, because DecodeAt only reads from a start; the
    // loop below then visits them from the end.
    for (size_t at = 0; at < text.size();) {
        uint32_t c = 0;
        const size_t n = DecodeAt(text, at, c);
        starts.push_back(at);
        at += n ? n : 1;
    }
    size_t used = 0;
    size_t keep = text.size();
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
        // keep is the start of the character accepted before, so this substring is exactly one
        // character. A wide one that would overrun ends the loop, and the result may then be a
        // column short: ten columns of three CJK characters and ".wav" cut to 8 leave 5 after the
        // dots; ".wav" takes 4, the next character needs 2, and the result covers 7.
        const size_t w = DisplayColumns(text.substr(*it, keep - *it));
        if (used + w > columns - 3)
            break;
        used += w;
        keep = *it;
    }
    // A combining mark left at the front would sit on the last dot.
    for (uint32_t c = 0; keep < text.size();) {
        const size_t n = DecodeAt(text, keep, c);
        if (n == 0 || CodePointColumns(c) != 0)
            break;
        keep += n;
    }
    return "..." + text.substr(keep);
}

} // namespace cli
