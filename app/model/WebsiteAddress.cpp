/*
 * Finds host names in free text by cutting it into lines, the lines into tokens, and reducing each
 * token to a candidate that is then checked. read() drives this for a whole text, with
 * normalizedHost() and isValidHost() as the two halves of the work on one token. Normalizing does
 * not validate, so a candidate has to pass isValidHost() before it counts as an address. Trimming
 * works on code points, while labels are measured in grapheme clusters. No state is kept between
 * calls.
 */
#include "app/model/WebsiteAddress.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <unordered_set>

#include "platform/Text.h"

namespace kestrand {

namespace {

constexpr std::size_t maxLabelLength = 63;

// The characters that surround an address in prose, lists and markup.
constexpr std::u32string_view punctuation =
    U"-*\u2022<>()[]{}\"'`.,;:!?\u201C\u201D";

bool isPunctuation(char32_t c) { return punctuation.find(c) != std::u32string_view::npos; }

// The numeric property, wider than the decimal digits: it also holds
// fractions, roman numerals and the numeric ideographs.
bool isNumeric(char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isSpaceOrTab(char32_t c) {
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

char32_t firstCodePoint(std::string_view character) {
    const auto cps = text::codePoints(character);
    return cps.empty() ? U'\0' : cps.front();
}

std::string encode(const std::vector<char32_t>& cps, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) out += text::fromCodePoint(cps[i]);
    return out;
}

template <typename Pred>
std::string trimCodePoints(std::string_view s, Pred drop) {
    const auto cps = text::codePoints(s);
    std::size_t from = 0;
    std::size_t to = cps.size();
    while (from < to && drop(cps[from])) ++from;
    while (to > from && drop(cps[to - 1])) --to;
    return encode(cps, from, to);
}

// Any text as valid UTF-8: bad bytes become U+FFFD, so that every later
// step counts characters on well-formed text.
std::string wellFormed(std::string_view s) {
    if (text::isValidUtf8(s)) return std::string(s);
    const auto cps = text::codePoints(s);
    return encode(cps, 0, cps.size());
}

std::vector<std::string> splitLines(std::string_view s) {
    std::vector<std::string> lines;
    std::string current;
    for (char32_t c : text::codePoints(s)) {
        if (text::isNewline(c)) {
            if (!current.empty()) lines.push_back(std::move(current));
            // A moved-from string has unspecified contents; clear() makes it empty again for the
            // next line.
            current.clear();
        } else {
            current += text::fromCodePoint(c);
        }
    }
    if (!current.empty()) lines.push_back(std::move(current));
    return lines;
}

bool isSeparator(std::string_view character) {
    return character == "," || character == ";" || character == "|" ||
           text::isWhiteSpace(firstCodePoint(character));
}

std::vector<std::string> splitTokens(std::string_view line) {
    std::vector<std::string> tokens;
    std::string current;
    for (const auto& character : text::graphemes(line)) {
        if (isSeparator(character)) {
            if (!current.empty()) tokens.push_back(std::move(current));
            current.clear();
        } else {
            current += character;
        }
    }
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

// "1.", "2)" in front of an entry; one digit at a time, so "12." stays.
std::string withoutNumbering(const std::string& s) {
    const auto characters = text::graphemes(s);
    std::size_t i = 0;
    // Looks one character ahead, hence i + 1. Numbering can repeat: "1.2)example.com" loses both
    // parts and gives "example.com".
    while (i + 1 < characters.size() && isNumeric(firstCodePoint(characters[i])) &&
           (characters[i + 1] == "." || characters[i + 1] == ")")) {
        i += 2;
    }
    if (i == 0) return s;
    std::string out;
    for (; i < characters.size(); ++i) out += characters[i];
    return out;
}

// The part of a link that names the host and port, with any user part.
// The path, query and fragment are cut off before the user part is looked
// for, so an "@" or "://" in them does not pick a host out of the path.
std::string_view authority(std::string_view s) {
    const auto scheme = s.find("://");
    const auto pathStart = s.find_first_of("/?#");
    if (scheme != std::string_view::npos && scheme + 1 == pathStart) {
        s.remove_prefix(scheme + 3);
    }
    s = s.substr(0, s.find_first_of("/?#"));
    if (const auto at = s.rfind('@'); at != std::string_view::npos) s.remove_prefix(at + 1);
    return s;
}

bool isValidLabel(const std::vector<std::string>& label) {
    if (label.empty() || label.size() > maxLabelLength) return false;
    // front() and back() need the check above: an empty label, as between the dots of "a..com",
    // has neither.
    if (label.front() == "-" || label.back() == "-") return false;
    return std::all_of(label.begin(), label.end(), [](const std::string& character) {
        // Only the first code point of a cluster is judged, so a letter followed by combining
        // marks still counts as a letter.
        const char32_t c = firstCodePoint(character);
        return character == "-" || text::isLetter(c) || isNumeric(c);
    });
}

bool isValidTopLabel(const std::vector<std::string>& label) {
    return label.size() >= 2 && std::all_of(label.begin(), label.end(), [](const std::string& character) {
               return text::isLetter(firstCodePoint(character));
           });
}

}  // namespace

WebsiteAddress::Reading WebsiteAddress::read(std::string_view input) {
    Reading reading;
    std::unordered_set<std::string> seen;
    for (const auto& line : splitLines(wellFormed(input))) {
        bool found = false;
        for (const auto& token : splitTokens(line)) {
            auto host = normalizedHost(token);
            if (host.empty() || !isValidHost(host)) continue;
            // Set for a repeated address too, so a line that holds only duplicates is not reported
            // as skipped.
            found = true;
            // insert() copies the host into the set, which leaves the original free to be moved
            // into the result.
            if (seen.insert(host).second) reading.addresses.push_back(std::move(host));
        }
        if (found) continue;
        auto trimmed = trimCodePoints(line, isSpaceOrTab);
        // A line of nothing but blanks is dropped without a report.
        if (!trimmed.empty()) reading.skipped.push_back(std::move(trimmed));
    }
    return reading;
}

std::string WebsiteAddress::normalizedHost(std::string_view token) {
    std::string s = text::lower(text::trimmed(wellFormed(token)));
    s = withoutNumbering(s);
    s = trimCodePoints(s, isPunctuation);
    // A view into s, so s must stay unchanged from here on.
    std::string_view host = authority(s);
    host = host.substr(0, host.find(':'));  // the port
    if (host.starts_with("www.")) host.remove_prefix(4);
    // Cutting can bring new punctuation to the end: "example.com./a" leaves "example.com." once
    // the path is gone.
    return trimCodePoints(host, isPunctuation);
}

bool WebsiteAddress::isValidHost(std::string_view host) {
    if (!text::isValidUtf8(host)) return false;
    // Starts with one empty label, and each dot opens another, so an empty host has one label and
    // fails the count below.
    std::vector<std::vector<std::string>> labels(1);
    for (auto& character : text::graphemes(host)) {
        if (character == ".") {
            labels.emplace_back();
        } else {
            labels.back().push_back(std::move(character));
        }
    }
    if (labels.size() < 2) return false;
    if (!std::all_of(labels.begin(), labels.end(), isValidLabel)) return false;
    return isValidTopLabel(labels.back());
}

}  // namespace kestrand
