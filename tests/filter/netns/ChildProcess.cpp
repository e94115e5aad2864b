/*
 * Starts a program with stdout and stderr sent to one file, then polls for its exit or for text in
 * that file. Nearly all waiting goes through reap(), which stores the exit status once in status_;
 * the other methods read that instead of asking the kernel again. Destroying an object whose child
 * has not been reaped stops the child.
 */
#include "tests/filter/netns/ChildProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/filter/TempDirectory.h"

namespace kestrand::test {

namespace {

constexpr auto pollInterval = std::chrono::milliseconds(10);

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> arguments, std::filesystem::path outputFile,
                           std::optional<uid_t> uid)
    : outputFile_(std::move(outputFile)) {
    if (arguments.empty()) throw std::runtime_error("No program to start.");
    // The close-on-exec flag is not copied by dup2, so the started program gets descriptors 0 to 2
    // but not these originals.
    int output = ::open(outputFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (output < 0) throw std::runtime_error("Cannot create " + outputFile_.string() + ": " + std::strerror(errno));
    int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Built before the fork because growing a vector allocates memory. The pointers refer into
    // arguments, which outlives the exec.
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls until exec: the test has threads.
        ::dup2(input, 0);
        ::dup2(output, 1);
        ::dup2(output, 2);
        // The one number serves as both user and group id. setuid comes last, since giving up root
        // also gives up the right to change groups.
        if (uid) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(*uid) != 0 || ::setuid(*uid) != 0) ::_exit(126);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Saved first because close may overwrite errno.
    int forkError = errno;
    ::close(output);
    ::close(input);
    if (pid_ < 0) throw std::runtime_error(std::string("Cannot fork: ") + std::strerror(forkError));
}

ChildProcess::~ChildProcess() {
    if (!status_) stop();
}

ChildProcess::Result ChildProcess::run(std::vector<std::string> arguments, std::chrono::milliseconds timeout,
                                       std::optional<uid_t> uid) {
    TempDirectory directory;
    ChildProcess child(std::move(arguments), directory.path() / "output", uid);
    auto status = child.wait(timeout);
    // The returned status stays empty after a timeout, even though the child is then killed and
    // its output collected.
    if (!status) child.stop(SIGKILL);
    return Result{status, child.output()};
}

bool ChildProcess::reap(bool block) {
    if (status_) return true;
    int raw = 0;
    pid_t done = ::waitpid(pid_, &raw, block ? 0 : WNOHANG);
    if (done != pid_) return false;
    // Exit code 3 is stored as 3, death by SIGKILL as -9.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
    return true;
}

bool ChildProcess::isRunning() { return !reap(false); }

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reap(false)) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(pollInterval);
    }
    return status_;
}

int ChildProcess::stop(int signal, std::chrono::milliseconds grace) {
    if (reap(false)) return *status_;
    ::kill(pid_, signal);
    if (!wait(grace)) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
    return *status_;
}

std::string ChildProcess::output() const {
    std::ifstream in(outputFile_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ChildProcess::waitForOutput(std::string_view text, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (output().find(text) != std::string::npos) return true;
        // The child may have written the text between the first read and its exit, so the file is
        // read once more.
        if (!isRunning()) return output().find(text) != std::string::npos;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pollInterval);
    }
}

}  // namespace kestrand::test
