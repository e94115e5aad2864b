/*
 * Starts a private dbus-daemon for a test and plays systemd's manager on it. PrivateBus owns the
 * daemon process and its socket folder and reports whether the daemon came up. FakeSystemd
 * receives each method call in handleMessage(), records its name, and answers from its maps of
 * unit states and its failure switches. A start or restart replies with a job first, then changes
 * the unit's state, and then sends the JobRemoved and PropertiesChanged signals.
 */
#include "FakeSystemdBus.h"

#include <QDBusObjectPath>
#include <QDBusVariant>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "app/core/linux/SystemdManager.h"
#include "platform/Uuid.h"

namespace kestrand::test {

namespace fs = std::filesystem;

PrivateBus::PrivateBus() {
    folder_ = fs::temp_directory_path() / ("kestrand-bus-" + Uuid::random().text());
    fs::create_directories(folder_);
    address_ = "unix:path=" + (folder_ / "bus").string();
    int ends[2];
    // Both ends close on exec, so the daemon keeps only descriptor 3, which the child opens for it
    // below. If the pipe can't be made, no process is started and the bus stays not ready.
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        // The bus ends with the test, also when the test is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The daemon prints its address once it accepts connections.
        if (ends[1] == 3) {
            ::fcntl(3, F_SETFD, 0);
        } else {
            ::dup2(ends[1], 3);
        }
        ::execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3",
                ("--address=" + address_).c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ends[1]);
    // Waits up to ten seconds for the first byte of the printed address. If the daemon can't be
    // run, the child exits and the pipe closes; the read then gives 0 bytes and the bus is not
    // ready. This works only because the parent has closed its own write end.
    pollfd ready{ends[0], POLLIN, 0};
    char byte = 0;
    ready_ = ::poll(&ready, 1, 10000) == 1 && ::read(ends[0], &byte, 1) == 1;
    ::close(ends[0]);
}

PrivateBus::~PrivateBus() {
    // The check matters: after a failed fork the id is -1, and kill() with -1 signals every
    // process it may reach.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    // With an error code the removal reports failure without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

std::size_t FakeSystemd::countOf(const QString& member) const {
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), member));
}

bool FakeSystemd::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    const QString member = message.member();
    // Recorded before any switch is looked at, so refused and unanswered calls count too.
    calls.push_back(member);
    const auto args = message.arguments();
    auto reply = [&](const QVariantList& values) { connection.send(message.createReply(values)); };
    auto fail = [&](const char* name, const char* text) {
        connection.send(message.createErrorReply(QString::fromLatin1(name), QString::fromLatin1(text)));
    };
    if (message.interface() == "org.freedesktop.DBus.Properties" && member == "Get") {
        const QString unit = unitOfPath(message.path());
        reply({QVariant::fromValue(QDBusVariant(activeStates.count(unit) ? activeStates[unit] : "inactive"))});
        return true;
    }
    if (member == "GetUnitFileState") {
        // hangReads wins and leaves the counter alone. With readsToHang at 2, two reads get no
        // answer and the third is answered.
        if (hangReads || readsToHang > 0) {
            if (!hangReads) --readsToHang;
            unanswered_.push_back(message);
            return true;
        }
        const auto unit = args.value(0).toString();
        if (!fileStates.count(unit)) {
            fail("org.freedesktop.DBus.Error.FileNotFound", "No such file or directory");
        } else {
            reply({fileStates[unit]});
        }
        return true;
    }
    if (member == "LoadUnit") {
        reply({QVariant::fromValue(QDBusObjectPath(SystemdManager::unitPath(args.value(0).toString())))});
        return true;
    }
    if (member == "Subscribe") {
        ++subscriptions;
        reply({});
        return true;
    }
    if (member == "EnableUnitFiles" || member == "StartUnit" || member == "RestartUnit") {
        // Noted before the refusal below, so a test also sees attempts that were denied.
        changes.emplace_back(member, message.isInteractiveAuthorizationAllowed());
        if (refuseAuthorisation || (refuseUnitFiles && member == "EnableUnitFiles") ||
            (refuseRestart && member == "RestartUnit")) {
            fail("org.freedesktop.DBus.Error.AccessDenied", "Access denied");
            return true;
        }
        if (member == "EnableUnitFiles") {
            // Enabling changes only the file state; the unit still needs a start of its own to
            // become active.
            for (const auto& unit : args.value(0).toStringList()) fileStates[unit] = "enabled";
            reply({true});
            return true;
        }
        if (start == Start::hangs) {
            unanswered_.push_back(message);
            return true;
        }
        const auto unit = args.value(0).toString();
        const QString job = QStringLiteral("/org/freedesktop/systemd1/job/%1").arg(nextJob_++);
        reply({QVariant::fromValue(QDBusObjectPath(job))});
        // systemd ends the job after it has answered the call.
        if (start == Start::runs) {
            // The state is set before the hook and the signals, so a client that reads the unit on
            // hearing of them finds it active.
            activeStates[unit] = "active";
            if (onStarted) onStarted(unit);
            endJob(job, unit, "done");
        } else if (start == Start::jobFails) {
            activeStates[unit] = "failed";
            endJob(job, unit, "failed");
        } else {
            // The job ends well although the unit is not active, so a client must read the unit to
            // know.
            activeStates[unit] = "activating";
            endJob(job, unit, "done");
        }
        announce(unit);
        return true;
    }
    fail("org.freedesktop.DBus.Error.UnknownMethod", "Unknown method");
    return true;
}

void FakeSystemd::endJob(const QString& job, const QString& unit, const QString& result) {
    auto signal = QDBusMessage::createSignal(SystemdManager::path, SystemdManager::managerInterface, "JobRemoved");
    // The number is 1 for every job; the path is what tells jobs apart.
    signal << 1u << QVariant::fromValue(QDBusObjectPath(job)) << unit << result;
    bus_.send(signal);
}

void FakeSystemd::announce(const QString& unit) {
    auto signal = QDBusMessage::createSignal(SystemdManager::unitPath(unit), "org.freedesktop.DBus.Properties",
                                             "PropertiesChanged");
    signal << QString("org.freedesktop.systemd1.Unit") << QVariantMap{{"ActiveState", activeStates[unit]}}
           << QStringList{};
    bus_.send(signal);
}

QString FakeSystemd::unitOfPath(const QString& path) const {
    // Paths are made from names and not turned back, so each known unit's path is compared. A unit
    // in neither map gives an empty name.
    for (const auto& [unit, state] : fileStates) {
        if (SystemdManager::unitPath(unit) == path) return unit;
    }
    for (const auto& [unit, state] : activeStates) {
        if (SystemdManager::unitPath(unit) == path) return unit;
    }
    return {};
}

}  // namespace kestrand::test
