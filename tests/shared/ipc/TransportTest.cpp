// Server and Client together over socketpairs and temporary socket paths.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdio>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "IpcTestSupport.h"
#include "platform/ipc/Client.h"
#include "platform/ipc/IoThreadPool.h"
#include "platform/ipc/Listener.h"
#include "platform/ipc/Server.h"

namespace kestrand::ipc::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* protocolName = "KestrandTestProtocol";

std::string lengthPrefix(std::size_t length) {
    const auto n = static_cast<std::uint32_t>(length);
    return std::string{static_cast<char>(n >> 24), static_cast<char>((n >> 16) & 0xff),
                       static_cast<char>((n >> 8) & 0xff), static_cast<char>(n & 0xff)};
}

struct ClosedProbe {
    std::promise<CallError> promise;
    std::future<CallError> future = promise.get_future();
    std::atomic<int> count{0};
};

class Transport : public ::testing::Test {
protected:
    explicit Transport(unsigned threads = 2) : pool_(threads) {}

    void makeServer(PeerRequirement requirement = PeerRequirement::any(), ConnectionLimits limits = {},
                    std::chrono::milliseconds helloTimeout = 10s) {
        ServerOptions options;
        options.limits = limits;
        options.helloTimeout = helloTimeout;
        options.inspector = inspector_;
        server_ = std::make_unique<Server>(pool_.executor(), protocolName, std::move(requirement), options);
        server_->handle("echo", [](const Json& args, Reply reply) { reply.send(args); });
        server_->handle("whoami", [](const Json&, Reply reply) {
            const PeerInfo& peer = reply.peer();
            reply.send(Json::array({peer.uid, peer.pid, peer.executable ? peer.executable->path : ""}));
        });
    }

    // A client on one end of a socketpair whose other end the server serves.
    std::unique_ptr<Client> pairClient(ClientOptions options = {}) {
        if (options.protocol.empty()) options.protocol = protocolName;
        auto [ours, theirs] = socketPair();
        server_->serve(std::move(theirs));
        auto client = std::make_unique<Client>(pool_.executor(), std::move(options));
        client->connect(std::move(ours));
        return client;
    }

    std::unique_ptr<Client> pathClient(const std::string& path, ClientOptions options = {}) {
        options.socketPath = path;
        if (options.protocol.empty()) options.protocol = protocolName;
        auto client = std::make_unique<Client>(pool_.executor(), std::move(options));
        client->connect();
        return client;
    }

    // A raw byte-level peer the server serves on a socketpair.
    std::unique_ptr<RawPeer> rawPeer() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
        Connection::Socket theirs(pool_.executor());
        theirs.assign(asio::local::stream_protocol(), fds[1]);
        server_->serve(std::move(theirs));
        return std::make_unique<RawPeer>(fds[0]);
    }

    std::pair<Connection::Socket, Connection::Socket> socketPair() {
        Connection::Socket a(pool_.executor());
        Connection::Socket b(pool_.executor());
        asio::local::connect_pair(a, b);
        return {std::move(a), std::move(b)};
    }

    static CallResult callAndWait(Client& client, const std::string& selector, Json args = Json::array(),
                                  std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
        auto promise = std::make_shared<std::promise<CallResult>>();
        auto future = promise->get_future();
        client.call(selector, std::move(args), timeout, [promise](CallResult r) { promise->set_value(std::move(r)); });
        return await(future);
    }

    static void expectEcho(Client& client, const Json& value) {
        const CallResult r = callAndWait(client, "echo", Json::array({value}));
        ASSERT_TRUE(r.ok()) << r.error().code << " " << r.error().message;
        EXPECT_EQ(r.values(), Json::array({value}));
    }

    static ClientOptions probing(const std::shared_ptr<ClosedProbe>& probe) {
        ClientOptions options;
        options.onClosed = [probe](const CallError& e) {
            if (probe->count.fetch_add(1) == 0) probe->promise.set_value(e);
        };
        return options;
    }

    IoThreadPool pool_;
    std::shared_ptr<FakePeerInspector> inspector_ = std::make_shared<FakePeerInspector>(userPeer());
    std::unique_ptr<Server> server_;
};

class SingleThreadTransport : public Transport {
protected:
    SingleThreadTransport() : Transport(1) {}
};

TEST_F(Transport, CallGetsItsReplyAndTheHandlerSeesThePeer) {
    makeServer();
    inspector_->setPeer(userPeer(1000, "/opt/kestrand/bin/kestrand"));
    auto client = pairClient();
    expectEcho(*client, "hello \xc3\xa9");
    const CallResult who = callAndWait(*client, "whoami");
    ASSERT_TRUE(who.ok());
    EXPECT_EQ(who.values(), Json::array({1000, 4242, "/opt/kestrand/bin/kestrand"}));
}

