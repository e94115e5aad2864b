/*
 * Checks the Unicode text functions: splitting, decoding, validating, encoding, classifying, case
 * mapping, composing, domain names, trimming and ordering. Many of the tests walk a table of
 * inputs and expected results and go on after a mismatch, so one run shows all the rows that fail.
 * Malformed UTF-8 comes back in several tests, and the answer differs by function: splitting keeps
 * the bytes, decoding replaces them, case mapping and composing return the input untouched, and
 * the domain conversion gives no value.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Text.h"

namespace text = kestrand::text;

namespace {

struct GraphemeCase {
    // Printed on a mismatch, because an input may hold bytes or marks that cannot be read in the
    // output.
    const char* name;
    std::string input;
    std::vector<std::string> expected;
};

}  // namespace

TEST(Text, SplitsUserPerceivedCharacters) {
    // Results are whole clusters, not code points: e, U+0301 and x are three code points but two
    // clusters, and four regional indicators pair up into two flags. The literal "a\xFF" "b" is
    // split because a hex escape would otherwise take the b as another digit.
    const std::vector<GraphemeCase> cases = {
        {"empty", "", {}},
        {"ascii", "ab", {"a", "b"}},
        {"combining acute", "e\u0301x", {"e\u0301", "x"}},
        {"two combining marks", "a\u0308\u0301", {"a\u0308\u0301"}},
        {"two flags", "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", {"\U0001F1E9\U0001F1EA", "\U0001F1EB\U0001F1F7"}},
        {"family (zero-width joiners)", "\U0001F468\u200D\U0001F469\u200D\U0001F467!", {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "!"}},
        {"skin tone", "\U0001F44B\U0001F3FD", {"\U0001F44B\U0001F3FD"}},
        {"CR LF", "a\r\nb", {"a", "\r\n", "b"}},
        {"Hangul jamo", "\u1100\u1161\u11A8", {"\u1100\u1161\u11A8"}},
        {"invalid byte kept apart", "a\xFF" "b", {"a", "\xFF", "b"}},
        {"truncated sequence at end", "a\xC3", {"a", "\xC3"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::graphemes(c.input), c.expected) << c.name;
        // The count must agree with the length of the list for the same input, malformed bytes
        // included.
        EXPECT_EQ(text::graphemeCount(c.input), c.expected.size()) << c.name;
    }
}

TEST(Text, DecodesCodePointsWithReplacementForInvalidBytes) {
    // One, two and four bytes: seven bytes decode to three code points.
    EXPECT_EQ(text::codePoints("a\u00E9\U0001F600"), (std::vector<char32_t>{U'a', 0xE9, 0x1F600}));
    // A lone continuation byte, an overlong form, an encoded surrogate.
    EXPECT_EQ(text::codePoints("\x80" "x"), (std::vector<char32_t>{0xFFFD, U'x'}));
    // C0 can never start a valid sequence, so both bytes are replaced one by one.
    EXPECT_EQ(text::codePoints("\xC0\xAF"), (std::vector<char32_t>{0xFFFD, 0xFFFD}));
    // After ED only 80 to 9F may follow, so A0 does not continue it and each of the three bytes
    // gets its own U+FFFD.
    EXPECT_EQ(text::codePoints("\xED\xA0\x80"), (std::vector<char32_t>{0xFFFD, 0xFFFD, 0xFFFD}));
    // The explicit length keeps the null byte and the b; built from the bare literal, the string
    // would end after the a.
    EXPECT_EQ(text::codePoints(std::string("a\0b", 3)), (std::vector<char32_t>{U'a', 0, U'b'}));
}

TEST(Text, ValidatesUtf8) {
    // The last row would decode to 0x110000, one past the highest code point, while the U+10FFFF
    // row holds that limit itself.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"plain", true},
        {"b\u00FCcher", true},
        {"\U0010FFFF", true},
        {std::string("nul\0inside", 10), true},
        {"\xFF", false},
        {"\xC3", false},             // truncated
        {"\xC0\xAF", false},         // overlong
        {"\xED\xA0\x80", false},     // surrogate
        {"\xF4\x90\x80\x80", false}, // beyond U+10FFFF
    };
    for (const auto& [input, valid] : cases) EXPECT_EQ(text::isValidUtf8(input), valid) << input;
}

TEST(Text, EncodesCodePoints) {
    EXPECT_EQ(text::fromCodePoint(U'A'), "A");
    EXPECT_EQ(text::fromCodePoint(0xFC), "\u00FC");
    EXPECT_EQ(text::fromCodePoint(0x1F600), "\U0001F600");
    // A surrogate and a value above U+10FFFF have no UTF-8 form, so both encode the replacement
    // character instead.
    EXPECT_EQ(text::fromCodePoint(0xD800), "\uFFFD");
    EXPECT_EQ(text::fromCodePoint(0x110000), "\uFFFD");
}

TEST(Text, ClassifiesCharactersByUnicodeProperties) {
    struct Case {
        char32_t c;
        bool letter, number, white, newline;
    };
    // Each row with newline set has white set too, but not the reverse: tab and the spaces are
    // white space only. No row is both a letter and a number.
    const std::vector<Case> cases = {
        {U'a', true, false, false, false},
        {0x00E9, true, false, false, false},    // é
        {0x4E2D, true, false, false, false},    // CJK ideograph
        {U'7', false, true, false, false},
        {0x0663, false, true, false, false},    // Arabic-Indic three
        {0x2167, false, true, false, false},    // Roman numeral eight (Nl)
        {0x00BD, false, true, false, false},    // one half (No)
        {U' ', false, false, true, false},
        {0x00A0, false, false, true, false},    // no-break space
        {0x3000, false, false, true, false},    // ideographic space
        {U'\t', false, false, true, false},
        {U'\n', false, false, true, true},
        {0x0B, false, false, true, true},
        {0x85, false, false, true, true},
        {0x2028, false, false, true, true},
        {0x2029, false, false, true, true},
        {0x200B, false, false, false, false},   // zero-width space is not White_Space
        {U'-', false, false, false, false},
        {U'_', false, false, false, false},
        {0x0301, false, false, false, false},   // combining mark
    };
    for (const auto& c : cases) {
        // The cast makes the code point print as a hex number on a mismatch.
        EXPECT_EQ(text::isLetter(c.c), c.letter) << std::hex << static_cast<unsigned>(c.c);
        EXPECT_EQ(text::isNumber(c.c), c.number) << std::hex << static_cast<unsigned>(c.c);
        EXPECT_EQ(text::isWhiteSpace(c.c), c.white) << std::hex << static_cast<unsigned>(c.c);
        EXPECT_EQ(text::isNewline(c.c), c.newline) << std::hex << static_cast<unsigned>(c.c);
    }
}

TEST(Text, MapsCaseInTheRootLocale) {
    struct Case {
        std::string input, lower, upper;
    };
    // Mapping can change the length, as ß becomes SS and U+0130 becomes two code points, so a
    // result cannot be written over its input character by character. Lowering also looks at the
    // neighbours: the sigma that ends the word becomes U+03C2, not U+03C3.
    const std::vector<Case> cases = {
        {"MiXeD", "mixed", "MIXED"},
        {"stra\u00DFe", "stra\u00DFe", "STRASSE"},
        {"B\u00DCCHER", "b\u00FCcher", "B\u00DCCHER"},
        // Root locale, not Turkish: dotted capital I lowers to i plus a
        // combining dot, dotless i uppers to I, plain i uppers to I.
        {"\u0130", "i\u0307", "\u0130"},
        {"\u0131", "\u0131", "I"},
        {"i", "i", "I"},
        // Final sigma in context.
        {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2", "\u039F\u0394\u039F\u03A3"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::lower(c.input), c.lower) << c.input;
        EXPECT_EQ(text::upper(c.input), c.upper) << c.input;
    }
}

TEST(Text, TransformsLeaveInvalidUtf8Unchanged) {
    // The valid ABC in front shows that the transforms work on all or nothing: lower does not give
    // abc followed by the bad bytes.
    const std::string bad = "ABC\xFF\xC3";
    EXPECT_EQ(text::lower(bad), bad);
    EXPECT_EQ(text::upper(bad), bad);
    EXPECT_EQ(text::nfc(bad), bad);
    EXPECT_EQ(text::idnaAscii(bad), std::nullopt);
}

TEST(Text, ComposesCanonically) {
    // The two code points join into one, and text that is already composed comes back as it was.
    EXPECT_EQ(text::nfc("e\u0301"), "\u00E9");
    EXPECT_EQ(text::nfc("bu\u0308cher.de"), "b\u00FCcher.de");
    EXPECT_EQ(text::nfc("\u00E9"), "\u00E9");
    // Canonical reordering of marks, and a singleton mapping (Ohm to Omega).
    EXPECT_EQ(text::nfc("a\u0323\u0302"), text::nfc("a\u0302\u0323"));
    EXPECT_EQ(text::nfc("\u2126"), "\u03A9");
    EXPECT_EQ(text::nfc(""), "");
}

TEST(Text, ConvertsDomainNamesToAscii) {
    // The first four rows meet in one result, so composed, decomposed, upper-case and already
    // encoded spellings of a name compare equal after conversion. No value means the name was
    // refused, which differs from a name returned unchanged, such as the ones with empty labels.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"b\u00FCcher.de", "xn--bcher-kva.de"},
        {"B\u00DCCHER.DE", "xn--bcher-kva.de"},
        {"bu\u0308cher.de", "xn--bcher-kva.de"},
        {"xn--bcher-kva.de", "xn--bcher-kva.de"},
        {"fa\u00DF.de", "xn--fa-hia.de"},  // non-transitional: ß is kept
        {"example.com", "example.com"},
        {"Example.COM", "example.com"},
        {"\u4F8B\u3002\u4E2D\u56FD", "xn--fsq.xn--fiqs8s"},  // ideographic full stop separates
        {"c.d:443", "c.d:443"},         // no STD3 rules: a port stays
        {"under_score.d", "under_score.d"},
        {"-lead.d", "-lead.d"},        // hyphen placement is not checked
        {".c.d", ".c.d"},
        {"a..b", "a..b"},
        {"1.2.3.4", "1.2.3.4"},
        {"xn--zz.de", std::nullopt},    // damaged ASCII-compatible label
        {"a\u200D.de", std::nullopt},   // joiner out of context
        {"\u0301x.de", std::nullopt},   // label begins with a combining mark
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(text::idnaAscii(input), expected) << input;
}

TEST(Text, TrimsWhiteSpaceOnly) {
    // Only the ends are cut, so the space between a and b stays. U+200B is not white space here
    // either and is kept, and an invalid byte does not stop the spaces around it from being
    // removed.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  a b  ", "a b"},
        {"\t\n\u00A0x\u3000\u2029", "x"},
        {"\u200Bx\u200B", "\u200Bx\u200B"},
        {"   ", ""},
        {"", ""},
        {" \xFF ", "\xFF"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(text::trimmed(input), expected) << input;
}

TEST(Text, CollatesByRootOrder) {
    // Letters decide before case does; by byte value, B (0x42) would come before a (0x61).
    EXPECT_LT(text::collate("apple", "Banana"), 0);
    EXPECT_GT(text::collate("banana", "Apple"), 0);
    // é sorts with e, although its code point is above that of z.
    EXPECT_LT(text::collate("\u00E9clair", "zebra"), 0);
    // With equal letters, case breaks the tie and the lower-case one comes first.
    EXPECT_LT(text::collate("a", "A"), 0);
    EXPECT_EQ(text::collate("same", "same"), 0);
    // Canonically equivalent spellings compare equal although their bytes differ.
    EXPECT_EQ(text::collate("\u00E9", "e\u0301"), 0);
}
