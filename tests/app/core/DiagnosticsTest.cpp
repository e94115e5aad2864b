/*
 * Follows the support report from its parts to the mail that carries it: the text made from state
 * and facts, the operating system line, the filtered service listing and the mailto link. The
 * report tests pass in fixed facts, time, calendar and locale, so the text can be compared
 * exactly. The listing tests start real child processes and get the result through a callback, so
 * they run the Qt event loop before they look at it. The last test joins these steps and inspects
 * the link handed to the opener.
 */
#include "app/core/Diagnostics.h"

#include <gtest/gtest.h>

#include <QUrl>
#include <QUrlQuery>

#include <string>
#include <vector>

#include "EventLoopSupport.h"

namespace kestrand {
namespace {

// Has to stay above reportTime, which uses it: objects in one file are initialised in the order of
// their definitions.
const Calendar utc = Calendar::utc();
const Date reportTime = *utc.date(2026, 12, 14, 10, 0);  // a Monday
const QLocale cLocale = QLocale::c();  // fixed data, unlike the CLDR of the machine

// Builds a new set on each call, so a test can clear a field, as is done with filterBuild below,
// without changing the others' input.
DiagnosticsFacts facts() {
    DiagnosticsFacts made;
    made.version = "0.1";
    made.build = "8";
    made.osLine = "Debian GNU/Linux 12 (bookworm), Intel";
    made.appPath = "/opt/kestrand/bin/kestrand";
    made.filterBuild = "8";
    made.filterServiceName = "M5RZ7TQ2WX.studio.velno.Kestrand.filter";
    return made;
}

// Holds one entry that counts and one that does not, both for blocks and for schedules. The report
// must print 1 for each; counting all entries would print 2.
BlockPlan planWithBlocksAndSchedules() {
    BlockPlan plan;
    PlannedBlock running;
    // It has started and no end is set, so it still runs at reportTime.
    running.start = reportTime.adding(-60);
    plan.blocks.push_back(running);
    PlannedBlock ended = running;
    // The end lies just before reportTime, so this copy no longer counts.
    ended.end = reportTime.adding(-1);
    plan.blocks.push_back(ended);
    PlannedSchedule evenings;
    evenings.isOn = true;  // on, but it does not block at ten in the morning
    evenings.times.days = {1, 2, 3, 4, 5, 6, 7};
    // Minutes since midnight: 1200 to 1320, or 20:00 to 22:00. The report is made at minute 600,
    // outside the range, and still counts the schedule, because the line goes by isOn.
    evenings.times.ranges = {{20 * 60, 22 * 60}};
    plan.schedules.push_back(evenings);
    PlannedSchedule off = evenings;
    off.isOn = false;
    plan.schedules.push_back(off);
    return plan;
}

TEST(DiagnosticsTest, ReportLayout) {
    DiagnosticsState state;
    state.daemonStatus = "connected(0.1)";
    state.lastCheck = *utc.date(2026, 12, 14, 9, 59, 55);
    state.filterStatus = "on";
    state.filterHealth = FilterHealth::enforcing;
    state.plan = planWithBlocksAndSchedules();
    const std::vector<std::string> listing{"studio.velno.Kestrand.filter.service loaded active running Kestrand filter"};
    // The whole text is compared, so a changed label, line order or blank line fails here.
    // lastXPCError is not set, which prints as none.
    EXPECT_EQ(diagnosticsText(state, facts(), reportTime, listing, utc, cLocale),
              "Kestrand 0.1 (build 8)\n"
              "Debian GNU/Linux 12 (bookworm), Intel\n"
              "App: /opt/kestrand/bin/kestrand\n"
              "Background service: connected(0.1)\n"
              "Last check: 2026-12-14 09:59:55\n"
              "Last XPC error: none\n"
              "Filter: on, health enforcing\n"
              "Filter build in the app: 8\n"
              "Filter service: M5RZ7TQ2WX.studio.velno.Kestrand.filter\n"
              "Blocks that run: 1\n"
              "Schedules on: 1\n"
              "\n"
              "systemctl list-units:\n"
              "studio.velno.Kestrand.filter.service loaded active running Kestrand filter");
}

TEST(DiagnosticsTest, ReportWithoutPlanOrFilter) {
    DiagnosticsState state;
    state.daemonStatus = "notRunning";
    state.lastXPCError = "Error Domain=ipc Code=4099 \"The connection is closed.\"";
    state.filterStatus = "failed(The unit is masked.)";
    auto missing = facts();
    missing.filterBuild.reset();
    const auto text = diagnosticsText(state, missing, reportTime, {"No Kestrand filter"}, utc, cLocale);
    // The line feeds on both sides make the search match a whole line and not a part of one.
    EXPECT_NE(text.find("\nLast check: none\n"), std::string::npos);
    EXPECT_NE(text.find("\nLast XPC error: Error Domain=ipc Code=4099 \"The connection is closed.\"\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nFilter: failed(The unit is masked.), health unknown\n"), std::string::npos);
    EXPECT_NE(text.find("\nFilter build in the app: missing\n"), std::string::npos);
    // Without a plan both counts are printed as 0; the lines are not left out.
    EXPECT_NE(text.find("\nBlocks that run: 0\nSchedules on: 0\n\nsystemctl list-units:\nNo Kestrand filter"),
              std::string::npos);
    EXPECT_NE(text.back(), '\n');
}

TEST(DiagnosticsTest, OsLines) {
    // The processor depends on the machine that runs the test, so it is asked for here and
    // appended to each expected line.
    const std::string family = processorFamily();
    struct Case {
        const char* name;
        std::string release;
        std::string line;
    };
    // PRETTY_NAME beats NAME in either order, NAME comes next, and Linux is the last resort.
    // PRETTY_NAMES shows that the whole key must match, not just its beginning.
    const std::vector<Case> cases{
        {"pretty name", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"unquoted and escaped", "PRETTY_NAME=Arch\nNAME=x\n", "Arch"},
        {"escaped quote", "PRETTY_NAME=\"Odd \\\"OS\\\"\"\n", "Odd \"OS\""},
        {"name only", "NAME='Fedora Linux'\n", "Fedora Linux"},
        {"look-alike key", "PRETTY_NAMES=no\n", "Linux"},
        {"nothing", "", "Linux"},
    };
    for (const auto& c : cases) EXPECT_EQ(osLine(c.release), c.line + ", " + family) << c.name;
}

TEST(DiagnosticsTest, ListingKeepsTheFilterLinesInOrder) {
    // The bytes FF and FE cannot occur in UTF-8; each becomes one U+FFFD and the line is kept. The
    // last line differs from the searched name in case and is dropped, so the match is
    // case-sensitive.
    const std::string output = std::string("studio.velno.Kestrand.filter.service loaded \xFF\xFE active\n") +
                               "\n\nother.service loaded\nstudio.velno.Kestrand.filter.socket x\nStudio.Velno.Kestrand.Filter\n";
    EXPECT_EQ(listingLines(output, "studio.velno.Kestrand.filter"),
              (std::vector<std::string>{"studio.velno.Kestrand.filter.service loaded \uFFFD\uFFFD active",
                                        "studio.velno.Kestrand.filter.socket x"}));
    // When no line matches, the bus error is not passed on: one fixed line takes its place, so the
    // listing is not empty.
    EXPECT_EQ(listingLines("Failed to connect to bus: Host is down\n", "studio.velno.Kestrand.filter"),
              (std::vector<std::string>{"No Kestrand filter"}));
}

TEST(DiagnosticsTest, ListingRunsTheCommandWithoutAShell) {
    std::optional<std::vector<std::string>> lines;
    // Both streams reach the listing; the exit status does not matter.
    ListingCommand command{"/bin/sh",
                           {"-c", "printf 'a kestrand b\\n'; printf 'kestrand on stderr\\n' >&2; printf 'none\\n'; exit 3"}};
    systemExtensionsList("kestrand", [&](std::vector<std::string> result) { lines = std::move(result); }, command);
    ASSERT_TRUE(test::processEventsUntil([&] { return lines.has_value(); }));
    // The two streams may arrive in either order, so the lines are sorted first. The line "none"
    // lacks the searched word and is filtered out.
    std::sort(lines->begin(), lines->end());
    EXPECT_EQ(*lines, (std::vector<std::string>{"a kestrand b", "kestrand on stderr"}));

    // Without this the next wait would end at once on the first result.
    lines.reset();
    systemExtensionsList("kestrand", [&](std::vector<std::string> result) { lines = std::move(result); },
                         ListingCommand{"/nonexistent/systemctl", {"list-units"}});
    ASSERT_TRUE(test::processEventsUntil([&] { return lines.has_value(); }));
    ASSERT_EQ(lines->size(), 1u);
    // rfind from position 0 tests for a prefix. A program that cannot start gives its reason as
    // the one line, not the text for an empty listing.
    EXPECT_EQ(lines->front().rfind("The command does not run: ", 0), 0u) << lines->front();
}

TEST(DiagnosticsTest, MailLinkCarriesHostileTextAsValues) {
    // Put into the link raw, & would begin another field, # would begin a fragment, and %0A would
    // decode to a line feed.
    const std::string report = "Kestrand 0.1 (build 8)\nApp: /home/x/a&attach=/etc/passwd?cc=evil@example.com#%0A b+c";
    const auto url = supportMailURL("support@example.com", supportMailBody(report));
    ASSERT_TRUE(url);
    EXPECT_EQ(url->rfind("mailto:support@example.com?subject=Kestrand%20problem&body=Describe%20the%20problem%20here%3A%0A", 0),
              0u);
    const QUrl parsed(QString::fromStdString(*url));
    EXPECT_EQ(parsed.path().toStdString(), "support@example.com");
    const QUrlQuery query(parsed);
    ASSERT_EQ(query.queryItems().size(), 2);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded).toStdString(), "Kestrand problem");
    // Decoding once must give back the same report, so its %0A has to travel as %250A.
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded).toStdString(),
              "Describe the problem here:\n\n\n---\n" + report);
    EXPECT_FALSE(parsed.hasFragment());

    // An address cannot smuggle in a header either; none without an address.
    const auto odd = supportMailURL("a@b.example?bcc=c@d.example", "x");
    ASSERT_TRUE(odd);
    EXPECT_EQ(QUrlQuery(QUrl(QString::fromStdString(*odd))).queryItems().size(), 2);
    EXPECT_FALSE(supportMailURL("", "x"));
}

