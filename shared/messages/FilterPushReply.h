#pragma once
// The filter's answer to a plan push, from which the service judges the
// filter's health.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kestrand {

struct FilterPushReply {
    enum class Provider { notStarted, running, stopped };

    std::optional<std::int64_t> heldRevision;
    std::optional<std::string> refusal;
    Provider provider = Provider::notStarted;
    double processAge = 0.0;  // seconds
    // Why the filter could not save the plan it took; it enforces that plan
    // all the same, but a restart brings back its older saved copy.
    std::optional<std::string> saveProblem = std::nullopt;

    friend bool operator==(const FilterPushReply&, const FilterPushReply&) = default;

    static std::string_view rawValue(Provider provider);
    // Exactly one of the three words (case-sensitive), else none.
    static std::optional<Provider> providerFromRaw(std::string_view word);
};

nlohmann::ordered_json toJson(const FilterPushReply& reply);
// Strict about the provider: a word outside the three fails the whole
// reply, unlike the health word.
FilterPushReply filterPushReplyFromJson(const nlohmann::json& value);

}  // namespace kestrand
