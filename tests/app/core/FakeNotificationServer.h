#pragma once
// A notification server and a wall-clock timer in memory.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/NotificationServer.h"
#include "app/core/WallClockTimer.h"

namespace kestrand {

class FakeNotificationServer : public NotificationServer {
public:
    bool available = true;
    // False while the bus has not said yet whether a server is there.
    bool known = true;
    std::function<void()> changed;
    std::vector<std::pair<std::string, std::string>> shown;

    bool isAvailable() const override { return available; }
    bool isKnown() const override { return known; }
    void setAvailabilityHandler(std::function<void()> handler) override { changed = std::move(handler); }
    void show(const std::string& title, const std::string& body) override { shown.emplace_back(title, body); }

    void setAvailable(bool now) {
        available = now;
        known = true;
        if (changed) changed();
    }
};

class FakeWallClockTimer : public WallClockTimer {
public:
    Handlers handlers;
    std::optional<Date> armed;
    int arms = 0;

    void setHandlers(Handlers given) override { handlers = std::move(given); }
    void arm(std::optional<Date> at) override {
        armed = at;
        ++arms;
    }
};

}  // namespace kestrand
