/*
 * Pins down the tables that describe the daemon's and the filter's message interfaces: selector
 * names and their order, the form of arguments and replies, root-only methods with their refusal
 * texts, and which programs may connect. The tests look selectors up by name in the protocol
 * objects and compare their fields with literal values. The last test follows a peer requirement
 * from its name to the executables it admits, which gives the requirements seen in the protocols
 * their meaning.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messages/PeerRequirement.h"
#include "messages/Protocol.h"

namespace kestrand {
namespace {

// Keeps the table's order, so comparing the result with a list also catches a selector that was
// moved, added or dropped.
std::vector<std::string> selectorNames(const Protocol& protocol) {
    std::vector<std::string> names;
    for (const auto& selector : protocol.selectors) names.emplace_back(selector.name);
    return names;
}

TEST(Protocol, DaemonSelectorsInOrderWithTheirForms) {
    const auto& protocol = kestrandDaemonProtocol();
    EXPECT_EQ(protocol.name, "KestrandDaemonProtocol");
    EXPECT_EQ(selectorNames(protocol),
              (std::vector<std::string>{"pingWithReply:", "readStatusWithReply:", "startBlockWithBlock:reply:",
                                        "stopBlockWithId:reply:", "saveScheduleWithSchedule:reply:",
                                        "deleteScheduleWithId:reply:", "changeListsWithLists:reply:",
                                        "changeReleaseWithAction:reply:"}));
    // A text reply holds no dates, so its replyDates is empty; the data replies listed here use
    // ISO 8601.
    const struct {
        const char* selector;
        ArgumentForm argument;
        ReplyForm reply;
        std::optional<DateForm> replyDates;
    } cases[] = {
        {"pingWithReply:", ArgumentForm::none, ReplyForm::text, std::nullopt},
        {"readStatusWithReply:", ArgumentForm::none, ReplyForm::data, DateForm::iso8601},
        {"startBlockWithBlock:reply:", ArgumentForm::data, ReplyForm::data, DateForm::iso8601},
        {"stopBlockWithId:reply:", ArgumentForm::text, ReplyForm::data, DateForm::iso8601},
        {"changeListsWithLists:reply:", ArgumentForm::data, ReplyForm::data, DateForm::iso8601},
        {"changeReleaseWithAction:reply:", ArgumentForm::text, ReplyForm::data, DateForm::iso8601},
    };
    for (const auto& c : cases) {
        const Selector* selector = protocol.selector(c.selector);
        // Stops the test on a missing selector, since the next lines dereference the pointer.
        ASSERT_NE(selector, nullptr) << c.selector;
        EXPECT_EQ(selector->argument, c.argument) << c.selector;
        EXPECT_EQ(selector->reply, c.reply) << c.selector;
        EXPECT_EQ(selector->replyDates, c.replyDates) << c.selector;
        EXPECT_FALSE(selector->rootOnly) << c.selector;
    }
    // The two directions differ: the block goes in with dates as numbers, while the reply to the
    // same call brings them back as ISO 8601.
    EXPECT_EQ(protocol.selector("startBlockWithBlock:reply:")->argumentDates, DateForm::number);
    EXPECT_EQ(protocol.peerRequirement, PeerRequirement::identifierAndTeam);
}

// Changing and reading the plan need root and have their own refusal texts, while subscribing is
// open to a peer without root.
TEST(Protocol, FilterGuardsOnlyItsPlanMethodsForRoot) {
    const auto& protocol = kestrandFilterProtocol();
    EXPECT_EQ(selectorNames(protocol),
              (std::vector<std::string>{"updateWithPlan:reply:", "readPlanWithReply:", "subscribeWithReply:"}));
    const Selector* update = protocol.selector("updateWithPlan:reply:");
    EXPECT_TRUE(update->rootOnly);
    EXPECT_EQ(update->rootRefusal, "Only the Kestrand daemon can change the plan.");
    EXPECT_EQ(update->reply, ReplyForm::flagAndOptionalText);
    const Selector* read = protocol.selector("readPlanWithReply:");
    EXPECT_TRUE(read->rootOnly);
    EXPECT_EQ(read->rootRefusal, "Only the Kestrand daemon can read the plan.");
    EXPECT_EQ(read->reply, ReplyForm::optionalDataOrText);
    EXPECT_FALSE(protocol.selector("subscribeWithReply:")->rootOnly);
    EXPECT_EQ(protocol.peerRequirement, PeerRequirement::teamOnly);
}

TEST(Protocol, ObserverIsAOneWayCallback) {
    const auto& protocol = kestrandFilterObserver();
    // Must hold before selectors[0] is read below.
    ASSERT_EQ(protocol.selectors.size(), 1u);
    EXPECT_EQ(protocol.selectors[0].name, "didBlockWithEvent:");
    EXPECT_EQ(protocol.selectors[0].reply, ReplyForm::oneWay);
    // The requirement is optional, and the callback protocol has none.
    EXPECT_FALSE(protocol.peerRequirement);
}

TEST(Protocol, FindsProtocolsAndSelectorsOnlyByTheirExactNames) {
    // Compares addresses, so the lookup has to return the very object that the accessor returns,
    // not an equal copy.
    EXPECT_EQ(protocolNamed("KestrandFilterProtocol"), &kestrandFilterProtocol());
    EXPECT_EQ(protocolNamed("KestrandFilterObserver"), &kestrandFilterObserver());
    EXPECT_EQ(protocolNamed("kestranddaemonprotocol"), nullptr);
    // The colon belongs to the name, so "pingWithReply" finds nothing. The next line shows that a
    // lookup stays within its own protocol.
    EXPECT_EQ(kestrandDaemonProtocol().selector("pingWithReply"), nullptr);
    EXPECT_EQ(kestrandFilterProtocol().selector("pingWithReply:"), nullptr);
}

TEST(PeerRequirement, NamesRoundTripAndAdmitTheRightPrograms) {
    for (auto requirement : {PeerRequirement::identifierAndTeam, PeerRequirement::teamOnly}) {
        EXPECT_EQ(peerRequirementNamed(requirementName(requirement)), requirement);
    }
    // Called without an argument, codeSigningRequirement() gives the stricter of the two, the one
    // the daemon protocol uses.
    EXPECT_EQ(requirementName(codeSigningRequirement()), "identifier and team");
    EXPECT_FALSE(peerRequirementNamed("anyone"));

    const InstallLayout layout(std::filesystem::path("/opt/kestrand"));
    // The stricter requirement admits the one program in bin. teamOnly, which the filter protocol
    // uses, adds the daemon and the filter from libexec, so the daemon can reach the filter.
    EXPECT_EQ(admittedExecutables(PeerRequirement::identifierAndTeam, layout),
              (std::vector<std::filesystem::path>{"/opt/kestrand/bin/kestrand"}));
    EXPECT_EQ(admittedExecutables(PeerRequirement::teamOnly, layout),
              (std::vector<std::filesystem::path>{"/opt/kestrand/bin/kestrand", "/opt/kestrand/libexec/kestrand-daemon",
                                                  "/opt/kestrand/libexec/kestrand-filter"}));
}

}  // namespace
}  // namespace kestrand
