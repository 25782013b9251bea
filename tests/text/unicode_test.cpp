#include "text/unicode.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <random>
#include <string>
#include <vector>

namespace yelto {
namespace {

TEST(Unicode, GraphemeCounts) {
    struct Case {
        std::string text;
        std::size_t count;
    };
    const std::vector<Case> cases = {
        {"", 0},
        {"abc", 3},
        {"a\r\nb", 3},  // CR LF is one cluster
        {"\n\r", 2},    // LF CR is two
        {"\r\r\n", 2},
        {"한국어", 3},
        {"\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", 1},  // decomposed 한: one cluster of three jamo
        {"e\xCC\x81", 1},                             // e + combining acute
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 1},      // thumbs up + skin tone
        {"\xF0\x9F\x87\xB0\xF0\x9F\x87\xB7", 1},      // flag KR (two regional indicators)
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1},  // ZWJ family
        {"a\xFF"
         "b",
         3},  // an invalid byte is a cluster of its own
        {"휴가는 15일·“규정”…\r\n漢字 é", 18},       // every code point stands alone but CR LF
        {"한\xE1\x86\xAB다", 2},                       // a syllable joins a trailing jamo
        {"가\xE3\x80\xAA", 1},                         // a CJK tone mark is an extending mark
        {"가\xCC\x81나", 2},                            // a combining mark after a syllable
        {"① 갑은 ⑴ ⓐ ㈜ → ○□▶", 16},                   // circled forms, arrows, shapes stand alone
        {"①\xCC\x81②", 2},                            // a combining mark joins a circled number
        {"▶\xEF\xB8\x8F", 1},                           // so does a variation selector
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Unicode::graphemeCount(c.text), c.count) << c.text;
        EXPECT_EQ(Unicode::graphemes(c.text).size(), c.count) << c.text;
    }
}

TEST(Unicode, GraphemesAreViewsThatCoverTheText) {
    const std::string text = "x\r\ne\xCC\x81한\xF0\x9F\x91\x8D";
    const auto parts = Unicode::graphemes(text);
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(parts[1], "\r\n");
    EXPECT_EQ(parts[2], "e\xCC\x81");
    EXPECT_EQ(parts[3], "한");
    std::string joined;
    for (auto p : parts) joined += p;
    EXPECT_EQ(joined, text);
    EXPECT_EQ(Unicode::graphemeBoundaries(text), (std::vector<std::size_t>{0, 1, 3, 6, 9, 13}));
    EXPECT_EQ(Unicode::graphemePrefix(text, 3), "x\r\ne\xCC\x81");
    EXPECT_EQ(Unicode::graphemePrefix(text, 99), text);
    EXPECT_EQ(Unicode::graphemePrefix(text, 0), "");
}

TEST(Unicode, PrefixOfCodePointsThatStandAloneAgreesWithTheBreakIterator) {
    const struct {
        std::string text;
        std::size_t n;
        std::string prefix;
    } cases[] = {
        {"납품 완료했습니다", 4, "납품 완"},
        {"납품 완료", 30, "납품 완료"},          // fewer clusters than asked for
        {"abcd\xCC\x81", 3, "abc"},             // a mark after the cut joins the next cluster only
        {"abc\xCC\x81" "d", 3, "abc\xCC\x81"},     // a mark right after the nth code point stays with it
        {"ab\r\ncd", 3, "ab\r\n"},              // CR LF is one cluster
        {"\xE1\x84\x80\xE1\x85\xA1x", 1, "\xE1\x84\x80\xE1\x85\xA1"},  // conjoining jamo make one syllable
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Unicode::graphemePrefix(c.text, c.n), c.prefix) << c.text;
        const auto bounds = Unicode::graphemeBoundaries(c.text);
        EXPECT_EQ(Unicode::graphemePrefix(c.text, c.n), c.n + 1 < bounds.size() ? c.text.substr(0, bounds[c.n]) : c.text);
    }
}

