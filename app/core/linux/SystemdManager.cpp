#include "app/core/linux/SystemdManager.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace kestrand {

using ManagerResult = std::variant<QVariantList, PlatformError>;

namespace {

// At most this many ended jobs are remembered for a start whose reply is
// read after the job's end.
constexpr std::size_t endedJobsKept = 64;

bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// The sentence a screen may show for a D-Bus or systemd error; the raw
// text stays in the details.
std::string sentenceFor(const std::string& name) {
    PlatformError probe{name, 0, {}, {}};
    if (SystemdManager::isNoServiceManager(probe)) return "No service manager answers on this system.";
    if (SystemdManager::isAuthorisationRefusal(probe)) {
        return "Your system did not allow it: no administrator\u2019s password was given.";
    }
    if (SystemdManager::isMissingUnit(probe)) return "The service is not installed.";
    if (SystemdManager::isTransientFailure(probe)) return "The service manager did not answer in time.";
    if (name == "org.freedesktop.systemd1.UnitMasked") return "An administrator has masked the service, so it cannot start.";
    return "The service manager did not do it.";
}

}  // namespace

struct SystemdManager::JobWait {
    QString job;
    Done done;
    std::unique_ptr<QTimer> timer;
};

SystemdManager::SystemdManager(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {}

QString SystemdManager::unitPath(const QString& unit) {
    QString escaped;
    const QByteArray bytes = unit.toUtf8();
    for (int i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9' && i > 0);
        if (plain) {
            escaped += QChar(c);
        } else {
            escaped += QStringLiteral("_%1").arg(c, 2, 16, QChar('0'));
        }
    }
    if (escaped.isEmpty()) escaped = QStringLiteral("_");
    return QStringLiteral("/org/freedesktop/systemd1/unit/") + escaped;
}

PlatformError SystemdManager::errorOf(const QDBusError& error) {
    const std::string name = error.name().toStdString();
    return PlatformError{name, static_cast<int>(error.type()), sentenceFor(name), error.message().toStdString()};
}

bool SystemdManager::isMissingUnit(const PlatformError& error) {
    return error.domain == "org.freedesktop.systemd1.NoSuchUnit" ||
           error.domain == "org.freedesktop.DBus.Error.FileNotFound";
}

bool SystemdManager::isAuthorisationRefusal(const PlatformError& error) {
    return error.domain == "org.freedesktop.DBus.Error.AccessDenied" ||
           error.domain == "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired" ||
           error.domain == "org.freedesktop.DBus.Error.AuthFailed";
}

bool SystemdManager::isTransientFailure(const PlatformError& error) {
    return error.domain == "org.freedesktop.DBus.Error.NoReply" || error.domain == "org.freedesktop.DBus.Error.Timeout" ||
           error.domain == "org.freedesktop.DBus.Error.TimedOut";
}

bool SystemdManager::isNoServiceManager(const PlatformError& error) {
    // "Spawn" errors come from a bus that would start systemd on demand
    // but cannot (as in a container: "Launch helper exited with unknown
    // return code 1").
    return error.domain == "org.freedesktop.DBus.Error.Disconnected" ||
           error.domain == "org.freedesktop.DBus.Error.NoServer" ||
           error.domain == "org.freedesktop.DBus.Error.ServiceUnknown" ||
           error.domain == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
           startsWith(error.domain, "org.freedesktop.DBus.Error.Spawn.");
}

void SystemdManager::send(QDBusMessage message, int timeoutMs, std::function<void(const QDBusMessage&)> done) {
    const QDBusPendingCall pending = bus_.asyncCall(message, timeoutMs);
    if (pending.isFinished()) {
        // A bus that is not connected gives a call that is over before it
        // began and never signals its end: answer it from the event loop.
        QMetaObject::invokeMethod(
            this, [pending, done = std::move(done)] { done(pending.reply()); }, Qt::QueuedConnection);
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        done(watcher->reply());
    });
}

void SystemdManager::callManager(const QString& method, const QVariantList& arguments, bool interactive,
                                 std::function<void(std::variant<QVariantList, PlatformError>)> done) {
    auto message = QDBusMessage::createMethodCall(service, path, managerInterface, method);
    message.setArguments(arguments);
    message.setInteractiveAuthorizationAllowed(interactive);
    send(message, interactive ? interactiveTimeoutMs : plainTimeoutMs, [done = std::move(done)](const QDBusMessage& reply) {
        if (reply.type() == QDBusMessage::ErrorMessage) return done(errorOf(QDBusError(reply)));
        done(reply.arguments());
    });
}

