#pragma once
// The app's only client of the background service. It polls the service
// every 5 s (registration state, ping, status read), keeps what it learns
// as observed properties for the screens, hands every status snapshot to
// the state object (onRefresh), and carries the state object's commands,
// each bounded by a 3 s time-out on the continuous clock: the first of
// reply, error and time-out wins. A command past its 3 s is waited for
// again while the service answers a ping (it is at work on a large plan),
// up to commandWorkLimit, so a change it then makes is never reported as
// failed.
//
// Main thread only; nothing here blocks it. For QML: the properties below,
// and start(), refresh() (finished: refreshed()), install().

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/core/ContinuousClock.h"
#include "app/core/DaemonStatus.h"
#include "app/core/DaemonTransport.h"
#include "app/core/PlatformError.h"
#include "app/core/ServiceRegistration.h"
#include "messages/DaemonCommandReply.h"
#include "messages/DaemonStatusSnapshot.h"
#include "messages/FilterHealth.h"
#include "plan/HardLockRelease.h"
#include "plan/PlannedList.h"
#include "platform/Date.h"
#include "platform/Log.h"

namespace kestrand {

class DaemonClient : public QObject {
    Q_OBJECT
    Q_PROPERTY(kestrand::DaemonStatus status READ status NOTIFY statusChanged)
    // "enforcing", "behind", "notFiltering", "notReachable", "unknown",
    // "heldNotSaved", "waitingForCopy".
    Q_PROPERTY(QString filterHealth READ filterHealthWord NOTIFY filterHealthChanged)
    // Why the service's plan in force is not on disk, as its status says;
    // empty while it is (or no status was read).
    Q_PROPERTY(QString saveProblem READ saveProblemText NOTIFY saveProblemChanged)
    // Invalid before the first refresh.
    Q_PROPERTY(QDateTime lastCheck READ lastCheckTime NOTIFY lastCheckChanged)
    // Empty until a request fails; then kept until the next failure.
    Q_PROPERTY(QString lastXPCError READ lastXPCErrorText NOTIFY lastXPCErrorChanged)
    Q_PROPERTY(bool isPolling READ isPolling NOTIFY isPollingChanged)
    // An install waits for its answer and the refresh after it: a second
    // one is not sent.
    Q_PROPERTY(bool isInstalling READ isInstalling NOTIFY isInstallingChanged)
    // No service manager answers: the service is run outside the app, and
    // only its own answer tells its state.
    Q_PROPERTY(bool isManagedOutside READ isManagedOutside NOTIFY isManagedOutsideChanged)

public:
    using CommandOutcome = std::variant<DaemonCommandReply, PlatformError>;
    using CommandDone = std::function<void(CommandOutcome)>;
    using RequestOutcome = std::variant<ipc::Json, PlatformError>;
    using SnapshotHandler = std::function<void(std::optional<DaemonStatusSnapshot>)>;

    static constexpr std::chrono::seconds defaultReplyTimeout{3};
    static constexpr std::chrono::seconds defaultCheckInterval{5};
    static constexpr std::chrono::seconds defaultCommandWorkLimit{120};

    DaemonClient(std::unique_ptr<DaemonTransport> transport, std::unique_ptr<ServiceRegistration> registration,
                 ContinuousClock& clock, std::function<Date()> wallClock = &Date::now, QObject* parent = nullptr);
    ~DaemonClient() override;

    // The process's client of the installed service (systemd unit, socket
    // under /run/kestrand), made on first use.
    static DaemonClient& shared();

    // --- observed state ---
    const DaemonStatus& status() const { return status_; }
    FilterHealth filterHealth() const { return filterHealth_; }
    const std::optional<std::string>& saveProblem() const { return saveProblem_; }
    const std::optional<Date>& lastCheck() const { return lastCheck_; }
    const std::optional<std::string>& lastXPCError() const { return lastXPCError_; }
    bool isPolling() const { return polling_; }
    bool isInstalling() const { return installing_; }
    bool isManagedOutside() const { return managedOutside_; }

    QString filterHealthWord() const;
    QString saveProblemText() const;
    QDateTime lastCheckTime() const;
    QString lastXPCErrorText() const;

