/*
 * Turns the text form of a peer requirement into a kind with a uid or a path, and checks a peer's
 * record against it. parse() validates and then goes through the same factories that code can call
 * directly. refusal() decides by kind and gives the reason as text, with nullopt meaning admitted;
 * the two prefix kinds share installedProgramRefusal(). Nothing here looks at the process or the
 * file system: the checks compare what the PeerInfo already holds.
 */
#include "platform/ipc/PeerRequirement.h"

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <stdexcept>
#include <vector>

namespace kestrand::ipc {

namespace {

// "/opt/kestrand//" becomes "/opt/kestrand", while "/" stays as it is, so a path that was not
// empty never becomes empty.
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// `form` is the whole requirement text and serves only the error message; `text` is the part after
// the colon.
std::string absolutePath(std::string_view text, std::string_view form) {
    if (text.empty() || text.front() != '/') {
        throw std::invalid_argument(fmt::format("The peer requirement \"{}\" needs an absolute path.", form));
    }
    return withoutTrailingSlashes(std::string(text));
}

// The root prefix is a case of its own: "//bin/kestrand" would not equal the path "/bin/kestrand"
// in the exact comparison later.
std::string join(const std::string& prefix, std::string_view rest) {
    return prefix == "/" ? fmt::format("/{}", rest) : fmt::format("{}/{}", prefix, rest);
}

}  // namespace

PeerRequirement PeerRequirement::any() { return {Kind::any, 0, {}}; }

PeerRequirement PeerRequirement::uid(uid_t uid) { return {Kind::uid, uid, {}}; }

PeerRequirement PeerRequirement::executable(std::string path) { return {Kind::executable, 0, std::move(path)}; }

PeerRequirement PeerRequirement::identifierAndTeam(std::string prefix) {
    return {Kind::identifierAndTeam, 0, withoutTrailingSlashes(std::move(prefix))};
}

PeerRequirement PeerRequirement::teamOnly(std::string prefix) {
    return {Kind::teamOnly, 0, withoutTrailingSlashes(std::move(prefix))};
}

PeerRequirement PeerRequirement::parse(std::string_view text) {
    if (text == "any") return any();
    // Only the first colon splits, so a path may hold more of them: "exe:/opt/a:b" gives the path
    // "/opt/a:b".
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        throw std::invalid_argument(fmt::format(
            "The peer requirement \"{}\" is none of any, uid:<n>, exe:<path>, app:<prefix>, team:<prefix>.", text));
    }
    const std::string_view form = text.substr(0, colon);
    const std::string_view value = text.substr(colon + 1);
    if (form == "uid") {
        unsigned long long n = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        // The number must fill the whole value: "12x" stops early at the x, "-1" does not parse as
        // unsigned, and a number too big for n sets ec. With a 32-bit uid_t, 4294967294 is the
        // largest id accepted.
        if (value.empty() || ec != std::errc{} || end != value.data() + value.size() ||
            n > std::numeric_limits<uid_t>::max() - 1) {  // (uid_t)-1 means "no user"
            throw std::invalid_argument(fmt::format("The peer requirement \"{}\" needs a user id.", text));
        }
        return uid(static_cast<uid_t>(n));
    }
    if (form == "exe") return executable(absolutePath(value, text));
    if (form == "app") return identifierAndTeam(absolutePath(value, text));
    if (form == "team") return teamOnly(absolutePath(value, text));
    throw std::invalid_argument(fmt::format(
        "The peer requirement \"{}\" is none of any, uid:<n>, exe:<path>, app:<prefix>, team:<prefix>.", text));
}

std::optional<std::string> PeerRequirement::refusal(const PeerInfo& peer) const {
    switch (kind_) {
        case Kind::any:
            return std::nullopt;
        case Kind::uid:
            if (peer.uid == uid_) return std::nullopt;
            return fmt::format("user {} is not user {}", peer.uid, uid_);
        case Kind::executable:
            if (!peer.executable) return std::string("its executable is unknown");
            if (peer.executable->path == path_) return std::nullopt;
            return fmt::format("{} is not {}", peer.executable->path, path_);
        case Kind::identifierAndTeam:
            return installedProgramRefusal(peer, true);
        case Kind::teamOnly:
            return installedProgramRefusal(peer, false);
    }
    // Reached only if kind_ holds none of the enumerators; such a requirement admits nobody.
    return std::string("the requirement is unknown");
}

// Checks run from path to owner to mode, and the first that fails gives the reason. `appOnly`
// narrows the list of programs but leaves the file checks the same.
std::optional<std::string> PeerRequirement::installedProgramRefusal(const PeerInfo& peer, bool appOnly) const {
    if (!peer.executable) return std::string("its executable is unknown");
    const PeerExecutable& exe = *peer.executable;
    std::vector<std::string> programs{join(path_, "bin/kestrand")};
    if (!appOnly) {
        programs.push_back(join(path_, "libexec/kestrand-daemon"));
        programs.push_back(join(path_, "libexec/kestrand-filter"));
    }
    bool installed = false;
    // Whole paths are compared, so with prefix "/usr" a peer at "/usr/bin/kestrand-old" does not
    // match "/usr/bin/kestrand".
    for (const auto& program : programs) installed = installed || exe.path == program;
    if (!installed) return fmt::format("{} is not an installed Kestrand program of {}", exe.path, path_);
    // A program file that someone else may write is no proof of who runs.
    if (exe.owner != 0) return fmt::format("{} is owned by user {}, not root", exe.path, exe.owner);
    // 022 picks the write bits of group and others: 0755 leaves 0 and passes, 0775 leaves 020 and
    // is refused.
    if ((exe.mode & 022) != 0) return fmt::format("{} is writable by group or others (mode {:o})", exe.path, exe.mode);
    return std::nullopt;
}

std::string PeerRequirement::text() const {
    switch (kind_) {
        case Kind::any:
            return "any";
        case Kind::uid:
            return fmt::format("uid:{}", uid_);
        case Kind::executable:
            return "exe:" + path_;
        case Kind::identifierAndTeam:
            return "app:" + path_;
        case Kind::teamOnly:
            return "team:" + path_;
    }
    return "any";
}

}  // namespace kestrand::ipc
