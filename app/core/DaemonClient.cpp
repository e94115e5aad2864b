/*
 * Turns what the background service says into observed properties, and carries commands to it.
 * Polls and commands both pass through request(), which sends on one shared connection opened on
 * demand and pairs the call with a sleep on the continuous clock. The first of reply, error and
 * time-out to claim the request ends it in finishRequest(), and a failure there also drops the
 * connection, so the next request opens a new one. A refresh runs as a chain: registration state,
 * ping, status read, then the properties, the onRefresh handler and refreshed(). An install ends
 * in such a refresh unless registering fails outright.
 */
#include "app/core/DaemonClient.h"

#include <algorithm>

#include "messages/MessageJson.h"
#include "messages/DaemonPingReply.h"
#include "messages/Protocol.h"
#include "plan/PlanJson.h"
#include "app/core/StateValues.h"

namespace kestrand {

namespace {

constexpr const char* notThisBuild = "The daemon does not accept this build of Kestrand.";

// Keeps the transport's code unchanged, so statusFor can switch on the same ipc::CallError
// constants for transport errors and for the client's own time-out.
PlatformError errorOf(const ipc::CallError& error) {
    return PlatformError{PlatformError::ipcDomain, error.code, error.message, {}};
}

}  // namespace

// One request in flight. Whichever of reply, error and time-out comes
// first takes it; the others find it taken and are dropped.
struct DaemonClient::Request {
    std::string name;
    // The connection the call went out on. finishRequest compares it with the current one before
    // dropping anything.
    DaemonTransport::ConnectionID connection = 0;
    // A command: past the reply time-out it is waited for as long as the
    // service answers pings, up to commandWorkLimit.
    bool waitsWhileServiceWorks = false;
    // Reply time-outs already granted beyond the first. Time spent waiting for pings is not added.
    std::chrono::milliseconds waited{0};
    bool taken = false;
    // Assigning a new sleep destroys the one before it, which cancels it if it is still pending.
    // The request owns the sleep while the sleep's callback holds only a weak pointer, so the two
    // do not keep each other alive.
    std::unique_ptr<ContinuousClock::Sleep> timeout;
    std::function<void(RequestOutcome)> done;

