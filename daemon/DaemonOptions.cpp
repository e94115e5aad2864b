/*
 * Turns the argument list into a DaemonOptions value and refuses whatever does not read, before
 * anything is started. parse() goes through the arguments once, and the helpers check and convert
 * each value. An option that was not given stays empty, which leaves the choice of a default to
 * the code that uses it.
 */
#include "daemon/DaemonOptions.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "platform/ipc/PeerRequirement.h"

namespace kestrand {

std::string_view DaemonOptions::usage() {
    return "usage: kestrand-daemon [--state-dir DIR] [--socket PATH] [--filter-socket PATH] [--prefix DIR]\n"
           "                       [--client-requirement TEXT] [--refresh-interval SECONDS]\n"
           "                       [--update-interval SECONDS] [--read-timeout SECONDS] [--log-stderr] [--help]\n";
}

// Converts seconds to whole milliseconds: "1.5" gives 1500, and the limits give 10 and 86400000.
std::chrono::milliseconds DaemonOptions::interval(std::string_view name, std::string_view text) {
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The end check refuses trailing text such as "30s". from_chars also reads "nan", which would
    // pass both range comparisons because they are false for it, so isfinite() is needed.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) || seconds < 0.01 ||
        seconds > 86400) {
        throw std::invalid_argument(
            fmt::format("{} takes a number of seconds from 0.01 to 86400, not \"{}\".", name, text));
    }
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(seconds * 1000)));
}

// Works on the text only and does not look at the disk: "/run/a/../b" becomes "/run/b", and
// symbolic links are not resolved.
std::filesystem::path DaemonOptions::absolutePath(std::string_view name, std::string_view text) {
    const std::filesystem::path path(text);
    if (!path.is_absolute()) throw std::invalid_argument(fmt::format("{} takes an absolute path, not \"{}\".", name, text));
    return path.lexically_normal();
}

// An option given twice keeps its last value, since each one simply assigns its field.
DaemonOptions DaemonOptions::parse(const std::vector<std::string>& arguments) {
    DaemonOptions options;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        std::string name = arguments[index];
        std::optional<std::string> value;
        // Cuts at the first "=", so a value may contain more of them. The value is copied out
        // before the name is shortened.
        if (const auto equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        if (name == "--help") {
            if (value) throw std::invalid_argument("--help takes no value.");
            // Reading goes on after this, so a bad argument behind --help still throws.
            options.help = true;
            continue;
        }
        if (name == "--log-stderr") {
            if (value) throw std::invalid_argument("--log-stderr takes no value.");
            options.logToStderr = true;
            continue;
        }
        // Called only in the branches of known options, so an unknown name is reported as such and
        // not as lacking a value. Without "=", it takes the next argument whatever it looks like
        // and moves the index past it: "--socket --help" makes "--help" the path, which
        // absolutePath() then refuses.
        const auto takeValue = [&]() -> std::string {
            if (!value) {
                if (index + 1 >= arguments.size()) throw std::invalid_argument(fmt::format("{} needs a value.", name));
                value = arguments[++index];
            }
            if (value->empty()) throw std::invalid_argument(fmt::format("{} needs a value.", name));
            return *value;
        };
        if (name == "--state-dir") {
            options.stateDir = absolutePath(name, takeValue());
        } else if (name == "--socket") {
            options.socketPath = absolutePath(name, takeValue()).string();
        } else if (name == "--filter-socket") {
            options.filterSocketPath = absolutePath(name, takeValue()).string();
        } else if (name == "--prefix") {
            options.prefix = absolutePath(name, takeValue());
        } else if (name == "--client-requirement") {
            const std::string text = takeValue();
            try {
                // The result is dropped; this only makes a bad requirement fail here, with the
                // option's name in the message. The text is kept and parsed again when the
                // listener is built.
                ipc::PeerRequirement::parse(text);
            } catch (const std::invalid_argument& e) {
                throw std::invalid_argument(fmt::format("--client-requirement: {}", e.what()));
            }
            options.clientRequirement = text;
        } else if (name == "--refresh-interval") {
            options.refreshInterval = interval(name, takeValue());
        } else if (name == "--update-interval") {
            options.updateInterval = interval(name, takeValue());
        } else if (name == "--read-timeout") {
            options.readTimeout = interval(name, takeValue());
        } else {
            throw std::invalid_argument(fmt::format("There is no option \"{}\".", name));
        }
    }
    return options;
}

}  // namespace kestrand
