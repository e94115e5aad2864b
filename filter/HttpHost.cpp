#include "filter/HttpHost.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrand {

namespace {

// The most that Content-Length may say; more is not a request body.
constexpr std::size_t largestBody = std::size_t{1} << 48;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isSpace(char c) { return isRequestLineSpace(static_cast<std::uint8_t>(c)); }

// Whether a line holds a request line as the most lenient servers split it
// (Python's http.server splits at any white space, the last word names the
// version): a method in capitals and a version with anything between.
bool looksLikeRequestLine(std::string_view line);

// Whether two words make a request line without a version, which servers
// still take (HTTP/0.9: nginx for an absolute target, Python's http.server
// for a GET, reading the fields after it all the same).
bool isVersionlessRequest(const std::vector<std::string_view>& words);

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool equalsLower(std::string_view a, std::string_view lowerB) {
    return std::equal(a.begin(), a.end(), lowerB.begin(), lowerB.end(),
                      [](char x, char y) { return lower(x) == y; });
}

// "HTTP/" in any case: Apache set to be lenient takes "http/1.1".
bool isVersion(std::string_view word) { return word.size() >= 5 && equalsLower(word.substr(0, 5), "http/"); }

bool isDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A reg-name or IPv4 literal as RFC 3986 allows it (unreserved,
// percent-encoded and sub-delimiters), and bytes above 127 as some servers
// take them; nothing that could end or change the name on a server.
bool isNameCharacter(char c) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) return true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~%!$&'()*+,;=").find(c) != std::string_view::npos;
}

std::string latin1ToUtf8(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size());
    for (char c : latin1) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

// "name", "name:port" or "[literal]" with an optional ":port": the name
// (a bracketed literal keeps its brackets); nothing when it is anything else.
std::optional<std::string> hostOf(std::string_view value) {
    if (value.starts_with('[')) {
        auto close = value.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        auto rest = value.substr(close + 1);
        if (!rest.empty() && !(rest.starts_with(':') && (rest.size() == 1 || isDigits(rest.substr(1)))))
            return std::nullopt;
        auto literal = value.substr(1, close - 1);
        bool literalCharacters = !literal.empty() && std::all_of(literal.begin(), literal.end(), [](char c) {
            return isNameCharacter(c) || c == ':';
        });
        if (!literalCharacters) return std::nullopt;
        return std::string(value.substr(0, close + 1));
    }
    auto name = value;
    if (auto colon = value.rfind(':'); colon != std::string_view::npos) {
        auto port = value.substr(colon + 1);
        if (!port.empty() && !isDigits(port)) return std::nullopt;
        name = value.substr(0, colon);
    }
    if (name.empty() || !std::all_of(name.begin(), name.end(), isNameCharacter)) return std::nullopt;
    return latin1ToUtf8(name);
}

// The host an absolute-form or authority-form request target names.
// Nothing to name for origin form ("/…", "*"); a target that names a host
// badly is unreadable, said by `bad`.
std::optional<std::string> targetHost(std::string_view method, std::string_view target, bool& bad) {
    std::string_view authority;
    if (method == "CONNECT") {
        authority = target;
    } else if (auto scheme = target.find("://"); scheme != std::string_view::npos && !target.starts_with('/')) {
        authority = target.substr(scheme + 3);
        authority = authority.substr(0, authority.find_first_of("/?#"));
    } else {
        return std::nullopt;
    }
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    auto host = hostOf(authority);
    if (!host) bad = true;
    return host;
}

// Walks the request, line by line, as a server reads it.
class RequestReader {
public:
    RequestReader(std::string_view text, bool following, ReadingProgress* progress)
        : text_(text), following_(following), progress_(progress) {}

    PeekResult read() {
        // A head that was still coming when these bytes were last read:
        // its lines are not walked again.
        if (progress_ && progress_->headNext != 0 && progress_->headScanned <= text_.size()) {
            std::size_t at = progress_->headNext;
            names_ = progress_->names;
            contentLength_ = progress_->contentLength;
            chunked_ = progress_->chunked;
            scanFrom_ = progress_->headScanned;
            progress_->headNext = 0;
            return readHeaders(at, progress_->lastWasHost);
        }
        if (progress_) progress_->headNext = 0;
        std::size_t at = 0;
        // Empty lines (nginx) and blanks (Python's http.server) before it.
        while (at < text_.size() && (text_[at] == '\r' || text_[at] == '\n' || isSpace(text_[at]))) ++at;
        auto requestLine = lineAt(at);
        if (!requestLine) return waitForHeader();
        auto words = requestWords(*requestLine);
        // Other text protocols start with a capital word too (SMTP's EHLO,
        // FTP's USER): only an HTTP request line makes the bytes HTTP. On a
        // connection that carried a request already, a server reads the
        // next line as a request whatever it holds: what cannot be told is
        // unreadable.
        bool requestLine3 = words.size() == 3 && isVersion(words[2]);
        if (!requestLine3 && (following_ || (words.size() > 3 && isVersion(words.back())) ||
                              isVersionlessRequest(words)))
            return PeekResult::unreadable(names_);
        if (!requestLine3) return PeekResult::giveUp();
        if (!readTarget(words[0], words[1])) return PeekResult::unreadable(names_);
        return readHeaders(at, false);
    }

private:
    PeekResult readHeaders(std::size_t at, bool lastWasHost) {
        for (;;) {
            const std::size_t lineStart = at;
            auto line = lineAt(at);
            if (!line) return waitForHeaderFrom(lineStart, lastWasHost);
            if (line->empty()) break;
            // A CR that ends no line ends one for some servers (Python's
            // header parser splits there), so what follows it may be a
            // field that this reading would take for part of a value.
            if (line->find('\r') != std::string_view::npos) return PeekResult::unreadable(names_);
            if (isBlank(line->front())) {
                // A folded line continues the one before it.
                if (lastWasHost) return PeekResult::unreadable(names_);
                continue;
            }
            if (!readHeader(*line, lastWasHost)) return PeekResult::unreadable(names_);
        }
        if (at > httpLongestHeaderBlock) return PeekResult::unreadable(names_);
        return readBody(at);
    }

