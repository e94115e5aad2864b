#pragma once
// Turns browser tabs that show a blocked site into Kestrand's block page.
// It acts on two occasions: a drop the filter reports (the browser of the
// drop is checked shortly afterwards, twice when the first look finds
// nothing), and a plan that blocks more than the last one (every running
// browser the app may automate is checked at once). AppState hands it every
// plan it applies and the plan it holds at each wake of its ticker.
//
// Lives on the main thread; reaches browsers only through BrowserTabs and
// the filter only through its own FilterDropFeed connection.

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/core/Browser.h"
#include "app/core/ContinuousClock.h"
#include "app/core/ContinuousWaits.h"
#include "app/core/PlanFollowers.h"
#include "plan/BlockPlan.h"
#include "platform/Date.h"
#include "platform/Log.h"

namespace kestrand {

class BrowserTabs;
class FilterConnection;
class FilterDropFeed;
class FrontmostApp;

class BlockPage : public QObject, public BlockPageUpdates {
    Q_OBJECT
    Q_PROPERTY(bool isStarted READ isStarted NOTIFY isStartedChanged)

public:
    using Clock = std::function<Date()>;
    // Runs `then` on the main thread after the delay (continuous clock).
    using Wait = std::function<void(std::chrono::milliseconds delay, std::function<void()> then)>;

    static constexpr std::chrono::milliseconds firstCheckDelay{150};
    static constexpr std::chrono::milliseconds secondCheckDelay{600};
    static constexpr std::chrono::milliseconds reconnectDelay{10000};

    struct Services {
        BrowserTabs* tabs = nullptr;
        FrontmostApp* frontmost = nullptr;
        FilterDropFeed* feed = nullptr;
        Clock clock;
        Wait wait;  // empty: sleeps on the continuous clock below
        std::filesystem::path resource;  // <prefix>/share/kestrand/blockpage.html
        // The drop checks and the reconnection wait in continuous time, as
        // every wait of the app does; none: the system's.
        ContinuousClock* continuous = nullptr;
    };

    explicit BlockPage(Services services, QObject* parent = nullptr);
    ~BlockPage() override;

    // The app's instance over the Linux services, made on first use.
    static BlockPage& shared();

    bool isStarted() const { return isStarted_; }
    const BlockPlan& plan() const { return plan_; }

    // Once: connects to the filter and subscribes to its drops.
    Q_INVOKABLE void start();
    // Stores the plan; checks every automatable browser when the plan
    // blocks a host that was not blocked, or holds a new block.
    void update(const BlockPlan& plan) override;
    // The data of one didBlockWithEvent: call.
    void didBlockWithEvent(const std::string& data);
    // The source id of a drop (the executable path), absent when unknown.
    void handleDrop(const std::optional<std::string>& sourceID);
    // Sets every tab of the browser that shows a blocked host; `done` gets
    // the number of tabs set.
    void checkTabs(Browser browser, std::function<void(int count)> done);

    // file://<resource>?site=…[&until=…]; every character of the values
    // outside the unreserved set is percent-encoded, so a host name cannot
    // add a query item. None when the resource does not exist.
    static std::optional<std::string> blockPageURL(const std::filesystem::path& resource, const std::string& site,
                                                   std::optional<Date> until);

signals:
    void isStartedChanged();

private:
    void connect();
    void connectionEnded(const std::weak_ptr<FilterConnection>& ended);
    void dropCheck(Browser browser);
    void setTabs(Browser browser, std::shared_ptr<struct TabPass> pass);
    std::optional<Browser> frontmostBrowser();
    void wait(std::chrono::milliseconds delay, std::function<void()> then);

    Services services_;
    BlockPlan plan_;
    std::set<std::string> lastHosts_;
    std::shared_ptr<FilterConnection> connection_;
    bool isStarted_ = false;
    std::set<Browser> checking_;
    ContinuousWaits waits_;
    Log log_{"filter"};
};

}  // namespace kestrand
