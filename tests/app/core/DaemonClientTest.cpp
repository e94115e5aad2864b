/*
 * Tests how the service client turns answers, errors and silence into a status, a filter health
 * and command outcomes. A refresh looks at the registration first, then pings, then reads the
 * status; a command waits for its reply and pings the service when that is late. Tests script the
 * transport, start a call, move the fake clock if a time-out matters, and pump the event loop
 * before they look at the result. The install tests add the registration, whose answer decides
 * between a refresh and a failure.
 */
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "CoreTestSupport.h"
#include "messages/DaemonPingReply.h"
#include "messages/MessageJson.h"
#include "messages/Protocol.h"

namespace kestrand {
namespace {

using namespace std::chrono_literals;
using test::FakeDaemonTransport;
using test::pumpEvents;

// Wrapped in an optional because the responder has three outcomes: a text, an error, or nothing,
// which leaves the call open.
std::optional<ipc::CallResult> text(const std::string& value) { return ipc::CallResult(FakeDaemonTransport::text(value)); }
std::optional<ipc::CallResult> error(int code, const std::string& message) {
    return ipc::CallResult(ipc::CallError{code, message});
}

// Each test gets a new rig, so calls, dropped connections and the last error start empty.
class DaemonClientTest : public testing::Test {
protected:
    // Answers ping and status as given; a none leaves the call waiting.
    void script(std::function<std::optional<ipc::CallResult>()> ping, std::function<std::optional<ipc::CallResult>()> status) {
        // Copies both functions, so they may be temporaries; a variable they capture by reference
        // must outlive the calls. Other selectors get no answer, so a command stays open until the
        // test answers it or it times out.
        rig.transport->setResponder([=](const std::string& selector, const ipc::Json&) -> std::optional<ipc::CallResult> {
            if (selector == selectors::pingWithReply) return ping();
            if (selector == selectors::readStatusWithReply) return status();
            return std::nullopt;
        });
    }
    void refresh() {
        // The answers arrive through the event loop, so the result can be read after the pump and
        // not before.
        rig.daemon->refresh();
        pumpEvents();
    }
    static std::string snapshotWith(FilterHealth health, std::optional<DaemonDamage> damage = std::nullopt) {
        DaemonStatusSnapshot snapshot;
        // The plan is present but empty, which makes this a readable status with nothing blocked.
        snapshot.plan = BlockPlan{};
        snapshot.filterHealth = health;
        snapshot.damage = std::move(damage);
        return test::snapshotText(snapshot);
    }

    test::CoreRig rig;
    // What the refresh callback was given, in order; an empty entry is a refresh that got no
    // readable status.
    std::vector<std::optional<DaemonStatusSnapshot>> seen;
};

// The name becomes the last part of the test's name, so it must be unique and made of letters,
// digits or underscores.
struct MapCase {
    const char* name;
    int code;
    DaemonStatus status;
};

class ErrorMapTest : public testing::TestWithParam<MapCase> {};

TEST_P(ErrorMapTest, MapsTheCodeToAStatus) {
    const auto& c = GetParam();
    // The message is the same for all codes, so a status that shows "It broke." took its text from
    // the error.
    EXPECT_EQ(DaemonClient::statusFor(PlatformError{PlatformError::ipcDomain, c.code, "It broke.", {}}), c.status);
}

// A broken connection (4097) and a time-out (-1) mean the service is there but not running, and
// 4099 means it is not installed. A refusal (4102) has a text of its own, and a code without a
// rule, such as 4101, keeps the error's message.
INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorMapTest,
    testing::Values(MapCase{"Interrupted", 4097, DaemonStatus::notRunning()},
                    MapCase{"TimedOut", -1, DaemonStatus::notRunning()},
                    MapCase{"Invalid", 4099, DaemonStatus::notInstalled()},
                    MapCase{"Refused", 4102, DaemonStatus::failed("The daemon does not accept this build of Kestrand.")},
                    MapCase{"Other", 4101, DaemonStatus::failed("It broke.")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DaemonClientTest, ABarePingTextIsTheVersion) {
    script([] { return text("0.1"); }, [] { return text(snapshotWith(FilterHealth::enforcing)); });
    refresh();
    EXPECT_EQ(rig.daemon->status(), DaemonStatus::connected("0.1"));
    EXPECT_EQ(rig.daemon->filterHealth(), FilterHealth::enforcing);
    // The check time comes from the rig's `now`, so it matches exactly.
    EXPECT_EQ(rig.daemon->lastCheck(), rig.now);
}

TEST_F(DaemonClientTest, APingRecordGivesItsVersion) {
    // Ping may answer with a bare text or with a JSON record; here the version is the record's
    // first value, "0.2".
    const auto ping = messageText(toJson(DaemonPingReply{"0.2", "9", 42, "abc"}));
    script([=] { return text(ping); }, [] { return text(snapshotWith(FilterHealth::behind)); });
    refresh();
    EXPECT_EQ(rig.daemon->status(), DaemonStatus::connected("0.2"));
}

// The ping alone decides that the service is connected. A status that cannot be read or does not
// come costs the health and the snapshot, but the callback still runs once per refresh.
TEST_F(DaemonClientTest, AnUnreadableOrLateStatusGivesConnectedUnknownHealthAndNoSnapshot) {
    rig.daemon->setOnRefresh([this](const auto& snapshot) { seen.push_back(snapshot); });
    script([] { return text("0.1"); }, [] { return text("{not json"); });
    refresh();
    EXPECT_EQ(rig.daemon->status(), DaemonStatus::connected("0.1"));
    EXPECT_EQ(rig.daemon->filterHealth(), FilterHealth::unknown);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].has_value());

