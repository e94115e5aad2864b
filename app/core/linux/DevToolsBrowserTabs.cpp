/*
 * Lists and redirects the tabs of running browsers by talking to each instance's DevTools socket.
 * Public calls that need a connection become jobs in queue_, and a job must call its finished
 * callback once, or the queue stands still. Within a job the steps are chained through callbacks:
 * find and check the endpoint, complete its path with withBrowserPath(), open a DevToolsSession,
 * send commands, then close the session and report. Failures are logged and end the step early, so
 * callers get their done callback without a reason.
 */
#include "app/core/linux/DevToolsBrowserTabs.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <charconv>

#include "app/core/linux/DevToolsEndpoint.h"
#include "app/core/linux/DevToolsSession.h"

namespace kestrand {

DevToolsBrowserTabs::DevToolsBrowserTabs(BrowserProcesses processes, QObject* parent)
    : QObject(parent), processes_(std::move(processes)) {}

bool DevToolsBrowserTabs::isRunning(Browser browser) { return processes_.anyRunning(browser); }

// True as soon as one running instance has an endpoint that passes the check. It opens no
// connection and does not go through the queue, so it can answer while a job runs.
bool DevToolsBrowserTabs::canAutomate(Browser browser) {
    for (const auto& instance : processes_.running(browser)) {
        if (DevToolsEndpoint::checked(instance.profile, instance.pid, processes_.proc())) return true;
    }
    return false;
}

void DevToolsBrowserTabs::withBrowserPath(
    DevToolsEndpoint endpoint, std::function<void(std::optional<DevToolsEndpoint>, std::string)> done) {
    // An endpoint that already has its path is handed on before this method returns, so done can
    // run either inside this call or later from the network reply.
    if (!endpoint.needsPath()) return done(std::move(endpoint), {});
    if (!network_) {
        network_ = new QNetworkAccessManager(this);
        // Loopback only: no proxy of the environment may see the request.
        network_->setProxy(QNetworkProxy::NoProxy);
    }
    QNetworkRequest request(QUrl(QString::fromStdString(endpoint.versionURL())));
    // Without this limit a browser that accepts the request but never answers would hold the job,
    // and every job queued behind it.
    request.setTransferTimeout(static_cast<int>(sessionLimit.count()));
    // Redirects are not followed, as they could lead away from the port that was checked against
    // the browser process.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    QObject::connect(reply, &QNetworkReply::finished, this, [reply, endpoint, done = std::move(done)]() mutable {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            return done(std::nullopt, "the browser does not say where its DevTools are");
        }
        // Reads at most 64 KiB, so the size of the answer cannot grow memory use without bound.
        const QByteArray body = reply->read(64 * 1024);
        // The port is passed along so that an answer naming another port is refused.
        auto path = DevToolsEndpoint::browserPathFromVersion(std::string_view(body.constData(), static_cast<std::size_t>(body.size())),
                                                             endpoint.port);
        if (!path) return done(std::nullopt, "the browser's DevTools answer is not one the app reads");
        endpoint.path = std::move(*path);
        done(std::move(endpoint), {});
    });
}

// running_ stays true from the first job until runNext() finds the queue empty, so a job added
// meanwhile only waits its turn.
void DevToolsBrowserTabs::enqueue(Job job) {
    queue_.push_back(std::move(job));
    if (!running_) runNext();
}

void DevToolsBrowserTabs::runNext() {
    if (queue_.empty()) {
        running_ = false;
        return;
    }
    running_ = true;
    // The job is taken off the queue before it runs, so it may enqueue more itself. This local
    // copy is gone when runNext() returns, while the job's calls may still be open, so their
    // callbacks need their own copies of what they use.
    auto job = std::move(queue_.front());
    queue_.pop_front();
    QPointer<DevToolsBrowserTabs> self(this);
    job([self] {
        // The next operation starts after this one's callbacks returned.
        if (self) QMetaObject::invokeMethod(self, [self] { if (self) self->runNext(); }, Qt::QueuedConnection);
    });
}

void DevToolsBrowserTabs::listTabs(Browser browser, std::function<void(std::vector<Tab>)> done) {
    enqueue([this, browser, done = std::move(done)](std::function<void()> finished) mutable {
        // The processes are looked up when the job starts, not when listTabs() was called, so the
        // wait in the queue does not make the list stale.
        listInstances(processes_.running(browser), 0, {}, std::move(done), std::move(finished));
    });
}

