/*
 * Loads, removes and checks the filter's rules by running the iptables save and restore tools once
 * for each IP family. RulesetScript writes the scripts and judges the saved tables, while this
 * code runs the tools and turns their failures into text; an empty optional means success. Removal
 * works from what the save tool prints, not from remembered state, so it does not depend on this
 * object having installed anything.
 */
#include "filter/linux/IptablesRuleset.h"

#include <unistd.h>

#include <array>

#include <fmt/format.h>

namespace kestrand {

namespace {

// The first folder with an executable of that name wins, and PATH is not consulted.
std::string toolPath(const std::string& name) {
    for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        std::string path = folder + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return "/usr/sbin/" + name;  // fails when run, with the path named
}

std::string familyName(IpFamily family) { return family == IpFamily::v4 ? "IPv4" : "IPv6"; }

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::string failure(const std::string& tool, const CommandRunner::Result& result) {
    // The error stream is preferred; the output is the fallback for a tool that printed nothing
    // there.
    auto detail = trimmed(result.error.empty() ? result.output : result.error);
    if (result.status >= 0) return fmt::format("{} ends with status {}: {}", tool, result.status, detail);
    return fmt::format("{} fails: {}", tool, detail);
}

}  // namespace

IptablesTools IptablesTools::forBackend(Backend backend) {
    // The system backend has no suffix and gives iptables-restore, while nft gives
    // iptables-nft-restore.
    std::string suffix = backend == Backend::legacy ? "-legacy" : backend == Backend::nft ? "-nft" : "";
    return IptablesTools{toolPath("iptables" + suffix + "-restore"), toolPath("iptables" + suffix + "-save"),
                         toolPath("ip6tables" + suffix + "-restore"), toolPath("ip6tables" + suffix + "-save")};
}

std::optional<IptablesTools::Backend> IptablesTools::backendNamed(std::string_view name) {
    if (name == "system") return Backend::system;
    if (name == "legacy") return Backend::legacy;
    if (name == "nft") return Backend::nft;
    // An unknown name is not replaced by a default: the caller has to deal with it.
    return std::nullopt;
}

// The runner is held by reference and must outlive this object.
IptablesRuleset::IptablesRuleset(CommandRunner& runner, IptablesTools tools, RulesetSettings settings, bool withIpv6)
    : runner_(runner), tools_(std::move(tools)), settings_(settings), withIpv6_(withIpv6) {}

std::vector<IpFamily> IptablesRuleset::families() const {
    if (withIpv6_) return {IpFamily::v4, IpFamily::v6};
    return {IpFamily::v4};
}

const std::string& IptablesRuleset::restoreTool(IpFamily family) const {
    return family == IpFamily::v4 ? tools_.restore4 : tools_.restore6;
}

const std::string& IptablesRuleset::saveTool(IpFamily family) const {
    return family == IpFamily::v4 ? tools_.save4 : tools_.save6;
}

std::optional<std::string> IptablesRuleset::install() {
    // Loading with --noflush leaves existing rules in place, so old ones are cleared first. When
    // that fails, nothing is loaded.
    if (auto error = remove()) return error;
    for (auto family : families()) {
        if (auto error = restore(family, RulesetScript::install(family, settings_))) {
            // Half a ruleset would filter one family only: take it all back.
            remove();
            return fmt::format("The filter cannot load its {} rules: {}", familyName(family), *error);
        }
    }
    return std::nullopt;
}

// Goes on after a failure, so that trouble with one family does not keep the other's rules in
// place. Only the first error is returned.
std::optional<std::string> IptablesRuleset::remove() {
    std::optional<std::string> firstError;
    for (auto family : families()) {
        auto error = removeFamily(family);
        if (error && !firstError) firstError = fmt::format("The filter cannot remove its {} rules: {}", familyName(family), *error);
    }
    return firstError;
}

std::optional<std::string> IptablesRuleset::fault() {
    for (auto family : families()) {
        auto saved = runner_.run({saveTool(family)}, {});
        // A table that cannot be read is reported as a fault too, since nothing is then known
        // about its rules.
        if (!saved.succeeded()) return failure(saveTool(family), saved);
        if (auto fault = RulesetScript::fault(saved.output, family, settings_))
            return fmt::format("{} ({})", *fault, familyName(family));
    }
    return std::nullopt;
}

std::optional<std::string> IptablesRuleset::removeFamily(IpFamily family) {
    auto saved = runner_.run({saveTool(family)}, {});
    if (!saved.succeeded()) return failure(saveTool(family), saved);
    auto script = RulesetScript::removal(saved.output);
    // With nothing to take out, the restore tool is not run at all.
    if (script.empty()) return std::nullopt;
    return restore(family, script);
}

std::optional<std::string> IptablesRuleset::restore(IpFamily family, const std::string& script) {
    const auto& tool = restoreTool(family);
    // With -w the tool waits for the lock for a limited time when another program holds it.
    // Without --noflush the load would wipe the other rules in the tables it names.
    auto result = runner_.run({tool, "-w", std::to_string(lockWaitSeconds), "--noflush"}, script);
    if (!result.succeeded()) return failure(tool, result);
    return std::nullopt;
}

}  // namespace kestrand