    // Ping answers and the status call is left open, so this refresh ends through the time-out.
    script([] { return text("0.1"); }, [] { return std::nullopt; });
    rig.daemon->refresh();
    pumpEvents();
    // Three seconds is the reply time-out; the pump after it delivers the result.
    rig.clock.advance(3s);
    pumpEvents();
    EXPECT_EQ(rig.daemon->status(), DaemonStatus::connected("0.1"));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[1].has_value());
}

TEST_F(DaemonClientTest, TheServicesSaveProblemIsShownUntilAStatusWithoutOne) {
    // Counts the signals, so the test can tell a change from a repeated value.
    QSignalSpy changes(rig.daemon.get(), &DaemonClient::saveProblemChanged);
    const std::string problem = "The background service cannot save the plan, so a restart would lose the latest changes.";
    DaemonStatusSnapshot snapshot;
    snapshot.plan = BlockPlan{};
    snapshot.filterHealth = FilterHealth::enforcing;
    snapshot.saveProblem = problem;
    script([] { return text("0.1"); }, [=] { return text(test::snapshotText(snapshot)); });
    refresh();
    EXPECT_EQ(rig.daemon->saveProblem(), problem);
    // The same text is readable as a Qt property, as a view bound to it would read it.
    EXPECT_EQ(rig.daemon->property("saveProblem").toString().toStdString(), problem);
    refresh();
    // The second refresh brought the same problem, and an unchanged value sends no signal.
    EXPECT_EQ(changes.count(), 1);

    // Saved again: the next status has no problem.
    script([] { return text("0.1"); }, [] { return text(snapshotWith(FilterHealth::enforcing)); });
    refresh();
    EXPECT_EQ(rig.daemon->saveProblem(), std::nullopt);
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(DaemonClientTest, ADamagedSnapshotGivesDamagedThoughThePingAnswered) {
    const DaemonDamage damage{"The state file is unreadable.", std::nullopt};
    script([] { return text("0.1"); }, [=] { return text(snapshotWith(FilterHealth::unknown, damage)); });
    refresh();
    // Damage reported in the snapshot goes before the connected status that the ping alone would
    // give.
    EXPECT_EQ(rig.daemon->status(), DaemonStatus::damaged(damage));
}

TEST_F(DaemonClientTest, APingThatCannotConnectIsNotRunningWhileTheUnitIsEnabled) {
    script([] { return error(4099, "Nothing listens."); }, [] { return std::nullopt; });
    refresh();
    // By its code alone, 4099 maps to not installed. The registration says the unit is enabled, so
    // the client reports not running instead.
    EXPECT_EQ(rig.daemon->status(), DaemonStatus::notRunning());
    EXPECT_NE(rig.daemon->lastXPCErrorText().indexOf("4099"), -1);
}

TEST_F(DaemonClientTest, TheRegistrationDecidesBeforeAnyRequest) {
    rig.registration->status = ServiceRegistration::Status::notFound;
    refresh();
    EXPECT_EQ(rig.daemon->status(), DaemonStatus::notInstalled());
    rig.registration->status = ServiceRegistration::Status::requiresApproval;
    refresh();
    EXPECT_EQ(rig.daemon->status(), DaemonStatus::needsApproval());
    // Both states are settled by the registration, so no ping or status call was sent.
    EXPECT_TRUE(rig.transport->calls().empty());
}

TEST_F(DaemonClientTest, AReplyAfterTheTimeOutChangesNothing) {
    std::vector<DaemonClient::CommandOutcome> outcomes;
    // No responder is set, so the call stays open and the fake clock decides what happens.
    rig.daemon->command("stop block", selectors::stopBlockWithId, ipc::Json::array({"X"}),
                        [&](DaemonClient::CommandOutcome outcome) { outcomes.push_back(std::move(outcome)); });
    // One millisecond short of the time-out of 3 seconds nothing may be reported.
    rig.clock.advance(2999ms);
    pumpEvents();
    EXPECT_TRUE(outcomes.empty());
    // Past the reply time-out the service is pinged; it does not answer
    // that either within the time-out, and the command fails.
    rig.clock.advance(1ms);
    pumpEvents();
    EXPECT_TRUE(outcomes.empty());
    EXPECT_EQ(rig.transport->countOf(selectors::pingWithReply), 1u);
    rig.clock.advance(3s);
    pumpEvents();
    ASSERT_EQ(outcomes.size(), 1u);
    const auto* failure = std::get_if<PlatformError>(&outcomes[0]);
    ASSERT_NE(failure, nullptr);
    // The outcome has the time-out's code, -1, and comes 6 seconds after the command: 3 for the
    // reply and 3 for the ping.
    EXPECT_EQ(failure->code, -1);
    const auto timeoutText = rig.daemon->lastXPCErrorText();
    EXPECT_NE(timeoutText.indexOf("Code=-1"), -1);
    EXPECT_EQ(rig.transport->dropped().size(), 1u) << "the connection is dropped";

    // Call 0 is the command itself. Its outcome was reported already, so this answer must not run
    // the callback again or touch the error text.
    rig.transport->answer(0, FakeDaemonTransport::text(test::replyText(DaemonCommandReply{BlockPlan{}, {}, {}})));
    pumpEvents();
    EXPECT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(rig.daemon->lastXPCErrorText(), timeoutText);
}

TEST_F(DaemonClientTest, ACommandIsWaitedForWhileTheServiceWorksAndAnswersPings) {
    // A service that works through a large plan for 10 s answers pings all
    // the while: the change it then makes is reported as made.
    script([] { return text(messageText(toJson(DaemonPingReply{"0.1", "8", 42, "abc"}))); },
           [] { return std::nullopt; });
    std::vector<DaemonClient::CommandOutcome> outcomes;
    rig.daemon->command("start block", selectors::startBlockWithBlock, ipc::Json::array({"{}"}),
                        [&](DaemonClient::CommandOutcome outcome) { outcomes.push_back(std::move(outcome)); });
    // Steps of one second with a pump between them let each ping be answered before the clock goes
    // on; a single jump of 10 seconds would not.
    for (int second = 0; second < 10; ++second) {
        rig.clock.advance(1s);
        pumpEvents();
    }
    EXPECT_TRUE(outcomes.empty());
    // With a time-out of 3 seconds there is room for pings at 3, 6 and 9 seconds.
    EXPECT_GE(rig.transport->countOf(selectors::pingWithReply), 3u);
    // Pings are in the same list of calls, so the command's place is searched for. The loop has no
    // end of its own and relies on the command having been sent.
    std::size_t command = 0;
    while (rig.transport->calls()[command].selector != selectors::startBlockWithBlock) ++command;
    rig.transport->answer(command, FakeDaemonTransport::text(test::replyText(DaemonCommandReply{BlockPlan{}, {}, {}})));
    pumpEvents();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<DaemonCommandReply>(outcomes[0]));
    // Answered pings kept the connection, so the late reply could still arrive on it.
    EXPECT_TRUE(rig.transport->dropped().empty());

    // Past the work limit even a service that answers pings has failed it.
    rig.daemon->commandWorkLimit = 9s;
    outcomes.clear();
    rig.daemon->command("start block", selectors::startBlockWithBlock, ipc::Json::array({"{}"}),
                        [&](DaemonClient::CommandOutcome outcome) { outcomes.push_back(std::move(outcome)); });
    for (int second = 0; second < 11; ++second) {
        rig.clock.advance(1s);
        pumpEvents();
    }
    EXPECT_TRUE(outcomes.empty());
    rig.clock.advance(1s);
    pumpEvents();
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<PlatformError>(outcomes[0]));
    EXPECT_EQ(std::get<PlatformError>(outcomes[0]).code, -1);
}

