/*
 * Runs a real daemon process for a test and talks to it from outside. A folder supplies the paths,
 * a forked child gets them as arguments, and its constructor polls the socket until the child
 * serves or dies. Later checks of the child share one record of whether it was reaped, because its
 * wait status can be collected only once. Socket calls and the client program each run to
 * completion before they return, so tests read as plain sequences.
 */
#include "DaemonProcessSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <atomic>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "daemon/linux/LinuxImmutableFlags.h"
#include "messages/MessageJson.h"
#include "messages/Protocol.h"
#include "plan/PlanJson.h"
#include "platform/ipc/Client.h"
#include "platform/ipc/IoThreadPool.h"

namespace kestrand::test {

namespace fs = std::filesystem;

// The condition is tested before the clock, so it runs at least once even with a zero limit. A
// slow condition can overrun the limit: the clock is read only between checks.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

namespace {

void clearFlags(const fs::path& root) {
    std::error_code error;
    if (fs::exists(root, error)) LinuxImmutableFlags().setTree(root, false);
}

}  // namespace

// The process id and counter keep folders apart between parallel test programs and within one. A
// leftover from an earlier process with the same id is removed first; its immutable flags must go
// before that, or the removal throws.
TestFolder::TestFolder() {
    static std::atomic<int> counter{0};
    path_ = fs::canonical("/var/tmp") /
            ("kestrand-daemon-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    clearFlags(path_);
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TestFolder::~TestFolder() {
    clearFlags(path_);
    // The overload with an error code keeps a failed removal from throwing out of the destructor,
    // which would end the test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

DaemonUnderTest::Paths DaemonUnderTest::pathsIn(const fs::path& folder) {
    return Paths{folder / "state", (folder / "daemon.socket").string(), (folder / "filter.socket").string(),
                 folder / "prefix", folder / "daemon.log"};
}

DaemonUnderTest::DaemonUnderTest(Paths paths, std::vector<std::string> extraArguments, std::string program)
    : paths_(std::move(paths)) {
    std::vector<std::string> arguments{program,
                                       "--log-stderr",
                                       "--state-dir",
                                       paths_.stateDir.string(),
                                       "--socket",
                                       paths_.socket,
                                       "--filter-socket",
                                       paths_.filterSocket,
                                       "--prefix",
                                       paths_.prefix.string()};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    // These pointers refer into the strings above, which must not change before exec. The array is
    // built before the fork because allocating in the child could deadlock on a lock another
    // thread held.
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Appending lets a second daemon on the same paths add to the first one's log, so the log text
    // covers both runs.
    const int log = ::open(paths_.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls until exec.
        if (log >= 0) {
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (log >= 0) ::close(log);
    // A dead child ends the wait early instead of using up the limit; the second check of life
    // then turns that result into not ready.
    ready_ = waitUntil([this] {
        if (!isAlive()) return true;
        // Answered or turned away: either way the daemon serves its socket.
        const auto ping = callSocket(paths_.socket, selectors::pingWithReply, ipc::Json::array(), std::chrono::milliseconds(500));
        return ping.ok() || ping.error().code == ipc::CallError::refused;
    }) && isAlive();
}

DaemonUnderTest::~DaemonUnderTest() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void DaemonUnderTest::signal(int number) {
    // Once reaped, the process id may belong to another process, so nothing is sent to it.
    if (pid_ > 0 && !reaped_) ::kill(pid_, number);
}

bool DaemonUnderTest::isAlive() {
    if (reaped_ || pid_ <= 0) return false;
    int status = 0;
    // Without blocking, this gives 0 while the child runs and its id once it has ended. That
    // second result also reaps it, so the status is stored here for later callers.
    const pid_t result = ::waitpid(pid_, &status, WNOHANG);
    if (result == pid_) {
        reaped_ = true;
        status_ = status;
        return false;
    }
    return result == 0;
}

std::optional<int> DaemonUnderTest::waitForEnd(std::chrono::milliseconds limit) {
    waitUntil([this] { return !isAlive(); }, limit);
    if (!reaped_) return std::nullopt;
    return status_;
}

std::string DaemonUnderTest::logText() const {
    std::ifstream in(paths_.log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ipc::CallResult callSocket(const std::string& socket, const std::string& selector, ipc::Json args,
                           std::chrono::milliseconds timeout) {
    ipc::IoThreadPool pool(1);
    ipc::ClientOptions options;
    options.socketPath = socket;
    options.protocol = "KestrandDaemonProtocol";
    options.logCategory = "test";
    std::promise<ipc::CallResult> promise;
    auto future = promise.get_future();
    {
        // The inner scope destroys the client before the pool that runs its work stops. The
        // promise is declared outside, so it outlives the callback that refers to it.
        ipc::Client client(pool.executor(), std::move(options));
        client.connect();
        client.call(selector, std::move(args), timeout,
                    [&promise](ipc::CallResult result) { promise.set_value(std::move(result)); });
        future.wait();
    }
    pool.stop();
    return future.get();
}

std::string replyText(const ipc::CallResult& result) {
    if (!result.ok()) return {};
    const auto& values = result.values();
    // A reply of ["text"] passes; [], [1] and ["a","b"] all give empty text.
    if (!values.is_array() || values.size() != 1 || !values[0].is_string()) return {};
    return values[0].get<std::string>();
}

std::string blockJson(const PlannedBlock& block) { return messageText(toJson(block, DateForm::number)); }

PlannedBlock blockStartingNow(double seconds, const std::string& name) {
    PlannedBlock block;
    block.id = Uuid::random();
    block.name = name;
    block.start = Date::now();
    block.end = block.start.adding(seconds);
    block.hosts = {"example.com"};
    return block;
}

std::string runClient(const std::vector<std::string>& arguments, const std::string& executable) {
    std::vector<std::string> all{executable};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(ends[1], STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    std::string output;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t count = ::read(ends[0], buffer.data(), buffer.size());
        if (count > 0) {
            output.append(buffer.data(), static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(ends[0]);
    // Waiting comes after reading to the end, since a child blocked on a full pipe would never
    // exit. The exit status is dropped: a program that cannot be executed just gives empty output.
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

bool isImmutable(const fs::path& path) {
    struct statx info {};
    // Links are not followed, so the flag is that of the link itself. A missing path also gives
    // false.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &info) != 0) return false;
    return (info.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
}

}  // namespace kestrand::test
