/*
 * Turns the arguments into a FilterOptions, or into a message at the first one it cannot use.
 * parse handles the flags without a value itself and looks up other names in the table from
 * valueOptions, whose setters check the text and write one field. A setter returns nullopt on
 * success; on failure it returns the message and leaves its field as it was. An option given twice
 * keeps the later value. Optional fields not named stay empty, which leaves the choice of a
 * default to the caller.
 */
#include "filter/linux/FilterOptions.h"

#include <charconv>
#include <functional>
#include <map>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

namespace kestrand {

namespace {

// Below one whole TLS record a single hello could never be read.
constexpr std::size_t heldBytesLeast = 16 * 1024;

using Setter = std::function<std::optional<std::string>(FilterOptions&, const std::string&)>;

std::optional<std::string> setSixteenBits(std::uint16_t& target, const char* what, const std::string& value) {
    unsigned number = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // from_chars stops at the first character it cannot use, so "80x" reads as 80 with `end` short
    // of the text; comparing `end` refuses it. Empty text and a leading sign or space are errors
    // already. The range test must come before the cast, which would turn 65536 into 0.
    if (error != std::errc() || end != value.data() + value.size() || number > 65535)
        return fmt::format("The {} \"{}\" is not a number from 0 to 65535.", what, value);
    target = static_cast<std::uint16_t>(number);
    return std::nullopt;
}

std::optional<std::string> setMask(FilterOptions& options, const std::string& value) {
    auto marks = FlowMarks::parse(value);
    // One message for two failures: text that is no number, and a number such as 0x3 with too few
    // bits for the marks.
    if (!marks) return fmt::format("The mark mask \"{}\" is not a number with at least three bits set.", value);
    options.marks = *marks;
    return std::nullopt;
}

std::optional<std::string> setAbsolutePath(std::optional<std::filesystem::path>& target, const char* what,
                                           const std::string& value) {
    std::filesystem::path path(value);
    // An empty value is not absolute either, so it is refused here. Whether the path exists is not
    // checked.
    if (!path.is_absolute()) return fmt::format("The {} \"{}\" is not an absolute path.", what, value);
    target = path;
    return std::nullopt;
}

std::optional<std::string> setSocket(FilterOptions& options, const std::string& value) {
    // Serves only for the check, since the field holds a string; the value is stored as it was
    // typed.
    std::optional<std::filesystem::path> path;
    if (auto error = setAbsolutePath(path, "socket path", value)) return error;
    options.socketPath = value;
    return std::nullopt;
}

std::optional<std::string> setRequirement(FilterOptions& options, const std::string& value) {
    try {
        options.peerRequirement = ipc::PeerRequirement::parse(value);
    } catch (const std::invalid_argument& e) {
        // Turns the exception into a message like those of the other setters, so that parse has
        // one way to report a bad value.
        return fmt::format("The peer requirement \"{}\" cannot be used: {}", value, e.what());
    }
    return std::nullopt;
}

std::optional<std::string> setIdleSeconds(FilterOptions& options, const std::string& value) {
    unsigned seconds = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // Zero is refused. A number too large for unsigned comes back as an error from from_chars, not
    // as a wrapped small value.
    if (error != std::errc() || end != value.data() + value.size() || seconds == 0 || seconds > 86400)
        return fmt::format("The idle time \"{}\" is not a number of seconds from 1 to 86400.", value);
    options.idleFlowSeconds = seconds;
    return std::nullopt;
}

std::optional<std::string> setHeldBytes(FilterOptions& options, const std::string& value) {
    std::size_t bytes = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), bytes);
    // The bound itself is accepted: 16384 passes, 16383 does not.
    if (error != std::errc() || end != value.data() + value.size() || bytes < heldBytesLeast)
        return fmt::format("The held-bytes bound \"{}\" is not a number of bytes of at least {}.", value,
                           heldBytesLeast);
    options.heldBytesTotal = bytes;
    return std::nullopt;
}

