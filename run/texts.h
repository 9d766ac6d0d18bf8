// The user-visible texts of the Windows programs: string-table loading and the filling
// of a loaded format.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>

// Texts are UTF-8 inside the program and go to the system through the wide calls, so
// that names in any script show as they are.

// String id of this program's string table; empty when there is no such string.
std::string LoadText(UINT id);
// MessageBoxW with UTF-8 texts.
int ShowMessage(HWND owner, const std::string& text, const std::string& caption, UINT flags);
// SetDlgItemTextW with a UTF-8 text.
void SetItemText(HWND dialog, int id, const std::string& text);

// format with each "%d" or "%s" replaced by the next of fields, in order, and "%%" by
// "%". Not printf: the fields go in as they stand (a "%" in a folder name is harmless),
// and a specifier beyond the fields, or of another kind, stays as text instead of
// reading past them, so an edited resource cannot break the program.
std::string FillFormat(const std::string& format, std::initializer_list<std::string> fields);