TEST_F(Transport, RepliesReachTheirCallsInAnyOrder) {
    makeServer();
    std::mutex mutex;
    std::vector<Reply> held;
    std::promise<void> allHeld;
    server_->handle("hold", [&](const Json&, Reply reply) {
        std::unique_lock lock(mutex);
        held.push_back(std::move(reply));
        const bool all = held.size() == 5;
        lock.unlock();  // before the test thread may go on and end
        if (all) allHeld.set_value();
    });
    // Answered in the order of arrival by a handler that answers at once.
    server_->handle("now", [](const Json& args, Reply reply) { reply.send(args); });
    auto client = pairClient();

    std::vector<std::future<CallResult>> holds;
    for (int i = 0; i < 5; ++i) {
        auto p = std::make_shared<std::promise<CallResult>>();
        holds.push_back(p->get_future());
        client->call("hold", Json::array({i}), std::nullopt, [p](CallResult r) { p->set_value(std::move(r)); });
    }
    auto heldFuture = allHeld.get_future();
    await(heldFuture);
    {
        const std::lock_guard lock(mutex);
        for (auto it = held.rbegin(); it != held.rend(); ++it) {
            it->send(Json::array({it->selector(), it->connection()->number()}));
        }
        held.clear();
    }
    for (auto& f : holds) EXPECT_TRUE(await(f).ok());

    std::mutex orderMutex;
    std::vector<int> order;
    std::promise<void> done;
    for (int i = 0; i < 50; ++i) {
        client->call("now", Json::array({i}), std::nullopt, [&, i](CallResult r) {
            EXPECT_TRUE(r.ok() && r.values() == Json::array({i}));
            std::unique_lock lock(orderMutex);
            order.push_back(i);
            const bool all = order.size() == 50;
            lock.unlock();
            if (all) done.set_value();
        });
    }
    auto doneFuture = done.get_future();
    await(doneFuture);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST_F(Transport, HeldRepliesAnsweredOutOfOrderMatchById) {
    makeServer();
    std::mutex mutex;
    std::vector<std::pair<int, Reply>> held;
    std::promise<void> allHeld;
    server_->handle("hold", [&](const Json& args, Reply reply) {
        std::unique_lock lock(mutex);
        held.emplace_back(args[0].get<int>(), std::move(reply));
        const bool all = held.size() == 4;
        lock.unlock();
        if (all) allHeld.set_value();
    });
    auto client = pairClient();
    std::vector<std::future<CallResult>> results;
    for (int i = 0; i < 4; ++i) {
        auto p = std::make_shared<std::promise<CallResult>>();
        results.push_back(p->get_future());
        client->call("hold", Json::array({i}), std::nullopt, [p](CallResult r) { p->set_value(std::move(r)); });
    }
    auto heldFuture = allHeld.get_future();
    await(heldFuture);
    for (int k : {2, 0, 3, 1}) {
        const std::lock_guard lock(mutex);
        for (auto& [value, reply] : held) {
            if (value == k) reply.send(Json::array({value * 10}));
        }
    }
    for (int i = 0; i < 4; ++i) {
        const CallResult r = await(results[static_cast<std::size_t>(i)]);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.values(), Json::array({i * 10}));
    }
}

TEST_F(Transport, EveryCallIsAnsweredExactlyOnce) {
    makeServer();
    server_->handle("drop", [](const Json&, Reply) {});
    server_->handle("throw", [](const Json&, Reply) { throw std::runtime_error("handler bug"); });
    server_->handle("twice", [](const Json&, Reply reply) {
        Reply copy = reply;
        EXPECT_TRUE(reply.send(Json::array({"first"})));
        EXPECT_FALSE(copy.send(Json::array({"second"})));
        EXPECT_FALSE(copy.fail(1, "third"));
    });
    server_->handle("noArray", [](const Json&, Reply reply) { reply.send(Json::object()); });
    server_->handle("later", [](const Json&, Reply reply) {
        std::thread([reply]() mutable { reply.send(Json::array({"from another thread"})); }).detach();
    });
    server_->handle("fails", [](const Json&, Reply reply) { reply.fail(77, "no plan"); });
    auto client = pairClient();

    struct Case {
        const char* selector;
        std::optional<Json> values;  // nullopt: an error is expected
        int code;
    };
    const std::vector<Case> cases{
        {"drop", std::nullopt, CallError::replyInvalid},
        {"throw", std::nullopt, CallError::replyInvalid},
        {"twice", Json::array({"first"}), 0},
        {"noArray", std::nullopt, CallError::replyInvalid},
        {"later", Json::array({"from another thread"}), 0},
        {"fails", std::nullopt, 77},
        {"noSuchSelector", std::nullopt, CallError::replyInvalid},
    };
    std::atomic<int> callbacks{0};
    for (const auto& c : cases) {
        auto promise = std::make_shared<std::promise<CallResult>>();
        auto future = promise->get_future();
        client->call(c.selector, Json::array(), std::nullopt, [promise, &callbacks](CallResult r) {
            ++callbacks;
            promise->set_value(std::move(r));
        });
        const CallResult r = await(future);
        if (c.values) {
            ASSERT_TRUE(r.ok()) << c.selector << ": " << r.error().message;
            EXPECT_EQ(r.values(), *c.values) << c.selector;
        } else {
            ASSERT_FALSE(r.ok()) << c.selector;
            EXPECT_EQ(r.error().code, c.code) << c.selector;
            EXPECT_FALSE(r.error().message.empty()) << c.selector;
        }
    }
    expectEcho(*client, "still served");  // also flushes anything sent twice
    EXPECT_EQ(callbacks.load(), static_cast<int>(cases.size()));
}

TEST_F(Transport, TimeOutWinsAndTheLateReplyIsIgnored) {
    makeServer();
    std::promise<Reply> heldReply;
    server_->handle("slow", [&](const Json&, Reply reply) { heldReply.set_value(std::move(reply)); });
    auto client = pairClient();
    std::atomic<int> callbacks{0};
    auto promise = std::make_shared<std::promise<CallResult>>();
    auto future = promise->get_future();
    client->call("slow", Json::array(), 50ms, [promise, &callbacks](CallResult r) {
        if (++callbacks == 1) promise->set_value(std::move(r));
    });
    const CallResult r = await(future);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, CallError::timedOut);

    auto replyFuture = heldReply.get_future();
    Reply late = await(replyFuture);
    EXPECT_TRUE(late.send(Json::array({"too late"})));
    // The late reply travels ahead of this one on the same connection.
    expectEcho(*client, 1);
    EXPECT_EQ(callbacks.load(), 1);
    EXPECT_TRUE(client->isOpen());
}

TEST_F(Transport, RefusedPeerGets4102ThenTheConnectionCloses) {
    makeServer(PeerRequirement::uid(0));
    inspector_->setPeer(userPeer(1000));
    auto probe = std::make_shared<ClosedProbe>();
    auto client = pairClient(probing(probe));
    const CallResult r = callAndWait(*client, "echo", Json::array({1}));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, CallError::refused);
    EXPECT_EQ(await(probe->future).code, CallError::refused);
    EXPECT_FALSE(client->isOpen());

    auto raw = rawPeer();
    raw->hello(protocolName);
    raw->writeFrame(Envelope::call(1, "echo", Json::array({1})).encode());
    const auto answer = raw->readFrame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, Envelope::refused(CallError::refused));
    EXPECT_TRUE(raw->closedByPeer());
}

