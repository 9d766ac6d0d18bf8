// UTF-8 <-> UTF-16, for the Windows boundary: the program keeps its paths and texts as
// UTF-8 and hands the system their UTF-16 form (the "W" calls).
//
// Windows names are sequences of 16-bit units that need not be valid UTF-16: a lone
// surrogate is a legal character of a file name. Such a unit is carried in UTF-8 as its
// own three-byte sequence (as WTF-8 does), so every name the system lists converts back
// to the very same units and the file can still be opened. Bytes that are not UTF-8 at
// all become U+FFFD.
#pragma once

#include <string>

namespace fsys {

// Each element of the wide string holds one UTF-16 unit (wchar_t is 16 bits on
// Windows; elsewhere the same units are kept in wider elements, for the tests).
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);
std::string Narrow(const wchar_t* utf16); // null gives ""

} // namespace fsys
