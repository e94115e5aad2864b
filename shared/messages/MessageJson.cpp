#include "messages/MessageJson.h"

#include <fmt/format.h>

#include <limits>

namespace kestrand {

std::string messageText(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

nlohmann::json parseMessage(std::string_view text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        throw DecodeError(fmt::format("The message is not JSON: {}", error.what()));
    }
}

std::int32_t readInt32(const nlohmann::json& obj, const char* key) {
    const std::int64_t value = json_read::integer(obj, key);
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        throw DecodeError(fmt::format("\"{}\" is outside the range of a 32-bit integer", key));
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace kestrand
