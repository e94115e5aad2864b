#include "platform/JsonText.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <system_error>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrand::json_text {

namespace {

constexpr char replacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Bytes that go through as they are, both ways: printable ASCII but for
// the quote and the backslash.
bool isPlain(unsigned char byte) { return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\'; }

// The bytes of a word that are not plain, without a branch per byte: a
// high bit, a byte below 0x20, a quote or a backslash, each found with the
// classic "has a zero byte" test, (v - 0x01..) & ~v & 0x80... That test
// may also mark bytes above a marked one, but the lowest mark is exact, so
// the first byte that is not plain is the lowest one marked.
std::uint64_t notPlainMarks(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    const std::uint64_t quotes = word ^ (ones * '"');
    const std::uint64_t backslashes = word ^ (ones * '\\');
    const std::uint64_t special = word | ((word - ones * 0x20) & ~word) | ((quotes - ones) & ~quotes) |
                                  ((backslashes - ones) & ~backslashes);
    return special & highs;
}

// The first byte at or after p that is not plain, or end: sixteen bytes at
// a time where the processor has SSE2 (every x86-64 one), then eight, then
// one by one. The words are read in memory order, so the lowest mark is
// the first byte.
static_assert(std::endian::native == std::endian::little, "the word scan reads bytes lowest first");
const unsigned char* endOfPlain(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Compared as signed bytes, those with the high bit set are below
        // 0x20 too.
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                                             _mm_cmplt_epi8(bytes, space));
        if (const int marks = _mm_movemask_epi8(special)) return p + std::countr_zero(static_cast<unsigned>(marks));
        p += 16;
    }
#endif
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if (const std::uint64_t marks = notPlainMarks(word)) return p + (std::countr_zero(marks) >> 3);
        p += 8;
    }
    while (p != end && isPlain(*p)) ++p;
    return p;
}

// The well-formed UTF-8 sequence that starts at p, as RFC 3629 and the
// Unicode standard's table of well-formed sequences draw it (no overlong
// forms, no surrogates, nothing above U+10FFFF): its length when the whole
// sequence is there and well formed; otherwise 0, and `prefix` tells how
// many bytes from p began a sequence before the first byte that does not
// fit (0 for a byte that cannot begin one).
std::size_t sequenceLength(const unsigned char* p, std::size_t available, std::size_t& prefix) {
    const unsigned char lead = p[0];
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        prefix = 0;
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char lowest = i == 1 ? low : 0x80;
        const unsigned char highest = i == 1 ? high : 0xBF;
        if (i >= available || p[i] < lowest || p[i] > highest) {
            prefix = i;
            return 0;
        }
    }
    return length;
}

constexpr std::uint64_t ones = 0x0101010101010101;
constexpr std::uint64_t highs = 0x8080808080808080;

// The top bit of exactly those bytes of the word that are zero.
std::uint64_t zeroBytes(std::uint64_t word) {
    constexpr std::uint64_t lows = ones * 0x7F;
    return ~(((word & lows) + lows) | word | lows);
}

std::uint64_t bytesEqual(std::uint64_t word, unsigned char byte) { return zeroBytes(word ^ (ones * byte)); }

// How many bytes zeroBytes() and the like marked: the marks are summed
// into the highest byte.
std::size_t count(std::uint64_t marks) { return static_cast<std::size_t>(((marks >> 7) * ones) >> 56); }

// What escaping adds to a byte: one for a quote, a backslash or a control
// character with a short escape (\b \f \n \r \t), five for another control
// character (\u00XX).
std::size_t escapeExtra(unsigned char byte) {
    if (byte == '"' || byte == '\\' || byte == '\b' || byte == '\f' || byte == '\n' || byte == '\r' || byte == '\t') {
        return 1;
    }
    return byte < 0x20 ? 5 : 0;
}

// escapeExtra() of the eight bytes of a word.
std::size_t escapeExtra(std::uint64_t word) {
    const std::uint64_t controls = zeroBytes(word & (ones * 0xE0));
    std::size_t extra = count(bytesEqual(word, '"') | bytesEqual(word, '\\') | controls);
    if (controls != 0) {
        const std::uint64_t named = bytesEqual(word, '\b') | bytesEqual(word, '\f') | bytesEqual(word, '\n') |
                                    bytesEqual(word, '\r') | bytesEqual(word, '\t');
        extra += 4 * count(controls & ~named);
    }
    return extra;
}