void SystemdManager::unitFileState(const QString& unit, std::function<void(TextResult)> done) {
    callManager(QStringLiteral("GetUnitFileState"), {unit}, false, [done = std::move(done)](ManagerResult result) {
        if (auto* error = std::get_if<PlatformError>(&result)) return done(std::move(*error));
        const auto& values = std::get<QVariantList>(result);
        done(values.isEmpty() ? QString() : values.first().toString());
    });
}

void SystemdManager::activeState(const QString& unit, std::function<void(TextResult)> done) {
    callManager(QStringLiteral("LoadUnit"), {unit}, false, [self = QPointer<SystemdManager>(this), done = std::move(done)](ManagerResult result) mutable {
        if (auto* error = std::get_if<PlatformError>(&result)) return done(std::move(*error));
        if (!self) return;
        const auto& values = std::get<QVariantList>(result);
        const QString unitObject = values.isEmpty() ? QString() : values.first().value<QDBusObjectPath>().path();
        auto message = QDBusMessage::createMethodCall(service, unitObject, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
        message.setArguments({QString::fromLatin1(unitInterface), QStringLiteral("ActiveState")});
        self->send(message, self->plainTimeoutMs, [done = std::move(done)](const QDBusMessage& reply) {
            if (reply.type() == QDBusMessage::ErrorMessage) return done(errorOf(QDBusError(reply)));
            const auto values = reply.arguments();
            done(values.isEmpty() ? QString() : values.first().value<QDBusVariant>().variant().toString());
        });
    });
}

void SystemdManager::enableAndStart(const QString& unit, bool interactive, Done done) {
    // An enabled unit is only started: the package's polkit rule lets the
    // person at the machine start Kestrand's units, while enabling unit
    // files stays with an administrator (systemd does not say which unit
    // an enable is for), so asking for it again would ask for a password.
    unitFileState(unit, [self = QPointer<SystemdManager>(this), unit, interactive, done = std::move(done)](TextResult state) mutable {
        if (!self) return;
        self->enableAndStartAfterRead(unit, interactive, std::move(state), true, std::move(done));
    });
}

void SystemdManager::enableAndStartAfterRead(const QString& unit, bool interactive, TextResult state, bool readAgain,
                                             Done done) {
    if (const auto* error = std::get_if<PlatformError>(&state)) {
        // A read that timed out says nothing about the unit, and an enable
        // asks for an administrator's password: read it again first, and
        // never enable a unit whose state is not known.
        if (!readAgain || !isTransientFailure(*error)) return done(*error);
        return unitFileState(unit, [self = QPointer<SystemdManager>(this), unit, interactive,
                                    done = std::move(done)](TextResult again) mutable {
            if (!self) return;
            self->enableAndStartAfterRead(unit, interactive, std::move(again), false, std::move(done));
        });
    }
    if (isEnabledState(std::get<QString>(state))) return start(unit, interactive, std::move(done));
    const QVariantList enableArguments{QStringList{unit}, false, false};
    callManager(QStringLiteral("EnableUnitFiles"), enableArguments, interactive,
                [self = QPointer<SystemdManager>(this), unit, interactive, done = std::move(done)](ManagerResult result) mutable {
                    if (auto* error = std::get_if<PlatformError>(&result)) return done(std::move(*error));
                    if (!self) return;
                    self->start(unit, interactive, std::move(done));
                });
}

void SystemdManager::start(const QString& unit, bool interactive, Done done) {
    // A start of a unit that runs changes nothing; it is not sent.
    activeState(unit, [self = QPointer<SystemdManager>(this), unit, interactive, done = std::move(done)](TextResult state) mutable {
        if (!self) return;
        if (const auto* word = std::get_if<QString>(&state); word && *word == QStringLiteral("active")) {
            return done(std::nullopt);
        }
        self->runJob(QStringLiteral("StartUnit"), unit, interactive, std::move(done));
    });
}

void SystemdManager::restart(const QString& unit, Done done) { runJob(QStringLiteral("RestartUnit"), unit, true, std::move(done)); }

void SystemdManager::runJob(const QString& method, const QString& unit, bool interactive, Done done) {
    // Subscribed first, so that the job's end reaches the app.
    subscribe();
    callManager(method, {unit, QStringLiteral("replace")}, interactive,
                [self = QPointer<SystemdManager>(this), done = std::move(done)](ManagerResult result) mutable {
                    if (auto* error = std::get_if<PlatformError>(&result)) return done(std::move(*error));
                    if (!self) return;
                    const auto& values = std::get<QVariantList>(result);
                    const QString job = values.isEmpty() ? QString() : values.first().value<QDBusObjectPath>().path();
                    self->waitForJob(job, std::move(done));
                });
}

void SystemdManager::waitForJob(const QString& job, Done done) {
    auto wait = std::make_shared<JobWait>();
    wait->job = job;
    wait->done = std::move(done);
    if (const auto ended = endedJobs_.find(job); ended != endedJobs_.end()) {
        const QString result = ended->second;
        endedJobs_.erase(ended);
        jobWaits_.push_back(wait);
        QMetaObject::invokeMethod(this, [this, wait, result] { jobEnded(wait->job, result); }, Qt::QueuedConnection);
        return;
    }
    // Past the time-out the app stops waiting; the unit's state then tells
    // whether it runs.
    wait->timer = std::make_unique<QTimer>();
    wait->timer->setSingleShot(true);
    connect(wait->timer.get(), &QTimer::timeout, this, [this, weak = std::weak_ptr<JobWait>(wait)] {
        if (auto wait = weak.lock()) finishJob(wait, std::nullopt);
    });
    wait->timer->start(jobTimeoutMs);
    jobWaits_.push_back(wait);
}

void SystemdManager::jobRemovedSignal(const QDBusMessage& message) {
    // JobRemoved(u id, o job, s unit, s result)
    const auto args = message.arguments();
    if (args.size() < 4) return;
    jobEnded(args.at(1).value<QDBusObjectPath>().path(), args.at(3).toString());
}

void SystemdManager::jobEnded(const QString& job, const QString& result) {
    const auto found = std::find_if(jobWaits_.begin(), jobWaits_.end(), [&](const auto& w) { return w->job == job; });
    if (found == jobWaits_.end()) {
        if (endedJobs_.size() >= endedJobsKept) endedJobs_.erase(endedJobs_.begin());
        endedJobs_[job] = result;
        return;
    }
    if (result == QStringLiteral("done")) return finishJob(*found, std::nullopt);
    finishJob(*found, PlatformError{jobFailedDomain, 0, "The service did not start.",
                                    "job " + job.toStdString() + " ended with \"" + result.toStdString() + "\""});
}

void SystemdManager::finishJob(const std::shared_ptr<JobWait>& waiting, std::optional<PlatformError> error) {
    // A copy: the argument may be the very element erased below.
    const std::shared_ptr<JobWait> wait = waiting;
    const auto found = std::find(jobWaits_.begin(), jobWaits_.end(), wait);
    if (found == jobWaits_.end()) return;
    jobWaits_.erase(found);
    if (wait->timer) wait->timer->stop();
    auto done = std::move(wait->done);
    // The timer may be the caller: it goes once this turn is over.
    if (wait->timer) wait->timer.release()->deleteLater();
    if (done) done(std::move(error));
}

bool SystemdManager::isEnabledState(const QString& state) {
    return state == QStringLiteral("enabled") || state == QStringLiteral("enabled-runtime");
}

void SystemdManager::subscribe() {
    // systemd sends unit and job signals only while some client has
    // subscribed.
    if (subscribed_) return;
    subscribed_ = true;
    // The whole message: a slot with typed arguments would not connect
    // before QtDBus has met an object path in this process.
    bus_.connect(service, path, managerInterface, QStringLiteral("JobRemoved"), this,
                 SLOT(jobRemovedSignal(QDBusMessage)));
    callManager(QStringLiteral("Subscribe"), {}, false, [](ManagerResult) {});
}

void SystemdManager::watchUnit(const QString& unit, std::function<void()> changed) {
    subscribe();
    const QString unitObject = unitPath(unit);
    const bool first = std::none_of(watchers_.begin(), watchers_.end(), [&](const auto& w) { return w.first == unitObject; });
    watchers_.emplace_back(unitObject, std::move(changed));
    if (first) {
        bus_.connect(service, unitObject, QStringLiteral("org.freedesktop.DBus.Properties"),
                     QStringLiteral("PropertiesChanged"), this, SLOT(unitPropertiesChanged(QDBusMessage)));
    }
}

void SystemdManager::unitPropertiesChanged(const QDBusMessage& message) {
    for (const auto& [unitObject, watcher] : watchers_) {
        if (unitObject == message.path()) watcher();
    }
}

}  // namespace kestrand
