// String-table texts and the format filler.
#include "texts.h"

#include <vector>

std::string LoadText(UINT id)
{
    // The longest texts (the first-run message, the problem boxes' headings) fit easily.
    char text[1024];
    const int length = LoadStringA(GetModuleHandleA(nullptr), id, text, sizeof text);
    return std::string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

std::string FillFormat(const std::string& format, std::initializer_list<std::string> fields)
{
    const std::vector<std::string> values(fields);
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        const char spec = i + 1 < format.size() && format[i] == '%' ? format[i + 1] : '\0';
        if ((spec == 'd' || spec == 's') && next < values.size()) {
            out += values[next++];
            ++i;
        } else if (spec == '%') {
            out += '%';
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}