// The escape of a byte that is not plain, written at `to`; its end.
char* writeEscaped(char* to, unsigned char byte) {
    static constexpr char hex[] = "0123456789abcdef";
    *to++ = '\\';
    switch (byte) {
        case '"': *to++ = '"'; return to;
        case '\\': *to++ = '\\'; return to;
        case '\b': *to++ = 'b'; return to;
        case '\t': *to++ = 't'; return to;
        case '\n': *to++ = 'n'; return to;
        case '\f': *to++ = 'f'; return to;
        case '\r': *to++ = 'r'; return to;
        default: break;
    }
    *to++ = 'u';
    *to++ = '0';
    *to++ = '0';
    *to++ = hex[byte >> 4];
    *to++ = hex[byte & 0xF];
    return to;
}

void appendEscapedByte(std::string& out, unsigned char byte) {
    switch (byte) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\b': out += "\\b"; return;
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\f': out += "\\f"; return;
        case '\r': out += "\\r"; return;
        default: break;
    }
    static constexpr char hex[] = "0123456789abcdef";
    const char escape[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xF]};
    out.append(escape, sizeof escape);
}

void appendUtf8(std::string& out, std::uint32_t codepoint) {
    if (codepoint < 0x80) {
        out += static_cast<char>(codepoint);
    } else if (codepoint < 0x800) {
        out += static_cast<char>(0xC0 | (codepoint >> 6));
        out += static_cast<char>(0x80 | (codepoint & 0x3F));
    } else if (codepoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codepoint >> 12));
        out += static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codepoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codepoint >> 18));
        out += static_cast<char>(0x80 | ((codepoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codepoint & 0x3F));
    }
}

constexpr std::size_t bigString = std::size_t{1} << 20;

// The text is not JSON (or is JSON in a way this reader leaves to
// nlohmann): nlohmann reads it again and says why.
struct NotRead {};

class Reader {
public:
    Reader(std::string_view text, int maxDepth, std::string_view asideKey = {},
           std::optional<std::vector<std::string>>* aside = nullptr,
           std::size_t maxValues = static_cast<std::size_t>(-1))
        : p_(reinterpret_cast<const unsigned char*>(text.data())),
          end_(p_ + text.size()),
          maxDepth_(maxDepth),
          valuesLeft_(maxValues),
          asideKey_(asideKey),
          aside_(aside) {}

    nlohmann::json document() {
        // nlohmann skips one byte order mark at the very start.
        if (end_ - p_ >= 3 && p_[0] == 0xEF && p_[1] == 0xBB && p_[2] == 0xBF) p_ += 3;
        skipSpace();
        nlohmann::json value = readValue(0);
        skipSpace();
        if (p_ != end_) throw NotRead{};
        return value;
    }

private:
    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    // depth: how many arrays and objects enclose the value.
    nlohmann::json readValue(int depth) {
        if (p_ == end_) throw NotRead{};
        if (valuesLeft_ == 0) throw TooMany{};
        --valuesLeft_;
        switch (*p_) {
            case '{': return readObject(depth);
            case '[': return readArray(depth);
            case '"': return nlohmann::json(readString());
            case 't': return readLiteral("true", nlohmann::json(true));
            case 'f': return readLiteral("false", nlohmann::json(false));
            case 'n': return readLiteral("null", nlohmann::json(nullptr));
            default: return readNumber();
        }
    }

