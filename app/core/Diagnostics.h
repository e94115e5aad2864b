#pragma once
// The plain-text support report and the support mail. The report says what
// the app sees: versions, the service's and the filter's state, what the
// plan holds, and what systemd says about the filter's unit. The menu's
// "Copy Diagnostics" and "Email Support…" use it.
//
// The text is built by a pure function (diagnosticsText) over values read
// beforehand; only the unit listing runs a command, asynchronously.

#include <QLocale>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messages/FilterHealth.h"
#include "plan/BlockPlan.h"
#include "platform/Calendar.h"
#include "platform/Date.h"

namespace kestrand {

// What the state object and its two clients hold, as the report words it.
struct DiagnosticsState {
    std::string daemonStatus;  // case name, payload in parentheses: "connected(0.1)"
    std::optional<Date> lastCheck;
    std::optional<std::string> lastXPCError;
    std::string filterStatus;  // "on", "failed(The unit is masked.)"
    FilterHealth filterHealth = FilterHealth::unknown;
    std::optional<BlockPlan> plan;
};

// What the report reads from the installation and the system.
struct DiagnosticsFacts {
    std::string version = KESTRAND_VERSION;
    std::string build = KESTRAND_BUILD;
    std::string osLine;   // "Debian GNU/Linux 12 (bookworm), Intel"
    std::string appPath;  // the running executable
    // The filter's build in its info file; "unknown" for a missing key,
    // none when the file cannot be read.
    std::optional<std::string> filterBuild;
    std::string filterServiceName;

    // The values of this installation and this machine.
    static DiagnosticsFacts current();
};

// The unit listing: its command and the line that heads it in the report.
struct ListingCommand {
    std::string program = "/usr/bin/systemctl";
    std::vector<std::string> arguments{"list-units", "--all", "--full", "--no-pager", "--no-legend", "--plain",
                                       "studio.velno.Kestrand.filter.service"};
};

inline constexpr std::string_view listingHeading = "systemctl list-units:";
inline constexpr std::string_view supportAddressKey = "supportAddress";

// "<PRETTY_NAME>, <family>" from the text of os-release; the family is the
// processor family of this build ("Intel" for x86-64, "ARM" for arm64).
std::string osLine(std::string_view osRelease);
std::string processorFamily();

// The report's lines joined by line feeds, no line feed at the end.
std::string diagnosticsText(const DiagnosticsState& state, const DiagnosticsFacts& facts, Date reportTime,
                            const std::vector<std::string>& listing, const Calendar& calendar, const QLocale& locale);

// Runs the listing command (no shell; output and errors in one pipe, read
// to the end; the exit status is not looked at) and keeps the lines that
// contain `searched`. "No Kestrand filter" when none does; one line that
// says so when the command does not start. `done` runs on the main thread.
void systemExtensionsList(const std::string& searched, std::function<void(std::vector<std::string>)> done,
                          const ListingCommand& command = {});
// The filter lines of a command's output, as above.
std::vector<std::string> listingLines(const std::string& output, const std::string& searched);

void diagnosticsReport(const DiagnosticsState& state, std::function<void(std::string)> done,
                       const ListingCommand& command = {});

// mailto:<address>?subject=Kestrand%20problem&body=<body>, every value
// percent-encoded beyond the unreserved characters, so no text can add a
// header. None for an empty address.
std::optional<std::string> supportMailURL(const std::string& address, const std::string& body);
// "Describe the problem here:\n\n\n---\n" followed by the report.
std::string supportMailBody(const std::string& report);

// Opens a URL with the desktop's handler; false when that cannot start.
using UrlOpener = std::function<bool(const std::string& url)>;
bool openWithDesktop(const std::string& url);

// Builds the report and opens the support mail to the address in the
// settings (`supportAddress`); nothing happens without an address.
void emailSupport(const DiagnosticsState& state, const std::string& address, UrlOpener open = openWithDesktop,
                  const ListingCommand& command = {});
// The address from the app's settings; empty when none is set.
std::string supportAddress();

}  // namespace kestrand
