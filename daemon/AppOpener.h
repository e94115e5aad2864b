#pragma once
// Opens the app in the background for the person at the console after the
// filter dropped a connection of a web browser, so that the app can put
// its block page in place. At most once every 10 seconds, and only while
// the app does not run for that user.
//
// openAfterDrop() runs on the plan queue; the open itself runs and is
// waited for on the background executor, so a slow start never holds up
// the plan.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio.hpp>

#include "daemon/linux/ConsoleUser.h"
#include "daemon/linux/ProcessSpawner.h"
#include "daemon/linux/ProcessTable.h"
#include "messages/FilterBlockEvent.h"
#include "messages/InstallLayout.h"
#include "platform/Date.h"
#include "platform/Log.h"

namespace kestrand {

class AppOpener {
public:
    using Clock = std::function<Date()>;
    static constexpr double openInterval = 10.0;  // seconds
    static constexpr std::string_view systemdRun = "/usr/bin/systemd-run";

    // own: the service's install layout; only its app is ever opened.
    AppOpener(InstallLayout own, const ProcessTable& processes, const ConsoleUser& consoleUser,
              ProcessSpawner& spawner, asio::any_io_executor background, Clock clock = Date::now);

    // appPath: the install prefix the plan store has recorded, if any.
    void openAfterDrop(const FilterBlockEvent& event, const std::optional<std::string>& appPath);

    // Whether a drop from this source may open the app now.
    static bool shouldOpen(const std::optional<std::string>& sourceID, std::optional<Date> lastOpen, Date now);
    // Whether the source (the executable path of the program that opened
    // the dropped flow) is a web browser of the Chromium or Firefox family
    // or the network process of WebKitGTK.
    static bool isBrowser(std::string_view sourceID);
    // Whether some process other than the service runs the app's
    // executable as the user.
    bool isRunning(const std::string& appExecutable, std::uint32_t uid) const;
    // A login name that can stand in systemd-run's --machine=<user>@.host:
    // letters, digits, "_", "." and "-", not starting with "-" or ".", at
    // most 32 characters.
    static bool isUsableUserName(std::string_view name);
    // The command that opens the app hidden for the user.
    std::vector<std::string> openCommand(const std::string& userName) const;

    std::optional<Date> lastOpen() const { return lastOpen_; }

private:
    Log log_{"daemon"};
    InstallLayout own_;
    const ProcessTable& processes_;
    const ConsoleUser& consoleUser_;
    ProcessSpawner& spawner_;
    asio::any_io_executor background_;
    Clock clock_;
    std::optional<Date> lastOpen_;
};

}  // namespace kestrand
