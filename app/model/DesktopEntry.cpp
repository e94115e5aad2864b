/*
 * Reads the main group of a desktop entry file into a DesktopEntry and picks the name to show for
 * a locale. parse() splits the text into lines, follows which group it is in and hands the first
 * value of each key to apply(), which keeps the few keys it knows and ignores the rest.
 * Translations are stored under the text between the brackets, and nameFor() later builds
 * candidate keys in that same form to look them up.
 */
#include "app/model/DesktopEntry.h"

#include <set>
#include <vector>

#include "platform/Text.h"

namespace kestrand {

namespace {

constexpr std::string_view mainGroup = "[Desktop Entry]";

std::string_view trimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The views point into the text, which must outlive them. A last line without a line feed is kept,
// a final line feed adds no empty line, and one carriage return before the break is dropped.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        auto line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        start = end + 1;
    }
    return out;
}

// The escapes of string values: \s \n \t \r \\ ; any other backslash stays.
std::string unescaped(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        // Stepping past the escaped character keeps it from being read again: two backslashes
        // followed by n give one backslash and an n, not a line feed.
        switch (value[++i]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            default:
                out += '\\';
                out += value[i];
        }
    }
    return out;
}

// Any other text counts as false, including "True".
bool boolean(std::string_view value) { return value == "true" || value == "1"; }

struct LocaleParts {
    std::string language;
    std::string country;
    std::string modifier;
};

// The parts are cut from the right: "pt_BR.UTF-8@latin" first gives the modifier "latin", then
// loses ".UTF-8", then splits into "BR" and "pt". Cutting at the dot first would throw the
// modifier away with the encoding.
LocaleParts localeParts(std::string_view locale) {
    LocaleParts parts;
    if (const auto at = locale.find('@'); at != std::string_view::npos) {
        parts.modifier = locale.substr(at + 1);
        locale = locale.substr(0, at);
    }
    if (const auto dot = locale.find('.'); dot != std::string_view::npos) locale = locale.substr(0, dot);
    if (const auto underscore = locale.find('_'); underscore != std::string_view::npos) {
        parts.country = locale.substr(underscore + 1);
        locale = locale.substr(0, underscore);
    }
    parts.language = locale;
    return parts;
}

void apply(DesktopEntry& entry, std::string_view key, std::string_view value) {
    if (key == "Type") {
        entry.type = value;
    } else if (key == "Name") {
        entry.name = unescaped(value);
    } else if (key.starts_with("Name[") && key.ends_with(']')) {
        // "Name[" takes 5 characters and the closing bracket 1, so "Name[de]" with its 8
        // characters yields the 2 from position 5, "de". The two tests together ensure at least 6
        // characters, so the subtraction cannot wrap.
        entry.localeNames.emplace(key.substr(5, key.size() - 6), unescaped(value));
    } else if (key == "Icon") {
        entry.icon = unescaped(value);
    } else if (key == "NoDisplay") {
        entry.noDisplay = boolean(value);
    } else if (key == "Hidden") {
        entry.hidden = boolean(value);
    }
}

}  // namespace

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text) {
    if (!text::isValidUtf8(text)) return std::nullopt;
    DesktopEntry entry;
    bool seenGroup = false;
    bool inMainGroup = false;
    // The set lasts for the whole parse, so if the main group appears twice, the values from its
    // first appearance still count. Its views point into the text.
    std::set<std::string_view> seenKeys;
    for (auto line : lines(text)) {
        const auto trimmed = trimSpaces(line);
        if (trimmed.empty() || trimmed.front() == '#') continue;
        // Past the main group only groups this scan never reads follow (an
        // action, a vendor's own): a malformed line there costs the entry
        // nothing, so it is skipped rather than taken as a broken file.
        const bool outsideMainGroup = seenGroup && !inMainGroup;
        if (trimmed.front() == '[') {
            if (trimmed.back() != ']') {
                if (outsideMainGroup) continue;
                return std::nullopt;
            }
            // Only the first header has to be the main group; later ones may have any name.
            if (!seenGroup && trimmed != mainGroup) return std::nullopt;
            seenGroup = true;
            inMainGroup = trimmed == mainGroup;
            continue;
        }
        if (outsideMainGroup) continue;
        const auto equals = trimmed.find('=');
        // This rejects a key before the first header, a line without "=" and one with nothing
        // before it.
        if (!seenGroup || equals == std::string_view::npos || equals == 0) return std::nullopt;
        // Keys and values trim the blanks around "="; the first of a
        // repeated key counts.
        const auto key = trimSpaces(trimmed.substr(0, equals));
        const auto value = trimSpaces(trimmed.substr(equals + 1));
        if (seenKeys.insert(key).second) apply(entry, key, value);
    }
    // Empty text, or text with only blanks and comments, gets here without having met a header.
    if (!seenGroup) return std::nullopt;
    return entry;
}

std::string DesktopEntry::nameFor(std::string_view locale) const {
    const auto parts = localeParts(locale);
    std::vector<std::string> keys;
    // Without a language, as in an empty locale, there are no candidates and the plain name is
    // returned.
    if (!parts.language.empty()) {
        const auto withCountry = parts.language + (parts.country.empty() ? "" : "_" + parts.country);
        // The candidates run from most to least specific, and the first hit wins: "de_DE.UTF-8"
        // tries "de_DE" and then "de".
        if (!parts.country.empty() && !parts.modifier.empty()) keys.push_back(withCountry + "@" + parts.modifier);
        if (!parts.country.empty()) keys.push_back(withCountry);
        if (!parts.modifier.empty()) keys.push_back(parts.language + "@" + parts.modifier);
        keys.push_back(parts.language);
    }
    for (const auto& key : keys) {
        const auto it = localeNames.find(key);
        // An empty translation is passed over, so "Name[de]=" does not hide a later candidate or
        // the plain name.
        if (it != localeNames.end() && !it->second.empty()) return it->second;
    }
    return name;
}

bool DesktopEntry::isListedApplication() const {
    return type == "Application" && !noDisplay && !hidden && !name.empty();
}

}  // namespace kestrand