TEST_F(DaemonClientTest, ACommandFailsOnceThePingFindsTheServiceGone) {
    script([] { return error(4097, "Gone."); }, [] { return std::nullopt; });
    std::vector<DaemonClient::CommandOutcome> outcomes;
    rig.daemon->command("stop block", selectors::stopBlockWithId, ipc::Json::array({"X"}),
                        [&](DaemonClient::CommandOutcome outcome) { outcomes.push_back(std::move(outcome)); });
    rig.clock.advance(3s);
    pumpEvents();
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<PlatformError>(outcomes[0]));
    // The ping was answered with an error, so the command fails at once with that code, 4097,
    // instead of waiting for another time-out and ending with -1.
    EXPECT_EQ(std::get<PlatformError>(outcomes[0]).code, 4097);
}

TEST_F(DaemonClientTest, TheLastErrorSurvivesLaterSuccesses) {
    rig.transport->setResponder([](const std::string&, const ipc::Json&) { return error(4097, "Gone."); });
    rig.daemon->command("stop block", selectors::stopBlockWithId, ipc::Json::array({"X"}), [](auto) {});
    pumpEvents();
    const auto kept = rig.daemon->lastXPCErrorText();
    ASSERT_FALSE(kept.isEmpty());
    rig.answerCommandsWith(DaemonCommandReply{BlockPlan{}, {}, {}});
    // Several successes in a row, since a text cleared by a later success would lose the trace of
    // the failure.
    for (int i = 0; i < 3; ++i) rig.daemon->command("stop block", selectors::stopBlockWithId, ipc::Json::array({"X"}), [](auto) {});
    pumpEvents();
    EXPECT_EQ(rig.daemon->lastXPCErrorText(), kept);
}

