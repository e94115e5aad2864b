#pragma once
// What an HTTP/1.x server reads from the bytes its client sent: the host of
// every request whose head arrived whole, and where in the bytes the
// request starts, one request after the other on a kept-alive connection.
// It reads as a strict server does (a malformed request line or header, a
// folded header line or a second Host header ends the connection with an
// error), takes the host of an absolute-form target over the Host header,
// and stops at a body it cannot frame by a Content-Length alone: where a
// server might read on, this reader does not, so that the target it serves
// fails only on requests some server really reads.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrand::fuzz {

namespace httpdetail {

inline bool isTokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

inline std::string lowered(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

inline std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// "name:port" or "[v6]:port" without the port.
inline std::string withoutPort(std::string_view host) {
    if (!host.empty() && host.front() == '[') return std::string(host);
    auto colon = host.rfind(':');
    if (colon == std::string_view::npos) return std::string(host);
    for (auto c : host.substr(colon + 1))
        if (c < '0' || c > '9') return std::string(host);
    return std::string(host.substr(0, colon));
}

// The next line (LF or CRLF ended) from `at`; none when it has not all come.
inline std::optional<std::string_view> nextLine(std::string_view text, std::size_t& at) {
    auto end = text.find('\n', at);
    if (end == std::string_view::npos) return std::nullopt;
    auto line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = end + 1;
    return line;
}

}  // namespace httpdetail

struct HttpRequestAsked {
    std::size_t start;  // of its request line
    std::string host;
};

inline std::vector<HttpRequestAsked> httpRequestsAsked(std::span<const std::uint8_t> bytes) {
    using namespace httpdetail;
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::vector<HttpRequestAsked> hosts;
    std::size_t at = 0;
    for (int requests = 0; requests < 256; ++requests) {
        // Empty lines before a request line are passed over.
        while (at < text.size() && (text[at] == '\r' || text[at] == '\n')) ++at;
        const std::size_t start = at;
        auto requestLine = nextLine(text, at);
        if (!requestLine) return hosts;
        auto firstSpace = requestLine->find(' ');
        auto lastSpace = requestLine->rfind(' ');
        if (firstSpace == std::string_view::npos || firstSpace == 0 || lastSpace == firstSpace) return hosts;
        auto method = requestLine->substr(0, firstSpace);
        for (auto c : method)
            if (!((c >= 'A' && c <= 'Z') || c == '_' || c == '-')) return hosts;
        auto target = requestLine->substr(firstSpace + 1, lastSpace - firstSpace - 1);
        auto version = requestLine->substr(lastSpace + 1);
        if (target.empty() || target.find(' ') != std::string_view::npos) return hosts;
        if (version != "HTTP/1.1" && version != "HTTP/1.0") return hosts;

        std::optional<std::string> hostHeader;
        std::optional<std::size_t> contentLength;
        bool framedOtherwise = false;
        bool close = version == "HTTP/1.0";
        for (;;) {
            auto line = nextLine(text, at);
            if (!line) return hosts;  // the head has not all come
            if (line->empty()) break;
            if (line->front() == ' ' || line->front() == '\t') return hosts;
            auto colon = line->find(':');
            if (colon == std::string_view::npos || colon == 0) return hosts;
            auto name = line->substr(0, colon);
            for (auto c : name)
                if (!isTokenChar(c)) return hosts;
            auto value = trimmed(line->substr(colon + 1));
            auto lowerName = lowered(name);
            if (lowerName == "host") {
                if (hostHeader) return hosts;
                hostHeader = std::string(value);
            } else if (lowerName == "content-length") {
                if (value.empty() || contentLength) return hosts;
                std::size_t length = 0;
                for (auto c : value) {
                    if (c < '0' || c > '9' || length > (std::size_t{1} << 40)) return hosts;
                    length = length * 10 + static_cast<std::size_t>(c - '0');
                }
                contentLength = length;
            } else if (lowerName == "transfer-encoding") {
                framedOtherwise = true;
            } else if (lowerName == "connection") {
                auto option = lowered(value);
                if (option == "close") close = true;
                if (option == "keep-alive") close = false;
            }
        }
        std::optional<std::string> host;
        auto lowerTarget = lowered(target);
        for (std::string_view scheme : {"http://", "https://"}) {
            if (!lowerTarget.starts_with(scheme)) continue;
            auto authority = target.substr(scheme.size());
            authority = authority.substr(0, authority.find_first_of("/?#"));
            if (auto atSign = authority.rfind('@'); atSign != std::string_view::npos)
                authority.remove_prefix(atSign + 1);
            host = withoutPort(authority);
        }
        if (!host && hostHeader) host = withoutPort(*hostHeader);
        if (!host) {
            if (version == "HTTP/1.1") return hosts;  // a 1.1 request without a host is refused
        } else {
            hosts.push_back(HttpRequestAsked{start, *host});
        }
        if (close || framedOtherwise) return hosts;
        if (contentLength) {
            if (*contentLength > text.size() - at) return hosts;
            at += *contentLength;
        }
    }
    return hosts;
}

}  // namespace kestrand::fuzz
