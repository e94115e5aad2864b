#pragma once
// What a listener demands of a peer before it welcomes it. Installed
// programs use the two forms tied to the install prefix; tests name a uid or
// an executable on the command line of the program under test.
//
//   text form         admits
//   app:<prefix>      the app <prefix>/bin/kestrand, its file owned by root
//                     and writable by nobody else
//   team:<prefix>     <prefix>/bin/kestrand, <prefix>/libexec/kestrand-daemon
//                     or <prefix>/libexec/kestrand-filter, same file checks
//   uid:<n>           any process of user n
//   exe:<path>        any process whose executable is exactly <path>
//   any               every peer
//
// "Only root may read or change the plan" is not a connection requirement:
// handlers check PeerInfo::isRoot() on each such call.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/ipc/PeerInfo.h"

namespace kestrand::ipc {

class PeerRequirement {
public:
    enum class Kind { any, uid, executable, identifierAndTeam, teamOnly };

    static PeerRequirement any();
    static PeerRequirement uid(uid_t uid);
    static PeerRequirement executable(std::string path);
    static PeerRequirement identifierAndTeam(std::string prefix);
    static PeerRequirement teamOnly(std::string prefix);

    // Reads the text form above. Throws std::invalid_argument with a message
    // that names the problem (unknown form, uid not a number, a path that is
    // not absolute).
    static PeerRequirement parse(std::string_view text);

    // Nullopt when the peer is admitted, else why not (for the log).
    std::optional<std::string> refusal(const PeerInfo& peer) const;
    bool admits(const PeerInfo& peer) const { return !refusal(peer).has_value(); }

    // The text form; parse(text()) gives an equal requirement.
    std::string text() const;

    Kind kind() const { return kind_; }

    friend bool operator==(const PeerRequirement&, const PeerRequirement&) = default;

private:
    PeerRequirement(Kind kind, uid_t uid, std::string path) : kind_(kind), uid_(uid), path_(std::move(path)) {}

    std::optional<std::string> installedProgramRefusal(const PeerInfo& peer, bool appOnly) const;

    Kind kind_ = Kind::any;
    uid_t uid_ = 0;
    std::string path_;  // executable path, or install prefix
};

}  // namespace kestrand::ipc
