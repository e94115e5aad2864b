#include "platform/Text.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/coll.h>
#include <unicode/idna.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace kestrand::text {

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

// ICU indexes text with int32_t; longer input is left to the byte-level
// fallbacks rather than risking a wrapped length.
bool fitsIcu(std::string_view s) {
    return s.size() <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
}

icu::StringPiece piece(std::string_view s) {
    return icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size()));
}

// Decodes the code point at i and advances i past it; an ill-formed sequence
// (the longest ill-formed prefix, as ICU defines it) becomes U+FFFD.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    const std::size_t length = s.size();
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    return c < 0 ? replacementCharacter : static_cast<char32_t>(c);
}

// The transforms keep invalid input as it is, so callers never lose bytes.
bool transformable(std::string_view s) { return fitsIcu(s) && isValidUtf8(s); }

std::string toUtf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

icu::BreakIterator* graphemeIterator() {
    // Break iterators carry position state, so each thread keeps its own.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    return iterator.get();
}

// Byte offsets of the grapheme boundaries of s, from 0 to s.size().
std::vector<std::size_t> graphemeBoundaries(std::string_view s) {
    std::vector<std::size_t> bounds{0};
    if (s.empty()) return bounds;
    icu::BreakIterator* it = graphemeIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = fitsIcu(s) && it ? utext_openUTF8(nullptr, s.data(), static_cast<std::int64_t>(s.size()), &status)
                                 : nullptr;
    if (ut && U_SUCCESS(status)) it->setText(ut, status);
    if (!ut || U_FAILURE(status)) {
        // Without ICU the best remaining answer is one grapheme per code point.
        if (ut) utext_close(ut);
        for (std::size_t i = 0; i < s.size();) {
            nextCodePoint(s, i);
            bounds.push_back(i);
        }
        return bounds;
    }
    it->first();
    for (std::int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
        bounds.push_back(static_cast<std::size_t>(b));
    }
    // Detach the iterator from the text before the text goes away; the
    // iterator keeps a reference to what it was given, hence the static.
    static const icu::UnicodeString empty;
    it->setText(empty);
    utext_close(ut);
    if (bounds.back() != s.size()) bounds.push_back(s.size());
    return bounds;
}

const icu::IDNA* uts46() {
    // Non-transitional processing without the STD3 rules, with the bidi and
    // joiner checks, as web browsers convert host names.
    static const std::unique_ptr<icu::IDNA> idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::IDNA> instance(icu::IDNA::createUTS46Instance(
            UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, status));
        if (U_FAILURE(status)) instance.reset();
        return instance;
    }();
    return idna.get();
}

// Browsers neither check hyphen placement nor DNS lengths when they convert
// a host, so those findings do not make a name unconvertible here.
constexpr std::uint32_t ignoredIdnaErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                            UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                            UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

icu::Collator* rootCollator() {
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) c.reset();
        return c;
    }();
    return collator.get();
}

}  // namespace

bool isValidUtf8(std::string_view s) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    const std::size_t length = s.size();
    for (std::size_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::size_t graphemeCount(std::string_view s) { return graphemeBoundaries(s).size() - 1; }

std::vector<std::string> graphemes(std::string_view s) {
    const std::vector<std::size_t> bounds = graphemeBoundaries(s);
    std::vector<std::string> out;
    out.reserve(bounds.size() - 1);
    for (std::size_t k = 1; k < bounds.size(); ++k) {
        out.emplace_back(s.substr(bounds[k - 1], bounds[k] - bounds[k - 1]));
    }
    return out;
}

std::vector<char32_t> codePoints(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) out.push_back(nextCodePoint(s, i));
    return out;
}

std::string fromCodePoint(char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacementCharacter;
    char buffer[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(c));
    return std::string(buffer, static_cast<std::size_t>(length));
}

bool isLetter(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0; }

bool isNumber(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0; }

bool isWhiteSpace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

bool isNewline(char32_t c) {
    switch (c) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

std::string lower(std::string_view s) {
    if (!transformable(s)) return std::string(s);
    return toUtf8(icu::UnicodeString::fromUTF8(piece(s)).toLower(icu::Locale::getRoot()));
}

std::string upper(std::string_view s) {
    if (!transformable(s)) return std::string(s);
    return toUtf8(icu::UnicodeString::fromUTF8(piece(s)).toUpper(icu::Locale::getRoot()));
}

std::string nfc(std::string_view s) {
    if (!transformable(s)) return std::string(s);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(s);
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<std::int32_t>(s.size()));
    normalizer->normalizeUTF8(0, piece(s), sink, nullptr, status);
    if (U_FAILURE(status)) return std::string(s);
    return out;
}

std::optional<std::string> idnaAscii(std::string_view host) {
    const icu::IDNA* idna = uts46();
    if (!idna || !transformable(host)) return std::nullopt;
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    icu::IDNAInfo info;
    UErrorCode status = U_ZERO_ERROR;
    idna->nameToASCII_UTF8(piece(host), sink, info, status);
    if (U_FAILURE(status) || (info.getErrors() & ~ignoredIdnaErrors) != 0) return std::nullopt;
    return out;
}

std::string trimmed(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t next = begin;
        if (!isWhiteSpace(nextCodePoint(s, next))) break;
        begin = next;
    }
    // Scan forwards so that an ill-formed tail is judged as the decoder sees it.
    std::size_t end = begin;
    for (std::size_t i = begin; i < s.size();) {
        const char32_t c = nextCodePoint(s, i);
        if (!isWhiteSpace(c)) end = i;
    }
    return std::string(s.substr(begin, end - begin));
}

int collate(std::string_view a, std::string_view b) {
    icu::Collator* collator = rootCollator();
    if (!collator || !fitsIcu(a) || !fitsIcu(b)) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = collator->compareUTF8(piece(a), piece(b), status);
    if (U_FAILURE(status)) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    return result == UCOL_LESS ? -1 : (result == UCOL_EQUAL ? 0 : 1);
}

}  // namespace kestrand::text
