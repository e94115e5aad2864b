/*
 * Checks how protection state turns into the text of the status card: one header for the overall
 * level, one row for the filter and one for the background service. A row joins a badge with its
 * tone, a message and the kind of Fix on offer. The level alone decides the header, while the
 * filter row weighs the filter's state, its health and the service's state against each other.
 * Rows are compared whole, so a changed word, tone or Fix fails the case.
 */
#include "app/ui/settings/logic/ProtectionStatusText.h"

#include <gtest/gtest.h>

namespace kestrand::ui {
namespace {

using L = ProtectionLevel;
using C = ProtectionHeader::Circle;
using Tone = StatusBadge::Tone;
using Fix = StatusRowText::Fix;
using SK = ServiceState::Kind;
using FK = FilterState::Kind;
// The install folder appears in the "Wrong folder" message and in the command for starting the
// filter by hand; the address appears in the "No answer" message.
const HelpPlaces places{"/opt/kestrand", "help@example.org"};

TEST(ProtectionStatusTextTest, HeaderForEveryLevel) {
    // Pairs a level with its complete header: title, explanation, alerting flag and circle colour.
    struct Case {
        L level;
        ProtectionHeader header;
    };
    // The alerting flag and the circle go together: all alerting levels use the accent circle,
    // while working and checking have circles of their own. Checking does not alert, because
    // nothing is known to be wrong yet.
    const std::vector<Case> cases{
        {L::working, {"Blocking works", "Kestrand blocks websites and keeps your blocks running.", false, C::success}},
        {L::checking,
         {"Checking protection\u2026", "Kestrand is looking for the filter and the background service.", false, C::tertiary}},
        {L::notWorking, {"Blocking isn\u2019t working", "Your blocks won\u2019t take effect until this is fixed.", true, C::accent}},
        {L::planLost,
         {"Kestrand lost its saved plan",
          "While the filter runs, websites stay blocked by the last plan. App blocks do not run, and changes do not save.",
          true, C::accent}},
        {L::filterBehind, {"The filter is behind your plan", "Websites follow the last plan the filter took.", true, C::accent}},
        {L::filterUnreachable,
         {"Kestrand can\u2019t reach the filter", "Kestrand can\u2019t confirm that your blocks take effect.", true, C::accent}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProtectionStatusText::header(c.level), c.header) << c.header.title;
        // The flag can also be asked for without building the header, and both ways must agree for
        // the same level.
        EXPECT_EQ(ProtectionStatusText::isAlerting(c.level), c.header.alerting) << c.header.title;
    }
}

// The filter's state is looked at first. Unless it is on, health has no say: a filter that is off
// shows "Off" even if the last health value was enforcing. Once it is on, health picks the row,
// and the service's state matters when health is unknown.
TEST(ProtectionStatusTextTest, FilterRows) {
    const ServiceState connected{SK::connected, "0.1", {}};
    // A silent service differs from one that is not known yet: with unknown health, silence gives
    // "Not confirmed", while a default ServiceState still gives "Checking".
    const ServiceState silent{SK::notRunning, "", {}};
    struct Case {
        const char* name;
        FilterState filter;
        FilterHealth health;
        ServiceState service;
        StatusRowText row;
    };
    // Fix is offered where a command can help: turnOnFilter while the filter is not on,
    // restartFilter when it runs under systemd without filtering. Rows about an older plan, a
    // failed save or a missing answer have no Fix, as Kestrand retries by itself. A true third
    // field of the filter state means that no systemd runs; there the "Not filtering" row names a
    // command to run by hand instead of offering a Fix.
    const std::vector<Case> cases{
        {"unknown", {FK::unknown, ""}, FilterHealth::enforcing, connected,
         {{"Checking", Tone::neutral}, "Kestrand is looking for the filter.", Fix::none}},
        {"off", {FK::off, ""}, FilterHealth::enforcing, connected,
         {{"Off", Tone::alert},
          "Websites aren\u2019t being blocked. Fix turns on the filter. Your system asks for an administrator\u2019s "
          "password only if the filter must be enabled first.",
          Fix::turnOnFilter}},
        {"waiting for the password", {FK::waitingForApproval, ""}, FilterHealth::unknown, connected,
         {{"Needs approval", Tone::alert},
          "Websites aren\u2019t being blocked. Nobody entered the administrator\u2019s password. Fix asks again. If your "
          "system does not ask, run \u201csudo systemctl enable --now studio.velno.Kestrand.filter.service\u201d in a "
          "terminal.",
          Fix::turnOnFilter}},
        {"wrong folder", {FK::needsApplicationsFolder, ""}, FilterHealth::unknown, connected,
         {{"Wrong folder", Tone::alert},
          "Your system turns on the filter only for Kestrand in its install folder, /opt/kestrand. Open Kestrand from "
          "there, then select Fix.",
          Fix::turnOnFilter}},
        {"failed", {FK::failed, "The unit is masked."}, FilterHealth::unknown, connected,
         {{"Error", Tone::alert}, "Websites aren\u2019t being blocked. The unit is masked.", Fix::turnOnFilter}},
        {"on, enforcing", {FK::on, ""}, FilterHealth::enforcing, connected,
         {{"On", Tone::ok}, "Blocks websites in every browser, also in private windows.", Fix::none}},
        {"on, behind", {FK::on, ""}, FilterHealth::behind, connected,
         {{"Behind", Tone::alert},
          "The filter holds an older plan, so your latest change may not apply. Kestrand tries again every 30 seconds.",
          Fix::none}},
        {"on, waiting for the filter's copy", {FK::on, ""}, FilterHealth::waitingForCopy, connected,
         {{"Updating", Tone::neutral},
          "The background service saved your latest plan and waits for the filter to take it.", Fix::none}},
        {"on, held but not saved", {FK::on, ""}, FilterHealth::heldNotSaved, connected,
         {{"Not saved", Tone::alert},
          "Blocks websites by your latest plan, but the filter can\u2019t save it. If the filter restarts, it holds an "
          "older plan until the background service sends the latest again. Free some disk space; Kestrand tries to "
          "save again every 30 seconds.",
          Fix::none}},
        {"outside systemd, held but not saved", {FK::on, "", true}, FilterHealth::heldNotSaved, silent,
         {{"Not saved", Tone::alert},
          "Blocks websites by your latest plan, but the filter can\u2019t save it. If the filter restarts, it holds an "
          "older plan until the background service sends the latest again. Free some disk space; Kestrand tries to "
          "save again every 30 seconds.",
          Fix::none}},
        {"on, not filtering", {FK::on, ""}, FilterHealth::notFiltering, connected,
         {{"Not filtering", Tone::alert},
          "Websites aren\u2019t being blocked. The filter service runs, but the filter doesn\u2019t filter. Fix restarts "
          "it, and your system asks for an administrator\u2019s password.",
          Fix::restartFilter}},
        {"outside systemd, not filtering", {FK::on, "", true}, FilterHealth::notFiltering, connected,
         {{"Not filtering", Tone::alert},
          "Websites aren\u2019t being blocked. The filter runs, but it doesn\u2019t filter. No systemd runs on this "
          "system: start the filter again as root, \u201csudo /opt/kestrand/libexec/kestrand-filter\u201d.",
          Fix::none}},
        {"outside systemd, unknown, service silent", {FK::on, "", true}, FilterHealth::unknown, silent,
         {{"Not confirmed", Tone::neutral},
          "No systemd runs on this system. Only the background service can confirm that the filter runs.", Fix::none}},
        {"outside systemd, enforcing", {FK::on, "", true}, FilterHealth::enforcing, connected,
         {{"On", Tone::ok}, "Blocks websites in every browser, also in private windows.", Fix::none}},
        {"on, not reachable", {FK::on, ""}, FilterHealth::notReachable, connected,
         {{"No answer", Tone::alert},
          "The background service can\u2019t reach the filter, so Kestrand can\u2019t tell if websites are blocked. "
          "Kestrand tries again every 30 seconds. If this message stays, write to help@example.org.",
          Fix::none}},
        {"on, unknown, service answers", {FK::on, ""}, FilterHealth::unknown, connected,
         {{"Checking", Tone::neutral}, "Kestrand is waiting for the filter to report.", Fix::none}},
        {"on, unknown, service not known yet", {FK::on, ""}, FilterHealth::unknown, ServiceState{},
         {{"Checking", Tone::neutral}, "Kestrand is waiting for the filter to report.", Fix::none}},
        {"on, unknown, service silent", {FK::on, ""}, FilterHealth::unknown, silent,
         {{"Not confirmed", Tone::neutral},
          "The filter service is enabled. Only the background service can confirm that it runs.", Fix::none}},
    };
    // The case name labels a failure, because several cases share the same badge or even the same
    // row.
    for (const auto& c : cases) EXPECT_EQ(ProtectionStatusText::filterRow(c.filter, c.health, c.service, places), c.row) << c.name;

    // With an empty help address the whole sentence about writing to it goes away, so the message
    // never ends in an invitation without an address.
    const auto noAddress = ProtectionStatusText::filterRow({FK::on, ""}, FilterHealth::notReachable, connected, {"/opt/kestrand", ""});
    EXPECT_EQ(noAddress.message,
              "The background service can\u2019t reach the filter, so Kestrand can\u2019t tell if websites are blocked. "
              "Kestrand tries again every 30 seconds.");
}

// The service's kind picks the row, with one exception: a connected service that reports a failed
// save shows "Not saving" instead of "On". Its text then opens the message, followed by the
// sentence about the retry.
TEST(ProtectionStatusTextTest, ServiceRows) {
    struct Case {
        ServiceState service;
        StatusRowText row;
    };
    // The rows offer showSetup when the service is missing, silent, waiting for approval or
    // failed, since the setup is where the user can act. A damaged plan offers no Fix. Its message
    // joins the reason, the optional second sentence about the filter's copy and the retry notice;
    // without the second sentence the other two follow each other directly.
    const std::vector<Case> cases{
        {{SK::connected, "0.1", {}},
         {{"On", Tone::ok}, "Keeps blocks and schedules running, even when the app is closed.", Fix::none}},
        {{SK::connected, "0.1", {}, false, "The background service cannot save the plan."},
         {{"Not saving", Tone::alert}, "The background service cannot save the plan. Kestrand tries again every 30 seconds.",
          Fix::none}},
        {{SK::unknown, "", {}}, {{"Checking", Tone::neutral}, "Kestrand is looking for the background service.", Fix::none}},
        {{SK::notInstalled, "", {}},
         {{"Not installed", Tone::alert}, "Kestrand cannot start a block. Fix shows how to install the service.", Fix::showSetup}},
        {{SK::notRunning, "", {}},
         {{"Not running", Tone::alert}, "The service does not answer, so blocks do not hold. Fix shows what to do.",
          Fix::showSetup}},
        {{SK::needsApproval, "", {}},
         {{"Needs approval", Tone::alert}, "The service waits for an administrator\u2019s password. Fix shows how to allow it.",
          Fix::showSetup}},
        {{SK::failed, "The unit file is missing.", {}}, {{"Error", Tone::alert}, "The unit file is missing.", Fix::showSetup}},
        {{SK::damaged, "", {"The state file is broken.", std::nullopt}},
         {{"Plan lost", Tone::alert}, "The state file is broken. Kestrand tries again every 30 seconds.", Fix::none}},
        {{SK::damaged, "", {"The state file is broken.", "The filter has no copy."}},
         {{"Plan lost", Tone::alert},
          "The state file is broken. The filter has no copy. Kestrand tries again every 30 seconds.", Fix::none}},
    };
    // These cases have no names, so the expected message tells which one failed.
    for (const auto& c : cases) EXPECT_EQ(ProtectionStatusText::serviceRow(c.service), c.row) << c.row.message;
}

}  // namespace
}  // namespace kestrand::ui
