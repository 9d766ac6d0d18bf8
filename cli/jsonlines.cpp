/*
 * Turns a JSON value into compact text whose only line break is the final one.
 */
#include "jsonlines.h"

namespace cli {

std::string JsonLine(const nlohmann::json& obj)
{
    return obj.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

} // namespace cli
