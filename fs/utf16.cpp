// UTF-8 <-> UTF-16 with lone surrogates kept.
#include "utf16.h"

#include <cstdint>

namespace fsys {

namespace {

// Converts text between UTF-8 bytes and UTF-16 units without ever rejecting input. Widen lets
// DecodeUtf8 take one value at a time and advance the index, then splits values from 0x10000 up
// into a surrogate pair. Narrow joins such pairs again and has AppendUtf8 write the bytes. A lone
// surrogate passes both ways as a three-byte value, while malformed bytes become kReplacement and
// are lost.
constexpr uint32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsHighSurrogate(uint32_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}

bool IsLowSurrogate(uint32_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

// One code point (or lone surrogate) from text at i; i moves past it. Malformed
// input gives U+FFFD and moves past one byte.
uint32_t DecodeUtf8(const std::string& text, size_t& i)
{
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    // The caller must ensure i < text.size(), as the loop in Widen does.
    const uint8_t lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    size_t length = 0;
    uint32_t c = 0;
    uint32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        least = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // Checked before the loop so that no read passes the end. A cut-off sequence costs one byte at
    // a time: E2 82 at the end gives two U+FFFD.
    if (i + length > text.size()) {
        ++i;
        return kReplacement;
    }
    for (size_t k = 1; k < length; ++k) {
        const uint8_t b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            // Passes the lead byte only, so the byte that broke the sequence is decoded afresh: C3
            // 41 gives U+FFFD, then "A".
            ++i;
            return kReplacement;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // Refuses overlong forms (E0 80 80 gives 0, below 0x800) and values past the range (F4 90 80
    // 80 gives 0x110000). Surrogates pass: ED A0 80 gives 0xD800.
    if (c < least || c > 0x10FFFF) {
        ++i;
        return kReplacement;
    }
    i += length;
    return c;
}

} // namespace

std::wstring Widen(const std::string& utf8)
{
    std::wstring out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const uint32_t c = DecodeUtf8(utf8, i);
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600 after the subtraction: the upper bits give 0xD83D, the low ten
            // 0xDE00.
            out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(c);
        }
    }
    return out;
}

std::string Narrow(const std::wstring& utf16)
{
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        const uint32_t u = static_cast<uint32_t>(utf16[i]) & 0xFFFF;
        if (IsHighSurrogate(u) && i + 1 < utf16.size() && IsLowSurrogate(static_cast<uint32_t>(utf16[i + 1]) & 0xFFFF)) {
            // The increment consumes the low half, which would otherwise be written a second time
            // as a lone surrogate.
            const uint32_t low = static_cast<uint32_t>(utf16[++i]) & 0xFFFF;
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        } else {
            AppendUtf8(out, u); // a lone surrogate keeps its own three bytes
        }
    }
    return out;
}

std::string Narrow(const wchar_t* utf16)
{
    // Reads up to the first zero unit, while the wstring overload also converts zeros inside the
    // text.
    return utf16 ? Narrow(std::wstring(utf16)) : std::string();
}

} // namespace fsys
