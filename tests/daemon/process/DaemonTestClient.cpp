// A small stand-in for the app in the daemon's process tests: one call to
// the daemon's socket, optionally as another user, with its outcome as one
// line of JSON on standard output:
//   {"ok":true,"res":[...]}  or  {"ok":false,"code":4102,"message":"..."}
//
//   kestrand_daemon_test_client --socket PATH --selector NAME [--arg TEXT] [--uid N] [--protocol NAME] [--times N]
//
// (--protocol: another program's protocol, as the flood benchmark asks the
// filter. --times: the call made N times in a row on the one connection,
// each awaited, as an account that calls in a loop; the line is the first
// failure's, or the last answer's. --pipelined N: the call sent N times at
// once on the one connection, then every answer awaited, as an account
// that floods the service's queue; it prints "first answer" when the first
// comes, then {"ok":...,"answered":A,"calls":N}.)
//
// With --for it is the desktop user's app for that many seconds instead:
// each second it makes every call named by --fresh (on a new connection
// each) and --held (on the one connection it opened first), in order, and
// prints one line per call with the time it took, connecting included:
//   {"call":"pingWithReply:","ms":12,"ok":true}
// --arg-file gives the last --held call its argument (a pasted list).
//
//   kestrand_daemon_test_client --socket PATH --for SECONDS [--fresh NAME]... [--held NAME [--arg-file PATH]]...

#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/Client.h"
#include "platform/ipc/IoThreadPool.h"

namespace {

using namespace kestrand;

struct RoundCall {
    std::string selector;
    bool fresh = true;
    std::optional<std::string> argument;
};

ipc::CallResult callAndWait(ipc::Client& client, const std::string& selector,
                            const std::optional<std::string>& argument) {
    auto promise = std::make_shared<std::promise<ipc::CallResult>>();
    auto future = promise->get_future();
    client.call(selector, argument ? ipc::Json::array({*argument}) : ipc::Json::array(), std::chrono::seconds(5),
                [promise](ipc::CallResult result) { promise->set_value(std::move(result)); });
    return future.get();
}

int runRounds(ipc::IoThreadPool& pool, const ipc::ClientOptions& options, const std::vector<RoundCall>& calls,
              unsigned long seconds) {
    // The connection of the held calls, opened first (none without them:
    // a connection that never calls is closed as silent in time).
    ipc::Client held(pool.executor(), options);
    if (std::any_of(calls.begin(), calls.end(), [](const RoundCall& call) { return !call.fresh; })) held.connect();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        const auto round = std::chrono::steady_clock::now();
        for (const auto& call : calls) {
            const auto asked = std::chrono::steady_clock::now();
            ipc::CallResult result = [&] {
                if (!call.fresh) return callAndWait(held, call.selector, call.argument);
                ipc::Client fresh(pool.executor(), options);
                fresh.connect();
                return callAndWait(fresh, call.selector, call.argument);
            }();
            const auto took = std::chrono::steady_clock::now() - asked;
            ipc::Json line = {{"call", call.selector},
                              {"ms", std::chrono::duration_cast<std::chrono::milliseconds>(took).count()},
                              {"ok", result.ok()}};
            if (!result.ok()) line["message"] = result.error().message;
            std::printf("%s\n", line.dump().c_str());
            std::fflush(stdout);
        }
        std::this_thread::sleep_until(round + std::chrono::seconds(1));
    }
    return 0;
}

// Sends the call `count` times without waiting, then waits for every
// answer (or its time-out).
ipc::Json runPipelined(ipc::Client& client, const std::string& selector, const std::optional<std::string>& argument,
                       unsigned long count) {
    std::mutex mutex;
    std::condition_variable settled;
    unsigned long done = 0;
    unsigned long answered = 0;
    const ipc::Json args = argument ? ipc::Json::array({*argument}) : ipc::Json::array();
    for (unsigned long call = 0; call < count; ++call) {
        client.call(selector, args, std::chrono::seconds(120), [&](ipc::CallResult result) {
            const std::lock_guard lock(mutex);
            if (++done == 1) {
                std::printf("first answer\n");
                std::fflush(stdout);
            }
            if (result.ok()) ++answered;
            settled.notify_all();
        });
    }
    std::unique_lock lock(mutex);
    settled.wait(lock, [&] { return done == count; });
    return {{"ok", answered == count}, {"answered", answered}, {"calls", count}};
}

}  // namespace

int main(int argc, char** argv) {
    std::string socket;
    std::string selector;
    std::optional<std::string> argument;
    std::optional<unsigned long> uid;
    std::optional<unsigned long> seconds;
    unsigned long times = 1;
    unsigned long pipelined = 0;
    std::vector<RoundCall> calls;
    std::string protocol = "KestrandDaemonProtocol";
    for (int index = 1; index + 1 < argc; index += 2) {
        const std::string name = argv[index];
        const std::string value = argv[index + 1];
        if (name == "--for") {
            seconds = std::stoul(value);
        } else if (name == "--fresh" || name == "--held") {
            calls.push_back({value, name == "--fresh", std::nullopt});
        } else if (name == "--arg-file" && !calls.empty()) {
            std::ifstream in(value);
            calls.back().argument = std::string(std::istreambuf_iterator<char>(in), {});
        } else if (name == "--socket") {
            socket = value;
        } else if (name == "--selector") {
            selector = value;
        } else if (name == "--arg") {
            argument = value;
        } else if (name == "--protocol") {
            protocol = value;
        } else if (name == "--times") {
            times = std::stoul(value);
        } else if (name == "--pipelined") {
            pipelined = std::stoul(value);
        } else if (name == "--uid") {
            uid = std::stoul(value);
        } else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            return 2;
        }
    }
    if (uid) {
        const auto id = static_cast<uid_t>(*uid);
        if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) {
            std::perror("setuid");
            return 3;
        }
    }
    ipc::IoThreadPool pool(1);
    ipc::ClientOptions options;
    options.socketPath = socket;
    options.protocol = protocol;
    options.logCategory = "test";
    if (seconds) {
        const int status = runRounds(pool, options, calls, *seconds);
        pool.stop();
        return status;
    }
    ipc::Json output;
    {
        ipc::Client client(pool.executor(), std::move(options));
        client.connect();
        if (pipelined > 0) {
            output = runPipelined(client, selector, argument, pipelined);
        } else {
            ipc::CallResult result = callAndWait(client, selector, argument);
            for (unsigned long call = 1; call < times && result.ok(); ++call) {
                result = callAndWait(client, selector, argument);
            }
            if (result.ok()) {
                output = {{"ok", true}, {"res", result.values()}};
            } else {
                output = {{"ok", false}, {"code", result.error().code}, {"message", result.error().message}};
            }
        }
    }
    pool.stop();
    std::printf("%s\n", output.dump(-1, ' ', false, ipc::Json::error_handler_t::replace).c_str());
    return 0;
}
