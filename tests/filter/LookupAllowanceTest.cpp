/*
 * Checks that LookupAllowance grants no more than its share of lookups in a second. Each table row
 * makes one allowance and sends it bursts in time order, asking once per lookup and counting the
 * grants, so what one burst uses up is missing from the next in the same second.
 */
#include "filter/linux/LookupAllowance.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrand {
namespace {

using namespace std::chrono_literals;
using Clock = LookupAllowance::Clock;

struct Burst {
    Clock::duration at;    // from the first lookup
    std::uint32_t asks;    // lookups asked for at that moment
    std::uint32_t granted; // of them, how many may be made
};

struct AllowanceCase {
    const char* name;
    std::uint32_t perSecond;
    std::vector<Burst> bursts;
};

class LookupAllowanceCases : public testing::TestWithParam<AllowanceCase> {};

TEST_P(LookupAllowanceCases, GrantsAtMostItsShareInEachSecond) {
    const auto& c = GetParam();
    LookupAllowance allowance(c.perSecond);
    const Clock::time_point start{10s};
    for (const auto& burst : c.bursts) {
        std::uint32_t granted = 0;
        for (std::uint32_t i = 0; i < burst.asks; ++i) granted += allowance.take(start + burst.at) ? 1 : 0;
        EXPECT_EQ(granted, burst.granted) << "at " << std::chrono::duration<double>(burst.at).count() << " s";
    }
}

// With 1000 a second, 600 granted at 0 s leave 400 for the 600 asked at 900 ms. With 2 a second,
// one unused lookup and four idle seconds add nothing: five asked at 5 s still get 2.
INSTANTIATE_TEST_SUITE_P(
    Table, LookupAllowanceCases,
    testing::Values(AllowanceCase{"AFloodGetsOneSecondsShare", 1000, {{0s, 5000, 1000}}},
                    AllowanceCase{"TheRestOfTheSecondGetsNoMore", 1000, {{0s, 600, 600}, {900ms, 600, 400}}},
                    AllowanceCase{"TheNextSecondHasItsShareAgain", 1000, {{0s, 1500, 1000}, {1s, 1500, 1000}}},
                    AllowanceCase{"AQuietSecondSavesNothingForLater", 2, {{0s, 1, 1}, {5s, 5, 2}}},
                    AllowanceCase{"AnAllowanceOfNoneGrantsNothing", 0, {{0s, 3, 0}, {2s, 3, 0}}}),
    [](const testing::TestParamInfo<AllowanceCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kestrand
