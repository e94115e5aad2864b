#pragma once
// Running the real kestrand-daemon in a test: a folder of the test's own
// on a disk filesystem (the immutable flag needs one), the daemon started
// with overrides that point everything into it, calls to its socket as the
// app makes them, and waiting with a generous bound for what should
// happen.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plan/PlannedBlock.h"
#include "platform/ipc/CallResult.h"

namespace kestrand::test {

// Waits until `done` holds, checking every 20 ms; false when it does not
// within `limit`.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15));

// A folder under /var/tmp, removed with everything in it (immutable flags
// cleared first) when the test ends.
class TestFolder {
public:
    TestFolder();
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// One run of kestrand-daemon. Its log lines go to a file of the folder.
class DaemonUnderTest {
public:
    struct Paths {
        std::filesystem::path stateDir;
        std::string socket;
        std::string filterSocket;
        std::filesystem::path prefix;
        std::filesystem::path log;
    };

    // Paths inside the folder, with the prefix at <folder>/prefix.
    static Paths pathsIn(const std::filesystem::path& folder);

    // Starts `program` (the built daemon unless given) with the paths and
    // the extra arguments, then waits until it answers on its socket (a
    // refusal of the test's own peer counts).
    DaemonUnderTest(Paths paths, std::vector<std::string> extraArguments,
                    std::string program = KESTRAND_DAEMON_PROGRAM);
    ~DaemonUnderTest();
    DaemonUnderTest(const DaemonUnderTest&) = delete;
    DaemonUnderTest& operator=(const DaemonUnderTest&) = delete;

    pid_t pid() const { return pid_; }
    const Paths& paths() const { return paths_; }
    bool isReady() const { return ready_; }

    void signal(int number);
    // Still running (not ended, not a zombie).
    bool isAlive();
    // The wait status once it ended within `limit`; none when it still runs.
    std::optional<int> waitForEnd(std::chrono::milliseconds limit = std::chrono::seconds(15));
    std::string logText() const;

private:
    Paths paths_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    bool ready_ = false;
};

// One call over a new connection to the socket, as the app makes it;
// waits at most `timeout` for the reply.
ipc::CallResult callSocket(const std::string& socket, const std::string& selector, ipc::Json args,
                           std::chrono::milliseconds timeout = std::chrono::seconds(5));

// The reply's one text, or empty text when the call failed or the reply
// has another form.
std::string replyText(const ipc::CallResult& result);

// The JSON text of a block that starts now and runs for `seconds`.
std::string blockJson(const PlannedBlock& block);
PlannedBlock blockStartingNow(double seconds, const std::string& name = "Focus");

// Runs the small client program (a copy of it, when `executable` is
// given) with the arguments; its one line of output.
std::string runClient(const std::vector<std::string>& arguments,
                      const std::string& executable = KESTRAND_DAEMON_TEST_CLIENT);

// Whether the entry carries the immutable flag.
bool isImmutable(const std::filesystem::path& path);

}  // namespace kestrand::test