TEST(Unicode, EchoedTextIsCutAtAClusterBoundary) {
    auto repeat = [](std::string_view piece, std::size_t times) {
        std::string text;
        for (std::size_t i = 0; i < times; ++i) text += piece;
        return text;
    };
    const std::string acute = "e\xCC\x81";
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"", ""},
        {repeat("x", 200), repeat("x", 200)},
        {repeat("x", 201), repeat("x", 200) + "…"},
        {repeat("x", 100000), repeat("x", 200) + "…"},
        {repeat("한", 250), repeat("한", 200) + "…"},
        // A cluster of three bytes is never split: 200 of them, not 200 code points.
        {repeat(acute, 201), repeat(acute, 200) + "…"},
        // Clusters of 18 bytes: the byte bound cuts before 200 clusters, between two of them.
        {repeat(family, 300), repeat(family, 44) + "…"},
        // One cluster longer than the byte bound is cut at a code point.
        {"e" + repeat("\xCC\x81", 5000), "e" + repeat("\xCC\x81", 399) + "…"},
        // Invalid bytes are shown as U+FFFD, and a long text is still cut.
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {repeat("\xFF", 1000), repeat("\xEF\xBF\xBD", 200) + "…"},
    };
    for (const auto& c : cases) {
        const std::string shown = Unicode::echoed(c.text);
        EXPECT_EQ(shown, c.shown) << c.text.size();
        EXPECT_LE(shown.size(), Unicode::kEchoCharacters * 4 * 3 + 3);
    }
}

TEST(Unicode, WidthFolding) {
    EXPECT_EQ(Unicode::foldWidth("１２，３４５．６"), "12,345.6");
    EXPECT_EQ(Unicode::foldWidth("ＡＢ\u3000ｃ￦￡"), "AB c₩£");
    EXPECT_EQ(Unicode::foldWidth("한글 1,2 ﾊ"), "한글 1,2 ﾊ");  // half-width katakana stays
}

TEST(Unicode, RegexWordClasses) {
    for (char32_t cp : {U'a', U'Z', U'5', U'_', U'한', U'é', U'\u0301', U'\u200D', U'٣'})
        EXPECT_TRUE(Unicode::isWordCharacter(cp)) << static_cast<unsigned>(cp);
    for (char32_t cp : {U' ', U'>', U'-', U'\u00A0', U'€', U'\u200B'})
        EXPECT_FALSE(Unicode::isWordCharacter(cp)) << static_cast<unsigned>(cp);
    EXPECT_TRUE(Unicode::isBoundaryTransparent(U'\u0301'));
    EXPECT_TRUE(Unicode::isBoundaryTransparent(U'\u200B'));
    EXPECT_FALSE(Unicode::isBoundaryTransparent(U'a'));
}

TEST(Unicode, NFC) {
    const std::string decomposed = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";  // 한 as jamo
    EXPECT_EQ(Unicode::nfc(decomposed), "한");
    EXPECT_FALSE(Unicode::isNFC(decomposed));
    EXPECT_TRUE(Unicode::isNFC("한국어 abc"));
    EXPECT_TRUE(Unicode::nfcEqual("caf\xC3\xA9", "cafe\xCC\x81"));
    EXPECT_FALSE(Unicode::nfcEqual("cafe", "caf\xC3\xA9"));
    EXPECT_FALSE(Unicode::nfcEqual("a", "b"));
    EXPECT_EQ(Unicode::nfc("a\xFF"), "a\xEF\xBF\xBD");
    EXPECT_EQ(Unicode::nfkc("\xEF\xBC\xA1"), "A");  // fullwidth A
}

// The fast paths of case mapping, cluster walks and normalising trust these two lists; ICU's own
// properties must agree with every code point they name.
TEST(Unicode, CaselessAndStandAloneListsAgreeWithICU) {
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        const auto cp = static_cast<char32_t>(c);
        if (Unicode::isCaseless(cp)) {
            ASSERT_GE(c, 0x80);
            ASSERT_FALSE(u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_CASEMAPPED)) << std::hex << c;
            ASSERT_FALSE(u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_CASEFOLDED)) << std::hex << c;
        }
        // Syllables join only conjoining jamo and pictographs only a joiner before them, and
        // neither of those is listed.
        if (Unicode::standsAlone(cp) && c >= 0x80) {
            const auto gcb = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
            ASSERT_TRUE(gcb == U_GCB_OTHER || gcb == U_GCB_CONTROL || gcb == U_GCB_LV || gcb == U_GCB_LVT)
                << std::hex << c;
        }
    }
    EXPECT_FALSE(Unicode::standsAlone(0x200D));
    EXPECT_TRUE(Unicode::isCaseless(U'한') && Unicode::standsAlone(U'한'));
    EXPECT_FALSE(Unicode::isCaseless(U'A'));
    EXPECT_FALSE(Unicode::standsAlone(0x0301));
}

