#pragma once
// The service's verdict on how well the filter enforces its plan.
// heldNotSaved: the filter enforces the latest plan but could not save it,
// so a restart would bring back an older copy until the next push. Added
// after the others: a reader that does not know the word reads unknown.
// waitingForCopy: the service holds a plan (saved) that the filter has not
// taken yet; it is pushed, or waits to be, and the filter's answer is still
// within its grace time. Added last, read as unknown by older readers.

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace kestrand {

enum class FilterHealth { enforcing, behind, notFiltering, notReachable, unknown, heldNotSaved, waitingForCopy };

std::string_view rawValue(FilterHealth health);
// Exactly one of the seven words (case-sensitive), else none.
std::optional<FilterHealth> filterHealthFromRaw(std::string_view word);

nlohmann::ordered_json toJson(FilterHealth health);
// A string: its case, or unknown for a word a newer peer may send; any
// other JSON type is a DecodeError.
FilterHealth filterHealthFromJson(const nlohmann::json& value);

}  // namespace kestrand
