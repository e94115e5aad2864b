#pragma once
// Browsers in memory: which run, which may be automated, which tabs they
// show. Listings answer at once; every call is recorded.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/core/BrowserTabs.h"
#include "app/core/FrontmostApp.h"

namespace kestrand {

class FakeBrowserTabs : public BrowserTabs {
public:
    struct SetCall {
        Browser browser;
        std::string windowID;
        std::string url;
    };

    std::set<Browser> running;
    std::set<Browser> automatable;
    std::map<Browser, std::vector<Tab>> tabs;
    std::vector<Browser> listed;
    std::vector<SetCall> sets;
    // Setting a tab also changes what the next listing shows.
    bool navigates = true;

    bool isRunning(Browser browser) override { return running.contains(browser); }
    bool canAutomate(Browser browser) override { return automatable.contains(browser); }
    void listTabs(Browser browser, std::function<void(std::vector<Tab>)> done) override;
    void setTabURL(Browser browser, const std::string& windowID, const std::string& url,
                   std::function<void()> done) override;
};

class FakeFrontmostApp : public FrontmostApp {
public:
    std::optional<AppIdentity> app;
    std::optional<AppIdentity> frontmostApp() override { return app; }
};

}  // namespace kestrand