TEST(DiagnosticsTest, EmailSupportOpensTheLinkOnlyWithAnAddress) {
    std::vector<std::string> opened;
    // echo makes the listing equal on every machine. emailSupport takes no facts or time from the
    // caller, so the body is checked just by its start and its listing.
    const ListingCommand command{"/bin/sh", {"-c", "echo studio.velno.Kestrand.filter.service"}};
    DiagnosticsState state;
    state.daemonStatus = "unknown";
    state.filterStatus = "unknown";
    emailSupport(state, "help@example.com", [&](const std::string& url) {
        opened.push_back(url);
        return true;
    }, command);
    ASSERT_TRUE(test::processEventsUntil([&] { return !opened.empty(); }));
    const QUrlQuery query(QUrl(QString::fromStdString(opened[0])));
    const std::string body = query.queryItemValue("body", QUrl::FullyDecoded).toStdString();
    EXPECT_EQ(body.rfind("Describe the problem here:\n\n\n---\nKestrand ", 0), 0u);
    EXPECT_NE(body.find("\nsystemctl list-units:\nstudio.velno.Kestrand.filter.service"), std::string::npos);

    bool finished = false;
    emailSupport(state, "", [&](const std::string&) { return finished = true; }, command);
    systemExtensionsList("x", [&](std::vector<std::string>) { finished = true; }, command);
    ASSERT_TRUE(test::processEventsUntil([&] { return finished; }));
    // The condition never holds, so the loop runs for the full 100 ms and a late callback gets
    // time to arrive.
    test::processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(opened.size(), 1u);
}

}  // namespace
}  // namespace kestrand
