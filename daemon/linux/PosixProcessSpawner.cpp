/*
 * Runs one program given by absolute path, waits for it to end and returns how it ended. A start
 * failure gives a result marked as not started with the error's text; after a start, the last
 * value is the exit status, or -1 if none could be obtained. The call blocks until the child
 * exits.
 */
#include "daemon/linux/PosixProcessSpawner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kestrand {

namespace {

class FileActions {
public:
    FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    // Only a successfully initialised object may be destroyed, hence the flag.
    ~FileActions() {
        if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

std::string errorText(int error) { return std::error_code(error, std::generic_category()).message(); }

SpawnResult notStarted(int error) { return SpawnResult{false, errorText(error), 0}; }

}  // namespace

SpawnResult PosixProcessSpawner::run(const std::vector<std::string>& arguments) {
    if (arguments.empty() || arguments.front().empty() || arguments.front().front() != '/') {
        return notStarted(EINVAL);
    }
    FileActions actions;
    if (!actions.ok()) return notStarted(ENOMEM);
    int error = ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The child gets an empty stdin and keeps the caller's stdout and stderr; descriptors from 3
    // upwards are closed.
    if (error == 0) error = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
    if (error != 0) return notStarted(error);

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    // The pointers refer to the strings in arguments, which outlive the spawn call.
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    static char pathVariable[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char* environment[] = {pathVariable, nullptr};

    pid_t child = 0;
    error = ::posix_spawn(&child, argv.front(), actions.get(), nullptr, argv.data(), environment);
    if (error != 0) return notStarted(error);

    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return SpawnResult{true, errorText(errno), -1};
    }
    if (WIFEXITED(status)) return SpawnResult{true, "", WEXITSTATUS(status)};
    // A child ended by signal 9 is reported as 137, apart from ordinary small exit codes.
    if (WIFSIGNALED(status)) return SpawnResult{true, "", 128 + WTERMSIG(status)};
    return SpawnResult{true, "", -1};
}

}  // namespace kestrand
