// A small stand-in for the app in the daemon's process tests: one call to
// the daemon's socket, optionally as another user, with its outcome as one
// line of JSON on standard output:
//   {"ok":true,"res":[...]}  or  {"ok":false,"code":4102,"message":"..."}
//
//   kestrand_daemon_test_client --socket PATH --selector NAME [--arg TEXT] [--uid N] [--protocol NAME]
//
// (--protocol: another program's protocol, as the flood benchmark asks the
// filter.)

#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>

#include "platform/ipc/Client.h"
#include "platform/ipc/IoThreadPool.h"

int main(int argc, char** argv) {
    using namespace kestrand;
    std::string socket;
    std::string selector;
    std::optional<std::string> argument;
    std::optional<unsigned long> uid;
    std::string protocol = "KestrandDaemonProtocol";
    for (int index = 1; index + 1 < argc; index += 2) {
        const std::string name = argv[index];
        const std::string value = argv[index + 1];
        if (name == "--socket") {
            socket = value;
        } else if (name == "--selector") {
            selector = value;
        } else if (name == "--arg") {
            argument = value;
        } else if (name == "--protocol") {
            protocol = value;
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
    std::promise<ipc::CallResult> promise;
    auto future = promise.get_future();
    ipc::Json output;
    {
        ipc::Client client(pool.executor(), std::move(options));
        client.connect();
        client.call(selector, argument ? ipc::Json::array({*argument}) : ipc::Json::array(), std::chrono::seconds(5),
                    [&promise](ipc::CallResult result) { promise.set_value(std::move(result)); });
        const ipc::CallResult result = future.get();
        if (result.ok()) {
            output = {{"ok", true}, {"res", result.values()}};
        } else {
            output = {{"ok", false}, {"code", result.error().code}, {"message", result.error().message}};
        }
    }
    pool.stop();
    std::printf("%s\n", output.dump(-1, ' ', false, ipc::Json::error_handler_t::replace).c_str());
    return 0;
}
