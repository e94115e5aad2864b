/*
 * Gets from the text of a desktop entry to the program it starts, undoing two layers of quoting in
 * a fixed order. execValue finds the line and resolves the file's string escapes; program expects
 * that result and resolves the command line's own quotes. No state is kept between calls, and a
 * missing or unusable value comes back as an empty optional. A separate helper shortens file IDs.
 */
#include "daemon/DesktopExec.h"

#include <vector>

namespace kestrand {

namespace {

constexpr std::string_view desktopSuffix = ".desktop";

// The result is a view into the caller's text and must not outlive it.
std::string_view trimmedSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The escapes of a desktop entry's string values: \s \n \t \r \\.
std::string unescapedValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash in last place has no partner and is kept, which also keeps the ++i below in
        // range.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out.push_back(value[i]);
            continue;
        }
        const char next = value[++i];
        switch (next) {
        case 's': out.push_back(' '); break;
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        case '\\': out.push_back('\\'); break;
        default:
            // An unknown escape keeps its backslash, so \" reaches program() intact. In the file,
            // \\$ becomes \$ here and $ there.
            out.push_back('\\');
            out.push_back(next);
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> DesktopExec::execValue(std::string_view fileText) {
    bool inEntryGroup = false;
    std::size_t start = 0;
    // Stops once start passes the end, as substr would throw there; the last line needs no
    // newline.
    while (start <= fileText.size()) {
        std::size_t end = fileText.find('\n', start);
        if (end == std::string_view::npos) end = fileText.size();
        const std::string_view line = trimmedSpaces(fileText.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any other group header switches this off again, so its Exec keys are skipped.
            inEntryGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntryGroup) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        if (trimmedSpaces(line.substr(0, equals)) != "Exec") continue;
        std::string value = unescapedValue(trimmedSpaces(line.substr(equals + 1)));
        // The first Exec key decides: an empty one ends the search.
        if (value.empty()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

std::optional<std::string> DesktopExec::program(std::string_view exec) {
    std::size_t at = 0;
    while (at < exec.size() && (exec[at] == ' ' || exec[at] == '\t')) ++at;
    if (at == exec.size()) return std::nullopt;
    std::string argument;
    if (exec[at] == '"') {
        // Inside quotes a backslash escapes ", `, $ and itself.
        for (++at; at < exec.size(); ++at) {
            const char ch = exec[at];
            if (ch == '"') return argument.empty() ? std::nullopt : std::optional<std::string>(argument);
            if (ch == '\\' && at + 1 < exec.size()) {
                const char next = exec[at + 1];
                if (next == '"' || next == '`' || next == '$' || next == '\\') {
                    argument.push_back(next);
                    ++at;
                    continue;
                }
            }
            argument.push_back(ch);
        }
        return std::nullopt;  // no closing quote
    }
    while (at < exec.size() && exec[at] != ' ' && exec[at] != '\t') argument.push_back(exec[at++]);
    // front() is valid: the scan stopped at a character that is not blank, so argument holds at
    // least that one.
    if (argument.front() == '%') return std::nullopt;
    return argument;
}

std::string DesktopExec::withoutDesktopSuffix(std::string_view desktopFileID) {
    // Strictly longer, so a bare ".desktop" stays whole instead of becoming empty.
    if (desktopFileID.size() > desktopSuffix.size() && desktopFileID.ends_with(desktopSuffix)) {
        desktopFileID.remove_suffix(desktopSuffix.size());
    }
    return std::string(desktopFileID);
}

}  // namespace kestrand
