// How many terminal columns a UTF-8 text covers: the progress line is measured and cut
// by these, so a name in CJK or with emoji (two columns a character) never wraps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cli {

// Columns one code point covers, as wcwidth gives them in a UTF-8 locale: 0 for
// combining marks and zero-width characters, 2 for East Asian wide and full-width
// characters and emoji, 1 for the rest. Control characters count 0; callers show them
// escaped first. Built in, so qsx.exe and a C locale measure alike.
int CodePointColumns(uint32_t c);

// A name as the progress line shows it: control characters escaped as messages escape
// them (\n, \t, \x1B), and each byte that is not part of valid UTF-8 as \xNN, so what
// is measured is what the terminal draws.
std::string ShownText(const std::string& text);

// Columns of a text of valid UTF-8 (ShownText's result).
size_t DisplayColumns(const std::string& text);

// text cut to at most columns, keeping its end (a file name's end tells most), with
// "..." in front where it was cut; never splits a character.
std::string KeepEndColumns(const std::string& text, size_t columns);

} // namespace cli
