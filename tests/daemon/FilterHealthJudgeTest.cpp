/*
 * Checks how the latest outcome of a push to the filter is turned into a health value, and how
 * that outcome comes about. Two tables pass FilterHealthJudge::health an outcome, the current
 * revision and a time; the second also passes the time since which a plan waits. The last two
 * tests cover the steps before that: outcomeOfReply reads a reply, and recorded carries the start
 * of a run of unanswered pushes from one result to the next. Times are passed in as fixed dates,
 * so no test has to wait.
 */
#include <gtest/gtest.h>

#include "daemon/FilterHealthJudge.h"

namespace kestrand {
namespace {

using Provider = FilterPushReply::Provider;
using Result = FilterPushResult;

// The default process age of 100 s is past the 45 s a new filter is given to start, so cases about
// a filter that has just started pass a smaller age.
FilterPushReply report(Provider provider, std::optional<std::int64_t> held, std::optional<std::string> refusal = {},
                       double processAge = 100) {
    return FilterPushReply{held, std::move(refusal), provider, processAge};
}

// A report of a plan the filter took but could not save.
FilterPushReply unsaved(FilterPushReply reply) {
    // Changes only the save problem; revision, refusal and provider stay as given, so a case can
    // show which of them wins over it.
    reply.saveProblem = "No space left on device";
    return reply;
}

struct HealthCase {
    const char* name;
    std::optional<Result> last;
    // Sets the time of judging, counted from the record and not from the start of a run without
    // answers.
    double secondsAfterRecord;
    FilterHealth expected;
};

// The revision the judge is asked about. Cases derive an older one as revision - 1, so the value
// itself does not matter.
constexpr std::int64_t revision = 4;
const Date recordedAt{1000};

// The result is always recorded at recordedAt; only the start of a run without answers can be
// moved, for example to 40 s earlier.
std::optional<Result> at(Result::Outcome outcome, std::optional<Date> noAnswerSince = {}) {
    return Result{std::move(outcome), recordedAt, noAnswerSince};
}

// The pairs of cases pin each limit from both sides. An outcome counts for less than 75 s,
// whatever it says: 74.9 is still judged, 75 is unknown. A filter that has not started has until
// its process is 45 s old: reported at age 10, it is 44.9 s old after 34.9 s and still unknown,
// and after 35 s it is notFiltering. Silence turns into notReachable 45 s after its run began, so
// a run that began 40 s before the record gets there 5 s after it.
TEST(FilterHealthJudge, FollowsTheLatestOutcomeAndItsAge) {
    const std::vector<HealthCase> cases = {
        {"nothing yet", std::nullopt, 0, FilterHealth::unknown},
        {"running with the revision", at(report(Provider::running, revision)), 0, FilterHealth::enforcing},
        {"running, 74.9 s old", at(report(Provider::running, revision)), 74.9, FilterHealth::enforcing},
        {"running, 75 s old", at(report(Provider::running, revision)), 75, FilterHealth::unknown},
        {"running, older revision", at(report(Provider::running, revision - 1)), 1, FilterHealth::behind},
        {"running, no revision", at(report(Provider::running, std::nullopt)), 1, FilterHealth::behind},
        {"running, refused", at(report(Provider::running, revision, "no")), 1, FilterHealth::behind},
        {"running with the revision, not saved", at(unsaved(report(Provider::running, revision))), 1,
         FilterHealth::heldNotSaved},
        {"running, not saved, 74.9 s old", at(unsaved(report(Provider::running, revision))), 74.9,
         FilterHealth::heldNotSaved},
        {"running, not saved, 75 s old", at(unsaved(report(Provider::running, revision))), 75, FilterHealth::unknown},
        {"running, older revision, not saved", at(unsaved(report(Provider::running, revision - 1))), 1,
         FilterHealth::behind},
        {"running, no revision, not saved", at(unsaved(report(Provider::running, std::nullopt))), 1,
         FilterHealth::behind},
        {"running, refused, not saved", at(unsaved(report(Provider::running, revision, "no"))), 1,
         FilterHealth::behind},
        {"stopped, not saved", at(unsaved(report(Provider::stopped, revision))), 1, FilterHealth::notFiltering},
        {"just started, not saved", at(unsaved(report(Provider::notStarted, revision, {}, 10))), 1,
         FilterHealth::unknown},
        {"stopped", at(report(Provider::stopped, revision)), 1, FilterHealth::notFiltering},
        {"stopped, stale", at(report(Provider::stopped, revision)), 80, FilterHealth::unknown},
        {"just started, 10 s old process", at(report(Provider::notStarted, revision, {}, 10)), 34.9,
         FilterHealth::unknown},
        {"just started, 35 s after", at(report(Provider::notStarted, revision, {}, 10)), 35,
         FilterHealth::notFiltering},
        {"answer without report, refused", at(Result::ReplyWithoutReport{"no reason"}), 1, FilterHealth::behind},
        {"answer without report, taken", at(Result::ReplyWithoutReport{}), 1, FilterHealth::unknown},
        {"no answer, new", at(Result::NoAnswer{}, recordedAt), 44.9, FilterHealth::unknown},
        {"no answer, 45 s", at(Result::NoAnswer{}, recordedAt), 45, FilterHealth::notReachable},
        {"no answer run began earlier", at(Result::NoAnswer{}, recordedAt.adding(-40)), 5,
         FilterHealth::notReachable},
        {"no answer without a start of its run", at(Result::NoAnswer{}), 45, FilterHealth::notReachable},
        {"no answer, stale", at(Result::NoAnswer{}, recordedAt.adding(-40)), 75, FilterHealth::unknown},
    };
    for (const auto& c : cases) {
        // No waiting time is passed, so these cases show what the outcome says by itself.
        EXPECT_EQ(FilterHealthJudge::health(c.last, revision, recordedAt.adding(c.secondsAfterRecord)), c.expected)
            << c.name;
    }
}

// A plan that waits for the filter (awaited since `awaitedAt`, seconds
// after the outcome was recorded) says so where the outcome alone would say
// unknown, and where it would say behind for the grace time; a refusal, a
// taken revision, a filter that does not filter or does not answer keeps
// its own word, and so does every outcome once nothing waits.
TEST(FilterHealthJudge, APlanNotYetTakenIsWaitingForTheCopy) {
    struct Case {
        const char* name;
        std::optional<Result> last;
        // Seconds after recordedAt, like the field below; empty when no plan waits.
        std::optional<double> awaitedAt;
        double secondsAfterRecord;
        FilterHealth expected;
    };
    // The grace time limits only what would otherwise be behind: awaited at 1, an older revision
    // is waitingForCopy at 2 and behind at 46, 45 s later. Where the outcome alone says unknown
    // there is no such limit, so a plan is still waiting after 100 s when nothing was heard. A
    // filter that holds the revision but has just started stays unknown, because no copy is
    // outstanding.
    const std::vector<Case> cases = {
        {"nothing heard yet", std::nullopt, 0, 2, FilterHealth::waitingForCopy},
        {"nothing heard for long", std::nullopt, 0, 100, FilterHealth::waitingForCopy},
        {"nothing heard, nothing waits", std::nullopt, std::nullopt, 2, FilterHealth::unknown},
        {"older revision held", at(report(Provider::running, revision - 1)), 1, 2, FilterHealth::waitingForCopy},
        {"older revision held, 45 s after", at(report(Provider::running, revision - 1)), 1, 46, FilterHealth::behind},
        {"refused", at(report(Provider::running, revision - 1, "no")), 1, 2, FilterHealth::behind},
        {"refused without report", at(Result::ReplyWithoutReport{"no"}), 1, 2, FilterHealth::behind},
        {"taken without report", at(Result::ReplyWithoutReport{}), 1, 2, FilterHealth::waitingForCopy},
        {"revision held", at(report(Provider::running, revision)), 0, 2, FilterHealth::enforcing},
        {"revision held, not saved", at(unsaved(report(Provider::running, revision))), 0, 2,
         FilterHealth::heldNotSaved},
        {"revision held, filter just started", at(report(Provider::notStarted, revision, {}, 1)), 0, 2,
         FilterHealth::unknown},
        {"stopped", at(report(Provider::stopped, revision - 1)), 1, 2, FilterHealth::notFiltering},
        {"no answer, new", at(Result::NoAnswer{}, recordedAt), 1, 2, FilterHealth::waitingForCopy},
        {"no answer, new, nothing waits", at(Result::NoAnswer{}, recordedAt), std::nullopt, 2, FilterHealth::unknown},
        {"no answer for 45 s", at(Result::NoAnswer{}, recordedAt.adding(-45)), 1, 2, FilterHealth::notReachable},
    };
    for (const auto& c : cases) {
        // An empty offset must stay an empty date; turning it into 0 would mean a plan waiting
        // since the record.
        const std::optional<Date> awaited =
            c.awaitedAt ? std::optional<Date>(recordedAt.adding(*c.awaitedAt)) : std::nullopt;
        EXPECT_EQ(FilterHealthJudge::health(c.last, revision, recordedAt.adding(c.secondsAfterRecord), awaited),
                  c.expected)
            << c.name;
    }
}

// The text is first tried as a report, whether or not the push was taken. Only when it is none
// does the flag decide: a refused push keeps the text as its reason, or "no reason" when there is
// no text, while a taken push drops the text and carries no refusal.
TEST(FilterPushResult, ReadsTheFiltersAnswer) {
    const std::string reportText =
        R"({"heldRevision":3,"provider":"running","processAge":12.5})";
    EXPECT_EQ(Result::outcomeOfReply(true, reportText), Result::Outcome(report(Provider::running, 3, {}, 12.5)));
    // A refused push still carries its report; the refusal is in it.
    EXPECT_EQ(Result::outcomeOfReply(false, R"({"refusal":"bad","provider":"stopped","processAge":1})"),
              Result::Outcome(report(Provider::stopped, std::nullopt, "bad", 1)));
    EXPECT_EQ(Result::outcomeOfReply(true, R"({"heldRevision":3,"provider":"running","processAge":1,)"
                                           R"("saveProblem":"Read-only file system"})"),
              Result::Outcome([] {
                  // Built by hand because report() has no parameter for the save problem. Leaving
                  // the field out of the JSON, as in the cases above, must leave it empty.
                  auto reply = report(Provider::running, 3, {}, 1);
                  reply.saveProblem = "Read-only file system";
                  return reply;
              }()));
    EXPECT_EQ(Result::outcomeOfReply(false, std::nullopt), Result::Outcome(Result::ReplyWithoutReport{"no reason"}));
    EXPECT_EQ(Result::outcomeOfReply(false, "Only the Kestrand daemon can change the plan."),
              Result::Outcome(Result::ReplyWithoutReport{"Only the Kestrand daemon can change the plan."}));
    EXPECT_EQ(Result::outcomeOfReply(true, "not a report"), Result::Outcome(Result::ReplyWithoutReport{}));
    // A provider word this build does not know makes it no report at all.
    EXPECT_EQ(Result::outcomeOfReply(true, R"({"provider":"paused","processAge":1})"),
              Result::Outcome(Result::ReplyWithoutReport{}));
}

// The start of the run, not the latest attempt, measures how long the filter has been silent. If
// each new failure reset it, pushes repeated more often than every 45 s would keep the health from
// ever becoming notReachable.
TEST(FilterPushResult, ARunOfNoAnswersKeepsItsFirstTime) {
    auto first = Result::recorded(std::nullopt, Result::NoAnswer{}, Date{10});
    EXPECT_EQ(first.noAnswerSince, Date{10});
    // The time moves on to 40, which keeps the result fresh, while the run still counts from 10.
    auto second = Result::recorded(first, Result::NoAnswer{}, Date{40});
    EXPECT_EQ(second.time, Date{40});
    EXPECT_EQ(second.noAnswerSince, Date{10});
    auto answered = Result::recorded(second, report(Provider::running, 1), Date{50});
    EXPECT_EQ(answered.noAnswerSince, std::nullopt);
    // The answer at 50 ended the earlier run, so this one starts at its own time, 60, and not at
    // 10.
    EXPECT_EQ(Result::recorded(answered, Result::NoAnswer{}, Date{60}).noAnswerSince, Date{60});
}

}  // namespace
}  // namespace kestrand