    // Waits for the head's end, noting where the next reading goes on.
    PeekResult waitForHeaderFrom(std::size_t lineStart, bool lastWasHost) const {
        if (progress_ && text_.size() < httpLongestHeaderBlock) {
            progress_->headNext = lineStart;
            progress_->headScanned = text_.size();
            progress_->names = names_;
            progress_->contentLength = contentLength_;
            progress_->chunked = chunked_;
            progress_->lastWasHost = lastWasHost;
        }
        return waitForHeader();
    }

    // The line that starts at `at`, without its CR LF or LF, moving `at`
    // past it; nothing while its end has not come.
    std::optional<std::string_view> lineAt(std::size_t& at) const {
        auto end = text_.find('\n', std::max(at, scanFrom_));
        if (end == std::string_view::npos) return std::nullopt;
        auto line = text_.substr(at, end - at);
        if (line.ends_with('\r')) line.remove_suffix(1);
        at = end + 1;
        return line;
    }

    // needMore counts the fewest bytes that can change the reading: the
    // next one may end the line or the block that is waited for.
    PeekResult waitForHeader() const {
        if (text_.size() >= httpLongestHeaderBlock) return PeekResult::unreadable(names_);
        return PeekResult::needMore(text_.size() + 1, names_);
    }

    PeekResult waitForBody() const {
        if (text_.size() >= httpReadLimit) return PeekResult::unreadable(names_);
        return PeekResult::needMore(text_.size() + 1, names_);
    }

public:
    // Split as Python's str.split() splits a line decoded as ISO 8859-1.
    static std::vector<std::string_view> requestWords(std::string_view line) {
        std::vector<std::string_view> words;
        while (true) {
            while (!line.empty() && isSpace(line.front())) line.remove_prefix(1);
            if (line.empty()) break;
            std::size_t end = 0;
            while (end < line.size() && !isSpace(line[end])) ++end;
            words.push_back(line.substr(0, end));
            line.remove_prefix(end);
        }
        return words;
    }

private:

    bool readTarget(std::string_view method, std::string_view target) {
        bool bad = false;
        if (auto host = targetHost(method, target, bad)) names_.push_back(std::move(*host));
        return !bad;
    }

    bool readHeader(std::string_view line, bool& isHost) {
        isHost = false;
        auto colon = line.find(':');
        if (colon == std::string_view::npos) return true;  // not a field: servers ignore or refuse it
        auto rawName = line.substr(0, colon);
        auto name = trimmed(rawName);
        auto value = trimmed(line.substr(colon + 1));
        bool framing = equalsLower(name, "host") || equalsLower(name, "content-length") ||
                       equalsLower(name, "transfer-encoding");
        // "Host :" is refused by some servers and taken by others.
        if (framing && name.size() != rawName.size()) return false;
        if (equalsLower(name, "host")) {
            isHost = true;
            auto host = hostOf(value);
            if (!host) return false;
            names_.push_back(std::move(*host));
        } else if (equalsLower(name, "content-length")) {
            if (!isDigits(value) || value.size() > 15) return false;
            auto length = std::stoull(std::string(value));
            if (contentLength_ && *contentLength_ != length) return false;
            contentLength_ = length;
        } else if (equalsLower(name, "transfer-encoding")) {
            auto last = value.substr(value.rfind(',') == std::string_view::npos ? 0 : value.rfind(',') + 1);
            if (!equalsLower(trimmed(last), "chunked")) return false;
            chunked_ = true;
        }
        return true;
    }

