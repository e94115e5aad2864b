/*
 * Names the peer requirements and maps each to the executables it admits in an install layout. The
 * last two functions fix the choices: one admits the app alone, the other all three programs.
 */
#include "messages/PeerRequirement.h"

namespace kestrand {

std::string_view requirementName(PeerRequirement requirement) {
    switch (requirement) {
        case PeerRequirement::identifierAndTeam: return "identifier and team";
        case PeerRequirement::teamOnly: return "team only";
    }
    return "identifier and team";
}

std::optional<PeerRequirement> peerRequirementNamed(std::string_view name) {
    for (auto requirement : {PeerRequirement::identifierAndTeam, PeerRequirement::teamOnly}) {
        if (requirementName(requirement) == name) return requirement;
    }
    return std::nullopt;
}

std::vector<std::filesystem::path> admittedExecutables(PeerRequirement requirement, const InstallLayout& layout) {
    // The paths come from the layout passed in, so the same requirement admits different files
    // under another prefix.
    if (requirement == PeerRequirement::identifierAndTeam) return {layout.appExecutable()};
    return {layout.appExecutable(), layout.daemonExecutable(), layout.filterExecutable()};
}

PeerRequirement codeSigningRequirement() { return PeerRequirement::identifierAndTeam; }

PeerRequirement filterCodeSigningRequirement() { return PeerRequirement::teamOnly; }

}  // namespace kestrand
