// Reads arbitrary bytes as a plan in both date forms. Whatever decodes must
// encode and decode again to an equal plan, and the plan queries must run
// on it without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plan/PlanJson.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool zoneFixed = [] {
        Calendar::setZoneSource([] { return std::string("America/New_York"); });
        return true;
    }();
    (void)zoneFixed;
    const auto input = nlohmann::json::parse(data, data + size, nullptr, false);
    if (input.is_discarded()) return 0;
    roundTrip(input, DateForm::number);
    roundTrip(input, DateForm::iso8601);
    lists(input);
    return 0;
}