    // Called at the end of every refresh with its snapshot (none when
    // there is none). Replaces a handler set before.
    void setOnRefresh(SnapshotHandler handler) { onRefresh_ = std::move(handler); }

    std::chrono::milliseconds replyTimeout = defaultReplyTimeout;
    // How long a command is waited for while the service answers pings
    // (it works through a large plan); past it the command fails.
    std::chrono::milliseconds commandWorkLimit = defaultCommandWorkLimit;
    std::chrono::milliseconds checkInterval = defaultCheckInterval;

    // --- operations ---
    // Starts the poll loop unless it runs: a refresh at once, then one
    // every checkInterval after the previous one ended.
    Q_INVOKABLE void start();
    // One refresh; refreshed() when it is done.
    Q_INVOKABLE void refresh();
    void refresh(std::function<void()> done);
    // A person's "Turn on": unless the service answers, enables its unit
    // (unless enabled) and starts it (unless it runs), letting the system
    // ask for an administrator's password, then refreshes. A service
    // manager that did not answer in time leaves the status unknown until
    // that refresh has read the unit again; any other failure than a
    // refused authorisation sets failed and stops there. One at a time;
    // without a service manager it only refreshes.
    Q_INVOKABLE void install();

    // Sends one command (selector of KestrandDaemonProtocol with its
    // arguments); `name` is for logs. The outcome is the decoded reply (a
    // refusal is a reply) or the error.
    void command(const std::string& name, const std::string& selector, ipc::Json args, CommandDone done);
    void changeLists(const std::vector<PlannedList>& lists, CommandDone done);
    void release(HardLockRelease::Action action, CommandDone done);

    // The status a request error stands for.
    static DaemonStatus statusFor(const PlatformError& error);

    // The text of the client's own time-out error.
    static constexpr const char* timeoutMessage = "The background service did not answer in time.";

signals:
    void statusChanged();
    void filterHealthChanged();
    void saveProblemChanged();
    void lastCheckChanged();
    void lastXPCErrorChanged();
    void isPollingChanged();
    void isInstallingChanged();
    void isManagedOutsideChanged();
    void refreshed();

private:
    struct Request;

    void request(const std::string& name, const std::string& selector, ipc::Json args,
                 std::function<void(RequestOutcome)> done, bool waitsWhileServiceWorks = false);
    void waitForReply(const std::shared_ptr<Request>& request);
    void checkServiceWorks(const std::shared_ptr<Request>& request);
    void timeOut(const std::shared_ptr<Request>& request);
    void finishRequest(const std::shared_ptr<Request>& request, RequestOutcome outcome);
    void readSnapshot(std::function<void(std::optional<DaemonStatusSnapshot>)> done);
    void pingAnswered(const std::string& version, std::function<void(std::optional<DaemonStatusSnapshot>)> done);
    void pollOnce();
    void afterRegistration(ServiceRegistration::Status status);
    void installDone();
    void setManagedOutside(bool managedOutside);
    static std::string replyText(const ipc::Json& values);
    void connectionEnded(DaemonTransport::ConnectionID connection);
    void dropConnection(bool logIt);

    void setStatus(DaemonStatus status);
    void setFilterHealth(FilterHealth health);
    void setSaveProblem(std::optional<std::string> problem);
    void setLastCheck(Date date);
    void setLastXPCError(std::string text);

    std::unique_ptr<DaemonTransport> transport_;
    std::unique_ptr<ServiceRegistration> registration_;
    ContinuousClock& clock_;
    std::function<Date()> wallClock_;
    Log log_{"daemon"};

    DaemonStatus status_;
    FilterHealth filterHealth_ = FilterHealth::unknown;
    std::optional<std::string> saveProblem_;
    std::optional<Date> lastCheck_;
    std::optional<std::string> lastXPCError_;
    SnapshotHandler onRefresh_;
    DaemonTransport::ConnectionID connection_ = 0;
    bool polling_ = false;
    bool installing_ = false;
    bool managedOutside_ = false;
    std::unique_ptr<ContinuousClock::Sleep> poller_;
    std::vector<std::shared_ptr<Request>> pending_;
};

}  // namespace kestrand
