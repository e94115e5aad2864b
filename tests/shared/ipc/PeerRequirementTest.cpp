/*
 * Covers the rule that decides which peers may connect: its text form, the errors for bad text,
 * and its verdict on made-up peers. No process or socket is involved, since each PeerInfo is built
 * by hand. Verdicts are checked through both admits and refusal, which have to agree.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ipc/PeerRequirement.h"

using kestrand::ipc::PeerExecutable;
using kestrand::ipc::PeerInfo;
using kestrand::ipc::PeerRequirement;

namespace {

// The defaults describe a root-owned 0755 program, so a case overrides only the property it is
// about. The gid simply follows the uid.
PeerInfo peer(uid_t uid, std::string exe, uid_t owner = 0, mode_t mode = 0755) {
    return PeerInfo{100, uid, uid, PeerExecutable{std::move(exe), owner, mode}};
}

}  // namespace

TEST(PeerRequirement, ParsesEveryTextFormAndWritesItBack) {
    const std::vector<std::pair<std::string, PeerRequirement>> cases{
        {"any", PeerRequirement::any()},
        {"uid:0", PeerRequirement::uid(0)},
        {"uid:1000", PeerRequirement::uid(1000)},
        {"exe:/usr/bin/true", PeerRequirement::executable("/usr/bin/true")},
        {"app:/opt/kestrand", PeerRequirement::identifierAndTeam("/opt/kestrand")},
        {"team:/opt/kestrand", PeerRequirement::teamOnly("/opt/kestrand")},
    };
    for (const auto& [text, requirement] : cases) {
        EXPECT_EQ(PeerRequirement::parse(text), requirement) << text;
        EXPECT_EQ(requirement.text(), text);
    }
    // Kept out of the table because it does not write back as given: the trailing slash is
    // dropped, making it equal to the form without one.
    EXPECT_EQ(PeerRequirement::parse("app:/opt/kestrand/"), PeerRequirement::identifierAndTeam("/opt/kestrand"));
}

TEST(PeerRequirement, RejectsBadTextWithAClearError) {
    // The numeric cases sit at the edges: 12x has trailing text, 4294967295 is uid_t's -1, which
    // system calls reserve for "no user", and 99999999999 does not fit 32 bits. Keywords are
    // case-sensitive, and paths must be absolute.
    for (const char* text : {"", "ANY", "anyone", "uid:", "uid:-1", "uid:abc", "uid:12x", "uid:4294967295",
                             "uid:99999999999", "exe:", "exe:relative/bin", "app:", "team:opt", "root",
                             "sig:studio.velno.Kestrand"}) {
        try {
            PeerRequirement::parse(text);
            ADD_FAILURE() << "parses: " << text;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("peer requirement"), std::string::npos) << e.what();
        }
    }
}

TEST(PeerRequirement, AdmitsOnlyMatchingPeers) {
    const auto app = PeerRequirement::identifierAndTeam("/opt/kestrand");
    const auto team = PeerRequirement::teamOnly("/opt/kestrand");
    // It has uid 0 on purpose: being root does not make up for an executable that could not be
    // read.
    const PeerInfo unknownExe{100, 0, 0, std::nullopt};
    struct Case {
        const char* name;
        PeerRequirement requirement;
        PeerInfo peer;
        bool admitted;
    };
    // An exe rule compares the path alone, so a 0777 file owned by user 1000 passes. App and team
    // rules also want root as owner and no write bit for group or others: 0775 fails on the
    // group's, 0757 on the others'. Paths match whole, so kestrand-daemon2 is not kestrand-daemon.
    // Linux appends " (deleted)" to the link of an unlinked program, which then no longer matches.
    // A prefix of "/" must join to /bin/kestrand without a double slash.
    const std::vector<Case> cases{
        {"any admits an unknown executable", PeerRequirement::any(), unknownExe, true},
        {"uid matches", PeerRequirement::uid(1000), peer(1000, "/x"), true},
        {"uid differs", PeerRequirement::uid(0), peer(1000, "/x"), false},
        {"exe matches", PeerRequirement::executable("/x"), peer(1000, "/x", 1000, 0777), true},
        {"exe differs", PeerRequirement::executable("/x"), peer(1000, "/y"), false},
        {"exe unknown", PeerRequirement::executable("/x"), unknownExe, false},
        {"app itself", app, peer(1000, "/opt/kestrand/bin/kestrand"), true},
        {"app from another prefix", app, peer(1000, "/usr/bin/kestrand"), false},
        {"daemon is not the app", app, peer(0, "/opt/kestrand/libexec/kestrand-daemon"), false},
        {"app owned by a user", app, peer(1000, "/opt/kestrand/bin/kestrand", 1000), false},
        {"app writable by group", app, peer(1000, "/opt/kestrand/bin/kestrand", 0, 0775), false},
        {"app writable by others", app, peer(1000, "/opt/kestrand/bin/kestrand", 0, 0757), false},
        {"app unknown executable", app, unknownExe, false},
        {"deleted app image", app, peer(1000, "/opt/kestrand/bin/kestrand (deleted)"), false},
        {"team: app", team, peer(1000, "/opt/kestrand/bin/kestrand"), true},
        {"team: daemon", team, peer(0, "/opt/kestrand/libexec/kestrand-daemon"), true},
        {"team: filter", team, peer(0, "/opt/kestrand/libexec/kestrand-filter"), true},
        {"team: other program", team, peer(0, "/opt/kestrand/libexec/other"), false},
        {"team: look-alike path", team, peer(0, "/opt/kestrand/libexec/kestrand-daemon2"), false},
        {"team: writable daemon", team, peer(0, "/opt/kestrand/libexec/kestrand-daemon", 0, 0777), false},
        {"root prefix", PeerRequirement::teamOnly("/"), peer(0, "/bin/kestrand"), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.requirement.admits(c.peer), c.admitted) << c.name;
        // A refusal text is present exactly when the peer is not admitted.
        EXPECT_EQ(c.requirement.refusal(c.peer).has_value(), !c.admitted) << c.name;
    }
}

// Path and mode both fit here, so the owner is the only possible reason and the message has to
// name it.
TEST(PeerRequirement, RefusalSaysWhy) {
    const auto why = PeerRequirement::identifierAndTeam("/opt/kestrand")
                         .refusal(peer(1000, "/opt/kestrand/bin/kestrand", 1000));
    ASSERT_TRUE(why);
    EXPECT_NE(why->find("owned by user 1000"), std::string::npos) << *why;
}
