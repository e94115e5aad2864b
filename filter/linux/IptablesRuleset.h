#pragma once
// The ruleset through iptables-restore --noflush and ip6tables-restore
// --noflush: each family's rules go in as one atomic transaction, and only
// our own chains and tagged jumps are ever touched (see RulesetScript).
// Which iptables backend to use is a choice: the system's alternative
// (iptables-nft on current Debian), or legacy or nft by name.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filter/linux/CommandRunner.h"
#include "filter/linux/FlowKey.h"
#include "filter/linux/Ruleset.h"
#include "filter/linux/RulesetScript.h"

namespace kestrand {

struct IptablesTools {
    enum class Backend { system, legacy, nft };

    std::string restore4;
    std::string save4;
    std::string restore6;
    std::string save6;

    // Absolute paths of the backend's tools in the usual system folders.
    static IptablesTools forBackend(Backend backend);
    // "system", "legacy", "nft"
    static std::optional<Backend> backendNamed(std::string_view name);
};

class IptablesRuleset : public Ruleset {
public:
    // Seconds iptables may wait for the lock that other rule writers hold.
    static constexpr int lockWaitSeconds = 5;

    // Without IPv6 in the kernel there is no IPv6 traffic and no table for it.
    IptablesRuleset(CommandRunner& runner, IptablesTools tools, RulesetSettings settings, bool withIpv6);

    std::optional<std::string> install() override;
    std::optional<std::string> remove() override;
    std::optional<std::string> fault() override;

private:
    std::vector<IpFamily> families() const;
    std::optional<std::string> removeFamily(IpFamily family);
    std::optional<std::string> restore(IpFamily family, const std::string& script);
    const std::string& restoreTool(IpFamily family) const;
    const std::string& saveTool(IpFamily family) const;

    CommandRunner& runner_;
    IptablesTools tools_;
    RulesetSettings settings_;
    bool withIpv6_;
};

}  // namespace kestrand