TEST_F(Transport, AdmittedPeerIsWelcomedAndHookedOpenAndClosed) {
    makeServer(PeerRequirement::uid(1000));
    auto opened = std::make_shared<std::promise<std::uint64_t>>();
    auto closed = std::make_shared<std::promise<std::uint64_t>>();
    server_->onOpened([opened](const std::shared_ptr<ServerConnection>& c) { opened->set_value(c->number()); });
    server_->onClosed([closed](const std::shared_ptr<ServerConnection>& c) { closed->set_value(c->number()); });
    auto client = pairClient();
    expectEcho(*client, "in");
    auto openedFuture = opened->get_future();
    const std::uint64_t number = await(openedFuture);
    client->close();
    auto closedFuture = closed->get_future();
    EXPECT_EQ(await(closedFuture), number);
}

TEST_F(Transport, ProtocolMismatchIsAnInvalidConnection) {
    makeServer();
    auto probe = std::make_shared<ClosedProbe>();
    ClientOptions options = probing(probe);
    options.protocol = "KestrandOtherProtocol";
    auto client = pairClient(std::move(options));
    const CallResult r = callAndWait(*client, "echo", Json::array({1}));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, CallError::invalid);
    EXPECT_EQ(await(probe->future).code, CallError::invalid);

    auto raw = rawPeer();
    raw->writeFrame(R"({"t":"hello","protocol":"KestrandTestProtocol","v":2})");
    const auto answer = raw->readFrame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, Envelope::refused(CallError::invalid));
    EXPECT_TRUE(raw->closedByPeer());
}

TEST_F(Transport, HostileFramesCloseOnlyTheirOwnConnection) {
    makeServer();
    auto healthy = pairClient();
    expectEcho(*healthy, "before");
    std::string deep = R"({"t":"event","m":"x","args":[)";
    for (int i = 0; i < 100; ++i) deep += "[";
    for (int i = 0; i < 100; ++i) deep += "]";
    deep += "]}";
    struct Case {
        const char* name;
        bool helloFirst;
        std::string bytes;
    };
    const std::vector<Case> cases{
        {"2 GiB length prefix", true, std::string("\x80\x00\x00\x00", 4) + "{}"},
        {"length just over the limit", true, lengthPrefix(FrameCodec::maxPayloadBytes + 1)},
        {"broken JSON", true, FrameCodec::encode(R"({"t":"call","id":1,)")},
        {"deep JSON", true, FrameCodec::encode(deep)},
        {"invalid UTF-8", true, FrameCodec::encode("{\"t\":\"event\",\"m\":\"x\",\"args\":[\"\xc0\xaf\"]}")},
        {"no object", true, FrameCodec::encode("[1,2]")},
        {"call before hello", false, FrameCodec::encode(Envelope::call(1, "echo", Json::array()).encode())},
        {"broken hello", false, FrameCodec::encode(R"({"t":"hello","protocol":7,"v":1})")},
        {"second hello", true, FrameCodec::encode(Envelope::hello(protocolName).encode())},
        {"reply from a client", true, FrameCodec::encode(Envelope::reply(1, Json::array()).encode())},
    };
    for (const auto& c : cases) {
        auto raw = rawPeer();
        if (c.helloFirst) {
            raw->hello(protocolName);
            const auto welcome = raw->readFrame();
            ASSERT_TRUE(welcome) << c.name;
            EXPECT_EQ(*welcome, Envelope::welcome()) << c.name;
        }
        raw->write(c.bytes);
        EXPECT_TRUE(raw->closedByPeer()) << c.name;
        expectEcho(*healthy, c.name);
    }
}

TEST_F(Transport, PeerThatSaysNoHelloIsClosed) {
    makeServer(PeerRequirement::any(), {}, 50ms);
    auto silent = rawPeer();
    EXPECT_TRUE(silent->closedByPeer());
    EXPECT_TRUE(server_->connections().empty());
}

TEST_F(Transport, HandlerThatBlocksHoldsUpOnlyItsOwnConnection) {
    makeServer();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> entered;
    server_->handle("block", [&, released](const Json&, Reply reply) {
        entered.set_value();
        released.wait();
        reply.send(Json::array({"unblocked"}));
    });
    auto blocked = pairClient();
    auto other = pairClient();
    auto p = std::make_shared<std::promise<CallResult>>();
    auto blockedResult = p->get_future();
    blocked->call("block", Json::array(), std::nullopt, [p](CallResult r) { p->set_value(std::move(r)); });
    auto enteredFuture = entered.get_future();
    await(enteredFuture);

    // The other connection is served while the first one's handler waits;
    // the first connection's next call waits its turn behind it.
    auto q = std::make_shared<std::promise<CallResult>>();
    auto queued = q->get_future();
    blocked->call("echo", Json::array({"queued"}), std::nullopt, [q](CallResult r) { q->set_value(std::move(r)); });
    expectEcho(*other, "not held up");
    EXPECT_EQ(queued.wait_for(0ms), std::future_status::timeout);

    release.set_value();
    EXPECT_EQ(await(blockedResult).values(), Json::array({"unblocked"}));
    EXPECT_EQ(await(queued).values(), Json::array({"queued"}));
}

TEST_F(SingleThreadTransport, PeerThatNeverReadsStallsNoOneAndIsClosedWhenItsQueueIsFull) {
    makeServer(PeerRequirement::any(), ConnectionLimits{1024 * 1024});
    const std::string quarter(256 * 1024, 'q');
    std::atomic<int> answered{0};
    server_->handle("big", [&](const Json&, Reply reply) {
        reply.send(Json::array({quarter}));
        ++answered;
    });
    struct Closed {
        std::promise<std::uint64_t> first;
        std::atomic<bool> once{false};
    };
    auto closed = std::make_shared<Closed>();  // the healthy one closes after the test body
    server_->onClosed([closed](const std::shared_ptr<ServerConnection>& c) {
        if (!closed->once.exchange(true)) closed->first.set_value(c->number());
    });
    auto healthy = pairClient();
    expectEcho(*healthy, "warm");

    auto stuck = rawPeer();
    stuck->hello(protocolName);
    for (int i = 1; i <= 3; ++i) stuck->writeFrame(Envelope::call(i, "big", Json::array()).encode());
    while (answered.load() < 3) std::this_thread::sleep_for(1ms);
    // One I/O thread, and it still serves the healthy client while 768 KiB
    // wait for a reader that never comes.
    for (int i = 0; i < 20; ++i) expectEcho(*healthy, i);

    for (int i = 4; i <= 30; ++i) stuck->writeFrame(Envelope::call(i, "big", Json::array()).encode());
    auto closedFuture = closed->first.get_future();
    const std::uint64_t closedNumber = await(closedFuture);
    for (const auto& c : server_->connections()) EXPECT_NE(c->number(), closedNumber);
    EXPECT_EQ(server_->connections().size(), 1u);
    expectEcho(*healthy, "after");
}

