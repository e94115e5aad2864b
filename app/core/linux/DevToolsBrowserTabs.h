#pragma once
// Browser tabs over the DevTools protocol of the Chromium family, for
// browsers the user runs with remote debugging (--remote-debugging-port).
// Every page target counts as a tab, not only the front one: a page can
// pretend to be hidden. A tab's window id is "<pid>/<target id>".
//
// Operations run one at a time, in the order asked (the queue
// "studio.velno.Kestrand.browser-tabs"), each on a fresh connection opened
// only after /proc showed that the port belongs to the browser process. A
// browser on a fixed port is first asked for its browser target's path
// (/json/version), on that same checked port.

#include <QObject>

class QNetworkAccessManager;

#include <chrono>
#include <deque>
#include <functional>

#include "app/core/BrowserTabs.h"
#include "app/core/linux/BrowserProcesses.h"
#include "app/core/linux/DevToolsEndpoint.h"
#include "platform/Log.h"

namespace kestrand {

class DevToolsBrowserTabs : public QObject, public BrowserTabs {
    Q_OBJECT

public:
    // Long enough for a busy browser, short enough that one that hangs holds
    // up the queue only briefly.
    static constexpr std::chrono::milliseconds sessionLimit{5000};

    explicit DevToolsBrowserTabs(BrowserProcesses processes = BrowserProcesses(), QObject* parent = nullptr);

    bool isRunning(Browser browser) override;
    bool canAutomate(Browser browser) override;
    void listTabs(Browser browser, std::function<void(std::vector<Tab>)> done) override;
    void setTabURL(Browser browser, const std::string& windowID, const std::string& url,
                   std::function<void()> done) override;

private:
    using Job = std::function<void(std::function<void()> finished)>;

    void enqueue(Job job);
    void runNext();
    // The endpoint with its browser path: as it is, or read from the
    // browser's /json/version for a fixed port. None, with the reason, when
    // the browser does not say.
    void withBrowserPath(DevToolsEndpoint endpoint,
                         std::function<void(std::optional<DevToolsEndpoint> ready, std::string error)> done);
    void listInstances(std::vector<BrowserProcess> instances, std::size_t next, std::vector<Tab> tabs,
                       std::function<void(std::vector<Tab>)> done, std::function<void()> finished);

    BrowserProcesses processes_;
    QNetworkAccessManager* network_ = nullptr;
    std::deque<Job> queue_;
    bool running_ = false;
    Log log_{"filter"};
};

}  // namespace kestrand
