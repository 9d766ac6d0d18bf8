// String-table texts and the format filler.
#include "texts.h"

#include "utf16.h"

#include <vector>

// Carries texts between the string table and the dialogs: LoadText narrows the wide resource to
// UTF-8, FillFormat puts values into a format, and ShowMessage and SetItemText widen the result
// just before the system call.
std::string LoadText(UINT id)
{
    // The longest texts (the first-run message, the problem boxes' headings) fit easily.
    wchar_t text[1024];
    const int length = LoadStringW(GetModuleHandleW(nullptr), id, text, sizeof text / sizeof text[0]);
    return fsys::Narrow(std::wstring(text, length > 0 ? static_cast<size_t>(length) : 0));
}

int ShowMessage(HWND owner, const std::string& text, const std::string& caption, UINT flags)
{
    return MessageBoxW(owner, fsys::Widen(text).c_str(), fsys::Widen(caption).c_str(), flags);
}

void SetItemText(HWND dialog, int id, const std::string& text)
{
    SetDlgItemTextW(dialog, id, fsys::Widen(text).c_str());
}

std::string FillFormat(const std::string& format, std::initializer_list<std::string> fields)
{
    const std::vector<std::string> values(fields);
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        // A "%" at the very end yields '\0' here and is copied as text. With the single field "3",
        // "%d of %d" becomes "3 of %d": next has reached values.size(), so the second specifier is
        // copied character by character.
        const char conversion = i + 1 < format.size() && format[i] == '%' ? format[i + 1] : '\0';
        if ((conversion == 'd' || conversion == 's') && next < values.size()) {
            out += values[next++];
            ++i;
        } else if (conversion == '%') {
            out += '%';
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}
