/*
 * Real programs are run through the spawner to check whether they started, the error text if not,
 * and the exit status if so. The last two tests use a shell script as the probe: it exits 0 only
 * when its conditions hold inside the child.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "daemon/linux/PosixProcessSpawner.h"

using namespace kestrand;

namespace {

TEST(PosixProcessSpawner, GivesTheExitStatus) {
    PosixProcessSpawner spawner;
    struct Case {
        std::vector<std::string> command;
        int status;
    };
    // A program ended by a signal is expected as 128 plus the signal's number: SIGTERM is 15, so
    // the last case gives 143.
    const Case cases[] = {
        {{"/bin/true"}, 0},
        {{"/bin/false"}, 1},
        {{"/bin/sh", "-c", "exit 7"}, 7},
        {{"/bin/sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
    };
    for (const auto& c : cases) {
        const SpawnResult result = spawner.run(c.command);
        EXPECT_TRUE(result.started) << c.command.back();
        EXPECT_EQ(result.exitStatus, c.status) << c.command.back();
    }
}

TEST(PosixProcessSpawner, SaysWhyAProgramDoesNotStart) {
    PosixProcessSpawner spawner;
    const SpawnResult missing = spawner.run({"/nonexistent/program"});
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.error, "No such file or directory");
    // An empty command, a bare name that would need a PATH search, and an empty name must all fail
    // with some error text.
    for (const auto& command : {std::vector<std::string>{}, std::vector<std::string>{"true"},
                                std::vector<std::string>{""}}) {
        const SpawnResult refused = spawner.run(command);
        EXPECT_FALSE(refused.started);
        EXPECT_FALSE(refused.error.empty());
    }
}

TEST(PosixProcessSpawner, ArgumentsReachTheProgramAsTheyAre) {
    // The "sh" after the script becomes $0, so the two texts under test arrive as $1 and $2.
    PosixProcessSpawner spawner;
    // No shell sees them: metacharacters stay text.
    const SpawnResult result =
        spawner.run({"/bin/sh", "-c", R"(test "$1" = 'a; touch /tmp/x' && test "$2" = '$(id)')", "sh",
                     "a; touch /tmp/x", "$(id)"});
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(PosixProcessSpawner, TheProgramGetsACleanStart) {
    ::setenv("KESTRAND_SECRET_TEST_VARIABLE", "1", 1);
    const int leaked = ::open("/dev/null", O_RDONLY);  // without close-on-exec
    // Descriptors 0 to 2 are the standard streams, which a child may rightly have open, so a lower
    // number would spoil the check.
    ASSERT_GE(leaked, 3);
    PosixProcessSpawner spawner;
    // The last condition, "! read line", holds when standard input gives no line, as at end of
    // file.
    const std::string check = "test \"$PATH\" = /usr/sbin:/usr/bin:/sbin:/bin && test -z \"$KESTRAND_SECRET_TEST_VARIABLE\""
                              " && test ! -e /proc/self/fd/" + std::to_string(leaked) +
                              " && ! read line";
    const SpawnResult result = spawner.run({"/bin/sh", "-c", check});
    ::close(leaked);
    ::unsetenv("KESTRAND_SECRET_TEST_VARIABLE");
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exitStatus, 0);
}

}  // namespace
