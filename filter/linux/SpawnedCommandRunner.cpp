/*
 * Runs one program to its end on the calling thread and collects its output, error text and exit
 * status. run() makes three pipes, spawns the child with them as its standard streams, lets go of
 * the child's ends and leaves the traffic to exchange(), a single poll loop over all three.
 * Whether that loop ends by closed pipes or by the deadline, the child is reaped before the result
 * goes back.
 */
#include "filter/linux/SpawnedCommandRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace kestrand {

namespace {

struct Pipe {
    int read = -1;
    int write = -1;
    bool open() {
        int fds[2];
        // Close-on-exec leaves the child only the copies made for 0, 1 and 2. If it inherited the
        // write end of its own input, it would never see the end of that input.
        if (::pipe2(fds, O_CLOEXEC) < 0) return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
    void closeRead() {
        if (read >= 0) ::close(read);
        // With -1 a second close does nothing, so the destructor cannot close a number that has
        // been reused since, and poll skips the entry.
        read = -1;
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
};

// Feeds `input` to the child and reads its output until both pipes close
// or the deadline passes. False on time-out.
bool exchange(Pipe& in, Pipe& out, Pipe& err, std::string_view input, CommandRunner::Result& result,
              std::chrono::steady_clock::time_point deadline) {
    std::size_t written = 0;
    // Without input the child sees its end at once. Otherwise writes must not block: a child that
    // waits for its output to be read would stop taking input, and both sides would stand still.
    if (input.empty()) in.closeWrite();
    else ::fcntl(in.write, F_SETFL, O_NONBLOCK);
    std::array<char, 4096> buffer{};
    while (out.read >= 0 || err.read >= 0 || in.write >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Less than a whole millisecond rounds down to 0 and counts as time-out. It also keeps a
        // negative value from poll, which would then wait without limit.
        if (left.count() <= 0) return false;
        pollfd waits[3] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}, {in.write, POLLOUT, 0}};
        int ready = ::poll(waits, 3, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        if (waits[2].revents) {
            ssize_t n = ::write(in.write, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            if (n < 0 && errno != EAGAIN && errno != EINTR) in.closeWrite();
            // Closing tells the child that its input is complete; one that reads to the end would
            // otherwise run into the deadline.
            if (written == input.size()) in.closeWrite();
        }
        for (auto [wait, pipe, text] : {std::tuple{&waits[0], &out, &result.output},
                                        std::tuple{&waits[1], &err, &result.error}}) {
            if (!wait->revents) continue;
            // A hang-up also sets revents, without any data: the read then returns 0 and the pipe
            // is closed, which is what lets the loop end.
            ssize_t n = ::read(pipe->read, buffer.data(), buffer.size());
            if (n > 0) text->append(buffer.data(), static_cast<std::size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR)) pipe->closeRead();
        }
    }
    return true;
}

}  // namespace

CommandRunner::Result SpawnedCommandRunner::run(const std::vector<std::string>& arguments, std::string_view input) {
    Result result;
    if (arguments.empty()) {
        result.error = "No program to run.";
        return result;
    }
    Pipe in, out, err;
    if (!in.open() || !out.open() || !err.open()) {
        result.error = fmt::format("Cannot make pipes: {}", std::strerror(errno));
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    posix_spawn_file_actions_adddup2(&actions, err.write, 2);
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char locale[] = "LC_ALL=C";
    char* environment[] = {path, locale, nullptr};
    pid_t pid = 0;
    // This call does not search PATH, so the first argument has to be a path; the PATH above is
    // for the child's own use. Failure comes back as the return value, not in errno.
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        result.error = fmt::format("Cannot run {}: {}", arguments[0], std::strerror(spawned));
        return result;
    }
    // Needed before the exchange: while this process still holds the write ends of output and
    // error, reading them never reaches an end, and every run would last until the deadline.
    in.closeRead();
    out.closeWrite();
    err.closeWrite();
    bool finished = exchange(in, out, err, input, result, std::chrono::steady_clock::now() + timeout_);
    if (!finished) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A time-out replaces the error text read so far, while death by a signal adds to it. The
    // status is set only after a normal exit.
    if (!finished) {
        result.error = fmt::format("{} did not finish within {} ms.", arguments[0], timeout_.count());
    } else if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.error += fmt::format("{} died of signal {}.", arguments[0], WTERMSIG(status));
    }
    return result;
}

}  // namespace kestrand
