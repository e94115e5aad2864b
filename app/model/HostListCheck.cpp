/*
 * Checks the text of a host list and reports what breaks its rules. check() first tests the file
 * as a whole, then passes each line to lineProblem() along with the last good line before it.
 */
#include "app/model/HostListCheck.h"

#include "app/model/WebsiteAddress.h"
#include "platform/Text.h"

namespace kestrand {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// Gives the first reason that applies, or an empty string for a good line. An empty previous means
// that no good line has come yet, so repeats and order are not tested.
std::string lineProblem(std::string_view line, std::string_view previous) {
    if (line.find('\r') != std::string_view::npos) return "has a carriage return";
    if (line.find(byteOrderMark) != std::string_view::npos) return "has a byte order mark";
    if (text::trimmed(line).empty()) return "is blank";
    const auto reading = WebsiteAddress::read(line);
    // The line must come back from reading unchanged and alone, so one that reading would rewrite,
    // split or skip fails.
    if (reading.addresses.size() != 1 || reading.addresses.front() != line || !reading.skipped.empty()) {
        return "is not one bare valid host";
    }
    if (!previous.empty() && line == previous) return "repeats the line before it";
    if (!previous.empty() && line < previous) return "is not in sorted order";
    return {};
}

}  // namespace

std::vector<HostListCheck::Problem> HostListCheck::check(std::string_view text) {
    std::vector<Problem> problems;
    if (text.empty()) return {{0, "is empty"}};
    if (!text::isValidUtf8(text)) return {{0, "is not UTF-8"}};
    if (text.back() != '\n') problems.push_back({0, "does not end with a line feed"});

    std::string_view previous;
    std::size_t number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const auto line = text.substr(start, end - start);
        ++number;
        if (auto reason = lineProblem(line, previous); !reason.empty()) {
            problems.push_back({number, std::move(reason)});
        } else {
            // Only good lines become the measure for the next. In a.com, c.com, b.com, d.com just
            // b.com is reported, because d.com is compared with c.com.
            previous = line;
        }
        start = end + 1;
    }
    return problems;
}

}  // namespace kestrand
