#pragma once
// Turning message JSON into the text that travels and back. Messages are
// never pretty-printed; text that is not valid UTF-8 (a host name read from
// packet bytes, say) is repaired with U+FFFD instead of failing the write.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/JsonRead.h"

namespace kestrand {

std::string messageText(const nlohmann::ordered_json& value);

// The JSON value of a message's text; DecodeError when it is not JSON
// (the empty text included).
nlohmann::json parseMessage(std::string_view text);

// A required 32-bit signed integer (process ids); DecodeError when it is
// missing, of another type or out of range.
std::int32_t readInt32(const nlohmann::json& obj, const char* key);

}  // namespace kestrand
