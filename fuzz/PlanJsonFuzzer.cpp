// Reads arbitrary bytes as a plan in both date forms. Whatever decodes must
// encode and decode again to an equal plan, and the plan queries must run
// on it without fault. The service's own reader of JSON text must take and
// refuse what nlohmann takes and refuses, with the same value, and its
// writers must give nlohmann's bytes.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <string>

#include "plan/PlanJson.h"
#include "plan/PlanText.h"
#include "platform/JsonText.h"
#include "platform/Calendar.h"

using namespace kestrand;

namespace {

void roundTrip(const nlohmann::json& input, DateForm form) {
    BlockPlan plan;
    try {
        plan = blockPlanFromJson(input, form);
    } catch (const DecodeError&) {
        return;
    }
    const std::string text = toJson(plan, form).dump();
    // Decoded strings are valid UTF-8, so the strict dump and ours agree.
    if (planText(plan, form) != text) std::abort();
    // The escaped texts the service keeps are the plan's texts as they
    // stand inside a JSON string.
    const PlanWireTexts wire = planWireTexts(plan);
    const auto escaped = [](const std::string& plain) {
        const std::string quoted = nlohmann::json(plain).dump();
        return quoted.substr(1, quoted.size() - 2);
    };
    if (*wire.numbers != toJson(plan, DateForm::number).dump()) std::abort();
    if (*wire.numbersEscaped != escaped(*wire.numbers)) std::abort();
    if (*wire.textsEscaped != escaped(toJson(plan, DateForm::iso8601).dump())) std::abort();
    const auto reparsed = nlohmann::json::parse(text, nullptr, false);
    if (reparsed.is_discarded()) std::abort();
    BlockPlan back;
    try {
        back = blockPlanFromJson(reparsed, form);
    } catch (const DecodeError&) {
        std::abort();
    }
    // Dates come only from JSON numbers or ISO text, so none is NaN and
    // double equality is a fair test of a bit-exact round trip.
    if (!(back == plan)) std::abort();
    if (toJson(back, form).dump() != text) std::abort();

    // Keep the calendar walk small enough for the fuzzer's time limit.
    std::size_t ranges = 0;
    for (const auto& schedule : plan.schedules) ranges += schedule.times.ranges.size() + schedule.times.days.size();
    if (ranges > 400) return;
    const Date at = plan.blocks.empty() ? Date{731746800.0} : plan.blocks.front().start;
    (void)plan.runningBlocks(at);
    (void)plan.activeSchedules(at);
    const auto hosts = plan.blockedHosts(at);
    if (!hosts.empty()) (void)plan.blockedUntil(*hosts.begin(), at);
    (void)plan.holdsHardLock(at.adding(604800.0), at);
    const auto next = plan.nextChange(at);
    if (next && !(*next > at)) std::abort();
}

void lists(const nlohmann::json& input) {
    if (!input.is_array()) return;
    for (const auto& element : input) {
        try {
            const PlannedList list = plannedListFromJson(element);
            if (!(plannedListFromJson(nlohmann::json::parse(toJson(list).dump())) == list)) std::abort();
        } catch (const DecodeError&) {
        }
    }
}

bool sameValue(const nlohmann::json& a, const nlohmann::json& b) {
    if (a.type() != b.type()) return false;
    if (a.is_array() || a.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
            if (a.is_object() && x.key() != y.key()) return false;
            if (!sameValue(*x, *y)) return false;
        }
        return true;
    }
    return a.dump() == b.dump();
}

int depthOf(const nlohmann::json& value) {
    if (!value.is_array() && !value.is_object()) return 0;
    int deepest = 0;
    for (const auto& element : value) deepest = std::max(deepest, depthOf(element));
    return deepest + 1;
}

constexpr int maxDepth = 64;

// The reader of frames and messages against nlohmann's parser.
void sameVerdict(std::string_view bytes, const nlohmann::json& expected) {
    try {
        const nlohmann::json read = kestrand::json_text::parseJson(bytes, maxDepth);
        if (expected.is_discarded() || !sameValue(read, expected) || depthOf(read) > maxDepth) std::abort();
    } catch (const kestrand::json_text::TooDeep&) {
        // Refused for its depth: nlohmann refuses it later or finds it deep.
        if (!expected.is_discarded() && depthOf(expected) <= maxDepth) std::abort();
    } catch (const nlohmann::json::exception&) {
        if (!expected.is_discarded()) std::abort();
    }
    const std::string asText(bytes);
    if (kestrand::json_text::quoted(asText) !=
        nlohmann::json(asText).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool zoneFixed = [] {
        Calendar::setZoneSource([] { return std::string("America/New_York"); });
        return true;
    }();
    (void)zoneFixed;
    const auto input = nlohmann::json::parse(data, data + size, nullptr, false);
    sameVerdict(std::string_view(reinterpret_cast<const char*>(data), size), input);
    if (input.is_discarded()) return 0;
    roundTrip(input, DateForm::number);
    roundTrip(input, DateForm::iso8601);
    lists(input);
    return 0;
}