    nlohmann::json readLiteral(std::string_view word, nlohmann::json value) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
            throw NotRead{};
        }
        p_ += word.size();
        return value;
    }

    nlohmann::json readArray(int depth) {
        if (depth >= maxDepth_) throw TooDeep{};
        ++p_;
        nlohmann::json array = nlohmann::json::array();
        auto& elements = array.get_ref<nlohmann::json::array_t&>();
        skipSpace();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            return array;
        }
        while (true) {
            elements.push_back(readValue(depth + 1));
            skipSpace();
            if (p_ == end_) throw NotRead{};
            if (*p_ == ']') {
                ++p_;
                return array;
            }
            if (*p_ != ',') throw NotRead{};
            ++p_;
            skipSpace();
        }
    }

    nlohmann::json readObject(int depth) {
        if (depth >= maxDepth_) throw TooDeep{};
        ++p_;
        nlohmann::json object = nlohmann::json::object();
        auto& members = object.get_ref<nlohmann::json::object_t&>();
        skipSpace();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            return object;
        }
        while (true) {
            if (p_ == end_ || *p_ != '"') throw NotRead{};
            std::string key = readString();
            skipSpace();
            if (p_ == end_ || *p_ != ':') throw NotRead{};
            ++p_;
            skipSpace();
            // A repeated key keeps its last value, as nlohmann's does.
            if (aside_ && depth == 0 && key == asideKey_) {
                aside_->reset();
                members[std::move(key)] = p_ != end_ && *p_ == '[' ? readAside(depth + 1) : readValue(depth + 1);
            } else {
                members[std::move(key)] = readValue(depth + 1);
            }
            skipSpace();
            if (p_ == end_) throw NotRead{};
            if (*p_ == '}') {
                ++p_;
                return object;
            }
            if (*p_ != ',') throw NotRead{};
            ++p_;
            skipSpace();
        }
    }

    // An array under the key set aside: its strings go to aside_ while
    // they are all strings; at the first other element they become JSON
    // values again and the array is read as any.
    nlohmann::json readAside(int depth) {
        if (depth >= maxDepth_) throw TooDeep{};
        ++p_;
        std::vector<std::string> texts;
        skipSpace();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            *aside_ = std::move(texts);
            return nlohmann::json::array();
        }
        while (p_ != end_ && *p_ == '"') {
            texts.push_back(readString());
            skipSpace();
            if (p_ == end_) throw NotRead{};
            if (*p_ == ']') {
                ++p_;
                *aside_ = std::move(texts);
                return nlohmann::json::array();
            }
            if (*p_ != ',') throw NotRead{};
            ++p_;
            skipSpace();
        }
        aside_->reset();
        nlohmann::json array = nlohmann::json::array();
        auto& elements = array.get_ref<nlohmann::json::array_t&>();
        elements.reserve(texts.size() + 1);
        for (auto& text : texts) elements.emplace_back(std::move(text));
        while (true) {
            elements.push_back(readValue(depth + 1));
            skipSpace();
            if (p_ == end_) throw NotRead{};
            if (*p_ == ']') {
                ++p_;
                return array;
            }
            if (*p_ != ',') throw NotRead{};
            ++p_;
            skipSpace();
        }
    }

    std::string readString() {
        ++p_;
        std::string text;
        while (true) {
            const unsigned char* run = p_;
            p_ = endOfPlain(p_, end_);
            text.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
            if (text.size() >= bigString) return readLongString(std::move(text));
            if (p_ == end_) throw NotRead{};
            const unsigned char byte = *p_;
            if (byte == '"') {
                ++p_;
                return text;
            }
            char bytes[4];
            text.append(bytes, readSpecial(bytes));
        }
    }

    // The rest of a string that has grown long, most likely a whole plan
    // inside a frame: written through a pointer into room for the rest of
    // the input, which it cannot unescape to more than, so that it is
    // neither copied as it grows nor checked for room at every escape.
    std::string readLongString(std::string text) {
        const std::size_t start = text.size();
        text.resize(start + static_cast<std::size_t>(end_ - p_));
        char* to = text.data() + start;
        while (true) {
            const unsigned char* run = p_;
            p_ = endOfPlain(p_, end_);
            std::memcpy(to, run, static_cast<std::size_t>(p_ - run));
            to += p_ - run;
            if (p_ == end_) throw NotRead{};
            if (*p_ == '"') {
                ++p_;
                text.resize(static_cast<std::size_t>(to - text.data()));
                if (text.capacity() - text.size() > text.size() / 4) text.shrink_to_fit();
                return text;
            }
            char bytes[4];
            const std::size_t length = readSpecial(bytes);
            std::memcpy(to, bytes, length);
            to += length;
        }
    }

    // What a byte that is not plain, at p_ inside a string, stands for:
    // an escape, or a UTF-8 sequence. Writes its bytes (at most four, and
    // never more than it reads) and gives their number.
    std::size_t readSpecial(char* bytes) {
        const unsigned char byte = *p_;
        if (byte == '\\') return readEscape(bytes);
        if (byte < 0x20) throw NotRead{};
        std::size_t prefix = 0;
        const std::size_t length = sequenceLength(p_, static_cast<std::size_t>(end_ - p_), prefix);
        if (length == 0) throw NotRead{};
        std::memcpy(bytes, p_, length);
        p_ += length;
        return length;
    }

    std::size_t readEscape(char* bytes) {
        ++p_;
        if (p_ == end_) throw NotRead{};
        const unsigned char byte = *p_++;
        const auto one = [bytes](char c) {
            bytes[0] = c;
            return std::size_t{1};
        };
        switch (byte) {
            case '"': return one('"');
            case '\\': return one('\\');
            case '/': return one('/');
            case 'b': return one('\b');
            case 'f': return one('\f');
            case 'n': return one('\n');
            case 'r': return one('\r');
            case 't': return one('\t');
            case 'u': break;
            default: throw NotRead{};
        }
        std::uint32_t codepoint = readHex4();
        if (codepoint >= 0xDC00 && codepoint <= 0xDFFF) throw NotRead{};
        if (codepoint >= 0xD800 && codepoint <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') throw NotRead{};
            p_ += 2;
            const std::uint32_t low = readHex4();
            if (low < 0xDC00 || low > 0xDFFF) throw NotRead{};
            codepoint = 0x10000 + ((codepoint - 0xD800) << 10) + (low - 0xDC00);
        }
        std::string utf8;
        appendUtf8(utf8, codepoint);
        std::memcpy(bytes, utf8.data(), utf8.size());
        return utf8.size();
    }

    std::uint32_t readHex4() {
        if (end_ - p_ < 4) throw NotRead{};
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const unsigned char c = *p_++;
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10;
            } else {
                throw NotRead{};
            }
            value = value * 16 + digit;
        }
        return value;
    }

    bool isDigit() const { return p_ != end_ && *p_ >= '0' && *p_ <= '9'; }

    void readDigits() {
        if (!isDigit()) throw NotRead{};
        while (isDigit()) ++p_;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, typed as nlohmann
    // types it: a negative whole number is an integer, another whole number
    // unsigned, and a fraction, an exponent or a whole number out of the
    // 64-bit range a double.
    nlohmann::json readNumber() {
        const unsigned char* start = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (p_ != end_ && *p_ == '0') {
            ++p_;
        } else {
            readDigits();
        }
        bool whole = true;
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            readDigits();
            whole = false;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            readDigits();
            whole = false;
        }
        const char* first = reinterpret_cast<const char*>(start);
        const char* last = reinterpret_cast<const char*>(p_);
        if (whole) {
            if (negative) {
                std::int64_t value = 0;
                const auto [at, error] = std::from_chars(first, last, value);
                if (error == std::errc() && at == last) return nlohmann::json(value);
            } else {
                std::uint64_t value = 0;
                const auto [at, error] = std::from_chars(first, last, value);
                if (error == std::errc() && at == last) return nlohmann::json(value);
            }
        }
        double value = 0;
        const auto [at, error] = std::from_chars(first, last, value);
        if (error == std::errc() && at == last) return nlohmann::json(value);
        // Out of the double's range: nlohmann refuses an overflow and keeps
        // what strtod makes of an underflow.
        throw NotRead{};
    }

    const unsigned char* p_;
    const unsigned char* end_;
    int maxDepth_;
    std::size_t valuesLeft_;
    std::string_view asideKey_;
    std::optional<std::vector<std::string>>* aside_;
};

}  // namespace