TEST_F(Transport, TwentyClientsAtOnceOverASocketPath) {
    TempDir dir;
    makeServer();
    const std::string path = dir.file("test.socket");
    server_->listen(Listener::bind(pool_.executor(), path, 0666));
    constexpr int clients = 20;
    constexpr int callsEach = 10;
    std::vector<std::unique_ptr<Client>> all;
    for (int c = 0; c < clients; ++c) {
        // The server runs as this process's user, root or not.
        ClientOptions mine;
        mine.serverUser = ::geteuid();
        all.push_back(pathClient(path, std::move(mine)));
    }
    std::vector<std::future<CallResult>> results;
    for (int k = 0; k < callsEach; ++k) {
        for (int c = 0; c < clients; ++c) {
            auto p = std::make_shared<std::promise<CallResult>>();
            results.push_back(p->get_future());
            all[static_cast<std::size_t>(c)]->call("echo", Json::array({c, k}), 10s,
                                                   [p](CallResult r) { p->set_value(std::move(r)); });
        }
    }
    std::size_t i = 0;
    for (int k = 0; k < callsEach; ++k) {
        for (int c = 0; c < clients; ++c) {
            const CallResult r = await(results[i++]);
            ASSERT_TRUE(r.ok()) << r.error().message;
            EXPECT_EQ(r.values(), Json::array({c, k}));
        }
    }
    EXPECT_EQ(server_->connections().size(), static_cast<std::size_t>(clients));
}

TEST_F(Transport, EventsTravelBothWays) {
    makeServer();
    std::promise<std::pair<Json, std::uint64_t>> atServer;
    server_->handleEvent("note", [&](const Json& args, const std::shared_ptr<ServerConnection>& from) {
        atServer.set_value({args, from->number()});
        EXPECT_TRUE(from->sendEvent("didNote", Json::array({"seen", args[0]})));
        EXPECT_FALSE(from->sendEvent("didNote", Json::object()));
    });
    std::promise<std::pair<std::string, Json>> atClient;
    ClientOptions options;
    options.onEvent = [&](const std::string& selector, const Json& args) { atClient.set_value({selector, args}); };
    auto client = pairClient(std::move(options));
    EXPECT_TRUE(client->sendEvent("unknownEvent", Json::array()));  // ignored by the server
    EXPECT_TRUE(client->sendEvent("note", Json::array({42})));
    EXPECT_FALSE(client->sendEvent("note", "not an array"));
    auto serverFuture = atServer.get_future();
    EXPECT_EQ(await(serverFuture).first, Json::array({42}));
    auto clientFuture = atClient.get_future();
    const auto [selector, args] = await(clientFuture);
    EXPECT_EQ(selector, "didNote");
    EXPECT_EQ(args, Json::array({"seen", 42}));
    expectEcho(*client, "still open");
}

TEST_F(Transport, ServerThatClosesInterruptsPendingCalls) {
    makeServer();
    std::promise<void> entered;
    std::vector<Reply> kept;
    server_->handle("keep", [&](const Json&, Reply reply) {
        kept.push_back(std::move(reply));
        entered.set_value();
    });
    auto probe = std::make_shared<ClosedProbe>();
    auto client = pairClient(probing(probe));
    expectEcho(*client, "welcomed");
    auto p = std::make_shared<std::promise<CallResult>>();
    auto pending = p->get_future();
    client->call("keep", Json::array(), std::nullopt, [p](CallResult r) { p->set_value(std::move(r)); });
    auto enteredFuture = entered.get_future();
    await(enteredFuture);
    server_->stop();
    const CallResult r = await(pending);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, CallError::interrupted);
    EXPECT_EQ(await(probe->future).code, CallError::interrupted);
    const CallResult after = callAndWait(*client, "echo", Json::array({1}));
    EXPECT_EQ(after.error().code, CallError::interrupted);
    EXPECT_EQ(probe->count.load(), 1);
}

TEST_F(Transport, NothingListeningIsAnInvalidConnection) {
    TempDir dir;
    makeServer();
    auto probe = std::make_shared<ClosedProbe>();
    auto client = pathClient(dir.file("nobody.socket"), probing(probe));
    const CallResult r = callAndWait(*client, "echo", Json::array({1}), 10s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, CallError::invalid);
    EXPECT_EQ(await(probe->future).code, CallError::invalid);
}

// A connect turned away because the server's queue is full (another
// account floods it) is tried again until the server takes it.
TEST_F(Transport, AConnectTurnedAwayByAFullQueueIsTriedAgainUntilTheServerTakesIt) {
    TempDir dir;
    makeServer();
    const std::string path = dir.file("full.socket");
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 1), 0);
    // Connects that no one takes fill the queue.
    std::vector<int> queued;
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            EXPECT_EQ(errno, EAGAIN);
            ::close(fd);
            break;
        }
        queued.push_back(fd);
    }
    auto client = pathClient(path);
    auto promise = std::make_shared<std::promise<CallResult>>();
    auto future = promise->get_future();
    client->call("echo", Json::array({"in at last"}), std::nullopt,
                 [promise](CallResult r) { promise->set_value(std::move(r)); });
    EXPECT_EQ(future.wait_for(300ms), std::future_status::timeout) << "the call ended while the queue was full";
    EXPECT_TRUE(client->isOpen());
    // The server takes the socket and empties its queue.
    server_->listen(Listener::adopt(pool_.executor(), listening));
    const CallResult r = await(future);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r.values(), Json::array({"in at last"}));
    for (const int fd : queued) ::close(fd);
}

