/*
 * Converts the whole list file between JSON text and StoredFile, leaving each list to StoredList.
 * decoded() is strict and reports failures as DecodeError, while versionOf() is lenient, so the
 * version can be learned from a file whose lists do not read.
 */
#include "app/model/StoredFile.h"

#include <nlohmann/json.hpp>

#include <string>

#include "platform/JsonRead.h"

namespace kestrand {

namespace {

// Turns the JSON library's exception into DecodeError, so callers of decoded() have one type to
// catch.
nlohmann::json parsed(std::string_view text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw DecodeError(std::string("the list file is not JSON: ") + e.what());
    }
}

}  // namespace

std::string StoredFile::encoded() const {
    nlohmann::json listsJson = nlohmann::json::array();
    for (const StoredList& list : lists) listsJson.push_back(list.toJson());
    const nlohmann::json file{{"version", version}, {"lists", std::move(listsJson)}};
    // Text that is not UTF-8 cannot be written as JSON; its bad bytes become
    // U+FFFD instead of failing the whole save.
    return file.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

StoredFile StoredFile::decoded(std::string_view text) {
    const nlohmann::json value = parsed(text);
    const auto& obj = json_read::object(value, "list file");
    StoredFile file;
    file.version = json_read::integer(obj, "version");
    const auto& lists = json_read::required(obj, "lists");
    if (!lists.is_array()) throw DecodeError("lists: expected an array");
    file.lists.reserve(lists.size());
    for (std::size_t i = 0; i < lists.size(); ++i) {
        try {
            file.lists.push_back(StoredList::fromJson(lists[i]));
        } catch (const DecodeError& e) {
            // Each level puts its own position in front, so a fault in a nested app reads like
            // "lists[2].apps[0]." and then the cause.
            throw DecodeError("lists[" + std::to_string(i) + "]." + e.what());
        }
    }
    return file;
}

std::optional<std::int64_t> StoredFile::versionOf(std::string_view text) {
    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // returns none.
    const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_object()) return std::nullopt;
    try {
        return json_read::optionalInteger(value, "version");
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

}  // namespace kestrand
