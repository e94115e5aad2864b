#pragma once
// The backend of a build that the package manager updates: it never finds
// an update. Its automatic-check switch is kept in the app's settings.

#include <functional>

#include "app/core/UpdateBackend.h"

namespace kestrand {

class NullUpdateBackend : public UpdateBackend {
public:
    // `finished` is called after each check (the updater's end of cycle).
    explicit NullUpdateBackend(std::function<void()> finished = {}) : finished_(std::move(finished)) {}

    void setFinished(std::function<void()> finished) { finished_ = std::move(finished); }

    bool automaticChecks() const override;
    void setAutomaticChecks(bool on) override;
    std::optional<Date> lastCheckDate() const override { return std::nullopt; }
    void checkForUpdates() override;
    bool leavesUpdatesToPackageManager() const override { return true; }

    static constexpr const char* automaticChecksKey = "automaticChecks";

private:
    std::function<void()> finished_;
};

}  // namespace kestrand