TEST_F(DaemonClientTest, AnUnreadableReplyFailsTheCommandAndARefusalIsAReply) {
    // An empty array is valid JSON but not a reply record, so reading it must fail the command and
    // not pass as an empty reply.
    rig.transport->setResponder([](const std::string&, const ipc::Json&) { return text("[]"); });
    std::optional<DaemonClient::CommandOutcome> outcome;
    rig.daemon->command("stop block", selectors::stopBlockWithId, ipc::Json::array({"X"}), [&](auto o) { outcome = o; });
    pumpEvents();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(std::holds_alternative<PlatformError>(*outcome));

    // A refusal arrives as a readable reply without a plan. Callers therefore have to look at
    // `refusal` even when the outcome is not an error.
    rig.answerCommandsWith(DaemonCommandReply{std::nullopt, std::nullopt, "Unknown ID."});
    rig.daemon->command("stop block", selectors::stopBlockWithId, ipc::Json::array({"X"}), [&](auto o) { outcome = o; });
    pumpEvents();
    const auto* reply = std::get_if<DaemonCommandReply>(&*outcome);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->refusal, std::string("Unknown ID."));
}

TEST_F(DaemonClientTest, AnEndNoticeAboutAnOlderConnectionLeavesTheCurrentOne) {
    // The failed command makes the client give up its connection, so the next command opens
    // another and the test has an old and a current one.
    rig.transport->setResponder([](const std::string&, const ipc::Json&) { return error(4097, "Gone."); });
    rig.daemon->command("stop block", selectors::stopBlockWithId, ipc::Json::array({"X"}), [](auto) {});
    pumpEvents();
    const auto old = rig.transport->calls().back().connection;
    rig.answerCommandsWith(DaemonCommandReply{BlockPlan{}, {}, {}});
    rig.daemon->command("stop block", selectors::stopBlockWithId, ipc::Json::array({"X"}), [](auto) {});
    pumpEvents();
    const auto current = rig.transport->calls().back().connection;
    ASSERT_NE(old, current);
    // The failure may have dropped a connection already, so the checks below compare with this
    // count and not with zero.
    const auto droppedBefore = rig.transport->dropped().size();
    // A late notice about the old connection must not close the one in use.
    rig.transport->end(old);
    pumpEvents();
    EXPECT_EQ(rig.transport->dropped().size(), droppedBefore);
    rig.transport->end(current);
    pumpEvents();
    EXPECT_EQ(rig.transport->dropped().size(), droppedBefore + 1);
    // Once the connection in use has ended, there is no current one and the number is 0.
    EXPECT_EQ(rig.transport->current(), 0u);
}

