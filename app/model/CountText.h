#pragma once
// Count texts such as "1 website" and "12 websites". The texts live in a
// small catalogue of plural forms keyed by their "%lld ..." pattern; the
// plural category of a count comes from the language's plural rules.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrand {

std::string websitesText(std::int64_t count);  // "%lld websites"
std::string appsText(std::int64_t count);      // "%lld apps"
std::string listsText(std::int64_t count);     // "%lld lists"

// Further keys of the screens, looked up through countText():
// "%lld blocks running", "%lld blocks active", "%lld days left",
// "%lld days remaining".

// The catalogue's text for a key and a count: the form of the count's
// plural category (falling back to "other"), or the key itself with the
// number put in when the catalogue has no entry for it.
std::string countText(std::string_view key, std::int64_t count);

}  // namespace kestrand