std::size_t quotedSize(std::string_view text) {
    std::size_t size = text.size() + 2;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        size += escapeExtra(word);
    }
    for (; i < text.size(); ++i) size += escapeExtra(static_cast<unsigned char>(text[i]));
    return size;
}

namespace {

// appendEscaped() for a long text of ASCII only (a plan's text inside a
// frame): its size counted first, then written in place without a check
// per byte. False, with nothing written, for text that is not ASCII.
#if defined(__SSE2__)
// The bits set in a mask of sixteen, counted inline: without a popcount
// instruction in the baseline x86-64 set, std::popcount is a library call.
std::size_t countOfMarks(std::uint32_t marks) {
    marks = marks - ((marks >> 1) & 0x55555555u);
    marks = (marks & 0x33333333u) + ((marks >> 2) & 0x33333333u);
    marks = (marks + (marks >> 4)) & 0x0F0F0F0Fu;
    return static_cast<std::size_t>((marks * 0x01010101u) >> 24);
}
#endif

bool appendAsciiEscaped(std::string& out, std::string_view text) {
    std::size_t size = text.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: quotes and backslashes counted from a mask;
    // the rare block with a control character is counted word by word.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    for (; i + 16 <= text.size(); i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        if (_mm_movemask_epi8(bytes) != 0) return false;
        if (_mm_movemask_epi8(_mm_cmplt_epi8(bytes, space)) != 0) {
            std::uint64_t words[2];
            std::memcpy(words, text.data() + i, sizeof words);
            size += escapeExtra(words[0]) + escapeExtra(words[1]);
            continue;
        }
        const int escaped = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
        size += countOfMarks(static_cast<std::uint32_t>(escaped));
    }
#endif
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        if ((word & highs) != 0) return false;
        size += escapeExtra(word);
    }
    for (; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) return false;
        size += escapeExtra(byte);
    }
    const std::size_t start = out.size();
    out.resize(start + size);
    char* to = out.data() + start;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p != end) {
        const unsigned char* run = p;
        p = endOfPlain(p, end);
        std::memcpy(to, run, static_cast<std::size_t>(p - run));
        to += p - run;
        if (p == end) break;
        to = writeEscaped(to, *p++);
    }
    return true;
}

}  // namespace

