#pragma once
// Turns typed or pasted text (one address, a copied list, numbered lines,
// whole links, comma-separated addresses) into bare host names that a list
// can hold, and reports the lines in which nothing usable was found.
//
//   auto r = WebsiteAddress::read("1. https://www.Example.com/a?b\nhello");
//   r.addresses  // {"example.com"}
//   r.skipped    // {"hello"}

#include <string>
#include <string_view>
#include <vector>

namespace kestrand {

class WebsiteAddress {
public:
    struct Reading {
        std::vector<std::string> addresses;  // valid hosts, first-seen order, once each
        std::vector<std::string> skipped;    // lines without one, trimmed, repeats kept

        friend bool operator==(const Reading&, const Reading&) = default;
    };

    WebsiteAddress() = delete;

    // Never fails; text that is not UTF-8 is read with U+FFFD in place of
    // the bad bytes.
    static Reading read(std::string_view text);

    // The candidate host in one token, lower-cased and stripped of list
    // numbering, surrounding punctuation, scheme, user part, path, query,
    // fragment, port and a leading "www."; may be empty.
    static std::string normalizedHost(std::string_view token);

    // At least two dot-separated labels of 1 to 63 letters, numbers and
    // inner hyphens; the last of at least two letters and letters only.
    static bool isValidHost(std::string_view host);
};

}  // namespace kestrand
