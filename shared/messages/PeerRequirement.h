#pragma once
// What a listener demands of the process at the other end of a connection,
// checked at accept from the peer's credentials. The transport does the
// checking; this names the checks and says which executables each admits.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "messages/InstallLayout.h"

namespace kestrand {

enum class PeerRequirement {
    // The peer's executable is the installed app of this prefix, owned by
    // root and writable by nobody else. The service demands this.
    identifierAndTeam,
    // The peer's executable is one of the three installed programs of this
    // prefix. The filter demands this.
    teamOnly,
};

std::string_view requirementName(PeerRequirement requirement);  // "identifier and team", "team only"
std::optional<PeerRequirement> peerRequirementNamed(std::string_view name);

// The executables a requirement admits, in the given installation.
std::vector<std::filesystem::path> admittedExecutables(PeerRequirement requirement, const InstallLayout& layout);

// The requirement of the service's listener.
PeerRequirement codeSigningRequirement();
// The requirement of the filter's listener.
PeerRequirement filterCodeSigningRequirement();

// The per-call check of the filter's two plan methods: the caller's
// effective user id must be 0.
inline constexpr std::string_view rootOnlyCheckName = "only root may read or change the plan";

}  // namespace kestrand
