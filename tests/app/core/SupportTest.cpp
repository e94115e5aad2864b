/*
 * Follows the diagnostics from the live state to the copied text. The report is read once before
 * the daemon has been asked and once after a poll, and then Support builds the text from that same
 * state. The last part relies on the poll, whose connected status and single block must appear in
 * the copy.
 */
#include "app/core/Support.h"

#include <gtest/gtest.h>

#include "CoreTestSupport.h"
#include "EventLoopSupport.h"
#include "messages/Protocol.h"

namespace kestrand {
namespace {

TEST(SupportTest, TheReportReadsTheStateObjectAndItsClients) {
    test::CoreRig rig;
    auto before = diagnosticsState(*rig.state);
    EXPECT_EQ(before.daemonStatus, "unknown");
    EXPECT_EQ(before.filterStatus, "unknown");
    EXPECT_EQ(before.filterHealth, FilterHealth::unknown);
    EXPECT_FALSE(before.plan);
    EXPECT_FALSE(before.lastCheck);

    rig.state->startSyncingWithDaemon();
    DaemonStatusSnapshot snapshot;
    snapshot.plan = BlockPlan{{test::plannedBlock("Polled", rig.now, std::nullopt)}, {}};
    snapshot.filterHealth = FilterHealth::behind;
    // Ping and status get a reply; any other selector gets no result.
    rig.transport->setResponder([text = test::snapshotText(snapshot)](const std::string& selector, const ipc::Json&) {
        if (selector == selectors::pingWithReply) return std::optional<ipc::CallResult>(test::FakeDaemonTransport::text("0.1"));
        if (selector == selectors::readStatusWithReply) return std::optional<ipc::CallResult>(test::FakeDaemonTransport::text(text));
        return std::optional<ipc::CallResult>();
    });
    // The responder has to be in place before this, and the replies are taken in while events are
    // pumped.
    rig.daemon->refresh();
    test::pumpEvents();
    const auto after = diagnosticsState(*rig.state);
    // The version in brackets is the text the ping was answered with.
    EXPECT_EQ(after.daemonStatus, "connected(0.1)");
    EXPECT_EQ(after.filterHealth, FilterHealth::behind);
    ASSERT_TRUE(after.plan);
    EXPECT_EQ(after.plan->blocks.size(), 1u);
    EXPECT_EQ(after.lastCheck, rig.daemon->lastCheck());

    // Copy Diagnostics hands the whole report to the pasteboard.
    QString copied;
    // A lambda takes the clipboard's place, so the test leaves the desktop's own clipboard alone.
    Support support(*rig.state, [&](const QString& text) { copied = text; });
    support.copyDiagnostics();
    // The text is waited for, as it need not be there when copyDiagnostics returns.
    ASSERT_TRUE(test::processEventsUntil([&] { return !copied.isEmpty(); }));
    EXPECT_TRUE(copied.startsWith(QStringLiteral("Kestrand ")));
    EXPECT_TRUE(copied.contains(QStringLiteral("\nBackground service: connected(0.1)\n")));
    EXPECT_TRUE(copied.contains(QStringLiteral("\nBlocks that run: 1\n")));
}

}  // namespace
}  // namespace kestrand
