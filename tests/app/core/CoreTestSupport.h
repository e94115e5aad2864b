#pragma once
// A state object over fakes: the service client with a scripted transport
// and registration, the filter installer over a fake unit, a fake
// continuous clock and a wall clock the test sets. Plus small builders of
// plans, lists and the service's reply texts.

#include <QCoreApplication>

#include <memory>
#include <string>
#include <vector>

#include "FakeContinuousClock.h"
#include "FakeDaemonTransport.h"
#include "FakeServices.h"
#include "app/core/AppState.h"
#include "app/core/DaemonClient.h"
#include "app/core/FilterInstaller.h"
#include "messages/DaemonCommandReply.h"
#include "messages/DaemonStatusSnapshot.h"

namespace kestrand::test {

// Runs every queued call of the event loop, and what those queue in turn.
void pumpEvents();
// Real time: runs the event loop until `done` holds, at most `limit`.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

// 2024-03-13 10:00:00 UTC, a Wednesday.
Date referenceNow();

SiteList siteList(const std::string& name, std::vector<std::string> sites, std::vector<std::string> apps = {});

PlannedBlock plannedBlock(const std::string& name, Date start, std::optional<Date> end, std::vector<Uuid> listIDs = {},
                          std::vector<std::string> hosts = {});
PlannedSchedule plannedSchedule(const std::string& name, std::vector<int> days, std::vector<WeeklyTimes::Range> ranges,
                                bool hard = false, bool isOn = true);

// The texts the service sends back (ISO 8601 dates).
std::string replyText(const DaemonCommandReply& reply);
std::string snapshotText(const DaemonStatusSnapshot& snapshot);

struct CoreRig {
    explicit CoreRig(std::vector<SiteList> builtIn = {}, std::shared_ptr<const ListStore> store = nullptr);

    // Answers every command (start, stop, save, delete, lists, release)
    // with `reply`, ping with "0.1" and status with `snapshot`.
    void answerCommandsWith(DaemonCommandReply reply);
    std::size_t sentCount(const std::string& selector) const { return transport->countOf(selector); }
    // The argument text of the last call with the selector.
    std::string lastArgument(const std::string& selector);

    FakeContinuousClock clock;
    Date now = referenceNow();
    FakeDaemonTransport* transport;
    FakeServiceRegistration* registration;
    FakeFilterUnit* unit;
    std::unique_ptr<DaemonClient> daemon;
    std::unique_ptr<FilterInstaller> filter;
    std::unique_ptr<AppState> state;
};

}  // namespace kestrand::test