TEST_F(Transport, ClosingTheClientEndsItsCalls) {
    makeServer();
    auto unanswered = std::make_shared<std::promise<Reply>>();
    server_->handle("never", [unanswered](const Json&, Reply reply) { unanswered->set_value(std::move(reply)); });
    auto probe = std::make_shared<ClosedProbe>();
    auto client = pairClient(probing(probe));
    expectEcho(*client, 0);
    auto p = std::make_shared<std::promise<CallResult>>();
    auto pending = p->get_future();
    client->call("never", Json::array(), std::nullopt, [p](CallResult r) { p->set_value(std::move(r)); });
    auto heldFuture = unanswered->get_future();
    const Reply held = await(heldFuture);
    client->close();
    EXPECT_EQ(await(pending).error().code, CallError::invalid);
    EXPECT_EQ(await(probe->future).code, CallError::invalid);
    EXPECT_EQ(callAndWait(*client, "echo", Json::array({1})).error().code, CallError::invalid);
}

TEST_F(Transport, BadCallArgumentsFailWithoutSending) {
    makeServer();
    auto client = pairClient();
    const CallResult notArray = callAndWait(*client, "echo", Json::object());
    EXPECT_EQ(notArray.error().code, CallError::replyInvalid);
    const CallResult tooLarge =
        callAndWait(*client, "echo", Json::array({std::string(FrameCodec::maxPayloadBytes, 'x')}));
    EXPECT_EQ(tooLarge.error().code, CallError::replyInvalid);
    expectEcho(*client, "unharmed");
}

}  // namespace
}  // namespace kestrand::ipc::test

namespace kestrand::ipc::test {
namespace {

using namespace std::chrono_literals;

// MARK: - A hostile local account

class HostileTransport : public Transport {
protected:
    // A server whose budget and time-outs are small enough for a test;
    // "hold" keeps its reply (and with it its frame's room) until released.
    void makeBudgetServer(FrameBudgetLimits budget, std::chrono::milliseconds idle = 10s,
                          std::chrono::milliseconds hello = 10s) {
        ServerOptions options;
        options.inspector = inspector_;
        options.budget = budget;
        options.idleTimeout = idle;
        options.helloTimeout = hello;
        server_ = std::make_unique<Server>(pool_.executor(), protocolName, PeerRequirement::any(), options);
        server_->handle("echo", [](const Json& args, Reply reply) { reply.send(args); });
        server_->handle("hold", [this](const Json&, Reply reply) {
            const std::lock_guard lock(heldMutex_);
            held_.push_back(std::move(reply));
        });
    }
    void releaseHeld() {
        const std::lock_guard lock(heldMutex_);
        for (auto& reply : held_) reply.send(Json::array());
        held_.clear();
    }
    std::size_t heldCount() {
        const std::lock_guard lock(heldMutex_);
        return held_.size();
    }
    // A call frame of exactly `bytes`, length header included.
    static std::string callFrameOf(const std::string& selector, std::size_t bytes) {
        const std::string empty = Envelope::call(1, selector, Json::array({""})).encode();
        const std::string padded =
            Envelope::call(1, selector, Json::array({std::string(bytes - FrameCodec::headerBytes - empty.size(), 'x')}))
                .encode();
        return FrameCodec::encode(padded);
    }
    void TearDown() override {
        if (server_) server_->stop();
        releaseHeld();
    }

    std::mutex heldMutex_;
    std::vector<Reply> held_;

