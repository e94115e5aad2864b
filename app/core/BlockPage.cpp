#include "app/core/BlockPage.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "app/core/BrowserTabs.h"
#include "app/core/FilterDropFeed.h"
#include "app/core/FrontmostApp.h"
#include "app/core/IpcFilterDropFeed.h"
#include "app/core/linux/DevToolsBrowserTabs.h"
#include "app/core/linux/X11FrontmostApp.h"
#include "app/model/HostLists.h"
#include "messages/Identifiers.h"
#include "messages/MachServiceName.h"
#include "messages/FilterBlockEvent.h"
#include "messages/MessageJson.h"
#include "plan/HostMatcher.h"

namespace kestrand {

// One run of checkTabs over a listing: the tabs still to look at, the
// matcher and moment of the check, and the count so far.
struct TabPass {
    std::vector<BrowserTabs::Tab> tabs;
    std::size_t next = 0;
    HostMatcher matcher;
    Date now;
    int count = 0;
    std::function<void(int)> done;
};

BlockPage::BlockPage(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      waits_(services_.continuous ? *services_.continuous : ContinuousClock::system()) {
    if (!services_.clock) services_.clock = [] { return Date::now(); };
}

BlockPage& BlockPage::shared() {
    static auto* tabs = new DevToolsBrowserTabs();
    static auto* frontmost = new X11FrontmostApp();
    static auto* feed = new IpcFilterDropFeed(ids::socketPath(machServiceName()));
    static auto* instance = new BlockPage(
        Services{tabs, frontmost, feed, {}, {}, HostLists::resourceDirectory() / "blockpage.html"});
    return *instance;
}

BlockPage::~BlockPage() {
    if (connection_) connection_->invalidate();
}

void BlockPage::wait(std::chrono::milliseconds delay, std::function<void()> then) {
    QPointer<BlockPage> self(this);
    auto guarded = [self, then = std::move(then)] {
        if (self) then();
    };
    if (services_.wait) {
        services_.wait(delay, std::move(guarded));
        return;
    }
    waits_.wait(delay, std::move(guarded));
}

void BlockPage::start() {
    if (isStarted_) return;
    isStarted_ = true;
    emit isStartedChanged();
    connect();
}

void BlockPage::connect() {
    if (!services_.feed) return;
    QPointer<BlockPage> self(this);
    auto holder = std::make_shared<std::weak_ptr<FilterConnection>>();
    FilterDropFeed::Handlers handlers;
    handlers.onEvent = [self](const std::string& data) {
        if (self) self->didBlockWithEvent(data);
    };
    handlers.onEnded = [self, holder] {
        if (self) self->connectionEnded(*holder);
    };
    connection_ = services_.feed->connect(std::move(handlers));
    *holder = connection_;
    if (!connection_) return;
    connection_->subscribe([self](std::optional<std::string> error) {
        if (!self) return;
        if (error) {
            self->log_.debug("The filter does not answer: {}", *error);
            return;
        }
        self->log_.notice("The app gets the drops of the filter.");
    });
}

void BlockPage::connectionEnded(const std::weak_ptr<FilterConnection>& ended) {
    auto connection = ended.lock();
    // A second report about a connection that was already replaced starts
    // no second connection.
    if (!connection || connection != connection_) return;
    connection_.reset();
    connection->invalidate();
    wait(reconnectDelay, [this] { connect(); });
}

void BlockPage::didBlockWithEvent(const std::string& data) {
    FilterBlockEvent event;
    try {
        event = filterBlockEventFromJson(parseMessage(data));
    } catch (const std::exception&) {
        return;  // an event that does not decode is dropped without a log
    }
    // The host is not used: the check finds the blocked tabs itself.
    handleDrop(event.sourceID);
}

std::optional<Browser> BlockPage::frontmostBrowser() {
    if (!services_.frontmost) return std::nullopt;
    const auto app = services_.frontmost->frontmostApp();
    if (!app) return std::nullopt;
    if (!app->flatpakID.empty()) return browserFromFlatpakID(app->flatpakID);
    return browserFromSourceID(app->executable);
}

void BlockPage::handleDrop(const std::optional<std::string>& sourceID) {
    auto browser = browserFromSourceID(sourceID);
    if (!browser) browser = frontmostBrowser();
    if (!browser || !services_.tabs) return;
    if (!services_.tabs->isRunning(*browser)) return;  // no browser is ever launched
    if (!checking_.insert(*browser).second) return;    // a drop check runs already
    dropCheck(*browser);
}

void BlockPage::dropCheck(Browser browser) {
    wait(firstCheckDelay, [this, browser] {
        checkTabs(browser, [this, browser](int count) {
            if (count != 0) {
                checking_.erase(browser);
                return;
            }
            // The page may not have loaded yet: look once more.
            wait(secondCheckDelay, [this, browser] {
                checkTabs(browser, [this, browser](int) { checking_.erase(browser); });
            });
        });
    });
}

void BlockPage::update(const BlockPlan& plan) {
    std::set<Uuid> oldIDs;
    for (const auto& block : plan_.blocks) oldIDs.insert(block.id);
    auto hosts = plan.blockedHosts(services_.clock());
    const bool grew = !std::includes(lastHosts_.begin(), lastHosts_.end(), hosts.begin(), hosts.end());
    plan_ = plan;
    lastHosts_ = std::move(hosts);
    if (!grew) {
        const bool newBlock = std::any_of(plan_.blocks.begin(), plan_.blocks.end(),
                                          [&](const PlannedBlock& block) { return !oldIDs.contains(block.id); });
        if (!newBlock) return;
    }
    if (!services_.tabs) return;
    for (const Browser browser : allBrowsers()) {
        if (!services_.tabs->isRunning(browser)) continue;
        // A browser without remote debugging is skipped silently; this path
        // never asks the user anything.
        if (!services_.tabs->canAutomate(browser)) continue;
        checkTabs(browser, [](int) {});
    }
}

void BlockPage::checkTabs(Browser browser, std::function<void(int)> done) {
    auto pass = std::make_shared<TabPass>();
    pass->now = services_.clock();
    pass->matcher = HostMatcher::fromRange(plan_.blockedHosts(pass->now));
    pass->done = std::move(done);
    if (pass->matcher.empty() || !services_.tabs) {
        pass->done(0);
        return;
    }
    QPointer<BlockPage> self(this);
    services_.tabs->listTabs(browser, [self, browser, pass](std::vector<BrowserTabs::Tab> tabs) {
        if (!self) return;
        pass->tabs = std::move(tabs);
        self->setTabs(browser, pass);
    });
}

void BlockPage::setTabs(Browser browser, std::shared_ptr<TabPass> pass) {
    while (pass->next < pass->tabs.size()) {
        const auto& tab = pass->tabs[pass->next++];
        // Read as the browser gives it: Chromium leaves characters such as
        // |, {, } and ^ unescaped in a query, which strict parsing refuses.
        const QUrl url(QString::fromStdString(tab.url), QUrl::TolerantMode);
        if (!url.isValid()) continue;
        const std::string host = url.host(QUrl::FullyEncoded).toStdString();
        if (host.empty()) continue;
        const auto site = pass->matcher.matchingDomain(host);
        if (!site) continue;
        // The plan as it is now: a plan that changed during the check
        // counts for the remaining tabs.
        const auto until = plan_.blockedUntil(*site, pass->now);
        const auto page = blockPageURL(services_.resource, *site, until);
        if (!page) continue;
        log_.notice("The block page replaces {} in {}.", host, rawValue(browser));
        QPointer<BlockPage> self(this);
        services_.tabs->setTabURL(browser, tab.windowID, *page, [self, browser, pass] {
            if (!self) return;
            ++pass->count;  // counted whether or not the browser took it
            self->setTabs(browser, pass);
        });
        return;
    }
    pass->done(pass->count);
}

std::optional<std::string> BlockPage::blockPageURL(const std::filesystem::path& resource, const std::string& site,
                                                   std::optional<Date> until) {
    std::error_code error;
    if (resource.empty() || !std::filesystem::is_regular_file(resource, error)) return std::nullopt;
    const QUrl file = QUrl::fromLocalFile(QString::fromStdString(resource.string()));
    if (!file.isValid()) return std::nullopt;
    // toPercentEncoding keeps only letters, digits and "-._~": "&", "=",
    // "+", "#", "%", "?" and spaces in a site all travel encoded.
    QByteArray text = file.toEncoded();
    text += "?site=";
    text += QUrl::toPercentEncoding(QString::fromStdString(site));
    if (until) {
        const double seconds = std::trunc(until->unixSeconds());
        // An end beyond what 64 bits count does not occur in a plan; such a
        // block shows without its end rather than with a wrong one.
        if (seconds > -9.2e18 && seconds < 9.2e18) {
            text += "&until=";
            text += QByteArray::number(static_cast<qlonglong>(seconds));
        }
    }
    return text.toStdString();
}

}  // namespace kestrand