TEST(Unicode, CaseMappingIsLocaleIndependent) {
    EXPECT_EQ(Unicode::toLower("Hello WORLD"), "hello world");
    EXPECT_EQ(Unicode::toUpper("straße"), "STRASSE");
    // Root locale: I lowers to i, not to the Turkish dotless ı.
    EXPECT_EQ(Unicode::toLower("I\xC4\xB0"), "ii\xCC\x87");
    EXPECT_EQ(Unicode::toLower("ΣΑΣ"), "σας");  // final sigma
    EXPECT_EQ(Unicode::toLower("한국어"), "한국어");
    EXPECT_EQ(Unicode::foldCase("Straße"), "strasse");
    EXPECT_EQ(Unicode::toLower("A\xFF"), "a\xEF\xBF\xBD");
    // Korean text with ASCII: only the ASCII letters map; a cased or invalid character elsewhere
    // still goes through the full mapping.
    EXPECT_EQ(Unicode::toLower("제3조 ㈜ABC → ① “Term” 漢"), "제3조 ㈜abc → ① “term” 漢");
    EXPECT_EQ(Unicode::toUpper("제3조 ㈜abc → ①"), "제3조 ㈜ABC → ①");
    EXPECT_EQ(Unicode::foldCase("갑 Shall"), "갑 shall");
    EXPECT_EQ(Unicode::toLower("갑 ÄΣ ⒶＢ"), "갑 äς ⓐｂ");
    EXPECT_EQ(Unicode::toLower("한A\xFF"), "한a\xEF\xBF\xBD");
}

TEST(Unicode, CodePoints) {
    EXPECT_EQ(Unicode::codePoints("a한\xF0\x9F\x91\x8D"), (std::vector<char32_t>{U'a', U'한', 0x1F44D}));
    // Maximal invalid subparts: a truncated 3-byte lead pair is one U+FFFD, a lone continuation another.
    EXPECT_EQ(Unicode::codePoints("\xED\x95"
                                  "a\x80"),
              (std::vector<char32_t>{0xFFFD, U'a', 0xFFFD}));
    EXPECT_EQ(Unicode::codePoints("\xED\xA0\x80"),
              (std::vector<char32_t>{0xFFFD, 0xFFFD, 0xFFFD}));  // surrogate
    EXPECT_TRUE(Unicode::isLetter(U'한'));
    EXPECT_TRUE(Unicode::isLetter(U'é'));
    EXPECT_TRUE(Unicode::isNumber(U'7'));
    EXPECT_TRUE(Unicode::isNumber(U'½'));
    EXPECT_FALSE(Unicode::isLetter(U'-'));
    EXPECT_FALSE(Unicode::isNumber(U'#'));
    EXPECT_TRUE(Unicode::isHangulSyllable(U'가'));
    EXPECT_FALSE(Unicode::isHangulSyllable(0x1100));
}

