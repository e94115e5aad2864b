/*
 * Both calls note the request first and run the callback before they return, so a test needs no
 * event loop.
 */
#include "FakeBrowserTabs.h"

namespace kestrand {

void FakeBrowserTabs::listTabs(Browser browser, std::function<void(std::vector<Tab>)> done) {
    listed.push_back(browser);
    done(tabs[browser]);
}

void FakeBrowserTabs::setTabURL(Browser browser, const std::string& windowID, const std::string& url,
                                std::function<void()> done) {
    sets.push_back({browser, windowID, url});
    if (navigates) {
        // The call names a window, so all tabs listed for it change.
        for (auto& tab : tabs[browser]) {
            if (tab.windowID == windowID) tab.url = url;
        }
    }
    done();
}

}  // namespace kestrand
