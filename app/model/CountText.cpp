/*
 * Builds count texts by finding the key in a fixed catalogue, choosing the singular or plural
 * pattern by ICU's English rules and putting the number in place of the placeholder. The named
 * helpers only pass their key to countText(), so a key there must match its catalogue entry
 * exactly to get a singular form.
 */
#include "app/model/CountText.h"

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>

namespace kestrand {

namespace {

constexpr std::string_view placeholder = "%lld";

struct CatalogueEntry {
    std::string_view key;
    std::string_view one;
    std::string_view other;
};

// The app's texts are English; English has the categories "one" and
// "other".
constexpr std::array<CatalogueEntry, 7> catalogue{{
    {"%lld websites", "%lld website", "%lld websites"},
    {"%lld apps", "%lld app", "%lld apps"},
    {"%lld lists", "%lld list", "%lld lists"},
    {"%lld blocks running", "%lld block running", "%lld blocks running"},
    {"%lld blocks active", "%lld block active", "%lld blocks active"},
    {"%lld days left", "%lld day left", "%lld days left"},
    {"%lld days remaining", "%lld day remaining", "%lld days remaining"},
}};

// Built once, on the first call, and owned by the static, so callers must not delete the pointer.
// A failed load is kept as null and not tried again.
const icu::PluralRules* englishRules() {
    static const std::unique_ptr<icu::PluralRules> rules = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::PluralRules> r(icu::PluralRules::forLocale(icu::Locale::getEnglish(), status));
        if (U_FAILURE(status)) r.reset();
        return r;
    }();
    return rules.get();
}

// "one", "other", ...; "other" when the rules are not available.
std::string pluralCategory(std::int64_t count) {
    const auto* rules = englishRules();
    if (rules == nullptr) return "other";
    std::string category;
    rules->select(static_cast<double>(count)).toUTF8String(category);
    return category;
}

std::string withNumber(std::string_view pattern, std::int64_t count) {
    std::string out(pattern);
    // Only the first placeholder is replaced; a pattern without one comes back unchanged.
    if (const auto at = out.find(placeholder); at != std::string::npos) {
        out.replace(at, placeholder.size(), std::to_string(count));
    }
    return out;
}

}  // namespace

std::string countText(std::string_view key, std::int64_t count) {
    for (const auto& entry : catalogue) {
        if (entry.key != key) continue;
        // A count of 1 gives "1 website", while 0 and 12 are in the category "other" and give "0
        // websites" and "12 websites".
        return withNumber(pluralCategory(count) == "one" ? entry.one : entry.other, count);
    }
    // An unknown key has no singular: "%lld rules" with 1 gives "1 rules".
    return withNumber(key, count);
}

std::string websitesText(std::int64_t count) { return countText("%lld websites", count); }
std::string appsText(std::int64_t count) { return countText("%lld apps", count); }
std::string listsText(std::int64_t count) { return countText("%lld lists", count); }

}  // namespace kestrand
