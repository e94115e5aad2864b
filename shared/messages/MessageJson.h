#pragma once
// Turning message JSON into the text that travels and back. Messages are
// never pretty-printed; text that is not valid UTF-8 (a host name read from
// packet bytes, say) is repaired with U+FFFD instead of failing the write.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/JsonRead.h"

namespace kestrand {

std::string messageText(const nlohmann::ordered_json& value);

// The JSON value of a message's text; DecodeError when it is not JSON
// (the empty text included).
nlohmann::json parseMessage(std::string_view text);
// The same, with the strings of the outermost object's array under `key`
// set aside (json_text::parseJson()): a command's pasted host list.
nlohmann::json parseMessage(std::string_view text, std::string_view key,
                            std::optional<std::vector<std::string>>& aside);

// A required 32-bit signed integer (process ids); DecodeError when it is
// missing, of another type or out of range.
std::int32_t readInt32(const nlohmann::json& obj, const char* key);

}  // namespace kestrand