TEST_F(DaemonClientTest, ChangeListsSendsTheArrayAndReleaseTheWord) {
    rig.answerCommandsWith(DaemonCommandReply{BlockPlan{}, {}, {}});
    const PlannedList list{Uuid::random(), "Work", {"a.example"}, {}};
    rig.daemon->changeLists({list}, [](auto) {});
    rig.daemon->release(HardLockRelease::Action::debugSkipToEnd, [](auto) {});
    pumpEvents();
    // The lists travel as JSON text inside a string argument, so the test parses it back. The
    // release action below is a bare word without JSON quotes.
    const auto sent = parseMessage(rig.lastArgument(selectors::changeListsWithLists));
    ASSERT_TRUE(sent.is_array());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["name"], "Work");
    EXPECT_EQ(rig.lastArgument(selectors::changeReleaseWithAction), "debugSkipToEnd");
}

TEST_F(DaemonClientTest, PollingStartsOnceAndWaitsTheIntervalAfterEachRefresh) {
    script([] { return text("0.1"); }, [] { return text(snapshotWith(FilterHealth::enforcing)); });
    rig.daemon->start();
    // A second start must not add a second round of polling; the single ping below shows that it
    // does not.
    rig.daemon->start();
    pumpEvents();
    EXPECT_EQ(rig.transport->countOf(selectors::pingWithReply), 1u);
    // The interval is 5 seconds, and 4999 ms plus 1 ms pins it exactly.
    rig.clock.advance(4999ms);
    pumpEvents();
    EXPECT_EQ(rig.transport->countOf(selectors::pingWithReply), 1u);
    rig.clock.advance(1ms);
    pumpEvents();
    EXPECT_EQ(rig.transport->countOf(selectors::pingWithReply), 2u);
}

TEST_F(DaemonClientTest, InstallStartsAnEnabledServiceThatDoesNotAnswer) {
    // The unit is enabled but stopped: Turn on must start it, then read it.
    bool running = false;
    // Captures `running` by reference, so the same script changes its answer as soon as the
    // service starts.
    script([&]() -> std::optional<ipc::CallResult> { return running ? text("0.1") : error(4099, "Nothing listens."); },
           [] { return text(snapshotWith(FilterHealth::enforcing)); });
    // The fake registration calls this when the start is carried out, which makes the ping after
    // it succeed.
    rig.registration->onStarted = [&] { running = true; };
    refresh();
    ASSERT_EQ(rig.daemon->status(), DaemonStatus::notRunning());
    rig.daemon->install();
    pumpEvents();
    EXPECT_EQ(rig.registration->registerCount, 1);
    // The registration is asked once, with its interactive flag set, because install follows a
    // click.
    EXPECT_EQ(rig.registration->interactiveFlags, std::vector<bool>{true});
    EXPECT_EQ(rig.daemon->status(), DaemonStatus::connected("0.1"));
    // The flag must fall again after the refresh, or a later click would be ignored.
    EXPECT_FALSE(rig.daemon->isInstalling());
}

TEST_F(DaemonClientTest, InstallOnAServiceThatAnswersOnlyRefreshes) {
    script([] { return text("0.1"); }, [] { return text(snapshotWith(FilterHealth::enforcing)); });
    refresh();
    // Made after the first refresh, so it counts just the one that install brings.
    QSignalSpy refreshed(rig.daemon.get(), &DaemonClient::refreshed);
    rig.daemon->install();
    pumpEvents();
    EXPECT_EQ(rig.registration->registerCount, 0);
    EXPECT_EQ(refreshed.count(), 1);
    EXPECT_EQ(rig.daemon->status(), DaemonStatus::connected("0.1"));
}

TEST_F(DaemonClientTest, InstallSendsOneCommandPerClickUntilTheAnswer) {
    rig.registration->status = ServiceRegistration::Status::notRegistered;
    // The registration never answers, which keeps the client in the middle of an install.
    rig.registration->registerHangs = true;
    rig.daemon->install();
    rig.daemon->install();
    pumpEvents();
    // The guard has to hold before and after the event loop has run, so install is called on both
    // sides of the pump.
    rig.daemon->install();
    pumpEvents();
    EXPECT_EQ(rig.registration->registerCount, 1);
    EXPECT_TRUE(rig.daemon->isInstalling());
}

