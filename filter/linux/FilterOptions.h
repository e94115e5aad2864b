#pragma once
// The filter's command line. Every path and setting has a default for the
// installed program; tests and the unit override them here, never through
// a peer.
//
//   --queue N               NFQUEUE number (default 7421)
//   --reply-log-group N     NFLOG group of the copies of watched servers'
//                           answers (default 7422)
//   --mark-mask MASK        bits of the packet mark the filter owns (default 0x0f000000)
//   --state-dir DIR         folder of plan.json (default /var/lib/kestrand-filter)
//   --socket PATH           listening socket (default /run/kestrand/<service name>.socket)
//   --prefix DIR            install prefix (default: from the program's own path)
//   --peer-requirement R    who may connect (default team:<prefix>; see PeerRequirement)
//   --iptables BACKEND      system, legacy or nft (default system)
//   --no-ruleset            leave the iptables rules to the caller
//   --idle-flow-seconds N   forget an undecided flow after N quiet seconds
//                           (default 120; for tests)
//   --held-bytes-limit N    first bytes kept for undecided flows, all together
//                           (default 64 MiB; for tests)
//   --tracked-flows N       flows read at once (default 16384; for tests)
//   --connection-names N    names kept of connections let through
//                           (default 65536; for tests)
//   --log-stderr            log to standard error even when a journal runs
//   --help

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "filter/linux/FlowMarks.h"
#include "filter/linux/IptablesRuleset.h"
#include "platform/ipc/PeerRequirement.h"

namespace kestrand {

struct FilterOptions {
    static constexpr std::uint16_t defaultQueueNumber = 7421;

    std::uint16_t queueNumber = defaultQueueNumber;
    std::uint16_t replyLogGroup = RulesetSettings::defaultReplyLogGroup;
    FlowMarks marks = *FlowMarks::fromMask(FlowMarks::defaultMask);
    std::optional<std::filesystem::path> stateDirectory;
    std::optional<std::string> socketPath;
    std::optional<std::filesystem::path> installPrefix;
    std::optional<ipc::PeerRequirement> peerRequirement;
    IptablesTools::Backend backend = IptablesTools::Backend::system;
    std::optional<unsigned> idleFlowSeconds;
    std::optional<std::size_t> heldBytesTotal;
    std::optional<std::size_t> trackedFlows;
    std::optional<std::size_t> connectionNames;
    bool installRuleset = true;
    bool logToStderr = false;
    bool help = false;

    // The options, or a message that names the wrong argument.
    static std::variant<FilterOptions, std::string> parse(std::span<const std::string> arguments);
    static std::string usage();
};

}  // namespace kestrand