    PeekResult readBody(std::size_t headerEnd) {
        // Both framings: servers differ on which one counts (some take the
        // length and read the chunks as the next request), so where the
        // next request starts cannot be told.
        if (chunked_ && contentLength_) return PeekResult::unreadable(names_);
        if (chunked_) return readChunks(headerEnd);
        std::size_t length = contentLength_.value_or(0);
        if (length > largestBody) return PeekResult::unreadable(names_);
        if (length == 0) return PeekResult::readOn(headerEnd, names_);
        return readBodyStart(headerEnd, length);
    }

    // A server that takes no body for the request (many leave a GET's
    // unread) reads the body as the next request: a body that starts like
    // one is read as one, from its own first byte. Any other passes unread.
    PeekResult readBodyStart(std::size_t headerEnd, std::size_t length) {
        auto body = text_.substr(headerEnd, length);
        auto start = std::min(body.find_first_not_of(bodyLead()), body.size());
        auto lineEnd = body.find('\n', start);
        // A body that starts like a request: a server that reads the body
        // (nginx, Apache, Python for a POST) reads the next request after
        // it, one that leaves it unread reads it as the next request. Where
        // the next request starts cannot be told.
        if (lineEnd != std::string_view::npos) {
            if (!looksLikeRequestLine(body.substr(start, lineEnd - start)))
                return PeekResult::readOn(headerEnd + length, names_);
            return PeekResult::unreadable(names_);
        }
        // No line end yet: a body that is not a method's start is no
        // request; one that is may end its line in the bytes after it.
        if (!mayStartRequest(body.substr(start))) return PeekResult::readOn(headerEnd + length, names_);
        if (body.size() == length) return PeekResult::unreadable(names_);
        if (text_.size() >= httpReadLimit) return PeekResult::unreadable(names_);
        return PeekResult::needMore(text_.size() + 1, names_);
    }

    static std::string_view bodyLead() { return std::string_view(" \t\r\n\x0b\x0c\x1c\x1d\x1e\x1f\x85\xa0", 12); }

    // Whether the text can be the start of a method and what follows it:
    // capital letters up to the first white space, or only some of them
    // so far.
    static bool mayStartRequest(std::string_view text) {
        if (text.empty()) return true;
        for (char c : text) {
            if (isSpace(c)) return true;
            if (!((c >= 'A' && c <= 'Z') || c == '-' || c == '_')) return false;
        }
        return true;
    }

    PeekResult readChunks(std::size_t at) {
        for (;;) {
            auto sizeLine = lineAt(at);
            if (!sizeLine) return waitForBody();
            auto digits = sizeLine->substr(0, sizeLine->find(';'));
            digits = trimmed(digits);
            if (digits.empty() || digits.size() > 12 ||
                !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
                return PeekResult::unreadable(names_);
            auto size = std::stoull(std::string(digits), nullptr, 16);
            if (size == 0) break;
            if (at + size + 2 > httpReadLimit) return PeekResult::unreadable(names_);
            if (text_.size() < at + size + 1) return waitForBody();
            at += size;
            auto end = lineAt(at);  // the CR LF after the data
            if (!end) return waitForBody();
            if (!end->empty()) return PeekResult::unreadable(names_);
        }
        for (;;) {  // trailer fields up to an empty line
            auto line = lineAt(at);
            if (!line) return waitForBody();
            if (line->empty()) break;
        }
        if (at > httpReadLimit) return PeekResult::unreadable(names_);
        return PeekResult::readOn(at, names_);
    }

    std::string_view text_;
    bool following_ = false;
    ReadingProgress* progress_ = nullptr;
    // No line end before it: the bytes were searched already.
    std::size_t scanFrom_ = 0;
    std::vector<std::string> names_;
    std::optional<std::size_t> contentLength_;
    bool chunked_ = false;
};

bool isMethod(std::string_view word) {
    return !word.empty() &&
           std::all_of(word.begin(), word.end(), [](char c) { return (c >= 'A' && c <= 'Z') || c == '-' || c == '_'; });
}

bool looksLikeRequestLine(std::string_view line) {
    auto words = RequestReader::requestWords(line);
    if (isVersionlessRequest(words)) return true;
    if (words.size() < 3 || !isVersion(words.back())) return false;
    return isMethod(words[0]);
}

bool isVersionlessRequest(const std::vector<std::string_view>& words) {
    if (words.size() != 2 || !isMethod(words[0])) return false;
    return words[0] == "GET" || words[1].starts_with('/') || words[1].find("://") != std::string_view::npos;
}

std::string_view textOf(std::span<const std::uint8_t> bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

bool isRequestLineSpace(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0x0b || c == 0x0c || (c >= 0x1c && c <= 0x1f) ||
           c == 0x85 || c == 0xa0;
}

PeekResult httpHost(std::span<const std::uint8_t> bytes, ReadingProgress* progress) {
    return RequestReader(textOf(bytes), false, progress).read();
}

PeekResult httpFollowingRequest(std::span<const std::uint8_t> bytes, ReadingProgress* progress) {
    return RequestReader(textOf(bytes), true, progress).read();
}

}  // namespace kestrand
