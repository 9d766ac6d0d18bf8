// One JSON object a line (NDJSON) for scripts reading qsx's output.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace cli {

// obj as one line of JSON, newline included. Strings that are not valid UTF-8 (file
// names are bytes on POSIX) still give valid JSON: each invalid byte becomes U+FFFD.
std::string JsonLine(const nlohmann::json& obj);

} // namespace cli