// Visits the instances one after another by calling itself from the callback of the previous one,
// with the position and the tabs found so far as arguments. With two instances, the calls run with
// next at 0, 1 and 2, and the last one reports. An instance that fails adds no tabs but does not
// stop the others.
void DevToolsBrowserTabs::listInstances(std::vector<BrowserProcess> instances, std::size_t next,
                                        std::vector<Tab> tabs, std::function<void(std::vector<Tab>)> done,
                                        std::function<void()> finished) {
    while (next < instances.size()) {
        // next moves on before carry captures it, so the following call starts at the instance
        // after this one.
        const BrowserProcess instance = instances[next++];
        const auto endpoint = DevToolsEndpoint::checked(instance.profile, instance.pid, processes_.proc());
        if (!endpoint) continue;  // no remote debugging: not automatable
        auto* session = new DevToolsSession(sessionLimit, this);
        QPointer<DevToolsBrowserTabs> self(this);
        // The single way on from an instance: it closes the session, adds the tabs found and
        // continues with the rest. Each branch below has to end in it, with an empty list on
        // failure, or done and finished would never run.
        auto carry = [self, session, instances, next, tabs, done, finished](std::vector<Tab> more) mutable {
            session->close();
            session->deleteLater();
            if (!self) return;
            tabs.insert(tabs.end(), more.begin(), more.end());
            self->listInstances(std::move(instances), next, std::move(tabs), std::move(done), std::move(finished));
        };
        const pid_t pid = instance.pid;
        withBrowserPath(*endpoint, [self, session, pid, carry](std::optional<DevToolsEndpoint> ready,
                                                               std::string why) mutable {
            if (!ready) {
                if (self) self->log_.notice("DevTools fails: {}", why);
                carry({});
                return;
            }
        session->open(ready->webSocketURL(), [self, session, pid, carry](std::string error) mutable {
            if (!error.empty()) {
                if (self) self->log_.notice("DevTools fails: {}", error);
                carry({});
                return;
            }
            session->send(QStringLiteral("Target.getTargets"), {}, {},
                          [self, pid, carry](std::optional<QJsonObject> result, std::string failure) mutable {
                              std::vector<Tab> found;
                              if (!result) {
                                  if (self) self->log_.notice("DevTools fails: {}", failure);
                              } else {
                                  for (const auto& value : result->value(QStringLiteral("targetInfos")).toArray()) {
                                      const QJsonObject target = value.toObject();
                                      // Other targets, such as workers, are not tabs.
                                      if (target.value(QStringLiteral("type")).toString() != QLatin1String("page")) continue;
                                      // The pid goes in front because setTabURL() must find the
                                      // right instance again: target "AB" in process 4321 becomes
                                      // "4321/AB".
                                      found.push_back({std::to_string(pid) + "/" +
                                                           target.value(QStringLiteral("targetId")).toString().toStdString(),
                                                       target.value(QStringLiteral("url")).toString().toStdString()});
                                  }
                              }
                              carry(std::move(found));
                          });
        });
        });
        // Leaves the loop after starting one instance; carry takes up the remaining ones.
        return;
    }
    done(std::move(tabs));
    finished();
}

// Navigates one tab to the address, using an id made by listInstances(). done runs on success and
// on failure alike.
void DevToolsBrowserTabs::setTabURL(Browser browser, const std::string& windowID, const std::string& url,
                                    std::function<void()> done) {
    enqueue([this, browser, windowID, url, done = std::move(done)](std::function<void()> finished) mutable {
        auto end = [done = std::move(done), finished = std::move(finished)] {
            done();
            finished();
        };
        // "4321/AB" is split into pid 4321 and target "AB". An id without a slash or without a
        // leading number ends the job with nothing sent.
        const auto slash = windowID.find('/');
        pid_t pid = 0;
        if (slash == std::string::npos ||
            std::from_chars(windowID.data(), windowID.data() + slash, pid).ec != std::errc()) {
            end();
            return;
        }
        const QString targetID = QString::fromStdString(windowID.substr(slash + 1));
        std::optional<DevToolsEndpoint> endpoint;
        // The pid in the id may be old, so it counts only if it is still a main process of this
        // browser, and its endpoint is checked afresh.
        for (const auto& instance : processes_.running(browser)) {
            if (instance.pid == pid) endpoint = DevToolsEndpoint::checked(instance.profile, pid, processes_.proc());
        }
        if (!endpoint) {
            log_.notice("DevTools fails: the browser process {} is gone or has no remote debugging", pid);
            end();
            return;
        }
        auto* session = new DevToolsSession(sessionLimit, this);
        QPointer<DevToolsBrowserTabs> self(this);
        // Shared end of every branch once a session exists; an empty failure means success and
        // logs nothing.
        auto finish = [self, session, end](const std::string& failure) {
            if (self && !failure.empty()) self->log_.notice("DevTools fails: {}", failure);
            session->close();
            session->deleteLater();
            end();
        };
        const QString address = QString::fromStdString(url);
        withBrowserPath(*endpoint, [session, targetID, address, finish](std::optional<DevToolsEndpoint> ready,
                                                                        const std::string& why) {
            if (!ready) {
                finish(why);
                return;
            }
        session->open(ready->webSocketURL(), [session, targetID, address, finish](std::string error) {
            if (!error.empty()) {
                finish(error);
                return;
            }
            // Page commands need a session on the target. With flatten, that session shares this
            // connection and is addressed by the session id sent along with each command.
            const QJsonObject attach{{QStringLiteral("targetId"), targetID}, {QStringLiteral("flatten"), true}};
            session->send(QStringLiteral("Target.attachToTarget"), attach, {},
                          [session, address, finish](std::optional<QJsonObject> attached, std::string failure) {
                              if (!attached) {
                                  finish(failure);
                                  return;
                              }
                              const QString sessionID = attached->value(QStringLiteral("sessionId")).toString();
                              session->send(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), address}},
                                            sessionID, [finish](std::optional<QJsonObject> navigated, std::string why) {
                                                // A navigation that fails, for example on an unknown
                                                // host, still comes back as a normal result, with
                                                // the reason in errorText.
                                                if (navigated && navigated->contains(QStringLiteral("errorText"))) {
                                                    why = navigated->value(QStringLiteral("errorText"))
                                                              .toString()
                                                              .toStdString();
                                                }
                                                finish(navigated && why.empty() ? std::string() : why);
                                            });
                          });
        });
        });
    });
}

}  // namespace kestrand