TEST(Unicode, TrimsTakeTheirOwnSpacesOffBothEnds) {
    struct Case {
        std::string text;
        std::string whitespace;  // trimWhitespace: every White_Space code point
        std::string spaces;      // trimSpaces: space separators and tabs, line breaks stay
    };
    const std::vector<Case> cases = {
        {"", "", ""},
        {" \t ", "", ""},
        {"\u3000가 나\u00A0", "가 나", "가 나"},
        {"\n a \r\n", "a", "\n a \r\n"},
        {"\t\u2003a\u2028", "a", "a\u2028"},
        {"\u200Ba\u200B", "\u200Ba\u200B", "\u200Ba\u200B"},  // zero width space is neither
        // A stray continuation byte after a space reads as U+FFFD and stays.
        {"a \x80", "a \x80", "a \x80"},
        {"a\u3000\x80", "a\u3000\x80", "a\u3000\x80"},
        {"\xE3\x80 a", "\xE3\x80 a", "\xE3\x80 a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Unicode::trimWhitespace(c.text), c.whitespace) << c.text;
        EXPECT_EQ(Unicode::trimSpaces(c.text), c.spaces) << c.text;
    }
}

TEST(Unicode, UTF16RoundTripAndOffsets) {
    const std::string text =
        "a한\xF0\x9F\x91\x8D"
        "b";
    const std::u16string units = Unicode::toUTF16(text);
    EXPECT_EQ(units, u"a한\U0001F44Db");
    EXPECT_EQ(Unicode::toUTF8(units), text);
    EXPECT_EQ(Unicode::toUTF8(u"x\xD800y"), "x\xEF\xBF\xBDy");

    const Unicode::UTF16Text t(text);
    ASSERT_EQ(t.size(), 5u);
    const std::vector<std::size_t> byteOfUnit = {0, 1, 4, 4, 8, 9};
    for (std::size_t u = 0; u <= t.size(); ++u) EXPECT_EQ(t.utf8Offset(u), byteOfUnit[u]) << u;
    const std::vector<std::size_t> unitOfByte = {0, 1, 1, 1, 2, 2, 2, 2, 4, 5};
    for (std::size_t b = 0; b <= text.size(); ++b) EXPECT_EQ(t.utf16Offset(b), unitOfByte[b]) << b;

    const Unicode::UTF16Text ascii("hello");
    EXPECT_EQ(ascii.utf8Offset(3), 3u);
    EXPECT_EQ(ascii.utf16Offset(5), 5u);
}

// The conversion takes sixteen ASCII bytes at a time and decodes most three-byte forms in line;
// it must agree with a code point by code point walk wherever a form falls against the blocks.
TEST(Unicode, UTF16TextAgreesWithACodePointWalkAtEveryOffset) {
    const std::vector<std::string> pieces = {
        "a", "Z", "\n", "\x7F", "\xC3\xA9", "\xC2\x80", "한", "\xE1\x84\x92", "\xE0\xA0\x80", "\xE0\x9F\xBF",
        "\xED\x9F\xBF", "\xED\xA0\x80", "\xEE\x80\x80", "\xEF\xBF\xBF", "\xF0\x9F\x91\x8D", "\xF4\x8F\xBF\xBF",
        "\xF4\x90\x80\x80", "\x80", "\xFF", "\xC0\xAF", "\xE2\x82", "\xEA\xB0", "\xEA", "\xF0\x9F\x91",
        "\xEA\xB0\x41", "\xEA\x41\x80"};
    std::mt19937 rng(7);
    auto check = [](const std::string& text) {
        std::u16string units;
        std::vector<std::size_t> byteOfUnit;
        Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t start, std::size_t) {
            if (cp < 0x10000) {
                units.push_back(static_cast<char16_t>(cp));
                byteOfUnit.push_back(start);
            } else {
                units.push_back(static_cast<char16_t>(0xD7C0 + (cp >> 10)));
                units.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
                byteOfUnit.insert(byteOfUnit.end(), {start, start});
            }
        });
        byteOfUnit.push_back(text.size());
        const Unicode::UTF16Text kept(text);
        const Unicode::UTF16Text bare(text, Unicode::UTF16Offsets::none);
        ASSERT_EQ(kept.units(), units) << text;
        ASSERT_EQ(bare.units(), units) << text;
        for (std::size_t u = 0; u <= units.size(); ++u) ASSERT_EQ(kept.utf8Offset(u), byteOfUnit[u]) << text;
    };
    // One form after every count of ASCII bytes across two blocks, and at a text's end.
    for (const std::string& piece : pieces) {
        for (std::size_t lead = 0; lead <= 33; ++lead) {
            check(std::string(lead, 'x') + piece);
            check(std::string(lead, 'x') + piece + std::string(40 - lead, 'y'));
        }
    }
    // Random mixes, long enough to cross several blocks.
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const int count = static_cast<int>(rng() % 40);
        for (int k = 0; k < count; ++k) {
            if (rng() % 3 == 0)
                text += std::string(rng() % 20, static_cast<char>('a' + rng() % 26));
            else
                text += pieces[rng() % pieces.size()];
        }
        check(text);
    }
}

}  // namespace
}  // namespace yelto
