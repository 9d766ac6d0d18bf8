// A small writer of self-contained SVG documents.
#include "svgwriter.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace cli {

// Builds an SVG document in one string, in the order of the calls. The constructor writes the XML
// declaration and opens the root svg element; Open pushes a name on a stack, Close pops it and
// writes its end tag, and Finish closes what is still open and hands the string over. Start tags
// pass through StartTag, which escapes the attribute values, and path data is gathered apart in an
// SvgPath before Path writes it as one element. Coordinates are rounded to tenths.
std::string SvgNumber(double value)
{
    if (!std::isfinite(value))
        return "0";
    // Working in whole tenths drops a needless ".0" and a negative zero: 12.34 gives 123 and
    // "12.3", 5.0 gives "5", -0.04 gives "0".
    const long long tenths = std::llround(value * 10.0);
    if (tenths == 0)
        return "0";
    // Negated as unsigned, because the lowest long long has no positive counterpart.
    const unsigned long long magnitude =
        tenths < 0 ? 0ULL - static_cast<unsigned long long>(tenths) : static_cast<unsigned long long>(tenths);
    // The sign is written apart, since -3 tenths has a whole part of 0 and would lose it: "-0.3".
    std::string text = (tenths < 0 ? "-" : "") + std::to_string(magnitude / 10);
    if (magnitude % 10)
        text += "." + std::to_string(magnitude % 10);
    return text;
}

namespace {

// Length of the well-formed UTF-8 sequence at text[i] (its code point in cp), or 0.
size_t Utf8Sequence(const std::string& text, size_t i, uint32_t& cp)
{
    const unsigned char b = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    uint32_t min = 0;
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    if ((b & 0xE0) == 0xC0) {
        length = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Refuses overlong forms (C0 80 decodes to 0, below the 0x80 its length requires), surrogates
    // and values past the Unicode range.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::string XmlEscape(const std::string& text)
{
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        const size_t n = Utf8Sequence(text, i, cp);
        if (n == 0) {
            out += kReplacement;
            // Only one byte is skipped, so a valid character right after a broken sequence
            // survives: E2 82 41 gives two replacements, then "A".
            ++i;
            continue;
        }
        const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp != 0xFFFE && cp != 0xFFFF);
        if (!allowed)
            out += kReplacement;
        else if (cp == '&')
            out += "&amp;";
        else if (cp == '<')
            out += "&lt;";
        else if (cp == '>')
            out += "&gt;";
        else if (cp == '"')
            out += "&quot;";
        else
            out.append(text, i, n);
        i += n;
    }
    return out;
}

void SvgPath::Point(char command, double x, double y)
{
    // A repeated command letter is left out, with a space in its place: a move and two lines give
    // "M1 2L3 4 5 6".
    if (command != last) {
        data += command;
        last = command;
    } else {
        data += ' ';
    }
    data += SvgNumber(x);
    data += ' ';
    data += SvgNumber(y);
}

SvgPath& SvgPath::MoveTo(double x, double y)
{
    Point('M', x, y);
    // Coordinates after a move are lines: the next LineTo must still say L.
    last = 0;
    return *this;
}

SvgPath& SvgPath::LineTo(double x, double y)
{
    Point('L', x, y);
    return *this;
}

SvgPath& SvgPath::Close()
{
    data += 'Z';
    // Forces the next point to write its letter again after the Z.
    last = 0;
    return *this;
}

SvgWriter::SvgWriter(double width, double height)
{
    out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    Open("svg", {{"xmlns", "http://www.w3.org/2000/svg"},
                 {"width", SvgNumber(width)},
                 {"height", SvgNumber(height)},
                 {"viewBox", "0 0 " + SvgNumber(width) + " " + SvgNumber(height)}});
}

void SvgWriter::StartTag(const std::string& name, const SvgAttributes& attributes)
{
    // Names go out as they are; only values are escaped.
    out += '<';
    out += name;
    for (const auto& a : attributes) {
        out += ' ';
        out += a.first;
        out += "=\"";
        out += XmlEscape(a.second);
        out += '"';
    }
}

void SvgWriter::Open(const std::string& name, const SvgAttributes& attributes)
{
    StartTag(name, attributes);
    out += ">\n";
    open.push_back(name);
}

void SvgWriter::Close()
{
    if (open.empty())
        return;
    out += "</" + open.back() + ">\n";
    open.pop_back();
}

void SvgWriter::Element(const std::string& name, const SvgAttributes& attributes)
{
    StartTag(name, attributes);
    out += "/>\n";
}

void SvgWriter::Text(double x, double y, const std::string& text, const SvgAttributes& attributes)
{
    SvgAttributes all = {{"x", SvgNumber(x)}, {"y", SvgNumber(y)}};
    // An attribute named x or y here would appear twice in the tag, which XML forbids.
    all.insert(all.end(), attributes.begin(), attributes.end());
    StartTag("text", all);
    out += '>';
    out += XmlEscape(text);
    out += "</text>\n";
}

void SvgWriter::Path(const SvgPath& path, const SvgAttributes& attributes)
{
    if (path.Empty())
        return;
    SvgAttributes all = {{"d", path.Data()}};
    all.insert(all.end(), attributes.begin(), attributes.end());
    Element("path", all);
}

std::string SvgWriter::Finish()
{
    while (!open.empty())
        Close();
    // A member is not moved implicitly on return. The writer's text is gone afterwards, so this is
    // the last call.
    return std::move(out);
}

} // namespace cli