void appendEscaped(std::string& out, std::string_view text) {
    if (text.size() >= 4096 && appendAsciiEscaped(out, text)) return;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    // Most texts (a host, a name) need no escape at all.
    const unsigned char* plainEnd = endOfPlain(p, end);
    if (plainEnd == end) {
        out.append(text);
        return;
    }
    // Room for some escapes: a plan's text escaped once more has two
    // quotes for each host.
    const std::size_t room = text.size() + text.size() / 8;
    if (out.capacity() - out.size() < room) out.reserve(out.size() + room);
    out.append(text.data(), static_cast<std::size_t>(plainEnd - p));
    p = plainEnd;
    while (p != end) {
        const unsigned char* run = p;
        p = endOfPlain(p, end);
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        if (p == end) break;
        if (*p < 0x80) {
            appendEscapedByte(out, *p);
            ++p;
            continue;
        }
        std::size_t prefix = 0;
        const std::size_t length = sequenceLength(p, static_cast<std::size_t>(end - p), prefix);
        if (length != 0) {
            out.append(reinterpret_cast<const char*>(p), length);
            p += length;
            continue;
        }
        // One U+FFFD for the bytes that began a sequence, or for a byte
        // that cannot begin one; the byte that broke a sequence is read
        // again on its own.
        out += replacement;
        p += prefix == 0 ? 1 : prefix;
    }
}

void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    appendEscaped(out, text);
    out += '"';
}

std::string quoted(std::string_view text) {
    std::string out;
    appendQuoted(out, text);
    return out;
}

void appendInteger(std::string& out, std::int64_t value) {
    char digits[24];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
    out.append(digits, result.ptr);
}

void appendNumber(std::string& out, double value) {
    // nlohmann's own shortest form ("1.0", "1e+21", null for NaN): dates
    // are few, so its cost does not count.
    out += nlohmann::json(value).dump();
}

void appendBoolean(std::string& out, bool value) { out += value ? "true" : "false"; }

std::string& ObjectWriter::key(std::string_view name) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += name;
    out_ += "\":";
    return out_;
}

nlohmann::json parseJson(std::string_view text, int maxDepth) {
    std::optional<std::vector<std::string>> none;
    return parseJson(text, maxDepth, {}, none);
}

nlohmann::json parseJson(std::string_view text, int maxDepth, std::size_t maxValues) {
    std::optional<std::vector<std::string>> none;
    return parseJson(text, maxDepth, {}, none, maxValues);
}

nlohmann::json parseJson(std::string_view text, int maxDepth, std::string_view key,
                         std::optional<std::vector<std::string>>& aside, std::size_t maxValues) {
    aside.reset();
    try {
        return Reader(text, maxDepth, key, key.empty() ? nullptr : &aside, maxValues).document();
    } catch (const NotRead&) {
    }
    aside.reset();
    std::size_t valuesLeft = maxValues;
    const nlohmann::json::parser_callback_t limitDepth = [maxDepth, &valuesLeft](
                                                             int depth, nlohmann::json::parse_event_t event,
                                                             nlohmann::json&) {
        const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                           event == nlohmann::json::parse_event_t::array_start;
        if (opens && depth >= maxDepth) throw TooDeep{};
        if (opens || event == nlohmann::json::parse_event_t::value) {
            if (valuesLeft == 0) throw TooMany{};
            --valuesLeft;
        }
        return true;
    };
    return nlohmann::json::parse(text.begin(), text.end(), limitDepth);
}

}  // namespace kestrand::json_text
