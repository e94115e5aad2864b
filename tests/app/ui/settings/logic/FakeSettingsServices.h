/*
 * Implements the settings services in memory, so that a test can script what the screen sees and
 * inspect what it sends. Queries return the public fields, and a changed field shows at the next
 * query. Commands only leave a trace in the recording lists and never change those fields: turning
 * the login item on, for example, does not set the login field. Callbacks are stored or run at
 * once, which lets a test choose when an answer arrives.
 */
#pragma once
// The app's services as the Settings screen and the setup see them; every
// call is recorded, and "Check again" waits until the test answers it.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/settings/logic/SettingsServices.h"

namespace kestrand::ui::testing {

class FakeSettingsServices : public SettingsServices {
public:
    // The initial values describe a healthy system: service connected, filter on and enforcing, no
    // request and no failure. A test changes just the fields that its case is about.
    ServiceState serviceState{ServiceState::Kind::connected, "0.1", {}};
    FilterState filterState{FilterState::Kind::on, ""};
    FilterHealth health = FilterHealth::enforcing;
    ProtectionLevel level = ProtectionLevel::working;
    HelpPlaces helpPlaces{"/opt/kestrand", ""};
    std::optional<HardLockRelease> request;
    std::optional<std::string> failure;
    std::optional<Date> longLockUntil;  // a hard lock that runs until then
    bool login = false;
    std::optional<std::string> loginFailure;
    bool notify = true;
    bool notifyAllowed = true;
    bool checks = true;
    std::optional<Date> lastCheck;
    std::optional<std::string> infoText;
    // The busy flags are set by the test alone; turnOnFilter() and restartFilter() do not raise
    // them.
    bool serviceIsBusy = false;
    bool filterIsBusy = false;

    std::vector<std::string> calls;
    std::vector<HardLockRelease::Action> releaseActions;
    std::optional<ConfirmationText> question;
    std::function<void()> questionAction;
    std::vector<std::function<void()>> pendingChecks;
    // Release commands answer at once unless held; held ones wait in
    // pendingReleases until the test runs them.
    bool holdReleaseReplies = false;
    std::vector<std::function<void()>> pendingReleases;

    ServiceState service() const override { return serviceState; }
    FilterState filter() const override { return filterState; }
    FilterHealth filterHealth() const override { return health; }
    ProtectionLevel protectionLevel() const override { return level; }
    HelpPlaces places() const override { return helpPlaces; }
    void installService() override { calls.push_back("installService"); }
    void turnOnFilter() override { calls.push_back("turnOnFilter"); }
    void restartFilter() override { calls.push_back("restartFilter"); }
    bool serviceBusy() const override { return serviceIsBusy; }
    bool filterBusy() const override { return filterIsBusy; }
    void showSetup() override { calls.push_back("showSetup"); }
    void checkAgain(std::function<void()> done) override {
        calls.push_back("checkAgain");
        pendingChecks.push_back(std::move(done));
    }

    std::optional<HardLockRelease> release() const override { return request; }
    std::optional<std::string> releaseFailure() const override { return failure; }
    // The limit is strict: a lock that ends exactly 7 * 86400 seconds after the given time is not
    // long, one that ends a second later is. Without a lock the answer is false.
    bool hasLongHardLock(Date at) const override {
        return longLockUntil && *longLockUntil > at.adding(7 * 86400);
    }
    // The action is recorded before the reply, so a held command already counts as sent. Without
    // holding, done runs inside this call, before the caller gets control back.
    void changeRelease(HardLockRelease::Action action, std::function<void()> done) override {
        releaseActions.push_back(action);
        if (holdReleaseReplies) {
            pendingReleases.push_back(std::move(done));
        } else if (done) {
            done();
        }
    }
    // Keeps just the latest question and does not run its action. A test accepts by calling
    // questionAction and declines by leaving it alone.
    void askConfirmation(const ConfirmationText& text, std::function<void()> action) override {
        question = text;
        questionAction = std::move(action);
    }

    bool loginItemOn() const override { return login; }
    std::optional<std::string> loginItemFailure() const override { return loginFailure; }
    void setLoginItemOn(bool on) override { calls.push_back(on ? "loginOn" : "loginOff"); }
    bool notificationsOn() const override { return notify; }
    bool notificationsAllowed() const override { return notifyAllowed; }
    void setNotificationsOn(bool on) override { calls.push_back(on ? "notifyOn" : "notifyOff"); }
    bool automaticChecks() const override { return checks; }
    void setAutomaticChecks(bool on) override { calls.push_back(on ? "checksOn" : "checksOff"); }
    std::optional<Date> lastUpdateCheck() const override { return lastCheck; }
    std::optional<std::string> appInfoText() const override { return infoText; }
};

}  // namespace kestrand::ui::testing