TEST_F(DaemonClientTest, WithoutAServiceManagerTheServicesOwnAnswerDecidesAndNothingIsStarted) {
    // In this state the registration cannot say whether the service runs, so the client goes on to
    // ping it, unlike with notFound.
    rig.registration->status = ServiceRegistration::Status::managedOutside;
    script([] { return text("0.1"); }, [] { return text(snapshotWith(FilterHealth::enforcing)); });
    refresh();
    EXPECT_EQ(rig.daemon->status(), DaemonStatus::connected("0.1"));
    EXPECT_EQ(rig.daemon->filterHealth(), FilterHealth::enforcing);
    EXPECT_TRUE(rig.daemon->isManagedOutside());

    script([] { return error(4099, "Nothing listens."); }, [] { return std::nullopt; });
    refresh();
    // Without an answer the status is not running, although 4099 alone would map to not installed.
    EXPECT_EQ(rig.daemon->status(), DaemonStatus::notRunning());
    // There is no manager to ask for a start, so install must neither register nor stay in its
    // installing state.
    rig.daemon->install();
    pumpEvents();
    EXPECT_EQ(rig.registration->registerCount, 0);
    EXPECT_FALSE(rig.daemon->isInstalling());
}

TEST_F(DaemonClientTest, InstallThatFailsForAnotherReasonSetsFailedAndDoesNotRefresh) {
    rig.registration->status = ServiceRegistration::Status::notRegistered;
    // This error is neither a time-out nor a refused authorisation, so its message goes straight
    // into the status.
    rig.registration->registerError = PlatformError{"org.freedesktop.DBus.Error.Failed", 0, "Unit is masked.", {}};
    QSignalSpy refreshed(rig.daemon.get(), &DaemonClient::refreshed);
    rig.daemon->install();
    pumpEvents();
    EXPECT_EQ(rig.registration->registerCount, 1);
    EXPECT_EQ(rig.daemon->status(), DaemonStatus::failed("Unit is masked."));
    // A refresh would read the registration again and could replace the reason just shown.
    EXPECT_EQ(refreshed.count(), 0);
}

// A service manager that did not answer in time has failed nothing that a
// new read cannot tell; "failed" would send the person to enable a unit
// that may well be enabled.
TEST_F(DaemonClientTest, InstallThatTimedOutReadsTheServiceAgainInsteadOfFailing) {
    bool running = false;
    script([&]() -> std::optional<ipc::CallResult> { return running ? text("0.1") : error(4099, "Nothing listens."); },
           [] { return text(snapshotWith(FilterHealth::enforcing)); });
    refresh();
    ASSERT_EQ(rig.daemon->status(), DaemonStatus::notRunning());
    // The registration reports a time-out, while `running` below says that the start took effect,
    // so a new read finds the service.
    rig.registration->registerError = test::managerTimeOut();
    QSignalSpy refreshed(rig.daemon.get(), &DaemonClient::refreshed);
    std::vector<DaemonStatus::Kind> shown;
    // Records each status on the way, since a failure shown for a moment would not be visible in
    // the final one.
    QObject::connect(rig.daemon.get(), &DaemonClient::statusChanged, [&] { shown.push_back(rig.daemon->status().kind()); });
    // systemd carried out the start after all.
    running = true;
    rig.daemon->install();
    pumpEvents();
    EXPECT_EQ(refreshed.count(), 1);
    EXPECT_EQ(rig.daemon->status(), DaemonStatus::connected("0.1"));
    EXPECT_FALSE(rig.daemon->isInstalling());
    // Install goes through unknown to connected, with no failed status between them.
    EXPECT_EQ(shown, (std::vector<DaemonStatus::Kind>{DaemonStatus::Kind::unknown, DaemonStatus::Kind::connected}));
}

TEST_F(DaemonClientTest, InstallRefusedForWantOfAuthorisationWaitsForApprovalAndRefreshes) {
    rig.registration->status = ServiceRegistration::Status::notRegistered;
    rig.registration->registerError =
        PlatformError{"org.freedesktop.DBus.Error.AccessDenied", 0, "Access denied.", {}};
    // The fake changes its state after the refused call, and the refresh that follows reads the
    // new one. That is how the status becomes needs approval and not failed.
    rig.registration->statusAfterFailure = ServiceRegistration::Status::requiresApproval;
    QSignalSpy refreshed(rig.daemon.get(), &DaemonClient::refreshed);
    rig.daemon->install();
    pumpEvents();
    EXPECT_EQ(refreshed.count(), 1);
    EXPECT_EQ(rig.daemon->status(), DaemonStatus::needsApproval());
}

}  // namespace
}  // namespace kestrand
