// A small writer of self-contained SVG documents: nested elements with attributes,
// text, and path data, all escaped so any file name makes well-formed XML.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace cli {

using SvgAttributes = std::vector<std::pair<std::string, std::string>>;

// A number as SVG wants it: at most one decimal, no trailing ".0", no "-0".
std::string SvgNumber(double value);

// Text made fit for XML character data and attribute values: markup characters
// escaped, bytes that are not UTF-8 and control characters XML forbids replaced by
// U+FFFD.
std::string XmlEscape(const std::string& text);

// Path data ("d"): absolute moves and lines, coordinates rounded to a tenth.
class SvgPath {
public:
    SvgPath& MoveTo(double x, double y);
    SvgPath& LineTo(double x, double y);
    SvgPath& Close();
    bool Empty() const { return data.empty(); }
    const std::string& Data() const { return data; }

private:
    void Point(char command, double x, double y);
    std::string data;
    char last = 0;
};

class SvgWriter {
public:
    // Starts the document: an <svg> root of the given size in pixels.
    SvgWriter(double width, double height);

    void Open(const std::string& name, const SvgAttributes& attributes = {});
    // Closes the element opened last.
    void Close();
    // An element without content.
    void Element(const std::string& name, const SvgAttributes& attributes);
    // <text> at x, y holding text.
    void Text(double x, double y, const std::string& text, const SvgAttributes& attributes = {});
    // <path d=...>; nothing for an empty path.
    void Path(const SvgPath& path, const SvgAttributes& attributes);

    // Closes what is still open and returns the document; the writer is then spent.
    std::string Finish();

private:
    void StartTag(const std::string& name, const SvgAttributes& attributes);
    std::string out;
    std::vector<std::string> open;
};

} // namespace cli
