// The lines the service client and the filter installer write to the log,
// one case per situation a person would look them up for, and the client's
// care for its current connection when an old request fails late.

#include <gtest/gtest.h>

#include "CoreTestSupport.h"
#include "LogCapture.h"
#include "messages/Protocol.h"

namespace kestrand {
namespace {

using test::CoreRig;
using test::FakeDaemonTransport;
using test::pumpEvents;

// A line of the log; an expected message that ends in "…" stands for any
// line that starts with the text before it (a parser's own explanation
// follows there).
struct Line {
    LogLevel level;
    std::string message;
};

// Levels are compared first, so a line with the right text at the wrong level does not match. The
// text is then compared whole, or by its start when the expected one ends in the ellipsis.
bool matches(const Line& expected, const Line& written) {
    if (expected.level != written.level) return false;
    constexpr std::string_view more = "…";
    if (std::string_view(expected.message).ends_with(more)) {
        // The ellipsis takes several bytes in UTF-8, so the cut uses its size and not 1. The last
        // test asks for text after the head: "The app cannot read the reply to stop block: " with
        // nothing behind it does not match, as the parser's explanation would be lacking.
        const auto head = expected.message.substr(0, expected.message.size() - more.size());
        return written.message.starts_with(head) && written.message.size() > head.size();
    }
    return expected.message == written.message;
}

// Serves the failure message alone. A level other than error and notice is shown as "other", so an
// unexpected level still stands out in the output.
std::string shown(const std::vector<Line>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line.level == LogLevel::error ? "error: " : line.level == LogLevel::notice ? "notice: " : "other: ";
        text += line.message + "\n";
    }
    return text;
}

// The optional is the responder's return type: a value answers the call at once, while an empty
// optional leaves it waiting.
std::optional<ipc::CallResult> answerText(const std::string& value) {
    return ipc::CallResult(FakeDaemonTransport::text(value));
}
std::optional<ipc::CallResult> failure(int code, const std::string& message) {
    return ipc::CallResult(ipc::CallError{code, message});
}
// Answers the ping with "0.1" and every other call with `other`.
void respond(CoreRig& rig, std::function<std::optional<ipc::CallResult>(const std::string& selector)> other) {
    // The responder is kept by the transport and runs after this function has returned, so it must
    // hold its own copy of `other`; a reference to the parameter would dangle.
    rig.transport->setResponder([other](const std::string& selector, const ipc::Json&) -> std::optional<ipc::CallResult> {
        // With the ping answered, a case sees the effect of the one call it is about and not that
        // of a daemon that does not answer.
        if (selector == selectors::pingWithReply) return answerText("0.1");
        return other(selector);
    });
}
// The callback is empty because the cases look at the log or the transport and not at the result.
// Pumping the events lets an answer that is there at once be handled before the caller goes on.
void stopBlock(CoreRig& rig) {
    rig.daemon->command("stop block", selectors::stopBlockWithId, ipc::Json::array({"X"}), [](auto) {});
    pumpEvents();
}
// Builds the expected text through the same formatter as the error type, so a change of that
// format does not break the cases; they pin the code, the message and the words around them.
std::string description(int code, const std::string& message) {
    return PlatformError{PlatformError::ipcDomain, code, message, {}}.fullDescription();
}

// One situation: `run` brings it about on a fresh rig, and `lines` is the full sequence expected
// in `category`, in order. The name becomes part of the test's name, so it must be unique and made
// of letters, digits or underscores.
struct LogCase {
    const char* name;
    const char* category;
    std::function<void(CoreRig&)> run;
    std::vector<Line> lines;
};

// GoogleTest finds this by the argument's type; without it, a failing case would be printed as the
// raw bytes of the struct.
void PrintTo(const LogCase& c, std::ostream* out) { *out << c.name; }

class ServiceLogTextTest : public testing::TestWithParam<LogCase> {};

TEST_P(ServiceLogTextTest, WritesTheLinesOfItsSituation) {
    const auto& c = GetParam();
    CoreRig rig;
    // Stands after the rig, so it is destroyed first, and before `run`, so that the lines of the
    // situation reach it.
    test::LogCapture log;
    c.run(rig);
    std::vector<Line> lines;
    for (const auto& record : log.records) {
        // Debug lines and other categories are left out. A filter case therefore does not notice
        // what the service client writes meanwhile, and the reverse.
        if (record.category == c.category && record.level != LogLevel::debug) {
            lines.push_back(Line{record.level, record.message});
        }
    }
    // The counts must agree first: an extra line fails the case, and the loop below can index both
    // vectors without running past the shorter one.
    bool same = lines.size() == c.lines.size();
    for (std::size_t i = 0; same && i < lines.size(); ++i) same = matches(c.lines[i], lines[i]);
    EXPECT_TRUE(same) << "written:\n" << shown(lines) << "expected:\n" << shown(c.lines);
}

// The two refusals that the cases tell apart: access denied ends in a notice about approval, a
// masked unit in an error.
const PlatformError accessDenied{"org.freedesktop.DBus.Error.AccessDenied", 0, "Access denied.", {}};
const PlatformError masked{"org.freedesktop.systemd1.UnitMasked", 0, "Unit is masked.", {}};

// Each entry runs as a test of its own, for example
// Texts/ServiceLogTextTest.WritesTheLinesOfItsSituation/pingFails. The entries share no state,
// since the test body makes a new rig for each.
INSTANTIATE_TEST_SUITE_P(
    Texts, ServiceLogTextTest,
    testing::Values(
        // The service client.
        LogCase{"pingFails", "daemon",
                [](CoreRig& rig) {
                    // Every call fails here, the ping included, so `respond` with its good ping
                    // would not do. The error line carries the full description, the notice just
                    // the message.
                    rig.transport->setResponder(
                        [](const std::string&, const ipc::Json&) { return failure(4097, "Connection reset."); });
                    rig.daemon->refresh();
                    pumpEvents();
                },
                {{LogLevel::error, "XPC ping failed: " + description(4097, "Connection reset.")},
                 {LogLevel::notice, "The daemon does not answer: Connection reset."}}},
        LogCase{"unreadableStatus", "daemon",
                [](CoreRig& rig) {
                    // A lone brace is JSON that breaks off, so the parser fails and its own words
                    // end the line; hence the ellipsis in the expected text.
                    respond(rig, [](const std::string&) { return answerText("{"); });
                    rig.daemon->refresh();
                    pumpEvents();
                },
                {{LogLevel::error, "The app cannot read the status of the daemon: \u2026"}}},
        LogCase{"unreadableReply", "daemon",
                [](CoreRig& rig) {
                    // This is valid JSON but no command reply, so the failure comes from the shape
                    // of the answer and not from its syntax.
                    respond(rig, [](const std::string&) { return answerText("[]"); });
                    stopBlock(rig);
                },
                {{LogLevel::error, "The app cannot read the reply to stop block: \u2026"}}},
        LogCase{"refusal", "daemon",
                [](CoreRig& rig) {
                    // The third field carries the service's refusal. The exchange itself worked,
                    // which is why the line is a notice and not an error.
                    rig.answerCommandsWith(DaemonCommandReply{BlockPlan{}, std::nullopt, "Unknown ID."});
                    stopBlock(rig);
                },
                {{LogLevel::notice, "The daemon refuses stop block: Unknown ID."}}},
        LogCase{"commandTimesOut", "daemon",
                [](CoreRig& rig) {
                    // Without a responder no call is answered, and the fake clock decides when the
                    // wait is over.
                    rig.transport->setResponder({});
                    stopBlock(rig);
                    // The reply time-out, then the ping's.
                    rig.clock.advance(std::chrono::seconds(3));
                    pumpEvents();
                    // The ping runs out of time as well, yet the expected list holds one line, the
                    // one for the command. The events must be pumped between the two steps so that
                    // the ping is under way before the clock moves again.
                    rig.clock.advance(std::chrono::seconds(3));
                    pumpEvents();
                },
                {{LogLevel::error,
                  "XPC stop block failed: " + description(-1, DaemonClient::timeoutMessage)}}},
        LogCase{"connectionEnds", "daemon",
                [](CoreRig& rig) {
                    // The command must succeed first: it opens the connection that is ended below,
                    // and with no request left open the end of the connection is the sole thing to
                    // report.
                    rig.answerCommandsWith(DaemonCommandReply{BlockPlan{}, std::nullopt, std::nullopt});
                    stopBlock(rig);
                    rig.transport->end(rig.transport->current());
                    pumpEvents();
                },
                {{LogLevel::notice, "XPC connection interrupted or invalidated."}}},
        LogCase{"registrationFails", "daemon",
                [](CoreRig& rig) {
                    rig.registration->status = ServiceRegistration::Status::notRegistered;
                    rig.registration->registerError = masked;
                    rig.daemon->install();
                    pumpEvents();
                },
                {{LogLevel::error, "The daemon does not register: Unit is masked."}}},
        LogCase{"registrationWaits", "daemon",
                [](CoreRig& rig) {
                    rig.transport->setResponder({});
                    rig.registration->status = ServiceRegistration::Status::notRegistered;
                    rig.registration->registerError = accessDenied;
                    // The refusal alone does not settle this case: the status read after it says
                    // that approval is required, and the line is a notice about waiting instead of
                    // an error.
                    rig.registration->statusAfterFailure = ServiceRegistration::Status::requiresApproval;
                    rig.daemon->install();
                    pumpEvents();
                },
                {{LogLevel::notice, "The daemon waits for approval."}}},
        LogCase{"registrationTimesOut", "daemon",
                [](CoreRig& rig) {
                    rig.transport->setResponder({});
                    rig.registration->status = ServiceRegistration::Status::notRegistered;
                    // A time-out leaves open whether the registration took place, so the line is a
                    // notice and announces another reading of the state.
                    rig.registration->registerError = test::managerTimeOut();
                    rig.daemon->install();
                    pumpEvents();
                },
                {{LogLevel::notice,
                  "The daemon does not register: The service manager did not answer in time. The app reads its state "
                  "again."}}},
        // The filter installer.
        LogCase{"unreadableFilterState", "filter",
                [](CoreRig& rig) {
                    rig.unit->readError = PlatformError{"org.freedesktop.DBus.Error.Failed", 0, "No reply.", {}};
                    rig.filter->refresh();
                    pumpEvents();
                },
                {{LogLevel::error, "The app cannot read the filter settings: No reply."}}},
        LogCase{"filterReadTimedOut", "filter",
                [](CoreRig& rig) {
                    // Same call as in the case before, but a time-out is a notice with a promise
                    // to read again, while another read error is an error.
                    rig.unit->readError = test::managerTimeOut();
                    rig.filter->refresh();
                    pumpEvents();
                },
                {{LogLevel::notice,
                  "The app cannot read the filter settings: The service manager did not answer in time. It reads them "
                  "again."}}},
        LogCase{"offDuringABlock", "filter",
                [](CoreRig& rig) {
                    rig.unit->state = {true, false};
                    // No call to turn the filter on follows: asking to keep it on is enough for
                    // the installer to find it off and switch it on, hence two lines.
                    rig.filter->setKeepOn(true);
                    pumpEvents();
                },
                {{LogLevel::notice, "The filter is off during a block. The app turns it on again."},
                 {LogLevel::notice, "The filter is on."}}},
        LogCase{"activationSwitchesOn", "filter",
                [](CoreRig& rig) {
                    rig.unit->state = {true, false};
                    rig.filter->activate();
                    pumpEvents();
                },
                {{LogLevel::notice, "The app asks for the filter extension."},
                 {LogLevel::notice, "The filter extension is installed. Result 0."},
                 {LogLevel::notice, "The filter is on."}}},
        LogCase{"activationWaitsForApproval", "filter",
                [](CoreRig& rig) {
                    rig.unit->state = {true, false};
                    // The refusal comes while switching on, so the lines about the installed
                    // extension and the filter being on must not appear.
                    rig.unit->switchOnError = accessDenied;
                    rig.filter->activate();
                    pumpEvents();
                },
                {{LogLevel::notice, "The app asks for the filter extension."},
                 {LogLevel::notice, "The filter extension waits for approval."}}},
        LogCase{"activationFails", "filter",
                [](CoreRig& rig) {
                    rig.unit->state = {true, false};
                    rig.unit->switchOnError = masked;
                    rig.filter->activate();
                    pumpEvents();
                },
                {{LogLevel::notice, "The app asks for the filter extension."},
                 {LogLevel::error, "The filter extension does not install: " + masked.fullDescription()}}},
        LogCase{"switchingOnFails", "filter",
                [](CoreRig& rig) {
                    rig.unit->state = {true, false};
                    // The same error as in activationFails, but by way of `turnOn`: no line about
                    // asking for the extension comes first, and the text holds the message instead
                    // of the full description.
                    rig.unit->switchOnError = masked;
                    rig.filter->turnOn();
                    pumpEvents();
                },
                {{LogLevel::error, "The filter does not turn on: Unit is masked."}}}),
    [](const testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

// A request on a connection that has since been replaced fails late: the
// client drops nothing, and the current connection carries on.
TEST(ServiceClientConnectionTest, ALateErrorOnAnOldConnectionLeavesTheCurrentOne) {
    CoreRig rig;
    // Calls stay open until the test answers them by index, which is what lets the first one fail
    // after its connection is gone.
    rig.transport->setResponder({});
    stopBlock(rig);
    const auto old = rig.transport->current();
    // Zero stands for no connection; without this check the test could go on with nothing to end.
    ASSERT_NE(old, 0u);
    rig.transport->end(old);
    pumpEvents();
    ASSERT_EQ(rig.transport->dropped(), (std::vector<DaemonTransport::ConnectionID>{old}));

    stopBlock(rig);
    const auto current = rig.transport->current();
    ASSERT_NE(current, old);
    // Index 0 is the first stop block, sent on the old connection. Its error is of the kind that
    // speaks of an interrupted connection, so a client that did not compare connections would drop
    // the current one.
    rig.transport->answer(0, ipc::CallError{ipc::CallError::interrupted, "Connection reset."});
    pumpEvents();
    // Still the single entry from the first end: a second one would mean that the late error had
    // cost a connection.
    EXPECT_EQ(rig.transport->dropped(), (std::vector<DaemonTransport::ConnectionID>{old}));
    EXPECT_EQ(rig.transport->current(), current);
    // A third command shows that the client really goes on using the current connection: two were
    // made in all, one before the end and one after it.
    stopBlock(rig);
    EXPECT_EQ(rig.transport->calls().back().connection, current);
    EXPECT_EQ(rig.transport->connectionsMade(), 2u);
}

}  // namespace
}  // namespace kestrand
