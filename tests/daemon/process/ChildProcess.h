#pragma once
// A child process started for a test, run as a chosen user, killed and
// reaped when the test ends.

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrand::test {

class ChildProcess {
public:
    // Runs arguments[0] with the arguments, as uid (and gid) when given.
    ChildProcess(const std::vector<std::string>& arguments, std::optional<uid_t> uid = std::nullopt) {
        std::vector<char*> argv;
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls between fork and exec. A group of
            // its own, so that the end of the test also ends what it started.
            ::setpgid(0, 0);
            if (uid) {
                if (::setgroups(0, nullptr) != 0 || ::setgid(*uid) != 0 || ::setuid(*uid) != 0) ::_exit(126);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~ChildProcess() {
        if (pid_ > 0 && !reaped_) {
            ::kill(-pid_, SIGKILL);
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The child's executable once it has replaced the forked copy of the
    // test, or an empty text if that does not happen in a generous time.
    std::string waitForExec(const std::string& executable) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            char buffer[4096];
            const auto link = "/proc/" + std::to_string(pid_) + "/exe";
            const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
            if (length > 0 && std::string(buffer, static_cast<std::size_t>(length)) == executable) return executable;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return "";
    }

    // Still running (not ended, not a zombie).
    bool isAlive() {
        if (reaped_) return false;
        int status = 0;
        const pid_t result = ::waitpid(pid_, &status, WNOHANG);
        if (result == pid_) {
            reaped_ = true;
            status_ = status;
            return false;
        }
        return result == 0;
    }

    // Waits (for a generous bound) until the child has ended; its wait
    // status, or none when it is still running.
    std::optional<int> waitForEnd() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (isAlive() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!reaped_) return std::nullopt;
        return status_;
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

}  // namespace kestrand::test
