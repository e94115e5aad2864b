#pragma once
// The list file as a whole: {"lists": [...], "version": 1}, pretty-printed
// with sorted keys. Pure encoding and decoding; ListStore does the I/O.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/StoredList.h"

namespace kestrand {

struct StoredFile {
    // The version this build writes. A file with a higher version comes from
    // a newer Kestrand: it is read when its layout is readable, but never
    // overwritten.
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;
    std::vector<StoredList> lists;

    friend bool operator==(const StoredFile&, const StoredFile&) = default;

    std::string encoded() const;
    // Throws DecodeError for text that is not JSON, a missing required key
    // or a wrong type anywhere. The version's value is not checked.
    static StoredFile decoded(std::string_view text);
    // The integer "version" of a JSON object, even when the rest of the file
    // does not read; none when there is no such number.
    static std::optional<std::int64_t> versionOf(std::string_view text);
};

}  // namespace kestrand
