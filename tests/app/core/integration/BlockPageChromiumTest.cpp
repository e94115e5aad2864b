/*
 * Runs the block page against a real headless Chromium: the tests open a page on a loopback server
 * under the name blocked.example, give BlockPage a plan or a drop, and wait until DevTools lists
 * the page's file URL in place of the site. The fixture holds a temporary folder with the browser
 * profile and a copy of the block page, and the loopback server. Discovery is narrowed to the one
 * browser the test started. Answers arrive through the Qt event loop, so the helpers spin it until
 * a condition holds or time runs out. A browser must be ready for automation and list its tab
 * before a plan or drop can be judged by its tabs.
 */
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "../EventLoopSupport.h"
#include "../FakeBrowserTabs.h"
#include "app/core/BlockPage.h"
#include "app/core/linux/BrowserProcesses.h"
#include "app/core/linux/DevToolsBrowserTabs.h"
#include "app/core/linux/DevToolsEndpoint.h"
#include "app/core/linux/DevToolsSession.h"
#include "messages/InfoFile.h"
#include "platform/Uuid.h"

namespace kestrand {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Also the path that a drop reports for this browser, so it names the real executable.
const char* const chromiumPath = "/usr/lib/chromium/chromium";

// Answers every request on loopback with a small page.
class LoopbackPage {
public:
    LoopbackPage() {
        // Port 0 lets the system pick a free port, which port() then reports; tests that run side
        // by side do not collide.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            // One newConnection signal may stand for several waiting sockets, so the queue is
            // emptied.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    // The request is read and dropped without parsing, so the path and query make
                    // no difference to the answer.
                    socket->readAll();
                    const QByteArray body = "<html><head><title>Feed</title></head><body>feed</body></html>";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    // Closes after the written bytes have gone out, so the answer is not cut
                    // short.
                    socket->disconnectFromHost();
                });
                // The server is the parent of its sockets and would otherwise keep each closed one
                // until it is destroyed itself.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }

private:
    QTcpServer server_;
};

// A headless Chromium with remote debugging in a profile of its own, on a
// port of its choosing (0) or on the fixed port given; killed at the end.
class HeadlessChromium {
public:
    explicit HeadlessChromium(const fs::path& folder, const std::string& firstURL)
        : HeadlessChromium(folder, std::vector<std::string>{firstURL}, 0) {}
    HeadlessChromium(const fs::path& folder, const std::vector<std::string>& urls, quint16 port)
        : profile(folder / "profile") {
        fs::create_directories(profile);
        process_.setProgram(QString::fromLatin1(chromiumPath));
        QStringList arguments{QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"),
                              QStringLiteral("--remote-debugging-port=") + QString::number(port),
                              QStringLiteral("--user-data-dir=") + QString::fromStdString(profile.string()),
                              QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check"),
                              QStringLiteral("--disable-gpu"), QStringLiteral("--disable-background-networking"),
                              QStringLiteral("--disable-features=HttpsUpgrades,HttpsFirstBalancedModeAutoEnable"),
                              QStringLiteral("--host-resolver-rules=MAP blocked.example 127.0.0.1")};
        for (const auto& url : urls) arguments << QString::fromStdString(url);
        process_.setArguments(arguments);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A home inside the test's folder keeps what Chromium writes there away from the user's
        // own files, and it goes with the folder.
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(folder.string()));
        process_.setProcessEnvironment(environment);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QString::fromStdString((folder / "chromium.log").string()));
        process_.start();
        // A constructor cannot use the ASSERT macros, as they return from the function. The
        // failure is kept in `problem`, and the tests assert that it is empty before they go on.
        if (!process_.waitForStarted(10000)) {
            problem = "Chromium does not start from " + std::string(chromiumPath) +
                      " (scripts/setup installs the package chromium)";
            return;
        }
        // A fixed port writes no DevToolsActivePort; the test waits for the
        // browser through the app's own discovery.
        if (port == 0 && !test::processEventsUntil([this] { return fs::exists(profile / "DevToolsActivePort"); }, 20s)) {
            problem = "Chromium writes no DevToolsActivePort";
        }
    }
    ~HeadlessChromium() {
        // A terminated browser takes its helper processes down with it.
        process_.terminate();
        // Gives the browser 5 s to end in an orderly way; after that it is killed and waited for,
        // so that no process is left when the QProcess goes.
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    qint64 pid() const { return process_.processId(); }

    // The folder in which the endpoint lookup finds the port file of this browser.
    fs::path profile;
    std::string problem;

private:
    QProcess process_;
};

