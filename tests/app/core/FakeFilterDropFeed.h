/*
 * Fakes the filter's feed by keeping each connection it hands out, so that a test can call the
 * stored handlers itself and see whether the connection was subscribed to or invalidated.
 */
#pragma once
// A filter connection in memory: the test ends connections and answers
// subscriptions by hand.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/FilterDropFeed.h"

namespace kestrand {

class FakeFilterConnection : public FilterConnection {
public:
    FilterDropFeed::Handlers handlers;
    int subscribes = 0;
    bool invalidated = false;
    std::optional<std::string> subscribeError;

    void subscribe(std::function<void(std::optional<std::string>)> done) override {
        ++subscribes;
        // Answers before subscribe() returns, so the caller must be ready for its callback at
        // once.
        done(subscribeError);
    }
    void invalidate() override { invalidated = true; }
};

class FakeFilterDropFeed : public FilterDropFeed {
public:
    std::vector<std::shared_ptr<FakeFilterConnection>> connections;
    std::optional<std::string> subscribeError;

    std::shared_ptr<FilterConnection> connect(Handlers handlers) override {
        auto connection = std::make_shared<FakeFilterConnection>();
        connection->handlers = std::move(handlers);
        // Copied at connect time: a later change to the feed's error reaches only connections made
        // after it.
        connection->subscribeError = subscribeError;
        connections.push_back(connection);
        return connection;
    }
};

}  // namespace kestrand
