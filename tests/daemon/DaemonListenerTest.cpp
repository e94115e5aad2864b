#include "daemon/DaemonListener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PlanStoreSupport.h"
#include "daemon/DaemonService.h"
#include "messages/Protocol.h"

namespace kestrand {
namespace {

// The selectors of a protocol's table, in the order a server lists its own.
std::vector<std::string> daemonTableSelectors(const Protocol& protocol) {
    std::vector<std::string> names;
    for (const auto& selector : protocol.selectors) names.emplace_back(selector.name);
    std::sort(names.begin(), names.end());
    return names;
}

// Each selector the listener answers is in the service's protocol table and
// each one in the table is answered: a call the app may make is never
// refused as unknown, and the listener serves nothing the table does not
// describe (forms, dates, root rules).
TEST(DaemonListener, AnswersExactlyTheSelectorsOfItsProtocol) {
    test::PlanStoreHarness h;
    h.start();
    const DaemonService service(h.queue, *h.store, DaemonService::Identity{"0.1", "8", 321, std::string(64, 'a'), Date{1000}});
    DaemonListener listener(h.io.get_executor(), service, ipc::PeerRequirement::any());

    EXPECT_EQ(listener.callSelectors(), daemonTableSelectors(kestrandDaemonProtocol()));
    EXPECT_TRUE(listener.eventSelectors().empty());
    listener.stop();
}

}  // namespace
}  // namespace kestrand
