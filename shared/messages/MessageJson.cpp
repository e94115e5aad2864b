#include "messages/MessageJson.h"

#include <fmt/format.h>

#include <limits>

#include "platform/JsonText.h"
#include "platform/ipc/Envelope.h"

namespace kestrand {

std::string messageText(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

nlohmann::json parseMessage(std::string_view text) {
    std::optional<std::vector<std::string>> none;
    return parseMessage(text, {}, none);
}

nlohmann::json parseMessage(std::string_view text, std::string_view key,
                            std::optional<std::vector<std::string>>& aside) {
    // The text inside an argument comes from the same peer as the frame
    // around it: it gets the frame's depth limit, checked as each container
    // opens, so nested brackets cost nothing before they are refused.
    try {
        return json_text::parseJson(text, ipc::Envelope::maxDepth, key, aside);
    } catch (const json_text::TooDeep&) {
        throw DecodeError(fmt::format("The message nests deeper than {} levels.", ipc::Envelope::maxDepth));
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