// Other browsers of this user (other tests, other work on the machine)
// are not this test's business.
BrowserProcesses onlyThis(const HeadlessChromium& chromium) {
    // The number is copied into the filter, so the filter does not depend on the HeadlessChromium
    // object staying alive.
    const auto pid = static_cast<pid_t>(chromium.pid());
    return BrowserProcesses("/proc", [pid](pid_t candidate) { return candidate == pid; });
}

class BlockPageChromiumTest : public testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("kestrand-chromium-" + Uuid::random().text());
        fs::create_directories(folder / "share");
        resource = folder / "share" / "blockpage.html";
        // Each test serves its own copy, so the file URL it expects lies in its own folder and is
        // not shared with another test.
        fs::copy_file(KESTRAND_BLOCKPAGE_SOURCE, resource);
        // The loopback server is a member and listens since construction, so its port is known
        // here.
        pageURL = "http://blocked.example:" + std::to_string(page.port()) + "/feed";
    }
    void TearDown() override {
        // Chromium's helpers may still write into the profile for a moment
        // after the browser process is gone.
        std::error_code error;
        // At most 50 tries with 100 ms between them, about 5 s. The overload with an error code
        // does not throw, so a folder that is still in use leads to another try.
        for (int attempt = 0; attempt < 50; ++attempt) {
            fs::remove_all(folder, error);
            if (!error && !fs::exists(folder)) return;
            // The condition is never true, so this waits the full 100 ms while events go on being
            // handled.
            test::processEventsUntil([] { return false; }, 100ms);
        }
        ADD_FAILURE() << "cannot remove " << folder << ": " << error.message();
    }

    // The tabs of the browser as DevTools lists them now.
    std::vector<BrowserTabs::Tab> tabsNow(DevToolsBrowserTabs& tabs) {
        // An empty optional means no answer yet, while an empty vector means a browser without
        // tabs; the wait ends on either kind of answer. A timeout gives an empty list as well.
        std::optional<std::vector<BrowserTabs::Tab>> listed;
        tabs.listTabs(Browser::chromium, [&](std::vector<BrowserTabs::Tab> found) { listed = std::move(found); });
        test::processEventsUntil([&] { return listed.has_value(); });
        return listed.value_or(std::vector<BrowserTabs::Tab>{});
    }
    bool waitForTab(DevToolsBrowserTabs& tabs, const std::string& prefix) {
        return test::processEventsUntil(
            [&] {
                for (const auto& tab : tabsNow(tabs)) {
                    // rfind from position 0 tests for a prefix. A site address thus also matches
                    // with a query behind it, which matters where a test has two tabs of one site.
                    if (tab.url.rfind(prefix, 0) == 0) return true;
                }
                return false;
            },
            20s);
    }
    // Runs a script in the page and gives its string result.
    std::string evaluate(const HeadlessChromium& chromium, const std::string& targetURLPrefix, const QString& script) {
        // Goes in three steps, each started from the answer to the one before: open the browser's
        // socket, attach to the tab, run the script in it. A failure at any step becomes a text in
        // parentheses, so a failed comparison prints the cause.
        DevToolsBrowserTabs tabs(onlyThis(chromium));
        std::string targetID;
        for (const auto& tab : tabsNow(tabs)) {
            // The part behind the first slash is the DevTools target: "x/ABC" gives "ABC". Without
            // a slash, find gives npos, npos + 1 is 0, and the whole text is taken. Among several
            // matching tabs the last one wins.
            if (tab.url.rfind(targetURLPrefix, 0) == 0) targetID = tab.windowID.substr(tab.windowID.find('/') + 1);
        }
        if (targetID.empty()) return "(no such tab)";
        const auto endpoint = DevToolsEndpoint::checked(chromium.profile, static_cast<pid_t>(chromium.pid()));
        if (!endpoint) return "(no endpoint)";
        DevToolsSession session(5s);
        std::optional<std::string> value;
        session.open(endpoint->webSocketURL(), [&](std::string error) {
            if (!error.empty()) {
                value = "(" + error + ")";
                return;
            }
            // With `flatten` the attached tab shares this socket, and the sessionId from the
            // answer tells its messages from those of the browser.
            session.send(QStringLiteral("Target.attachToTarget"),
                         {{QStringLiteral("targetId"), QString::fromStdString(targetID)}, {QStringLiteral("flatten"), true}},
                         {}, [&](std::optional<QJsonObject> attached, std::string failure) {
                             if (!attached) {
                                 value = "(" + failure + ")";
                                 return;
                             }
                             // The result is read as a string, and any other type would come out
                             // empty. This is why the scripts wrap numbers and booleans in
                             // String(...).
                             session.send(QStringLiteral("Runtime.evaluate"),
                                          {{QStringLiteral("expression"), script}, {QStringLiteral("returnByValue"), true}},
                                          attached->value(QStringLiteral("sessionId")).toString(),
                                          [&](std::optional<QJsonObject> result, std::string why) {
                                              value = result ? result->value(QStringLiteral("result")).toObject()
                                                                   .value(QStringLiteral("value")).toString().toStdString()
                                                             : "(" + why + ")";
                                          });
                         });
        });
        test::processEventsUntil([&] { return value.has_value(); });
        // Closed by hand while `value` still lives: it was declared after the session, so it is
        // destroyed first, and the callbacks refer to it.
        session.close();
        return value.value_or("(no answer)");
    }

    // The tab's address changes when the navigation commits, before the
    // page's script has run: wait for the loaded document.
    bool waitLoaded(const HeadlessChromium& chromium, const std::string& prefix) {
        // The initial about:blank document is complete too: wait for ours.
        return test::processEventsUntil(
            [&] {
                // The script gives the text "true" only when both conditions hold. A failed
                // attempt gives a text in parentheses, which counts as not loaded, and the next
                // round tries again.
                return evaluate(chromium, prefix,
                                QStringLiteral("String(document.readyState === 'complete' && "
                                               "document.URL.startsWith('file:'))")) == "true";
            },
            20s);
    }

    // The form most guides give: a fixed --remote-debugging-port, for which
    // Chromium writes no DevToolsActivePort; with `staleFile`, the profile
    // holds one left by an earlier run on a port of Chromium's choosing.
    // Both tabs of the blocked site are replaced, also the one whose query
    // holds characters Chromium leaves unescaped.
    void fixedPortGetsTheBlockPage(bool staleFile);

    LoopbackPage page;
    fs::path folder;
    fs::path resource;
    std::string pageURL;
};

