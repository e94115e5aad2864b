#pragma once
// JSON text written and read without nlohmann's per-character lexer, for
// the frames and messages that carry a whole plan (a pasted host list of a
// million entries is some 30 MB of text, escaped once more inside a frame).
//
// Both halves are bound to nlohmann's own behaviour, byte for byte:
// appendQuoted() writes what nlohmann::json::dump() writes for a string
// (no ASCII escaping, invalid UTF-8 replaced by U+FFFD), and parseJson()
// accepts exactly what nlohmann::json::parse() accepts and gives the same
// value. Text it refuses is parsed again by nlohmann, so that every error
// is nlohmann's own exception with its own message.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrand::json_text {

// Thrown by parseJson() when an array or object opens at nesting depth
// maxDepth (the outermost value being depth 0), before anything inside it
// is read.
class TooDeep : public std::exception {
public:
    const char* what() const noexcept override { return "The JSON text nests too deep."; }
};

// Thrown by parseJson() when the text holds more than maxValues values
// (arrays, objects and members all count), as soon as one more begins.
class TooMany : public std::exception {
public:
    const char* what() const noexcept override { return "The JSON text holds too many values."; }
};

// The size of appendQuoted()'s output for valid UTF-8 text, quotes
// included, counted eight bytes at a time.
std::size_t quotedSize(std::string_view text);

// Appends `text` as a JSON string, quotes included.
void appendQuoted(std::string& out, std::string_view text);
// The same without the quotes: the text as it stands between them.
void appendEscaped(std::string& out, std::string_view text);
std::string quoted(std::string_view text);

// Appends a number or a Boolean as nlohmann writes it.
void appendInteger(std::string& out, std::int64_t value);
void appendNumber(std::string& out, double value);
void appendBoolean(std::string& out, bool value);

// Writes one JSON object into `out`, member by member in the order the
// caller gives; the caller appends each member's value after key().
class ObjectWriter {
public:
    explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
    // Writes the separator and "name": and returns the text to append the
    // value to. `name` is plain ASCII.
    std::string& key(std::string_view name);
    void end() { out_ += '}'; }

private:
    std::string& out_;
    bool first_ = true;
};

// The value of one JSON text. Throws TooDeep, or nlohmann::json::exception
// for text that is not JSON.
nlohmann::json parseJson(std::string_view text, int maxDepth);
// The same, and throws TooMany past `maxValues` values: a text whose every
// few bytes are a value of their own costs many times its size once read.
nlohmann::json parseJson(std::string_view text, int maxDepth, std::size_t maxValues);

// parseJson(), but an array of nothing but strings under `key` in the
// outermost object is not built as JSON values: its texts go to `aside`
// and the value holds an empty array in its place. A key given twice
// keeps its last value, as ever; `aside` is none when the value holds the
// key's value itself (not an array of strings, no such key, or text left
// to nlohmann). For a pasted host list, this saves a JSON value per host.
nlohmann::json parseJson(std::string_view text, int maxDepth, std::string_view key,
                         std::optional<std::vector<std::string>>& aside,
                         std::size_t maxValues = static_cast<std::size_t>(-1));

}  // namespace kestrand::json_text
