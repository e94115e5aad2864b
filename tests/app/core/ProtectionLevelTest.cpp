/*
 * Tests as a table how the filter's state, the daemon's state and the filter's health are reduced
 * to one protection level. The rules are tried in order and the first that fits decides, so the
 * rows mostly pair a deciding input with others that would lead elsewhere. A last test fixes which
 * levels ask for the user's attention.
 */
#include <gtest/gtest.h>

#include "app/core/ProtectionLevel.h"

namespace kestrand {
namespace {

using F = FilterStatus::Kind;
using D = DaemonStatus::Kind;
using H = FilterHealth;
using L = ProtectionLevel;

// The middle three fields are the arguments in call order, and level is the expected result. The
// name becomes the test's suffix and so must be unique, without spaces.
struct Row {
    const char* name;
    F filter;
    D daemon;
    H health;
    L level;
};

class ProtectionLevelTest : public testing::TestWithParam<Row> {};

TEST_P(ProtectionLevelTest, FollowsTheFirstRuleThatApplies) {
    const Row& row = GetParam();
    EXPECT_EQ(protectionLevel(row.filter, row.daemon, row.health), row.level);
}

// A damaged plan gives planLost while the filter is on or unknown; with the filter off or failed
// the result is notWorking. An unknown filter with a daemon that is not running is notWorking,
// though the unknown filter alone would give checking. Health is consulted last: "enforcing" with
// an unknown daemon is still checking.
INSTANTIATE_TEST_SUITE_P(
    Rows, ProtectionLevelTest,
    testing::Values(
        // Rule 1: a damaged plan.
        Row{"DamagedFilterUnknown", F::unknown, D::damaged, H::enforcing, L::planLost},
        Row{"DamagedFilterOn", F::on, D::damaged, H::unknown, L::planLost},
        Row{"DamagedFilterOff", F::off, D::damaged, H::enforcing, L::notWorking},
        Row{"DamagedFilterFailed", F::failed, D::damaged, H::enforcing, L::notWorking},
        // Rule 2: the filter out of service, whatever the service says.
        Row{"FilterOff", F::off, D::connected, H::enforcing, L::notWorking},
        Row{"FilterWaiting", F::waitingForApproval, D::connected, H::enforcing, L::notWorking},
        Row{"FilterOutsidePrefix", F::needsApplicationsFolder, D::unknown, H::enforcing, L::notWorking},
        Row{"FilterFailed", F::failed, D::connected, H::enforcing, L::notWorking},
        // Rule 3 comes before rule 4.
        Row{"DaemonNotRunningFilterUnknown", F::unknown, D::notRunning, H::unknown, L::notWorking},
        Row{"DaemonFailed", F::on, D::failed, H::enforcing, L::notWorking},
        Row{"DaemonNotInstalled", F::on, D::notInstalled, H::enforcing, L::notWorking},
        Row{"DaemonNeedsApproval", F::on, D::needsApproval, H::enforcing, L::notWorking},
        // Rules 4 and 5.
        Row{"BothUnknown", F::unknown, D::unknown, H::unknown, L::checking},
        Row{"FilterUnknownDaemonConnected", F::unknown, D::connected, H::enforcing, L::checking},
        Row{"FilterOnDaemonUnknownHealthEnforcing", F::on, D::unknown, H::enforcing, L::checking},
        // Rule 6: the health decides.
        Row{"Enforcing", F::on, D::connected, H::enforcing, L::working},
        Row{"Behind", F::on, D::connected, H::behind, L::filterBehind},
        Row{"NotFiltering", F::on, D::connected, H::notFiltering, L::notWorking},
        Row{"NotReachable", F::on, D::connected, H::notReachable, L::filterUnreachable},
        Row{"HealthUnknown", F::on, D::connected, H::unknown, L::checking},
        Row{"WaitingForCopy", F::on, D::connected, H::waitingForCopy, L::checking},
        // The latest plan is in force, though not on the filter's disk.
        Row{"HeldNotSaved", F::on, D::connected, H::heldNotSaved, L::working},
        Row{"HeldNotSavedDaemonUnknown", F::on, D::unknown, H::heldNotSaved, L::checking}),
    [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// Checking needs no attention although protection is not confirmed yet, so a start that is still
// finding out raises no alarm.
TEST(ProtectionLevelOrderTest, TheLastFourLevelsNeedAttention) {
    EXPECT_FALSE(needsAttention(L::working));
    EXPECT_FALSE(needsAttention(L::checking));
    EXPECT_TRUE(needsAttention(L::notWorking));
    EXPECT_TRUE(needsAttention(L::planLost));
    EXPECT_TRUE(needsAttention(L::filterBehind));
    EXPECT_TRUE(needsAttention(L::filterUnreachable));
}

}  // namespace
}  // namespace kestrand
