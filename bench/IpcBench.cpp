// Round trips over a real Unix socket: a ping with no arguments, and a call
// whose argument and reply each carry a 1 MB JSON string.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "messages/Protocol.h"
#include "platform/ipc/Client.h"
#include "platform/ipc/IoThreadPool.h"
#include "platform/ipc/Listener.h"
#include "platform/ipc/Server.h"

namespace {

using namespace kestrand::ipc;
using namespace std::chrono_literals;

// Measures calls from a client to a server that both live in this process and share one two-thread
// pool. A Loopback sets up the socket folder, the server with its two handlers and the connected
// client before timing starts, so the loops time calls alone. In each turn the benchmark thread
// starts a call and blocks on a future until the client's callback delivers the result. A failed
// call ends the run with an error, so it is not counted as a fast one.
class Loopback {
public:
    Loopback() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrand-ipc-bench-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a mutable
        // string and holds the real path only afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp fails");
        dir_ = pattern;
        const std::string path = (dir_ / "bench.socket").string();
        server_ = std::make_unique<Server>(pool_.executor(), "KestrandBenchProtocol", PeerRequirement::any());
        server_->handle(kestrand::selectors::pingWithReply, [](const Json&, Reply reply) { reply.send(Json::array({"0.1"})); });
        server_->handle("echo", [](const Json& args, Reply reply) { reply.send(args); });
        // Listening starts after both handlers are registered, so no call can arrive before its
        // handler exists.
        server_->listen(Listener::bind(pool_.executor(), path, 0600));
        ClientOptions options;
        options.socketPath = path;
        options.protocol = "KestrandBenchProtocol";
        client_ = std::make_unique<Client>(pool_.executor(), std::move(options));
        client_->connect();
    }
    ~Loopback() {
        // Client and server go before the pool whose executor they were given, and the folder
        // last, once nothing uses the socket in it.
        client_.reset();
        server_.reset();
        pool_.stop();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    bool roundTrip(const std::string& selector, const Json& args) {
        // Shared because the callback may outlive this frame and std::promise cannot be copied,
        // which a callback stored in a std::function must allow.
        auto promise = std::make_shared<std::promise<bool>>();
        auto future = promise->get_future();
        client_->call(selector, args, 10s, [promise](CallResult r) { promise->set_value(r.ok()); });
        return future.get();
    }

private:
    IoThreadPool pool_{2};
    std::filesystem::path dir_;
    std::unique_ptr<Server> server_;
    std::unique_ptr<Client> client_;
};

void BM_PingRoundTrip(benchmark::State& state) {
    Loopback loopback;
    const Json args = Json::array();
    for (auto _ : state) {
        if (!loopback.roundTrip(kestrand::selectors::pingWithReply, args)) {
            state.SkipWithError("the ping failed");
            break;
        }
    }
}
// The benchmark thread mostly sleeps in the future while pool threads work, so its CPU time would
// understate a round trip.
BENCHMARK(BM_PingRoundTrip)->UseRealTime();

void BM_OneMegabyteRoundTrip(benchmark::State& state) {
    Loopback loopback;
    const std::string megabyte(1000 * 1000, 'k');
    const Json args = Json::array({megabyte});
    for (auto _ : state) {
        if (!loopback.roundTrip("echo", args)) {
            state.SkipWithError("the call failed");
            break;
        }
    }
    // Twice the string per iteration, once out and once back: 2,000,000 bytes, leaving out the
    // JSON and frame around it.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 *
                            static_cast<std::int64_t>(megabyte.size()));
}
BENCHMARK(BM_OneMegabyteRoundTrip)->UseRealTime();

}  // namespace