PlannedBlock blockOf(const std::string& host, std::optional<Date> end) {
    PlannedBlock block;
    block.id = Uuid::random();
    block.name = "Block";
    // A start one minute back makes the block run already when the plan arrives. With no end, the
    // page address carries no `until` part.
    block.start = Date::now().adding(-60);
    block.end = end;
    block.hosts = {host};
    return block;
}

TEST_F(BlockPageChromiumTest, APlanThatBlocksTheOpenSiteReplacesTheTab) {
    HeadlessChromium chromium(folder, pageURL);
    ASSERT_EQ(chromium.problem, "");
    DevToolsBrowserTabs tabs(onlyThis(chromium));
    ASSERT_TRUE(tabs.isRunning(Browser::chromium));
    // The port file may be written a moment before it is whole.
    ASSERT_TRUE(test::processEventsUntil([&] { return tabs.canAutomate(Browser::chromium); }, 20s));
    // The site has to be open before the plan arrives, or the test would not show a tab being
    // replaced.
    ASSERT_TRUE(waitForTab(tabs, pageURL));

    FakeFrontmostApp frontmost;
    BlockPage blockPage(BlockPage::Services{&tabs, &frontmost, nullptr, {}, {}, resource});
    // The address holds whole seconds, cut and not rounded: an end at 1000.7 gives until=1000. The
    // expected address below is built with trunc for the same reason.
    const Date end = Date::now().adding(3600.7);
    blockPage.update(BlockPlan{{blockOf("blocked.example", end)}, {}});

    const std::string expected = QUrl::fromLocalFile(QString::fromStdString(resource.string())).toEncoded().toStdString() +
                                 "?site=blocked.example&until=" +
                                 std::to_string(static_cast<long long>(std::trunc(end.unixSeconds())));
    ASSERT_TRUE(waitForTab(tabs, expected)) << "tabs: " << (tabsNow(tabs).empty() ? "none" : tabsNow(tabs)[0].url);
    // The page shows the site as text.
    ASSERT_TRUE(waitLoaded(chromium, expected));
    // The tab's address alone does not show that the page's script took the site from the query;
    // the text in the element does.
    EXPECT_EQ(evaluate(chromium, expected, QStringLiteral("document.getElementById('site').textContent")),
              "blocked.example");
}

