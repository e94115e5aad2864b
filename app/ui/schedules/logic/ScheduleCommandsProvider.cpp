#include "app/ui/schedules/logic/ScheduleCommandsProvider.h"

namespace kestrand::ui {

namespace {

class NoScheduleCommands : public ScheduleCommands {
public:
    bool hasPlan() const override { return false; }
    std::vector<Schedule> schedules() const override { return {}; }
    std::vector<SiteList> lists() const override { return {}; }
    std::optional<Date> lockedUntil(const Schedule&, Date) const override { return std::nullopt; }
    // Answers with failure before returning, so a caller waiting for the reply isn't left pending.
    void saveSchedule(const Schedule&, std::function<void(bool)> done) override { done(false); }
    void deleteSchedule(const Uuid&, std::function<void(bool)> done) override { done(false); }
    void setSchedule(const Schedule&, bool, std::function<void()> done) override { done(); }
    // The action is dropped, since without a dialog nobody can agree to it.
    void askConfirmation(const ConfirmationText&, std::function<void()>) override {}
    void openList(const Uuid&) override {}
};

ScheduleCommands* installed = nullptr;

}  // namespace

void installScheduleCommands(ScheduleCommands* commands) { installed = commands; }

bool hasInstalledScheduleCommands() { return installed != nullptr; }

ScheduleCommands& installedScheduleCommands() {
    static NoScheduleCommands none;
    return installed ? *installed : none;
}

ChangeSignal& scheduleCommandsChanged() {
    static ChangeSignal signal;
    return signal;
}

}  // namespace kestrand::ui