// A count of flows from 1 to a million.
std::optional<std::string> setFlowCount(std::optional<std::size_t>& target, const char* what,
                                        const std::string& value) {
    std::size_t count = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
    if (error != std::errc() || end != value.data() + value.size() || count == 0 || count > 1000000)
        return fmt::format("The {} bound \"{}\" is not a number from 1 to 1000000.", what, value);
    target = count;
    return std::nullopt;
}

std::optional<std::string> setBackend(FilterOptions& options, const std::string& value) {
    auto backend = IptablesTools::backendNamed(value);
    if (!backend) return fmt::format("The iptables backend \"{}\" is none of system, legacy, nft.", value);
    options.backend = *backend;
    return std::nullopt;
}

const std::map<std::string, Setter, std::less<>>& valueOptions() {
    // Built once, on the first call. Setters that serve several options take the field and its
    // name for the message, so a lambda binds both; the others fit Setter as they are.
    static const std::map<std::string, Setter, std::less<>> options = {
        {"--queue",
         [](FilterOptions& o, const std::string& v) { return setSixteenBits(o.queueNumber, "queue number", v); }},
        {"--reply-log-group",
         [](FilterOptions& o, const std::string& v) {
             return setSixteenBits(o.replyLogGroup, "reply log group", v);
         }},
        {"--mark-mask", setMask},
        {"--state-dir",
         [](FilterOptions& o, const std::string& v) { return setAbsolutePath(o.stateDirectory, "state folder", v); }},
        {"--socket", setSocket},
        {"--prefix",
         [](FilterOptions& o, const std::string& v) { return setAbsolutePath(o.installPrefix, "install prefix", v); }},
        {"--peer-requirement", setRequirement},
        {"--iptables", setBackend},
        {"--idle-flow-seconds", setIdleSeconds},
        {"--held-bytes-limit", setHeldBytes},
        {"--tracked-flows",
         [](FilterOptions& o, const std::string& v) { return setFlowCount(o.trackedFlows, "tracked-flow", v); }},
        {"--connection-names",
         [](FilterOptions& o, const std::string& v) { return setFlowCount(o.connectionNames, "connection-name", v); }},
    };
    return options;
}

}  // namespace

std::variant<FilterOptions, std::string> FilterOptions::parse(std::span<const std::string> arguments) {
    FilterOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        if (argument == "--help") {
            // Parsing goes on after this, so a wrong argument later in the line still gives an
            // error instead of the help.
            options.help = true;
            continue;
        }
        if (argument == "--no-ruleset") {
            options.installRuleset = false;
            continue;
        }
        if (argument == "--log-stderr") {
            options.logToStderr = true;
            continue;
        }
        // Without a '=' find returns npos and substr takes the whole argument; "--queue=5" gives
        // "--queue".
        std::string name(argument.substr(0, argument.find('=')));
        auto setter = valueOptions().find(name);
        if (setter == valueOptions().end()) return fmt::format("The option \"{}\" is unknown.", argument);
        std::string value;
        // A shorter name means that a '=' was there. "--queue=" therefore passes an empty value to
        // the setter and does not take the next argument.
        if (name.size() < argument.size()) {
            value = std::string(argument.substr(name.size() + 1));
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken whatever it looks like, and the loop skips it: "--queue
            // --help" gives the queue setter "--help", which it refuses.
            value = arguments[++i];
        } else {
            return fmt::format("The option \"{}\" needs a value.", name);
        }
        if (auto error = setter->second(options, value)) return *error;
    }
    return options;
}

std::string FilterOptions::usage() {
    return "usage: kestrand-filter [--queue N] [--reply-log-group N] [--mark-mask MASK] [--state-dir DIR]\n"
           "                       [--socket PATH]\n"
           "                       [--prefix DIR] [--peer-requirement REQUIREMENT]\n"
           "                       [--iptables system|legacy|nft] [--no-ruleset] [--idle-flow-seconds N]\n"
           "                       [--held-bytes-limit N] [--tracked-flows N] [--connection-names N]\n"
           "                       [--log-stderr]\n";
}

}  // namespace kestrand