    void makeCappedServer(std::size_t perUser, std::optional<std::chrono::milliseconds> idle = std::nullopt) {
        ServerOptions options;
        options.inspector = inspector_;
        options.maxConnectionsPerUser = perUser;
        options.idleTimeout = idle;
        server_ = std::make_unique<Server>(pool_.executor(), protocolName, PeerRequirement::any(), options);
        server_->handle("echo", [](const Json& args, Reply reply) { reply.send(args); });
        server_->handle("subscribe", [](const Json&, Reply reply) {
            if (auto connection = reply.connection()) connection->keepWhileSilent();
            reply.send(Json::array());
        });
    }
};

TEST_F(HostileTransport, OneUsersFloodLeavesOtherUsersServed) {
    makeCappedServer(3);
    // A connection counts against its user until the server has forgotten
    // it, which comes a little after it stops being open.
    auto floodEnded = std::make_shared<std::atomic<int>>(0);
    server_->onEnded([floodEnded](const std::shared_ptr<ServerConnection>& c) {
        if (c->peer().uid == 2000) ++*floodEnded;
    });
    inspector_->setPeer(userPeer(2000));
    std::vector<std::unique_ptr<RawPeer>> flood;
    for (int i = 0; i < 3; ++i) flood.push_back(rawPeer());
    // Wait until the three are accepted (each answers a hello), then the
    // fourth and fifth of the same user are closed at once.
    for (auto& peer : flood) {
        peer->hello(protocolName);
        const auto welcome = peer->readFrame();
        ASSERT_TRUE(welcome);
        EXPECT_EQ(*welcome, Envelope::welcome());
    }
    for (int i = 0; i < 2; ++i) {
        auto over = rawPeer();
        EXPECT_TRUE(over->closedByPeer()) << "connection " << 4 + i << " of the same user";
    }
    // Root and the console user each still get their own connections.
    for (const uid_t uid : {uid_t{0}, uid_t{1000}}) {
        inspector_->setPeer(userPeer(uid));
        auto client = pairClient();
        expectEcho(*client, static_cast<int>(uid));
    }
    // When one of the flood goes, its user may connect once more.
    flood.pop_back();
    inspector_->setPeer(userPeer(2000));
    ASSERT_TRUE(waitFor([&] { return floodEnded->load() == 1; }));
    auto again = pairClient();
    expectEcho(*again, "again");
}

TEST_F(HostileTransport, AFrameBeforeTheHelloIsGreetingSized) {
    makeCappedServer(8);
    auto healthy = pairClient();
    expectEcho(*healthy, "before");
    // Just over the greeting limit, claimed before any hello: closed before
    // the body is read (the peer writes only the prefix).
    auto early = rawPeer();
    early->write(lengthPrefix(FrameCodec::maxGreetingPayloadBytes + 1));
    EXPECT_TRUE(early->closedByPeer());
    // A hello padded to exactly the limit is still a hello.
    auto padded = rawPeer();
    std::string hello = Envelope::hello(protocolName).encode();
    hello.pop_back();  // the closing brace
    hello += ",\"pad\":\"";
    hello += std::string(FrameCodec::maxGreetingPayloadBytes - hello.size() - 2, ' ') + "\"}";
    ASSERT_EQ(hello.size(), FrameCodec::maxGreetingPayloadBytes);
    padded->writeFrame(hello);
    const auto welcome = padded->readFrame();
    ASSERT_TRUE(welcome);
    EXPECT_EQ(*welcome, Envelope::welcome());
    // After the welcome, frames may be large again.
    expectEcho(*healthy, std::string(std::size_t{1} << 20, 'x'));
}

TEST_F(HostileTransport, OneFrameLargerThanTheQueueLimitStillReachesAPeerThatReads) {
    // A queue limit far below the frame limit (as the filter keeps for its
    // subscribers): the largest reply still goes out whole when nothing
    // waits before it, so the limits of both directions are the frame limit.
    // Events queued just before it do not stop it either.
    makeServer(PeerRequirement::any(), ConnectionLimits{4096});
    const std::string large(std::size_t{2} << 20, 'p');
    server_->handle("large", [&](const Json&, Reply reply) {
        if (auto connection = reply.connection()) connection->sendEvent("note", Json::array({"before"}));
        reply.send(Json::array({large}));
    });
    auto client = pairClient();
    for (int i = 0; i < 2; ++i) {
        const CallResult r = callAndWait(*client, "large");
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r.values(), Json::array({large}));
    }
}

TEST_F(HostileTransport, AnAccountsConnectionsThatDoNotReadShareOneQueueLimit) {
    // Each connection alone stays under the queue limit; together, eight
    // would hold several times it, so the account is held to it as a
    // whole: the connection whose answer would take it past is closed.
    constexpr std::size_t limit = std::size_t{1} << 20;
    constexpr int connections = 8;
    constexpr int callsEach = 8;
    constexpr uid_t flooder = 2000;
    struct Seen {
        std::mutex mutex;
        std::map<std::uint64_t, int> answered;
        std::set<std::uint64_t> ended;
        const std::string answer = std::string(std::size_t{128} << 10, 'a');
    };
    auto seen = std::make_shared<Seen>();
    ServerOptions options;
    options.inspector = inspector_;
    options.limits = ConnectionLimits{limit};
    server_ = std::make_unique<Server>(pool_.executor(), protocolName, PeerRequirement::any(), options);
    server_->handle("large", [seen](const Json&, Reply reply) {
        if (reply.peer().uid == flooder && reply.connection()) {
            const std::lock_guard lock(seen->mutex);
            ++seen->answered[reply.connection()->number()];
        }
        reply.send(Json::array({seen->answer}));
    });
    server_->onEnded([seen](const std::shared_ptr<ServerConnection>& c) {
        if (c->peer().uid != flooder) return;
        const std::lock_guard lock(seen->mutex);
        seen->ended.insert(c->number());
    });
    inspector_->setPeer(userPeer(flooder));
    std::vector<std::unique_ptr<RawPeer>> flood;
    for (int i = 0; i < connections; ++i) {
        flood.push_back(rawPeer());
        flood.back()->hello(protocolName);
        ASSERT_TRUE(flood.back()->readFrame());
    }
    for (auto& peer : flood) {
        for (int id = 1; id <= callsEach; ++id) peer->writeFrame(Envelope::call(id, "large", Json::array()).encode());
    }
    // Each connection is answered in full or closed.
    ASSERT_TRUE(waitFor([&] {
        const std::lock_guard lock(seen->mutex);
        int settled = static_cast<int>(seen->ended.size());
        for (const auto& [number, count] : seen->answered) {
            if (count == callsEach && !seen->ended.contains(number)) ++settled;
        }
        return settled == connections;
    }));
    std::this_thread::sleep_for(200ms);
    const std::size_t frame = seen->answer.size() + 1024;
    EXPECT_LE(server_->queuedOutFor(flooder), limit + frame);
    {
        const std::lock_guard lock(seen->mutex);
        EXPECT_GE(seen->ended.size(), 1u) << "no connection of the account was closed";
    }
    // Another account that reads gets every answer meanwhile.
    inspector_->setPeer(userPeer(1000));
    auto reader = pairClient();
    for (int i = 0; i < callsEach; ++i) {
        const CallResult r = callAndWait(*reader, "large");
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r.values(), Json::array({seen->answer}));
    }
    EXPECT_EQ(server_->queuedOutFor(1000), 0u);
    // Once the flood's peers go, nothing is left counted for the account.
    flood.clear();
    EXPECT_TRUE(waitFor([&] { return server_->queuedOutFor(flooder) == 0; }));
    server_->stop();
}

