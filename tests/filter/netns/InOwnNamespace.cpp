/*
 * Forks a child that runs the body after unshare and sends its string back through a pipe, so the
 * caller's own namespace stays unchanged.
 */
#include "tests/filter/netns/InOwnNamespace.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrand::test {

std::string inOwnNamespace(const std::function<std::string()>& body) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return "cannot make a pipe";
    pid_t child = ::fork();
    if (child < 0) return "cannot fork";
    if (child == 0) {
        ::close(pipeEnds[0]);
        std::string failure =
            ::unshare(CLONE_NEWNET) == 0 ? body() : std::string("cannot make a network namespace");
        [[maybe_unused]] auto n = ::write(pipeEnds[1], failure.data(), failure.size());
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    // Reading ends only when every write end is closed, the parent's included. It precedes waitpid
    // because a message larger than the pipe would block the child.
    std::string failure;
    char chunk[256];
    ssize_t n;
    while ((n = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0) failure.append(chunk, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Makes the result non-empty even if the child died before writing.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failure += " (the child did not end normally)";
    return failure;
}

}  // namespace kestrand::test
