/*
 * Checks that flow sources are looked up on a worker thread, that the number of waiting lookups is
 * bounded, and that each lookup finishes even when its search fails, is refused or is cut off by
 * the finder's end. A fake owner table answers by remote port and can hold the worker inside a
 * search, which makes the moments between queued, running and done repeatable. The last test
 * drives a lookup by hand, without a finder.
 */
#include "filter/linux/BackgroundSourceFinder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "tests/filter/PacketSupport.h"

namespace kestrand {
namespace {

const FlowSource curlOf1000{"/usr/bin/curl", 1000};

// Answers by remote port; can hold the worker until the test lets it go.
class FakeSocketOwners : public SocketOwners {
public:
    // Counts the question and wakes waitUntilAsked before it blocks, so a test can tell that the
    // worker is inside while it is still held. The wait gives up the mutex; otherwise release()
    // could never take it.
    FlowSource sourceOf(const FlowKey& key) override {
        std::unique_lock lock(mutex_);
        ++asked_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !holding_; });
        if (key.remotePort == 443) return curlOf1000;
        if (key.remotePort == 8443) return FlowSource{std::nullopt, 1000};  // held by no readable process
        if (key.remotePort == 666) throw std::runtime_error("broken");
        return {};
    }
    void hold() {
        std::lock_guard guard(mutex_);
        holding_ = true;
    }
    void release() {
        {
            std::lock_guard guard(mutex_);
            holding_ = false;
        }
        changed_.notify_all();
    }
    void waitUntilAsked(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return asked_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    int asked_ = 0;
};

// Turns the callback into a blocking wait. It works for finished lookups too, since whenDone then
// calls back at once.
FlowSource resultOf(const std::shared_ptr<SourceLookup>& lookup) {
    std::promise<FlowSource> result;
    lookup->whenDone([&](const FlowSource& source) { result.set_value(source); });
    auto future = result.get_future();
    // A generous bound: a hang is a failure, not a wait forever.
    if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the lookup never finished";
        return {};
    }
    return future.get();
}

FlowKey keyTo(std::uint16_t port) { return test::flowKey(IpFamily::v4, IpPacket::tcp, 40000, port); }

TEST(BackgroundSourceFinder, FindsSourcesOffTheCallersThread) {
    FakeSocketOwners owners;
    BackgroundSourceFinder finder(owners);
    EXPECT_EQ(resultOf(finder.find(keyTo(443))), curlOf1000);
    EXPECT_EQ(resultOf(finder.find(keyTo(8443))), (FlowSource{std::nullopt, 1000}));
    EXPECT_EQ(resultOf(finder.find(keyTo(80))), FlowSource{});
    EXPECT_EQ(resultOf(finder.find(keyTo(666))), FlowSource{});  // a failing lookup names no source
}

TEST(BackgroundSourceFinder, PastItsBoundALookupEndsAtOnceWithoutResult) {
    FakeSocketOwners owners;
    owners.hold();
    // The bound of 2 covers waiting lookups, not the running one: the first is with the worker,
    // the second and third wait, and the fourth is over.
    BackgroundSourceFinder finder(owners, 2);
    auto running = finder.find(keyTo(443));
    owners.waitUntilAsked(1);  // the worker holds the first one
    auto second = finder.find(keyTo(443));
    auto third = finder.find(keyTo(443));
    auto over = finder.find(keyTo(443));
    EXPECT_FALSE(second->isDone());
    EXPECT_FALSE(third->isDone());
    EXPECT_TRUE(over->isDone());
    // known() is also empty for a lookup that is still open, so only together with isDone() does
    // this mean an end without result.
    EXPECT_EQ(over->known(), std::nullopt);
    owners.release();
    EXPECT_EQ(resultOf(third), curlOf1000);
}

TEST(BackgroundSourceFinder, StoppingFinishesTheLookupsThatStillWait) {
    FakeSocketOwners owners;
    owners.hold();
    std::shared_ptr<SourceLookup> waiting;
    std::shared_ptr<SourceLookup> running;
    {
        BackgroundSourceFinder finder(owners);
        running = finder.find(keyTo(443));
        owners.waitUntilAsked(1);
        waiting = finder.find(keyTo(443));
        // The finder is destroyed at the end of this scope while its worker is still held, so
        // another thread has to let the worker go. The 20 ms give the destructor time to begin, so
        // that the waiting lookup is dropped and not searched.
        std::thread releaser([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            owners.release();
        });
        releaser.detach();
    }
    EXPECT_TRUE(waiting->isDone());
    EXPECT_EQ(waiting->known(), std::nullopt);
    EXPECT_TRUE(running->isDone());
}

TEST(SourceLookup, ContinuationsRunOnceWithTheFirstResult) {
    auto lookup = std::make_shared<SourceLookup>();
    std::vector<FlowSource> seen;
    lookup->whenDone([&](const auto& e) { seen.push_back(e); });
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(lookup->known(), std::nullopt);
    lookup->finish(FlowSource{"/usr/bin/a", 1000});
    // The second finish changes nothing: the continuation added after it still gets the first
    // source, and the earlier one is not called again.
    lookup->finish(FlowSource{"/usr/bin/b", 1001});
    lookup->whenDone([&](const auto& e) { seen.push_back(e); });
    EXPECT_EQ(seen, (std::vector<FlowSource>{{"/usr/bin/a", 1000}, {"/usr/bin/a", 1000}}));
    EXPECT_EQ(lookup->known(), "/usr/bin/a");
}

}  // namespace
}  // namespace kestrand