TEST_F(BlockPageChromiumTest, ADropFromTheBrowserReplacesItsTabs) {
    HeadlessChromium chromium(folder, pageURL);
    ASSERT_EQ(chromium.problem, "");
    DevToolsBrowserTabs tabs(onlyThis(chromium));
    ASSERT_TRUE(waitForTab(tabs, pageURL));
    FakeFrontmostApp frontmost;
    BlockPage blockPage(BlockPage::Services{&tabs, &frontmost, nullptr, {}, {}, resource});
    // A plan with an unchanged block: no check of its own.
    const auto block = blockOf("blocked.example", std::nullopt);
    blockPage.update(BlockPlan{{block}, {}});
    // Waits until the plan has replaced the first tab, so that the second tab below opens after
    // that check.
    ASSERT_TRUE(waitForTab(tabs, "file://"));
    // A new page of the blocked site; then the filter's drop names the browser.
    std::optional<bool> created;
    {
        // The inner scope ends this session before the drop is handled; the test's own connection
        // is not needed any longer.
        const auto endpoint = DevToolsEndpoint::checked(chromium.profile, static_cast<pid_t>(chromium.pid()));
        ASSERT_TRUE(endpoint);
        DevToolsSession session(5s);
        session.open(endpoint->webSocketURL(), [&](std::string error) {
            if (!error.empty()) {
                created = false;
                return;
            }
            // An empty session ID addresses the browser itself, which creates tabs, and not one of
            // its pages.
            session.send(QStringLiteral("Target.createTarget"),
                         {{QStringLiteral("url"), QString::fromStdString(pageURL + "?second")}}, {},
                         [&](std::optional<QJsonObject> result, std::string) { created = result.has_value(); });
        });
        ASSERT_TRUE(test::processEventsUntil([&] { return created.has_value(); }));
        ASSERT_TRUE(*created);
        session.close();
    }
    // The new tab must be listed before the drop. Otherwise the final check could look at the
    // first tab alone, which already shows the block page, and pass at once.
    ASSERT_TRUE(waitForTab(tabs, pageURL + "?second"));
    // The drop carries the path of the program that made the connection, and the tabs of that
    // browser are looked at again.
    blockPage.handleDrop(std::string(chromiumPath));
    const std::string expected =
        QUrl::fromLocalFile(QString::fromStdString(resource.string())).toEncoded().toStdString() + "?site=blocked.example";
    ASSERT_TRUE(test::processEventsUntil(
        [&] {
            const auto now = tabsNow(tabs);
            // all_of is true for an empty list, so the list must hold something first.
            return !now.empty() && std::all_of(now.begin(), now.end(), [&](const BrowserTabs::Tab& tab) {
                return tab.url == expected;
            });
        },
        20s));
}

