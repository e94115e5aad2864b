/*
 * Builds, reads and removes the desktop entry that starts the app at login. Writing goes from the
 * executable's path through execArgument and entryText to an atomic file write, while isEnabled
 * parses whatever text is on disk, including edits by other programs. No state is cached, so each
 * call reflects the file as it is. Failures come back as sentences, not exceptions from the folder
 * or unlink calls.
 */
#include "app/core/linux/AutostartFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <unistd.h>

#include "messages/Identifiers.h"
#include "platform/AtomicFile.h"

namespace kestrand {

namespace fs = std::filesystem;

namespace {

// The result is a view into the caller's text and is valid only as long as that text. Stripping
// "\r" lets lines with CRLF endings match too.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

}  // namespace

fs::path AutostartFile::standardPath() {
    fs::path config;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // The base directory spec ignores a relative value.
    if (xdg && *xdg == '/') {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        // With HOME unset or empty the folder becomes /.config.
        config = fs::path(home && *home ? home : "/") / ".config";
    }
    return config / "autostart" / (std::string(ids::appBundleID) + ".desktop");
}

// Two passes, in the reverse of the order in which a reader undoes them. For /a$b the first gives
// "/a\$b" with its quotes, the second doubles the backslash to "/a\\$b". A backslash in the path
// thus ends up as four.
std::string AutostartFile::execArgument(const std::string& path) {
    std::string quoted = "\"";
    for (const char ch : path) {
        if (ch == '"' || ch == '`' || ch == '$' || ch == '\\') quoted.push_back('\\');
        if (ch == '%') quoted.push_back('%');  // a lone % would start a field code
        quoted.push_back(ch);
    }
    quoted.push_back('"');
    std::string value;
    for (const char ch : quoted) {
        if (ch == '\\') {
            value += "\\\\";
        } else if (ch == '\t') {
            value += "\\t";
        } else {
            value.push_back(ch);
        }
    }
    return value;
}

std::optional<std::string> AutostartFile::entryText(const std::string& executable, std::string* refusal) {
    // A line break would end the Exec line early and turn the rest of the path into a line of its
    // own.
    if (executable.find_first_of("\n\r") != std::string::npos) {
        if (refusal) *refusal = "The app's path holds a line break, so it cannot start at login.";
        return std::nullopt;
    }
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=Kestrand\n";
    text += "Exec=" + execArgument(executable) + " --background\n";
    text += "Icon=" + std::string(ids::appBundleID) + "\n";
    text += "Terminal=false\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    return text;
}

bool AutostartFile::isEnabledText(std::string_view text) {
    bool inEntry = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        // Without a final newline, end is npos: substr then takes the whole rest and the next
        // statement empties text, which ends the loop.
        const auto line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any other group heading switches this off again, so a Hidden key in a later group
            // has no effect.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        // Spaces around the equals sign are accepted, but the value must be exactly "true". An
        // entry with no such line, even an empty text, counts as on.
        if (trimmed(line.substr(0, equals)) == "Hidden" && trimmed(line.substr(equals + 1)) == "true") return false;
    }
    return true;
}

bool AutostartFile::isEnabled() const {
    // At most 1 MiB is asked for, and a read that reports an error counts as off.
    const auto read = AtomicFile::read(path_, 1024 * 1024);
    if (read.error) return false;
    return isEnabledText(read.contents);
}

std::optional<std::string> AutostartFile::write(const std::string& executable) const {
    std::string refusal;
    // The text is made first, so a refused path leaves the disk untouched.
    const auto text = entryText(executable, &refusal);
    if (!text) return refusal;
    std::error_code error;
    fs::create_directories(path_.parent_path(), error);
    if (error) return "The app cannot make the folder " + path_.parent_path().string() + ": " + error.message() + ".";
    if (auto failure = AtomicFile::write(path_, *text, 0644)) return failure->message;
    return std::nullopt;
}

std::optional<std::string> AutostartFile::remove() const {
    // An entry that is already gone counts as removed, so a repeated call succeeds.
    if (::unlink(path_.c_str()) == 0 || errno == ENOENT) return std::nullopt;
    return "The app cannot remove " + path_.string() + ": " + std::strerror(errno) + ".";
}

}  // namespace kestrand
