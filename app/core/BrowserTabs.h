#pragma once
// How the block page reaches browser tabs: list the pages of a browser and
// send one of them to another address. The Linux form speaks the DevTools
// protocol (DevToolsBrowserTabs); tests put a fake in its place.
//
// Every call is made and answered on the main thread. Implementations run
// one operation at a time, in the order they were asked for, and never
// block the caller: the answer comes later through the callback.

#include <functional>
#include <string>
#include <vector>

#include "app/core/Browser.h"

namespace kestrand {

class BrowserTabs {
public:
    struct Tab {
        // Names the page for setTabURL; opaque to the caller.
        std::string windowID;
        std::string url;
        friend bool operator==(const Tab&, const Tab&) = default;
    };

    virtual ~BrowserTabs() = default;

    // At least one process of the browser runs for this user.
    virtual bool isRunning(Browser browser) = 0;
    // The app may automate the browser now, asking nobody: it runs with
    // remote debugging and its port belongs to it.
    virtual bool canAutomate(Browser browser) = 0;
    // Every page the browser shows; empty when it cannot be asked.
    virtual void listTabs(Browser browser, std::function<void(std::vector<Tab>)> done) = 0;
    // Sends one page to the address; a failure is logged, never reported.
    virtual void setTabURL(Browser browser, const std::string& windowID, const std::string& url,
                           std::function<void()> done) = 0;
};

}  // namespace kestrand