// A port that nothing listens on now, for a browser's fixed port.
quint16 freePort() {
    QTcpServer probe;
    // The system picks the port. The probe closes when the function returns, which frees the
    // number for the browser to listen on.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

void BlockPageChromiumTest::fixedPortGetsTheBlockPage(bool staleFile) {
    const quint16 port = freePort();
    // Written in the form of Chromium's own file: the port on the first line, the path of the
    // browser's socket on the second. Nothing listens on that port, so an endpoint taken from this
    // file leads nowhere.
    const std::string stale = std::to_string(freePort()) + "\n/devtools/browser/0f3c5e2a-left-by-an-earlier-run";
    if (staleFile) {
        fs::create_directories(folder / "profile");
        // The temporary stream is closed at the end of the statement, so the file is whole before
        // Chromium starts.
        std::ofstream(folder / "profile" / "DevToolsActivePort") << stale;
    }
    HeadlessChromium chromium(folder, {pageURL + "?q=a|b{c}^d"}, port);
    ASSERT_EQ(chromium.problem, "");
    DevToolsBrowserTabs tabs(onlyThis(chromium));
    // For a fixed port the constructor returns without waiting for DevTools, so the wait happens
    // here.
    ASSERT_TRUE(test::processEventsUntil([&] { return tabs.canAutomate(Browser::chromium); }, 20s));
    if (staleFile) {
        // If Chromium rewrote the file, the test would no longer cover a stale one; this guards
        // the premise of the test.
        EXPECT_EQ(InfoFile::readText(chromium.profile / "DevToolsActivePort"), stale)
            << "Chromium rewrites the file for a fixed port";
    } else {
        EXPECT_FALSE(fs::exists(chromium.profile / "DevToolsActivePort"));
    }
    ASSERT_TRUE(waitForTab(tabs, pageURL + "?q=a|b{c}^d")) << "Chromium leaves the characters unescaped";
    // Headless Chromium opens one page from its command line: a second
    // plain one through its HTTP interface.
    {
        QNetworkAccessManager network;
        // A proxy set on the machine must not get a request meant for loopback.
        network.setProxy(QNetworkProxy::NoProxy);
        // The DevTools HTTP interface opens a new tab on a PUT to /json/new and takes what follows
        // the question mark as its address.
        QNetworkReply* reply = network.put(
            QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/json/new?").arg(port) + QString::fromStdString(pageURL))),
            QByteArray());
        ASSERT_TRUE(test::processEventsUntil([&] { return reply->isFinished(); }, 10s));
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        delete reply;
    }
    ASSERT_TRUE(test::processEventsUntil(
        [&] {
            const auto now = tabsNow(tabs);
            // Compares the whole address: the first tab begins with pageURL too, so a prefix test
            // would pass before the second tab exists.
            return std::any_of(now.begin(), now.end(), [&](const BrowserTabs::Tab& tab) { return tab.url == pageURL; });
        },
        20s));

    FakeFrontmostApp frontmost;
    BlockPage blockPage(BlockPage::Services{&tabs, &frontmost, nullptr, {}, {}, resource});
    blockPage.update(BlockPlan{{blockOf("blocked.example", std::nullopt)}, {}});
    const std::string expected =
        QUrl::fromLocalFile(QString::fromStdString(resource.string())).toEncoded().toStdString() + "?site=blocked.example";
    // Kept outside the condition so that the failure message can show the tabs of the last look.
    std::vector<BrowserTabs::Tab> last;
    EXPECT_TRUE(test::processEventsUntil(
        [&] {
            last = tabsNow(tabs);
            // Asks for exactly two tabs, so a site tab that was closed instead of replaced does
            // not pass.
            return last.size() == 2 && std::all_of(last.begin(), last.end(), [&](const BrowserTabs::Tab& tab) {
                       return tab.url == expected;
                   });
        },
        20s))
        << "tabs: " << (last.empty() ? "none" : last[0].url + " and " + (last.size() > 1 ? last[1].url : "none"));
}

TEST_F(BlockPageChromiumTest, ABrowserOnAFixedPortGetsTheBlockPage) { fixedPortGetsTheBlockPage(false); }

TEST_F(BlockPageChromiumTest, ABrowserOnAFixedPortGetsTheBlockPageBesideAStaleActivePortFile) {
    fixedPortGetsTheBlockPage(true);
}

TEST_F(BlockPageChromiumTest, ThePageShowsAHostileSiteAsText) {
    // Holds both an element with a script and a ready-made entity. Put in as markup, it would
    // create an image and turn &amp; into &; put in as text, it comes back unchanged.
    const std::string hostile = "<img src=x onerror=\"document.title='owned'\">&amp;";
    // Percent encoding keeps the & and = of the site from being read as parts of the query.
    const std::string url = QUrl::fromLocalFile(QString::fromStdString(resource.string())).toEncoded().toStdString() +
                            "?site=" + QUrl::toPercentEncoding(QString::fromStdString(hostile)).toStdString() +
                            "&until=1765000000";
    // Opens the block page directly, without BlockPage, so the test covers the page's own script.
    HeadlessChromium chromium(folder, url);
    ASSERT_EQ(chromium.problem, "");
    DevToolsBrowserTabs tabs(onlyThis(chromium));
    ASSERT_TRUE(waitForTab(tabs, url));
    ASSERT_TRUE(waitLoaded(chromium, url));
    EXPECT_EQ(evaluate(chromium, url, QStringLiteral("document.getElementById('site').textContent")), hostile)
        << evaluate(chromium, url, QStringLiteral("document.URL + ' | ' + document.title + ' | ' + document.body.innerText"));
    // No image element exists, so there is none whose onerror could run; the title below confirms
    // that it did not.
    EXPECT_EQ(evaluate(chromium, url, QStringLiteral("String(document.images.length)")), "0");
    EXPECT_EQ(evaluate(chromium, url,
                       QStringLiteral("String(document.getElementById('until').textContent.startsWith('Kestrand blocks it until '))")),
              "true");
    EXPECT_NE(evaluate(chromium, url, QStringLiteral("document.title")), "owned");
}

}  // namespace
}  // namespace kestrand
