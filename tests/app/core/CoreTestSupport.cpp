/*
 * Sets up the app's state object over fakes and moves the event loop for the tests that use it.
 * The rig hands its fakes over to the service client and the filter installer, keeps plain
 * pointers to them for scripting, and puts the state object on top. All of these share one fake
 * clock and one settable wall time. After a call, a test pumps the event loop to deliver queued
 * answers; waitFor is for work that takes real time.
 */
#include "CoreTestSupport.h"

#include <QElapsedTimer>
#include <QThread>

#include "messages/MessageJson.h"
#include "messages/Protocol.h"

namespace kestrand::test {

// Makes twenty passes without sleeping. It delivers what is queued but does not move the fake
// clock, so time-outs need clock.advance first and a pump after it.
void pumpEvents() {
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// The condition is tested before the time, so one that holds already gives true even with a limit
// of zero. False means that the limit passed.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Gives other threads a chance to run instead of keeping the processor busy.
        QThread::msleep(2);
    }
    return true;
}

Date referenceNow() { return Date::fromUnix(1710324000.0); }

SiteList siteList(const std::string& name, std::vector<std::string> sites, std::vector<std::string> apps) {
    SiteList list;
    list.id = Uuid::random();
    list.name = name;
    list.sites = std::move(sites);
    // One text fills the first two fields and the desktop file's path: "gedit" gives
    // /usr/share/applications/gedit.desktop. It is used three times, so it is copied and not
    // moved.
    for (auto& app : apps) list.apps.push_back(BlockedApp{app, app, "/usr/share/applications/" + app + ".desktop"});
    return list;
}

// The list IDs are not resolved into hosts; a test that needs hosts passes them itself.
PlannedBlock plannedBlock(const std::string& name, Date start, std::optional<Date> end, std::vector<Uuid> listIDs,
                          std::vector<std::string> hosts) {
    PlannedBlock block;
    block.id = Uuid::random();
    block.name = name;
    block.start = start;
    block.end = end;
    block.listIDs = std::move(listIDs);
    block.hosts = std::move(hosts);
    return block;
}

// Leaves the hosts empty; a test that needs some must set them on the result.
PlannedSchedule plannedSchedule(const std::string& name, std::vector<int> days, std::vector<WeeklyTimes::Range> ranges,
                                bool hard, bool isOn) {
    PlannedSchedule schedule;
    schedule.id = Uuid::random();
    schedule.name = name;
    schedule.hard = hard;
    schedule.isOn = isOn;
    schedule.times = WeeklyTimes{std::move(days), std::move(ranges)};
    return schedule;
}

std::string replyText(const DaemonCommandReply& reply) { return messageText(toJson(reply, DateForm::iso8601)); }
std::string snapshotText(const DaemonStatusSnapshot& snapshot) { return messageText(toJson(snapshot, DateForm::iso8601)); }

CoreRig::CoreRig(std::vector<SiteList> builtIn, std::shared_ptr<const ListStore> store) {
    auto fakeTransport = std::make_unique<FakeDaemonTransport>();
    // The plain pointer has to be taken before the move below empties the unique_ptr. It stays
    // valid as long as the client that then owns the transport.
    transport = fakeTransport.get();
    auto fakeRegistration = std::make_unique<FakeServiceRegistration>();
    registration = fakeRegistration.get();
    auto fakeUnit = std::make_unique<FakeFilterUnit>();
    unit = fakeUnit.get();
    daemon = std::make_unique<DaemonClient>(std::move(fakeTransport), std::move(fakeRegistration), clock,
                                            [this] { return now; });
    filter = std::make_unique<FilterInstaller>(std::move(fakeUnit));
    // The state gets plain pointers to the client and the installer. It is the last member of the
    // rig, so it is destroyed before them.
    AppState::Dependencies dependencies;
    dependencies.daemon = daemon.get();
    dependencies.filter = filter.get();
    dependencies.listStore = std::move(store);
    dependencies.clock = &clock;
    dependencies.now = [this] { return now; };
    // A fixed locale keeps formatted times independent of the machine.
    dependencies.timeLocale = [] { return std::string("en_GB"); };
    dependencies.builtInLists = std::move(builtIn);
    state = std::make_unique<AppState>(std::move(dependencies));
}

void CoreRig::answerCommandsWith(DaemonCommandReply reply) {
    // The reply is turned into text once and kept by the responder. Ping gets a bare version, and
    // any other selector gets this same text.
    transport->setResponder([text = replyText(reply)](const std::string& selector, const ipc::Json&) -> std::optional<ipc::CallResult> {
        if (selector == selectors::pingWithReply) return ipc::CallResult(FakeDaemonTransport::text("0.1"));
        return ipc::CallResult(FakeDaemonTransport::text(text));
    });
}

std::string CoreRig::lastArgument(const std::string& selector) {
    // Searches from the newest call back. A call whose first argument is not a string is passed
    // over, and without a match the result is an empty text.
    for (auto call = transport->calls().rbegin(); call != transport->calls().rend(); ++call) {
        if (call->selector == selector && call->args.is_array() && !call->args.empty() && call->args[0].is_string()) {
            return call->args[0].get<std::string>();
        }
    }
    return {};
}

}  // namespace kestrand::test
