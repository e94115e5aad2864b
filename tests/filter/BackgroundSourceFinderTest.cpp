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

// Answers by remote port; can hold the worker until the test lets it go.
class FakeSocketOwners : public SocketOwners {
public:
    std::optional<std::string> executableOf(const FlowKey& key) override {
        std::unique_lock lock(mutex_);
        ++asked_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !holding_; });
        if (key.remotePort == 443) return "/usr/bin/curl";
        if (key.remotePort == 666) throw std::runtime_error("broken");
        return std::nullopt;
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

std::optional<std::string> resultOf(const std::shared_ptr<SourceLookup>& lookup) {
    std::promise<std::optional<std::string>> result;
    lookup->whenDone([&](const std::optional<std::string>& executable) { result.set_value(executable); });
    auto future = result.get_future();
    // A generous bound: a hang is a failure, not a wait forever.
    if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the lookup never finished";
        return std::nullopt;
    }
    return future.get();
}

FlowKey keyTo(std::uint16_t port) { return test::flowKey(IpFamily::v4, IpPacket::tcp, 40000, port); }

TEST(BackgroundSourceFinder, FindsSourcesOffTheCallersThread) {
    FakeSocketOwners owners;
    BackgroundSourceFinder finder(owners);
    EXPECT_EQ(resultOf(finder.find(keyTo(443))), "/usr/bin/curl");
    EXPECT_EQ(resultOf(finder.find(keyTo(80))), std::nullopt);
    EXPECT_EQ(resultOf(finder.find(keyTo(666))), std::nullopt);  // a failing lookup names no source
}

TEST(BackgroundSourceFinder, PastItsBoundALookupEndsAtOnceWithoutResult) {
    FakeSocketOwners owners;
    owners.hold();
    BackgroundSourceFinder finder(owners, 2);
    auto running = finder.find(keyTo(443));
    owners.waitUntilAsked(1);  // the worker holds the first one
    auto second = finder.find(keyTo(443));
    auto third = finder.find(keyTo(443));
    auto over = finder.find(keyTo(443));
    EXPECT_FALSE(second->isDone());
    EXPECT_FALSE(third->isDone());
    EXPECT_TRUE(over->isDone());
    EXPECT_EQ(over->known(), std::nullopt);
    owners.release();
    EXPECT_EQ(resultOf(third), "/usr/bin/curl");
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
    std::vector<std::optional<std::string>> seen;
    lookup->whenDone([&](const auto& e) { seen.push_back(e); });
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(lookup->known(), std::nullopt);
    lookup->finish("/usr/bin/a");
    lookup->finish("/usr/bin/b");
    lookup->whenDone([&](const auto& e) { seen.push_back(e); });
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{"/usr/bin/a", "/usr/bin/a"}));
    EXPECT_EQ(lookup->known(), "/usr/bin/a");
}

}  // namespace
}  // namespace kestrand
