#pragma once
// The app's state as the Schedules screen sees it, with replies that wait
// until the test answers them, as the service's replies arrive later.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/schedules/logic/ScheduleCommands.h"

namespace kestrand::ui::testing {

class FakeScheduleCommands : public ScheduleCommands {
public:
    struct Sent {
        std::string command;  // "save", "delete", "turn on", "turn off"
        Schedule schedule;    // delete: only the id
    };
    struct Question {
        ConfirmationText text;
        std::function<void()> action;
    };

    bool plan = true;
    std::vector<Schedule> saved;
    std::vector<SiteList> appLists;
    std::vector<Sent> sent;
    std::deque<std::function<void(bool)>> pendingReplies;
    std::optional<Question> question;
    std::vector<Uuid> openedLists;

    bool hasPlan() const override { return plan; }
    std::vector<Schedule> schedules() const override { return saved; }
    std::vector<SiteList> lists() const override { return appLists; }
    std::optional<Date> lockedUntil(const Schedule& schedule, Date at) const override {
        if (!schedule.isOn || !schedule.lock.isHard()) return std::nullopt;
        const auto window = schedule.weeklyTimes().currentWindow(at, Calendar::current());
        if (!window) return std::nullopt;
        return window->end;
    }

    void saveSchedule(const Schedule& schedule, std::function<void(bool)> done) override {
        sent.push_back({"save", schedule});
        pendingReplies.push_back(std::move(done));
    }
    void deleteSchedule(const Uuid& id, std::function<void(bool)> done) override {
        Schedule only;
        only.id = id;
        sent.push_back({"delete", only});
        pendingReplies.push_back(std::move(done));
    }
    void setSchedule(const Schedule& schedule, bool on, std::function<void()> done) override {
        sent.push_back({on ? "turn on" : "turn off", schedule});
        pendingReplies.push_back([done = std::move(done)](bool) { done(); });
    }
    void askConfirmation(const ConfirmationText& text, std::function<void()> action) override {
        question = Question{text, std::move(action)};
    }
    void openList(const Uuid& id) override { openedLists.push_back(id); }

    // The service answers the oldest waiting command.
    void reply(bool accepted) {
        auto done = std::move(pendingReplies.front());
        pendingReplies.pop_front();
        done(accepted);
    }
    // The user presses the dialog's confirm button.
    void confirm() {
        auto action = question->action;
        action();
    }
};

}  // namespace kestrand::ui::testing