    // True for the first caller only. A plain flag is enough because replies and sleeps run on the
    // main thread.
    bool claim() {
        if (taken) return false;
        taken = true;
        return true;
    }
};

DaemonClient::DaemonClient(std::unique_ptr<DaemonTransport> transport, std::unique_ptr<ServiceRegistration> registration,
                           ContinuousClock& clock, std::function<Date()> wallClock, QObject* parent)
    : QObject(parent),
      transport_(std::move(transport)),
      registration_(std::move(registration)),
      clock_(clock),
      wallClock_(std::move(wallClock)) {
    // Capturing the bare pointer relies on the client owning the transport and destroying it in
    // its own destructor.
    transport_->setOnEnded([this](DaemonTransport::ConnectionID connection) { connectionEnded(connection); });
}

DaemonClient::~DaemonClient() {
    // Pending requests must not run their callbacks into a half-destroyed
    // client: their time-outs are cancelled with them.
    pending_.clear();
    // Reset by hand because members are destroyed in reverse order of declaration: left to that,
    // pending_ and connection_ would be gone before transport_, and a word from the transport
    // during its teardown would reach dead members.
    poller_.reset();
    transport_.reset();
}

QString DaemonClient::filterHealthWord() const { return QString::fromUtf8(rawValue(filterHealth_)); }

QString DaemonClient::saveProblemText() const {
    return saveProblem_ ? QString::fromStdString(*saveProblem_) : QString();
}

QDateTime DaemonClient::lastCheckTime() const { return qt_values::dateTime(lastCheck_); }

QString DaemonClient::lastXPCErrorText() const {
    return lastXPCError_ ? QString::fromStdString(*lastXPCError_) : QString();
}

// Like the setters below, emits only on a real change, so a poll that finds the same state does
// not make the screens update.
void DaemonClient::setStatus(DaemonStatus status) {
    if (status == status_) return;
    status_ = std::move(status);
    emit statusChanged();
}

void DaemonClient::setFilterHealth(FilterHealth health) {
    if (health == filterHealth_) return;
    filterHealth_ = health;
    emit filterHealthChanged();
}

void DaemonClient::setSaveProblem(std::optional<std::string> problem) {
    if (problem == saveProblem_) return;
    saveProblem_ = std::move(problem);
    emit saveProblemChanged();
}

// An empty optional differs from every date, so the first check is announced too.
void DaemonClient::setLastCheck(Date date) {
    if (lastCheck_ == date) return;
    lastCheck_ = date;
    emit lastCheckChanged();
}

void DaemonClient::setLastXPCError(std::string text) {
    if (lastXPCError_ == text) return;
    lastXPCError_ = std::move(text);
    emit lastXPCErrorChanged();
}

// Looks at the code alone, not at the domain, so it is meant for errors that come out of
// request(), not for the appDomain errors made in this class. An interrupted or timed-out call
// reads as not running; a code without a case becomes failed with the error's own message.
DaemonStatus DaemonClient::statusFor(const PlatformError& error) {
    switch (error.code) {
    case ipc::CallError::interrupted:
    case ipc::CallError::timedOut: return DaemonStatus::notRunning();
    case ipc::CallError::invalid: return DaemonStatus::notInstalled();
    case ipc::CallError::refused: return DaemonStatus::failed(notThisBuild);
    default: return DaemonStatus::failed(error.message);
    }
}

// Accepts exactly one shape, an array holding one string: ["abc"] gives abc, while [], ["a","b"]
// and [1] give an empty text. Callers hand the result to a parser inside a try block.
std::string DaemonClient::replyText(const ipc::Json& values) {
    if (values.is_array() && values.size() == 1 && values[0].is_string()) return values[0].get<std::string>();
    return {};
}

// --- requests ----------------------------------------------------------------

void DaemonClient::request(const std::string& name, const std::string& selector, ipc::Json args,
                           std::function<void(RequestOutcome)> done, bool waitsWhileServiceWorks) {
    // Zero stands for no connection. dropConnection sets it back to zero, which makes the next
    // request connect again.
    if (!connection_) connection_ = transport_->connection();
    auto request = std::make_shared<Request>();
    request->name = name;
    request->connection = connection_;
    request->waitsWhileServiceWorks = waitsWhileServiceWorks;
    request->done = std::move(done);
    // This is the owning reference; the callbacks hold weak ones. It is stored before the call
    // goes out, so the request can be found however early the reply comes, and clearing pending_
    // silences whatever is still in flight.
    pending_.push_back(request);
    std::weak_ptr<Request> weak = request;
    transport_->call(connection_, selector, std::move(args), [this, weak](ipc::CallResult result) {
        const auto request = weak.lock();
        if (!request || !request->claim()) return;
        if (result.ok()) {
            finishRequest(request, result.values());
        } else {
            finishRequest(request, errorOf(result.error()));
        }
    });
    waitForReply(request);
}

void DaemonClient::waitForReply(const std::shared_ptr<Request>& request) {
    std::weak_ptr<Request> weak = request;
    request->timeout = clock_.sleep(replyTimeout, [this, weak] {
        const auto request = weak.lock();
        if (!request || request->taken) return;
        // With the defaults of 3 s and 120 s, the 40th expiry still passes (117 + 3 = 120) and
        // leads to another ping; the 41st (120 + 3 = 123) times out. Requests that are not
        // commands time out at the first expiry.
        if (request->waitsWhileServiceWorks && request->waited + replyTimeout <= commandWorkLimit) {
            request->waited += replyTimeout;
            return checkServiceWorks(request);
        }
        timeOut(request);
    });
}

void DaemonClient::checkServiceWorks(const std::shared_ptr<Request>& request) {
    // A large plan can keep the service at a command longer than the reply
    // time-out. A ping never waits for the plan, and goes on a connection
    // of its own, so not behind the command's frame: answered, the service is
    // alive and at work on the command, which is waited for again, so a
    // change it then makes is never reported as failed; not answered in
    // time, the service is gone or stuck.
    std::weak_ptr<Request> weak = request;
    // The command stays unclaimed during the ping, so its own reply can still arrive and win; the
    // ping's answer then finds it taken and is dropped.
    transport_->callAside(selectors::pingWithReply, ipc::Json::array(), [this, weak](ipc::CallResult result) {
        const auto request = weak.lock();
        if (!request || request->taken) return;
        // Waiting again replaces the ping's time-out below, which would otherwise end the command
        // although the service has answered.
        if (result.ok()) return waitForReply(request);
        if (!request->claim()) return;
        // A failed ping ends the command with the ping's error.
        finishRequest(request, errorOf(result.error()));
    });
    request->timeout = clock_.sleep(replyTimeout, [this, weak] {
        if (const auto request = weak.lock()) timeOut(request);
    });
}

// Gives the client's own time-out the same domain as a transport error, so callers need no
// separate case for it.
void DaemonClient::timeOut(const std::shared_ptr<Request>& request) {
    if (!request->claim()) return;
    finishRequest(request, PlatformError{PlatformError::ipcDomain, ipc::CallError::timedOut, timeoutMessage, {}});
}

// The caller must have claimed the request and must hold its own shared pointer, because the erase
// below releases the one in pending_. The callback comes last: it may send the next request, which
// must find a failed connection already dropped.
void DaemonClient::finishRequest(const std::shared_ptr<Request>& request, RequestOutcome outcome) {
    pending_.erase(std::remove(pending_.begin(), pending_.end(), request), pending_.end());
    if (const auto* error = std::get_if<PlatformError>(&outcome)) {
        const auto description = error->fullDescription();
        setLastXPCError(description);
        log_.error("XPC {} failed: {}", request->name, description);
        // If two requests fail on one connection, the first drops it and the second finds another
        // value here and leaves it alone. So a late failure cannot close a connection opened
        // since.
        if (connection_ == request->connection) dropConnection(false);
    }
    auto done = std::move(request->done);
    if (done) done(std::move(outcome));
}

// Does not settle the requests in flight: they still end by their own reply, error or time-out.
void DaemonClient::connectionEnded(DaemonTransport::ConnectionID connection) {
    // A late word about an older connection leaves a newer one alone.
    if (connection != connection_) return;
    dropConnection(true);
}

void DaemonClient::dropConnection(bool logIt) {
    if (logIt) log_.notice("XPC connection interrupted or invalidated.");
    const auto connection = connection_;
    // Cleared before the drop, so if the transport reports the end from inside drop(),
    // connectionEnded sees a different connection and does not come back here.
    connection_ = 0;
    if (connection) transport_->drop(connection);
}

// --- commands ----------------------------------------------------------------

void DaemonClient::command(const std::string& name, const std::string& selector, ipc::Json args, CommandDone done) {
    // The true at the end of this call is what allows a command to outlast the reply time-out; the
    // ping and status read of a refresh leave it false.
    request(name, selector, std::move(args), [this, name, done = std::move(done)](RequestOutcome outcome) {
        if (auto* error = std::get_if<PlatformError>(&outcome)) return done(std::move(*error));
        DaemonCommandReply reply;
        try {
            reply = daemonCommandReplyFromJson(parseMessage(replyText(std::get<ipc::Json>(outcome))), DateForm::iso8601);
        } catch (const std::exception& e) {
            log_.error("The app cannot read the reply to {}: {}", name, e.what());
            // The request itself succeeded, so an unreadable reply neither drops the connection
            // nor changes lastXPCError.
            return done(PlatformError{PlatformError::appDomain, 2, e.what(), {}});
        }
        if (reply.refusal) log_.notice("The daemon refuses {}: {}", name, *reply.refusal);
        done(std::move(reply));
    }, true);
}

// The lists travel as one string of JSON text inside the argument array, not as a nested array. If
// encoding throws, nothing is sent and `done` runs before this method returns; otherwise it runs
// when the request ends.
void DaemonClient::changeLists(const std::vector<PlannedList>& lists, CommandDone done) {
    std::string text;
    try {
        OrderedJson array = OrderedJson::array();
        for (const auto& list : lists) array.push_back(toJson(list));
        text = messageText(array);
    } catch (const std::exception& e) {
        return done(PlatformError{PlatformError::appDomain, 3, e.what(), {}});
    }
    command("change lists", selectors::changeListsWithLists, ipc::Json::array({std::move(text)}), std::move(done));
}

void DaemonClient::release(HardLockRelease::Action action, CommandDone done) {
    const auto word = HardLockRelease::rawValue(action);
    command("release " + word, selectors::changeReleaseWithAction, ipc::Json::array({word}), std::move(done));
}

// --- refresh and polling -------------------------------------------------------

void DaemonClient::refresh() { refresh(std::function<void()>()); }

void DaemonClient::refresh(std::function<void()> done) {
    readSnapshot([self = QPointer<DaemonClient>(this), done = std::move(done)](std::optional<DaemonStatusSnapshot> snapshot) {
        if (!self) return;
        // Without a snapshot both values are reset, so an old answer does not outlive the
        // service's silence. They are read before the snapshot is moved into the handler, which
        // therefore sees the properties already updated.
        self->setFilterHealth(snapshot ? snapshot->filterHealth : FilterHealth::unknown);
        self->setSaveProblem(snapshot ? snapshot->saveProblem : std::nullopt);
        if (self->onRefresh_) self->onRefresh_(std::move(snapshot));
        emit self->refreshed();
        if (done) done();
    });
}

void DaemonClient::readSnapshot(std::function<void(std::optional<DaemonStatusSnapshot>)> done) {
    // Stamped when the check starts, so one that gets no answer counts as well.
    setLastCheck(wallClock_());
    // Registration callbacks are not held in pending_, so clearing that list does not stop them;
    // the QPointer tells them whether the client still exists.
    registration_->readStatus([self = QPointer<DaemonClient>(this), done = std::move(done)](ServiceRegistration::Status status) mutable {
        if (!self) return;
        self->setManagedOutside(status == ServiceRegistration::Status::managedOutside);
        switch (status) {
        case ServiceRegistration::Status::notRegistered:
        case ServiceRegistration::Status::notFound:
            self->setStatus(DaemonStatus::notInstalled());
            return done(std::nullopt);
        case ServiceRegistration::Status::requiresApproval:
            self->setStatus(DaemonStatus::needsApproval());
            return done(std::nullopt);
        case ServiceRegistration::Status::enabled:
        case ServiceRegistration::Status::managedOutside: break;
        }
        self->request("ping", selectors::pingWithReply, ipc::Json::array(), [self, done = std::move(done)](RequestOutcome outcome) mutable {
            if (!self) return;
            if (const auto* error = std::get_if<PlatformError>(&outcome)) {
                self->log_.notice("The daemon does not answer: {}", error->message);
                self->setLastXPCError(error->fullDescription());
                auto status = statusFor(*error);
                // The unit is enabled, so the service is installed but unreachable.
                if (status.kind() == DaemonStatus::Kind::notInstalled) status = DaemonStatus::notRunning();
                self->setStatus(std::move(status));
                return done(std::nullopt);
            }
            const auto text = replyText(std::get<ipc::Json>(outcome));
            // Assigned again only when both parsing and decoding succeed, so a throw leaves the
            // raw text as the version.
            std::string version = text;
            try {
                version = daemonPingReplyFromJson(parseMessage(text)).version;
            } catch (const std::exception&) {
                // A bare version text is an answer too.
            }
            self->pingAnswered(version, std::move(done));
        });
    });
}

// The ping has already proved that the service answers, so a status read that fails or cannot be
// decoded still gives connected with this version, only without a snapshot. Reported damage takes
// precedence over connected.
void DaemonClient::pingAnswered(const std::string& version, std::function<void(std::optional<DaemonStatusSnapshot>)> done) {
    request("status", selectors::readStatusWithReply, ipc::Json::array(),
            [this, version, done = std::move(done)](RequestOutcome outcome) {
                std::optional<DaemonStatusSnapshot> snapshot;
                if (const auto* values = std::get_if<ipc::Json>(&outcome)) {
                    try {
                        snapshot = daemonStatusSnapshotFromJson(parseMessage(replyText(*values)), DateForm::iso8601);
                    } catch (const std::exception& e) {
                        log_.error("The app cannot read the status of the daemon: {}", e.what());
                    }
                }
                if (snapshot && snapshot->damage) {
                    setStatus(DaemonStatus::damaged(*snapshot->damage));
                } else {
                    setStatus(DaemonStatus::connected(version));
                }
                done(std::move(snapshot));
            });
}

void DaemonClient::start() {
    if (polling_) return;
    polling_ = true;
    emit isPollingChanged();
    pollOnce();
}

// The next sleep starts only once the refresh has ended, so polls do not overlap. With the
// defaults, a ping that times out after 3 s puts the next poll about 8 s after this one began.
void DaemonClient::pollOnce() {
    refresh([self = QPointer<DaemonClient>(this)] {
        if (!self) return;
        self->poller_ = self->clock_.sleep(self->checkInterval, [self] {
            if (self) self->pollOnce();
        });
    });
}

// --- registration ---------------------------------------------------------------

void DaemonClient::setManagedOutside(bool managedOutside) {
    if (managedOutside == managedOutside_) return;
    managedOutside_ = managedOutside;
    emit isManagedOutsideChanged();
}

void DaemonClient::install() {
    // One command per click: a second press while one waits sends nothing.
    if (installing_) return;
    installing_ = true;
    emit isInstallingChanged();
    registration_->readStatus([self = QPointer<DaemonClient>(this)](ServiceRegistration::Status status) {
        if (!self) return;
        self->setManagedOutside(status == ServiceRegistration::Status::managedOutside);
        // Judged by the last status known, not by a new ping.
        const auto answers = self->status_.kind() == DaemonStatus::Kind::connected ||
                             self->status_.kind() == DaemonStatus::Kind::damaged;
        // Outside a service manager there is nothing the app can start;
        // a service that answers needs no start.
        if (status == ServiceRegistration::Status::managedOutside ||
            (status == ServiceRegistration::Status::enabled && answers)) {
            return self->afterRegistration(status);
        }
        // An enabled unit whose service does not answer is started: the
        // package's polkit rule lets the person at the machine do that.
        self->registration_->registerService(true, [self](std::optional<PlatformError> error) {
            if (!self) return;
            // The unit is read again because the error alone does not tell a refusal that waits
            // for approval from a real failure. The transient case must be tested first, or it
            // would be shown as failed.
            self->registration_->readStatus([self, error](ServiceRegistration::Status now) {
                if (!self) return;
                if (error && self->registration_->isTransientFailure(*error)) {
                    // The service manager did not answer in time: nothing
                    // failed that a new read cannot tell, and the step must
                    // not send the person to enable a unit that may be
                    // enabled. The refresh reads the unit and the service.
                    self->log_.notice("The daemon does not register: {} The app reads its state again.", error->message);
                    self->setStatus(DaemonStatus::unknown());
                    return self->afterRegistration(now);
                }
                if (error && now != ServiceRegistration::Status::requiresApproval) {
                    self->log_.error("The daemon does not register: {}", error->message);
                    self->setStatus(DaemonStatus::failed(error->message));
                    // Ends the install without a refresh, so the failure stays on show until the
                    // next poll or refresh replaces it.
                    return self->installDone();
                }
                if (error) self->log_.notice("The daemon waits for approval.");
                self->afterRegistration(now);
            });
        });
    });
}

// Queued, so the refresh starts from the event loop and not inside the registration's callback,
// and Qt discards it if the client is deleted first. The install counts as running until that
// refresh is done.
void DaemonClient::afterRegistration(ServiceRegistration::Status) {
    // There is no settings pane to open on Linux: the authorisation agent
    // has asked already, and the status shows what it answered.
    QMetaObject::invokeMethod(
        this, [this] { refresh([self = QPointer<DaemonClient>(this)] { if (self) self->installDone(); }); },
        Qt::QueuedConnection);
}

void DaemonClient::installDone() {
    if (!installing_) return;
    installing_ = false;
    emit isInstallingChanged();
}

}  // namespace kestrand
