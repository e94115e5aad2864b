#pragma once
// Strict reading of JSON objects for every record that is stored or sent.
// A wrong type, a fractional number where an integer is wanted, or null
// where a key is required fails the whole value with a DecodeError whose
// message names the key path. Unknown keys are ignored by the callers.

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "platform/Uuid.h"

namespace kestrand {

// How dates are written: seconds since 2001-01-01 as a JSON number (service
// <-> filter, requests), or ISO 8601 text with whole seconds (replies to the
// app).
enum class DateForm { number, iso8601 };

class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace json_read {

using Json = nlohmann::json;

// The object itself must be an object; `what` names it in errors.
const Json& object(const Json& value, const std::string& what);

// Required keys: missing, null or mistyped fail.
const Json& required(const Json& obj, const char* key);
std::string string(const Json& obj, const char* key);
bool boolean(const Json& obj, const char* key);
std::int64_t integer(const Json& obj, const char* key);
double number(const Json& obj, const char* key);
Uuid uuid(const Json& obj, const char* key);
Date date(const Json& obj, const char* key, DateForm form);
std::vector<std::string> strings(const Json& obj, const char* key);
// strings(), moving the texts out of obj instead of copying them: for a
// value read once, such as a pasted list of a million hosts.
std::vector<std::string> takeStrings(Json& obj, const char* key);
std::vector<Uuid> uuids(const Json& obj, const char* key);
std::vector<std::int64_t> integers(const Json& obj, const char* key);

// Optional keys: missing or null give nullopt / an empty array; a present
// value of the wrong type still fails.
bool has(const Json& obj, const char* key);
std::optional<std::string> optionalString(const Json& obj, const char* key);
std::optional<bool> optionalBoolean(const Json& obj, const char* key);
std::optional<std::int64_t> optionalInteger(const Json& obj, const char* key);
std::optional<Uuid> optionalUuid(const Json& obj, const char* key);
std::optional<Date> optionalDate(const Json& obj, const char* key, DateForm form);
std::vector<std::string> optionalStrings(const Json& obj, const char* key);
std::vector<Uuid> optionalUuids(const Json& obj, const char* key);

// Nested values: runs read() and puts `path` in front of the key path of
// any DecodeError it throws ("blocks[2]" and "hosts: ..." give
// "blocks[2].hosts: ...").
std::string joinPath(const std::string& path, const std::string& message);
template <typename Read>
auto within(const std::string& path, Read&& read) -> decltype(read()) {
    try {
        return read();
    } catch (const DecodeError& e) {
        throw DecodeError(joinPath(path, e.what()));
    }
}

// Value forms, for array elements and nested values.
std::string asString(const Json& value, const std::string& what);
std::int64_t asInteger(const Json& value, const std::string& what);
Uuid asUuid(const Json& value, const std::string& what);
Date asDate(const Json& value, DateForm form, const std::string& what);

}  // namespace json_read

// Writing dates in either form; ISO 8601 is UTC with whole seconds
// ("2024-03-10T07:00:00Z").
nlohmann::json dateToJson(Date d, DateForm form);
std::string iso8601(Date d);
std::optional<Date> parseIso8601(const std::string& text);

}  // namespace kestrand