TEST_F(HostileTransport, AWelcomedConnectionThatStaysSilentIsClosed) {
    makeCappedServer(8, 300ms);
    auto probe = std::make_shared<ClosedProbe>();
    auto silent = pairClient(probing(probe));
    expectEcho(*silent, "hello");
    auto talking = pairClient();
    auto subscriber = pairClient();
    const CallResult subscribed = callAndWait(*subscriber, "subscribe");
    ASSERT_TRUE(subscribed.ok());
    // The silent one is closed by the server; the one that keeps talking
    // (a call every 50 ms, for well over the time-out) and the subscriber
    // stay.
    const auto until = std::chrono::steady_clock::now() + 900ms;
    while (std::chrono::steady_clock::now() < until) {
        expectEcho(*talking, "still here");
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(await(probe->future).code, CallError::interrupted);
    EXPECT_FALSE(silent->isOpen());
    EXPECT_TRUE(talking->isOpen());
    expectEcho(*subscriber, "kept");
}

// A connection whose call waits for its answer (a command queued behind
// others) is not silent, however long the answer takes; the time-out
// counts again from the answer.
TEST_F(HostileTransport, AConnectionWaitingForAnAnswerIsNotSilent) {
    makeBudgetServer(FrameBudgetLimits{}, 300ms);
    auto probe = std::make_shared<ClosedProbe>();
    auto waiting = pairClient(probing(probe));
    auto promise = std::make_shared<std::promise<CallResult>>();
    auto future = promise->get_future();
    waiting->call("hold", Json::array(), 10s, [promise](CallResult r) { promise->set_value(std::move(r)); });
    ASSERT_TRUE(waitFor([&] { return heldCount() == 1; }));
    std::this_thread::sleep_for(900ms);
    EXPECT_TRUE(waiting->isOpen());
    EXPECT_EQ(probe->count.load(), 0);
    releaseHeld();
    const CallResult answered = await(future);
    EXPECT_TRUE(answered.ok()) << answered.error().message;
    // Silent after the answer: closed in time.
    EXPECT_EQ(await(probe->future).code, CallError::interrupted);
    EXPECT_FALSE(waiting->isOpen());
}

// A handler may hold its connection's reading: the frames the peer sends
// after wait unread until the reading resumes. A peer that closes meanwhile
// is seen gone at once, though its frames are still unread and the
// connection open.
TEST_F(HostileTransport, AHeldReadingWaitsUntilResumedAndStillSeesThePeerGo) {
    makeBudgetServer(FrameBudgetLimits{});
    std::atomic<int> counted{0};
    std::mutex mutex;
    std::shared_ptr<ServerConnection> held;
    server_->handle("pause", [&](const Json&, Reply reply) {
        const std::lock_guard lock(mutex);
        held = reply.connection();
        held->holdReading();
        reply.send(Json::array());
    });
    server_->handle("count", [&](const Json&, Reply reply) {
        ++counted;
        reply.send(Json::array());
    });
    const auto heldConnection = [&] {
        const std::lock_guard lock(mutex);
        return held;
    };
    auto peer = rawPeer();
    peer->hello(protocolName);
    ASSERT_TRUE(peer->readFrame());
    const std::string pause = FrameCodec::encode(Envelope::call(1, "pause", Json::array()).encode());
    const std::string count = FrameCodec::encode(Envelope::call(2, "count", Json::array()).encode());
    peer->write(pause + count + count);
    ASSERT_TRUE(waitFor([&] { return heldConnection() != nullptr; }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(counted.load(), 0) << "a frame after the hold was read";
    EXPECT_FALSE(heldConnection()->peerGone());

    heldConnection()->resumeReading();
    ASSERT_TRUE(waitFor([&] { return counted.load() == 2; }));

    peer->write(pause + count);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(counted.load(), 2);
    const auto connection = heldConnection();
    peer.reset();
    EXPECT_TRUE(waitFor([&] { return connection->peerGone(); }));
    EXPECT_TRUE(connection->isOpen()) << "the end was read, so the row shows nothing";
    EXPECT_EQ(counted.load(), 2);
    // Resumed, it reads what was left, then the end.
    connection->resumeReading();
    EXPECT_TRUE(waitFor([&] { return !connection->isOpen(); }));
    EXPECT_EQ(counted.load(), 3);
}

// A frame that comes slower than the floor closes its connection and its
// account's room comes back; a frame at a pace above the floor is read
// whole however long it takes.
TEST_F(HostileTransport, AFrameSlowerThanTheFloorClosesItsConnectionAndGivesItsRoomBack) {
    FrameBudgetLimits budget;
    budget.ownRoomBytes = 64 * 1024;
    budget.floorBytesPerSecond = 16 * 1024;
    budget.floorGrace = 200ms;
    makeBudgetServer(budget);
    auto ended = std::make_shared<std::atomic<int>>(0);
    server_->onEnded([ended](const std::shared_ptr<ServerConnection>&) { ++*ended; });
    inspector_->setPeer(userPeer(2000));

    // The slow one: the head of a 40 KiB frame, then nothing.
    auto slow = rawPeer();
    slow->hello(protocolName);
    ASSERT_TRUE(slow->readFrame());
    const std::string slowFrame = callFrameOf("echo", 40 * 1024);
    slow->write(slowFrame.substr(0, 100));
    // Another connection of the account: its 40 KiB call does not fit
    // beside the slow frame, and goes once the slow one is closed.
    auto waiting = pairClient();
    expectEcho(*waiting, "welcomed");
    expectEcho(*waiting, std::string(40 * 1024, 'w'));
    EXPECT_EQ(ended->load(), 1) << "the call went before the slow frame's room came back";
    EXPECT_TRUE(slow->closedByPeer());

    // A frame at 20 KiB a second, over about two seconds, is answered.
    auto steady = rawPeer();
    steady->hello(protocolName);
    ASSERT_TRUE(steady->readFrame());
    const std::string steadyFrame = callFrameOf("echo", 40 * 1024);
    for (std::size_t sent = 0; sent < steadyFrame.size(); sent += 2048) {
        steady->write(steadyFrame.substr(sent, 2048));
        std::this_thread::sleep_for(100ms);
    }
    const auto answer = steady->readFrame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, Envelope::Kind::reply);
}

// A connection whose hello or call waits for its account's room is not
// silent: it is welcomed and answered once the room comes, however long
// past the hello and idle time-outs that is.
TEST_F(HostileTransport, WaitingForRoomIsNotSilence) {
    FrameBudgetLimits budget;
    budget.ownRoomBytes = 16 * 1024;
    const struct {
        const char* name;
        std::size_t heldBytes;  // held by the account's first connection
        std::size_t callBytes;  // the second connection's call argument
    } cases[] = {
        {"a hello", 16 * 1024 - 20, 10},
        {"a call", 8 * 1024, 10 * 1024},
    };
    for (const auto& c : cases) {
        // Time-outs long enough that a loaded machine (the sanitizers, two
        // cores) still gets the call's first bytes across before them.
        makeBudgetServer(budget, 1000ms, 1000ms);
        inspector_->setPeer(userPeer(2000));
        auto holder = rawPeer();
        holder->hello(protocolName);
        ASSERT_TRUE(holder->readFrame()) << c.name;
        holder->write(callFrameOf("hold", c.heldBytes));
        ASSERT_TRUE(waitFor([&] { return heldCount() == 1; })) << c.name;

        auto client = pairClient();
        auto promise = std::make_shared<std::promise<CallResult>>();
        auto future = promise->get_future();
        client->call("echo", Json::array({std::string(c.callBytes, 'c')}), std::nullopt,
                     [promise](CallResult r) { promise->set_value(std::move(r)); });
        // Three times the time-outs pass while it waits.
        EXPECT_EQ(future.wait_for(3000ms), std::future_status::timeout) << c.name << ": it did not wait";
        releaseHeld();
        const CallResult result = await(future);
        EXPECT_TRUE(result.ok()) << c.name << ": " << result.error().message;
        EXPECT_TRUE(client->isOpen()) << c.name;
        server_->stop();
    }
}

// A frame sent all but its last byte at once pays with its early bytes for
// a minute at the floor, but keeps its shared place no longer than the
// longest hold from its claim: then its connection closes and another
// account's large frame, waiting for the place, goes.
TEST_F(HostileTransport, AFrameHeldPastTheLongestHoldGivesItsSharedPlaceToTheNextAccount) {
    FrameBudgetLimits budget;
    budget.ownRoomBytes = 64 * 1024;
    budget.largeFramesAtOnce = 1;
    budget.floorBytesPerSecond = 16 * 1024;
    budget.floorGrace = 200ms;
    budget.longestHold = 1s;
    makeBudgetServer(budget, 60s, 60s);
    inspector_->setPeer(userPeer(2000));
    auto holder = rawPeer();
    holder->hello(protocolName);
    ASSERT_TRUE(holder->readFrame());
    const std::string frame = callFrameOf("echo", std::size_t{1} << 20);
    // Written whole but for its last byte: the server has read (and so
    // claimed) what a socket buffer does not hold.
    holder->write(std::string_view(frame).substr(0, frame.size() - 1));
    const auto held = std::chrono::steady_clock::now();

    inspector_->setPeer(userPeer(3000));
    auto next = pairClient();
    expectEcho(*next, std::string(100 * 1024, 'n'));
    const auto waited = std::chrono::steady_clock::now() - held;
    EXPECT_GE(waited, 900ms) << "the large frame did not wait for the shared place";
    EXPECT_TRUE(holder->closedByPeer());
    // And the place is free again for the next.
    expectEcho(*next, std::string(100 * 1024, 'm'));
}

// Two accounts keep several connections each waiting for the shared places
// behind the frames that hold them; the desktop user's large frame, sent
// last, is read when a place first comes back, not after theirs.
TEST_F(HostileTransport, AFreedSharedPlaceGoesToTheAccountThatHasWaitedLongest) {
    FrameBudgetLimits budget;
    budget.ownRoomBytes = 16 * 1024;
    budget.floorBytesPerSecond = 16 * 1024;
    budget.floorGrace = 200ms;
    budget.longestHold = 1500ms;
    makeBudgetServer(budget, 60s, 60s);
    // Each frame is written whole but for its last byte: it keeps its place
    // for the longest hold, then its connection closes.
    const std::string frame = callFrameOf("echo", 64 * 1024);
    const auto holdPlace = [&](uid_t uid) {
        inspector_->setPeer(userPeer(uid));
        auto peer = rawPeer();
        peer->hello(protocolName);
        EXPECT_TRUE(peer->readFrame());
        peer->write(std::string_view(frame).substr(0, frame.size() - 1));
        return peer;
    };
    std::vector<std::unique_ptr<RawPeer>> holders;
    for (const uid_t uid : {uid_t{2000}, uid_t{3000}}) holders.push_back(holdPlace(uid));
    const auto held = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(100ms);
    std::vector<std::unique_ptr<RawPeer>> waiting;
    for (int i = 0; i < 3; ++i) {
        for (const uid_t uid : {uid_t{2000}, uid_t{3000}}) waiting.push_back(holdPlace(uid));
    }
    std::this_thread::sleep_for(200ms);

    inspector_->setPeer(userPeer(1000));
    auto user = pairClient();
    expectEcho(*user, std::string(40 * 1024, 'u'));
    const auto waited = std::chrono::steady_clock::now() - held;
    EXPECT_GE(waited, 1400ms) << "the user's frame did not wait for a place";
    // Before the frames handed the places next are held for as long.
    EXPECT_LT(waited, 2800ms) << "the user's frame waited behind the other accounts' frames";
    // Every waiting frame is handed a place in its turn and held no longer
    // than the longest hold: none is left waiting when the server stops.
    for (const auto& peer : waiting) EXPECT_TRUE(peer->closedByPeer());
}

TEST_F(HostileTransport, EveryAcceptedConnectionIsHookedOnArrivalAndEnd) {
    makeServer(PeerRequirement::uid(0));
    std::mutex mutex;
    std::vector<std::string> events;
    server_->onArrived([&](const std::shared_ptr<ServerConnection>&) {
        const std::lock_guard lock(mutex);
        events.push_back("arrived");
    });
    server_->onEnded([&](const std::shared_ptr<ServerConnection>& c) {
        const std::lock_guard lock(mutex);
        events.push_back(c->closeReason() == Connection::CloseReason::brokenFrame ? "broke" : "ended");
    });
    // A peer the requirement refuses still arrives and ends.
    inspector_->setPeer(userPeer(1000));
    auto refused = rawPeer();
    refused->hello(protocolName);
    EXPECT_TRUE(refused->closedByPeer());
    // The client can see the close before the server's end hook has run.
    ASSERT_TRUE(waitFor([&] {
        const std::lock_guard lock(mutex);
        return events.size() == 2;
    }));
    // A peer that breaks the protocol breaks.
    inspector_->setPeer(userPeer(0));
    auto broken = rawPeer();
    broken->writeFrame("[1]");
    EXPECT_TRUE(broken->closedByPeer());
    ASSERT_TRUE(waitFor([&] {
        const std::lock_guard lock(mutex);
        return events.size() == 4;
    }));
    const std::lock_guard lock(mutex);
    EXPECT_EQ(events, (std::vector<std::string>{"arrived", "ended", "arrived", "broke"}));
}

TEST_F(HostileTransport, AClientTalksOnlyToAServerOfTheUserItExpects) {
    TempDir dir;
    makeServer();
    const std::string path = dir.file("server.socket");
    server_->listen(Listener::bind(pool_.executor(), path, 0666));
    // The server runs as this process's user.
    ClientOptions mine;
    mine.serverUser = ::geteuid();
    auto good = pathClient(path, std::move(mine));
    expectEcho(*good, "mine");

    auto probe = std::make_shared<ClosedProbe>();
    ClientOptions other = probing(probe);
    other.serverUser = ::geteuid() + 1;
    auto wrong = pathClient(path, std::move(other));
    const CallResult r = callAndWait(*wrong, "echo", Json::array({1}));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, CallError::invalid);
    const CallError closed = await(probe->future);
    EXPECT_NE(closed.message.find("There is no connection to the peer at " + path), std::string::npos)
        << closed.message;
    // The installed programs' default: root.
    EXPECT_EQ(ClientOptions{}.serverUser, uid_t{0});
}

}  // namespace
}  // namespace kestrand::ipc::test
