#include "text/compressor.h"

#include <gtest/gtest.h>

#include <set>
#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "core/json.h"
#include "core/utf8.h"
#include "text/regex.h"
#include "text/unicode.h"
#include "support/test_support.h"

namespace yelto {
namespace {

CompressOptions opts(std::int64_t head, std::int64_t tail, std::int64_t context, std::int64_t maxLines = 200,
                     std::vector<std::string> keywords = {}) {
    CompressOptions o;
    o.head = head;
    o.tail = tail;
    o.context = context;
    o.maxLines = maxLines;
    o.keywords = std::move(keywords);
    return o;
}

std::string join(const std::vector<std::string>& lines, const std::string& end = "\n") {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += end;
        out += lines[i];
    }
    return out;
}

std::vector<std::string> reasons(const CompressResult& r) {
    std::vector<std::string> out;
    for (const auto& l : r.lines) out.push_back(l.reason);
    return out;
}

const std::vector<std::string> kWorkedExample = {
    "start job 17",
    "step 1 ok",
    "step 2 ok",
    "step 3 ok",
    "retry 1 timeout after 30s",
    "retry 2 timeout after 60s",
    "step 4 ok",
    "step 5 ok",
    "step 6 ok",
    "done",
};

TEST(Compressor, WorkedExample) {
    const CompressResult r = Compressor::compress(join(kWorkedExample), opts(1, 1, 1));
    EXPECT_EQ(r.originalLines, 10);
    EXPECT_EQ(r.keptLines, 4);
    EXPECT_EQ(r.text(),
              "L1: start job 17\n"
              "… 2줄 생략\n"
              "L4: step 3 ok  (비슷한 줄 2번)\n"
              "L5: retry 1 timeout after 30s  (비슷한 줄 2번)\n"
              "… 4줄 생략\n"
              "L10: done");
    EXPECT_EQ(reasons(r), (std::vector<std::string>{"head", "context", "signal", "tail"}));
    EXPECT_EQ(r.estimatedTokensBefore, Compressor::estimateTokens(join(kWorkedExample)));
    EXPECT_EQ(r.estimatedTokensAfter, Compressor::estimateTokens(r.text()));
    EXPECT_FALSE(r.summary.has_value());
}

TEST(Compressor, CRLFLinesAreLinesWithoutTheirCR) {
    const std::string text = join(kWorkedExample, "\r\n") + "\r\n";
    const CompressResult r = Compressor::compress(text, opts(1, 1, 1));
    EXPECT_EQ(r.originalLines, 10);
    EXPECT_EQ(r.text(), Compressor::compress(join(kWorkedExample), opts(1, 1, 1)).text());
    // Each CR LF is one character.
    EXPECT_EQ(r.originalChars, static_cast<std::int64_t>(Unicode::graphemeCount(text)));
    EXPECT_EQ(r.estimatedTokensBefore, Compressor::estimateTokens(text));
}

TEST(Compressor, EmptyText) {
    const CompressResult r = Compressor::compress("", CompressOptions{});
    EXPECT_TRUE(r.lines.empty());
    EXPECT_EQ(r.originalLines, 1);
    EXPECT_EQ(r.originalChars, 0);
    EXPECT_EQ(r.keptLines, 0);
    EXPECT_EQ(r.estimatedTokensBefore, 0);
    EXPECT_EQ(r.text(), "… 1줄 생략");
    EXPECT_EQ(r.estimatedTokensAfter, 4);
}

struct LayoutCase {
    const char* name;
    std::string text;
    CompressOptions options;
    std::string layout;
};

class CompressLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(CompressLayout, Layout) {
    const LayoutCase& c = GetParam();
    const CompressResult r = Compressor::compress(c.text, c.options);
    EXPECT_EQ(r.text(), c.layout) << c.name;
    EXPECT_EQ(r.keptLines, static_cast<std::int64_t>(r.lines.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompressLayout,
    testing::Values(
        // Line splitting.
        LayoutCase{"one final line feed", "a\n", opts(5, 5, 0), "L1: a"},
        LayoutCase{"two final line feeds", "a\n\n", opts(5, 5, 0), "L1: a\n… 1줄 생략"},
        LayoutCase{"a single line feed", "\n", opts(5, 5, 0), "… 1줄 생략"},
        LayoutCase{"CR LF ends", "a\r\nb\r\n\r\n", opts(5, 5, 0), "L1: a\nL2: b\n… 1줄 생략"},
        LayoutCase{"lone CR stays in the line", "a\rb\nc", opts(5, 5, 0), "L1: a\rb\nL2: c"},
        LayoutCase{"CR CR LF keeps one CR", "a\r\r\nb", opts(5, 5, 0), "L1: a\r\nL2: b"},
        // Blank lines count in gaps but are never entries.
        LayoutCase{"blank lines", " \t\n\u3000\nx\n \n", opts(5, 5, 5), "… 2줄 생략\nL3: x\n… 1줄 생략"},
        LayoutCase{"white space of another kind", "\v\f\r\nx", opts(5, 5, 0), "… 1줄 생략\nL2: x"},
        // Gaps and head/tail.
        LayoutCase{"gap of twelve",
                   join({"first", "m", "m", "m", "m", "m", "m", "m", "m", "m", "m", "m", "m", "last"}),
                   opts(1, 1, 0), "L1: first\n… 12줄 생략\nL14: last"},
        LayoutCase{"no marks at all", "a\nb\nc", opts(0, 0, 2), "… 3줄 생략"},
        // Context.
        LayoutCase{"no context at 0", "x\nerror\ny", opts(0, 0, 0), "… 1줄 생략\nL2: error\n… 1줄 생략"},
        LayoutCase{"no context below 0", "x\nerror\ny", opts(0, 0, -1), "… 1줄 생략\nL2: error\n… 1줄 생략"},
        LayoutCase{"context past both ends", "a\nb error\nc", opts(0, 0, 1000000000000000000),
                   "L1: a\nL2: b error\nL3: c"},
        LayoutCase{"context of two", "a\nb\nc\nd error\ne\nf\ng", opts(0, 0, 2),
                   "… 1줄 생략\nL2: b\nL3: c\nL4: d error\nL5: e\nL6: f\n… 1줄 생략"},
        // Folding.
        LayoutCase{"hex, digits and spacing fold",
                   "ptr 0xdeadBEEF failed\nptr 0x1 failed\nptr  7\tfailed\nptr 0XFF failed", opts(0, 0, 0),
                   "L1: ptr 0xdeadBEEF failed  (비슷한 줄 3번)\n… 2줄 생략\nL4: ptr 0XFF failed"},
        LayoutCase{"signal folds into an earlier head line", "code E12\nnoise\ncode E1234\nend",
                   opts(1, 1, 0), "L1: code E12  (비슷한 줄 2번)\n… 2줄 생략\nL4: end"},
        LayoutCase{"keyword line kept beside its form", "id 8 ok\nid 7 ok\nid 9 ok\nid 7 ok",
                   opts(0, 0, 1, 200, {"id 7"}),
                   "L1: id 8 ok  (비슷한 줄 2번)\nL2: id 7 ok\n… 1줄 생략\nL4: id 7 ok"},
        LayoutCase{"lines without reasons do not fold", "a 1\na 2\na 3\nb", opts(1, 1, 0),
                   "L1: a 1\n… 2줄 생략\nL4: b"},
        // Limit.
        LayoutCase{"max lines 0", "a error\nb", opts(5, 5, 2, 0), "… 2줄 생략"},
        LayoutCase{"later of equal priority survives", "disk error a\ndisk error b\ndisk error c",
                   opts(0, 0, 0, 2), "L1: disk error a\n… 1줄 생략\nL3: disk error c"},
        LayoutCase{"first failure of each kind before later ones",
                   "APP FATAL ciod: failed\nKERNEL INFO parity error\nKERNEL INFO parity error x\n"
                   "KERNEL INFO parity error y\nAPP FATAL ciod: failed again",
                   opts(0, 0, 0, 2), "L1: APP FATAL ciod: failed\nL2: KERNEL INFO parity error\n… 3줄 생략"},
        LayoutCase{"head before later signals", "boot\nq error a\nq error b\nq error c", opts(1, 0, 0, 3),
                   "L1: boot\nL2: q error a\n… 1줄 생략\nL4: q error c"},
        LayoutCase{"logcat letters and tags are kinds",
                   "03-17 16:13:46.764  2227  2794 E Keyguard: null\n"
                   "03-17 16:13:47.100  1702  2639 W Window: slow x\n"
                   "03-17 16:13:47.150  1702  2639 W Window: slow y\n"
                   "03-17 16:16:06.872  1702  2639 E ActivityManager: Unknown",
                   opts(0, 0, 0, 3),
                   "L1: 03-17 16:13:46.764  2227  2794 E Keyguard: null\n"
                   "L2: 03-17 16:13:47.100  1702  2639 W Window: slow x\n"
                   "… 1줄 생략\n"
                   "L4: 03-17 16:16:06.872  1702  2639 E ActivityManager: Unknown"},
        // A test run's locations and banners are kept, each place once.
        LayoutCase{"pytest failure marks",
                   "___________ test_wrap ___________\n"
                   "    def test_wrap():\n"
                   "tests/test_formatting.py:45: AssertionError\n"
                   "___________ test_width ___________\n"
                   "tests/test_formatting.py:67: AssertionError\n"
                   "tests/test_formatting.py:67: AssertionError\n"
                   "tests/a.py:1: in wrap\n",
                   opts(0, 0, 0),
                   "L1: ___________ test_wrap ___________\n"
                   "… 1줄 생략\n"
                   "L3: tests/test_formatting.py:45: AssertionError\n"
                   "L4: ___________ test_width ___________\n"
                   "L5: tests/test_formatting.py:67: AssertionError  (비슷한 줄 2번)\n"
                   "… 2줄 생략"},
        LayoutCase{"priority before position", "x error\nzzz here\nq", opts(1, 1, 0, 2, {"zzz"}),
                   "L1: x error\nL2: zzz here\n… 1줄 생략"},
        LayoutCase{"counts of a dropped line are lost",
                   "disk error\ndisk error 1 x\ndisk error 2 x\nkey\ndisk error at end", opts(0, 0, 0, 3, {"key"}),
                   "L1: disk error\n… 2줄 생략\nL4: key\nL5: disk error at end"},
        // Keywords.
        LayoutCase{"empty keyword ignored, case-insensitive", "a\nconnection Timeout\nb",
                   opts(0, 0, 0, 200, {"", "TIMEOUT"}), "… 1줄 생략\nL2: connection Timeout\n… 1줄 생략"},
        LayoutCase{"blank line holds no keyword", "  \nx", opts(0, 0, 0, 200, {" "}), "… 2줄 생략"},
        LayoutCase{"Korean", "배포 시작\n설정 읽는 중\n연결 오류: 시간 초과\n배포 끝",
                   opts(1, 0, 0, 200, {"끝"}),
                   "L1: 배포 시작\n… 1줄 생략\nL3: 연결 오류: 시간 초과\nL4: 배포 끝"}),
    [](const testing::TestParamInfo<LayoutCase>& info) {
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(Compressor, ReasonsFollowPriority) {
    // Head beats tail; keyword and signal keep their reasons inside head and tail.
    EXPECT_EQ(reasons(Compressor::compress("a\nb\nc", opts(2, 2, 0))),
              (std::vector<std::string>{"head", "head", "tail"}));
    EXPECT_EQ(reasons(Compressor::compress("fatal x\nkey\nc", opts(3, 3, 0, 200, {"KEY"}))),
              (std::vector<std::string>{"signal", "keyword", "head"}));
    EXPECT_EQ(reasons(Compressor::compress("a\nb\nerror\nc", opts(0, 1, 5))),
              (std::vector<std::string>{"context", "context", "signal", "tail"}));
}

TEST(Compressor, KeywordsMatchCaseAndCanonicalVariants) {
    struct Case {
        std::string keyword;
        std::string line;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"ÉCHEC", "e\u0301chec total", true},  // decomposed line, composed keyword
        {"échec", "ÉCHEC", true},
        {"kelvin", "\u212Aelvin scale", true},  // KELVIN SIGN lower-cases to k
        {"배포", "새 배포 준비", true},
        {"Deploy", "DEPLOYMENT", true},
        {"deploy", "dep loy", false},
        {"é", "e", false},
    };
    for (const auto& c : cases) {
        const CompressResult r =
            Compressor::compress("x\n" + c.line + "\ny", opts(0, 0, 0, 200, {c.keyword}));
        EXPECT_EQ(r.keptLines, c.matches ? 1 : 0) << c.keyword << " in " << c.line;
    }
}

TEST(Compressor, NegativeCountsActAsZero) {
    const CompressResult r = Compressor::compress("a\nb error\nc", opts(-3, -3, 0, -1));
    EXPECT_TRUE(r.lines.empty());
    EXPECT_EQ(r.text(), "… 3줄 생략");
}

TEST(Compressor, InvalidUTF8ReadsAsReplacementCharacter) {
    const CompressResult r = Compressor::compress("bad \xff byte error\nok", opts(0, 0, 0));
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0].text, "bad \xEF\xBF\xBD byte error");
    EXPECT_EQ(r.originalChars, 19);
}

TEST(Compressor, CharactersAreGraphemeClusters) {
    const std::vector<std::string> texts = {
        "e\u0301",  "👨‍👩‍👧", "a\r\nb", "a\rb", "한국어\n텍스트",
        "\r\n\r\n", "x\u0301\r\n\u0301",  "🇰🇷🇯🇵",
    };
    for (const auto& t : texts)
        EXPECT_EQ(Compressor::compress(t, {}).originalChars,
                  static_cast<std::int64_t>(Unicode::graphemeCount(t)))
            << t;
    EXPECT_EQ(Compressor::compress("e\u0301\r\n", {}).originalChars, 2);
}

TEST(Compressor, CharacterCountAgreesWithICUOnJoiningCharacters) {
    // Code points of every kind that joins clusters, in random texts with LF, CR LF and lone CR.
    const std::vector<std::string> pieces = {
        "a",      " ",      "\r",     "\n",     "\r\n",   "\t",     "\u1100", "\u1161",
        "\u11A8", "가",     "각",     "\u0301", "\u200D", "\u0903", "\u0600", "🇰",
        "🇷",      "😀",      "👨",      "\u0915", "\u094D", "\u0937", "\u0E33", "\U0001F3FB",
        "\uFE0F", "\u0085", "\u3000", "…",      "→",      "\u00AD", "\u1160", "\u11FF",
    };
    std::mt19937 rng(5);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), len(1, 14);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (std::size_t k = len(rng); k > 0; --k) text += pieces[pick(rng)];
        ASSERT_EQ(Compressor::compress(text, opts(0, 0, 0)).originalChars,
                  static_cast<std::int64_t>(Unicode::graphemeCount(text)))
            << testing::PrintToString(text);
    }
}

TEST(Compressor, EstimateTokens) {
    EXPECT_EQ(Compressor::estimateTokens(""), 0);
    EXPECT_EQ(Compressor::estimateTokens("abc"), 1);
    EXPECT_EQ(Compressor::estimateTokens("가나다"), 2);
    EXPECT_EQ(Compressor::estimateTokens("abcd"), 1);
    EXPECT_EQ(Compressor::estimateTokens("abcde"), 2);
    EXPECT_EQ(Compressor::estimateTokens("가"), 1);
    EXPECT_EQ(Compressor::estimateTokens("가a"), 1);   // 0.667 + 0.25
    EXPECT_EQ(Compressor::estimateTokens("가ab"), 2);  // 0.667 + 0.5
    EXPECT_EQ(Compressor::estimateTokens("😀😀😀"), 2);   // code points, not UTF-16 units
    // 33 ASCII bytes cross the eight-byte blocks.
    EXPECT_EQ(Compressor::estimateTokens(std::string(33, 'x')), 9);
    // Invalid bytes count as one U+FFFD per maximal invalid subpart.
    const std::vector<std::string> invalid = {"\xff", "a\xe2\x82", "\xe2\x82\xe2\x82\xac", "\xc0\xaf",
                                              "\xed\xa0\x80"};
    for (const auto& s : invalid) {
        EXPECT_EQ(Compressor::estimateTokens(s),
                  Compressor::estimateTokens(Unicode::toUTF8(Unicode::toUTF16(s))))
            << testing::PrintToString(s);
    }
}

TEST(Compressor, SignalPatternsAreTheTable) {
    const auto& table = Compressor::signalRegexes();
    ASSERT_EQ(table.size(), 6u);
    const std::vector<std::size_t> lengths = {216, 16, 46, 54, 17, 71};
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].pattern().size(), lengths[i]) << i;
        EXPECT_TRUE(hasFlag(table[i].flags(), RegexFlags::CaseInsensitive));
        EXPECT_TRUE(hasFlag(table[i].flags(), RegexFlags::Multiline));
    }
    EXPECT_EQ(&table, &Compressor::signalRegexes());
}

bool icuSignal(const std::string& line) {
    const RegexSubject subject(line);
    for (const Regex& re : Compressor::signalRegexes()) {
        if (re.contains(subject).value_or(false)) return true;
    }
    return false;
}

TEST(Compressor, SignalLines) {
    struct Case {
        std::string line;
        bool signal;
    };
    const std::vector<Case> cases = {
        {"error", true},
        {"Errors:", true},
        {"ERROR", true},
        {"errorx", false},
        {"xerror", false},
        {"_error", false},
        {"error_", false},
        {"error1", false},
        {"timed out", true},
        {"timed  out", false},
        {"timedout", false},
        {"no such file", true},
        {"no such files", false},
        {"aborted", true},
        {"aborting", false},
        {"warn", true},
        {"Warnings", true},
        {"warned", false},
        {"prewarn", false},
        {"  at foo()", true},
        {"\tat foo", true},
        {"that foo", false},
        {"cat foo", false},
        {"x\rat foo", true},
        {"x\vat foo", true},
        {"File \"a.py\", line 3", true},
        {"file \"x\"", true},
        {"#3 0x1234 in main", true},
        {"#3x", false},
        {"12 libfoo.so 0x7fff", true},
        {"12 libfoo.so 0xZZ", false},
        {"12 libfoo.so", false},
        {"FAIL: test", true},
        {"xfail:", true},
        {"unfailedx", true},
        {"E0308", true},
        {"size12345", true},
        {"E123", false},
        {"error[E0308]: mismatched", true},
        {"xerror[e1]", true},
        {"xerror[e]", false},
        {"+++ b/x", true},
        {"--- a/x", true},
        {"@@ -1 +1 @@", true},
        {" +++ b", false},
        {"---x", false},
        {"q\f@@ x", true},
        {"✘ broken", true},
        {"오류가 발생", true},
        {"찾을 수 없음", true},
        {"찾을수 없음", false},
        {"all good", false},
        {"", false},
        {"가error", false},
        {"→ error", true},
        {"aßertion", true},
        {"ﬁle \"x\"", true},
        {"TRACEBAC\u212A", true},
        {"value١٢٣٤", true},
        {"\u3000at x", true},
        {"x\u2028--- y", true},
        {"e\u0301rror", false},
        {"١ lib 0x1", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(icuSignal(c.line), c.signal) << "ICU: " << testing::PrintToString(c.line);
        EXPECT_EQ(Compressor::isSignalLine(c.line), c.signal) << testing::PrintToString(c.line);
    }
}

// Lines built from pieces that sit near the edges of the patterns and of the normal form.
std::vector<std::string> generatedLines(std::size_t count, unsigned seed) {
    static const std::vector<std::string> pieces = {
        "error",
        "Errors",
        "ERROR:",
        "errorx",
        "_",
        "fail",
        "FAIL:",
        "failed",
        "failure",
        "timed",
        "out",
        "timed out",
        "no",
        "such",
        "file",
        "File \"",
        "not found",
        "cannot",
        "find",
        "warn",
        "warning",
        "s",
        "at ",
        "at",
        "#",
        "#12 ",
        "12",
        "0",
        "x",
        "0x",
        "0X",
        "1f",
        "FF",
        "g",
        "E",
        "e1234",
        "E99",
        "[",
        "]",
        "error[E0308]",
        "+++ ",
        "--- ",
        "@@ ",
        "@@",
        "+",
        "-",
        " ",
        "  ",
        "\t",
        "\r",
        "\v",
        "\f",
        ":",
        ".",
        "/",
        "abort",
        "aborted",
        "assert",
        "assertion",
        "segmentation fault",
        "undefined reference",
        "unresolved",
        "panic",
        "fatal",
        "denied",
        "refused",
        "timeout",
        "exception",
        "traceback",
        "ok",
        "step",
        "오류",
        "에러가",
        "없습니다",
        "찾을 수 없",
        "✘",
        "✗",
        "❌",
        "é",
        "e\u0301",
        "ß",
        "ﬁ",
        "\u212A",
        "\u017F",
        "\u0130",
        "\u00A0",
        "\u3000",
        "\u2028",
        "\u0085",
        "٣",
        "１",
        "가",
        "→",
        "😀",
        "\u0301",
        "만료",
        "만",
        "없",
        "실패",
        "가나",
        "warn이",
        "\u00A0",
    };
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), len(1, 8);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) {
        std::string line;
        for (std::size_t k = len(rng); k > 0; --k) line += pieces[pick(rng)];
        lines.push_back(line);
    }
    return lines;
}

TEST(Compressor, SignalScannerAgreesWithICU) {
    for (const auto& line : generatedLines(30000, 7)) {
        ASSERT_EQ(Compressor::isSignalLine(line), icuSignal(line)) << testing::PrintToString(line);
    }
}

// The normal form spelled with ICU's patterns, replaced in order, then trimmed.
std::string icuNormalForm(const std::string& line) {
    static const Regex hex("0x[0-9a-fA-F]+"), digits("\\d+"), spaces("\\s+");
    std::string s = *hex.replaceAll(RegexSubject(line), "#");
    s = *digits.replaceAll(RegexSubject(s), "#");
    s = *spaces.replaceAll(RegexSubject(s), " ");
    const std::u16string units = Unicode::toUTF16(s);
    std::size_t b = 0, e = units.size();
    const auto trimmed = [](char16_t c) { return c == u' ' || c == u'\t'; };
    while (b < e && trimmed(units[b])) ++b;
    while (e > b && trimmed(units[e - 1])) --e;
    return Unicode::toUTF8(units.substr(b, e - b));
}

TEST(Compressor, NormalForm) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ptr 0xdeadBEEF at 12", "ptr # at #"},
        {"10x5", "##"},
        {"0x0x5", "#x#"},
        {"0X1F", "#X#F"},
        {"0xg", "#xg"},
        {"  a \t\r b  ", "a b"},
        {"v١٢ and １２", "v# and #"},
        {"a\u3000\u2028b", "a b"},
        {"\v\f", ""},
        {"", ""},
    };
    for (const auto& [line, form] : cases) {
        EXPECT_EQ(Compressor::normalForm(line), form) << testing::PrintToString(line);
        EXPECT_EQ(icuNormalForm(line), form) << "ICU: " << testing::PrintToString(line);
    }
    for (const auto& line : generatedLines(20000, 11)) {
        ASSERT_EQ(Compressor::normalForm(line), icuNormalForm(line)) << testing::PrintToString(line);
    }
}

TEST(Compressor, WhiteSpaceAndDigitClassesMatchICU) {
    // Every code point once, scanned by ICU's \s and \d: the matches must be exactly the code
    // points that the compressor's own classes (White_Space, Nd) hold.
    std::string all;
    for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
        if (cp < 0xD800 || cp > 0xDFFF) Unicode::appendUTF8(all, cp);
    }
    const RegexSubject subject(all);
    const auto matched = [&](const char* pattern) {
        std::vector<char32_t> out;
        for (const auto& m :
             Regex(pattern, RegexFlags::None, {0, 0}).findAll(subject, {.groups = false}).matches) {
            const std::string piece = subject.slice(m.range);
            std::size_t pos = 0;
            out.push_back(Unicode::decodeNext(piece, pos));
        }
        return out;
    };
    std::vector<char32_t> spaces, digits;
    for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        if (u_isUWhiteSpace(static_cast<UChar32>(cp))) spaces.push_back(cp);
        if (u_charType(static_cast<UChar32>(cp)) == U_DECIMAL_DIGIT_NUMBER) digits.push_back(cp);
    }
    EXPECT_EQ(matched("\\s"), spaces);
    EXPECT_EQ(matched("\\d"), digits);
}

TEST(Compressor, FullTextsAgreeWithLineRules) {
    // Whole texts from generated lines, joined by LF and CR LF: characters and tokens.
    auto lines = generatedLines(3000, 3);
    // A CR at the end of a line would join the line end.
    for (auto& l : lines) {
        if (l.back() == '\r') l += "x";
    }
    for (const std::string& end : {std::string("\n"), std::string("\r\n")}) {
        const std::string text = join(lines, end);
        const CompressResult r = Compressor::compress(text, opts(0, 0, 0, 1000000));
        EXPECT_EQ(r.originalChars, static_cast<std::int64_t>(Unicode::graphemeCount(text)));
        EXPECT_EQ(r.estimatedTokensBefore, Compressor::estimateTokens(text));
        std::int64_t signals = 0;
        for (const auto& l : lines) signals += icuSignal(l) ? 1 : 0;
        for (const auto& l : r.lines) {
            EXPECT_EQ(l.reason, "signal");
            EXPECT_EQ(l.text, lines[static_cast<std::size_t>(l.line - 1)]);
        }
        std::int64_t represented = 0;
        for (const auto& l : r.lines) represented += l.repeats;
        EXPECT_EQ(represented, signals);
    }
}

// The compressor written out plainly, with ICU for every pattern, as the reference that the
// quick scans must agree with.
CompressResult referenceCompress(std::string_view input, const CompressOptions& o) {
    const std::string text = utf8::sanitize(input);
    std::vector<std::string> lines;
    for (std::size_t pos = 0;;) {
        const std::size_t lf = text.find('\n', pos);
        if (lf == std::string::npos) {
            if (pos < text.size() || lines.empty()) lines.push_back(text.substr(pos));
            break;
        }
        std::size_t end = lf;
        if (end > pos && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(pos, end - pos));
        pos = lf + 1;
    }
    const auto n = static_cast<std::int64_t>(lines.size());
    std::vector<std::string> keywords;
    for (const auto& k : o.keywords) {
        if (!k.empty()) keywords.push_back(Unicode::nfc(Unicode::toLower(k)));
    }
    std::vector<int> priority(lines.size(), 0);
    const auto mark = [&](std::int64_t i, int p) {
        if (i >= 0 && i < n && priority[static_cast<std::size_t>(i)] < p)
            priority[static_cast<std::size_t>(i)] = p;
    };
    const auto blank = [](const std::string& line) {
        std::size_t pos = 0;
        while (pos < line.size()) {
            const char32_t cp = Unicode::decodeNext(line, pos);
            if (cp != '\t' && u_charType(static_cast<UChar32>(cp)) != U_SPACE_SEPARATOR) return false;
        }
        return true;
    };
    for (std::int64_t i = 0; i < n; ++i) {
        const std::string& line = lines[static_cast<std::size_t>(i)];
        if (blank(line)) continue;
        const std::string folded = Unicode::nfc(Unicode::toLower(line));
        if (std::any_of(keywords.begin(), keywords.end(),
                        [&](const std::string& k) { return folded.find(k) != std::string::npos; }))
            mark(i, 5);
        if (icuSignal(line)) mark(i, 4);
    }
    // Failure marks of a test run are signals folded only with the same text; the first signal
    // line of each kind outranks the head, which outranks later signals.
    std::vector<bool> exact(lines.size(), false), firstOfKind(lines.size(), false);
    std::set<std::string> kinds;
    for (std::int64_t i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (priority[k] == 0 && !blank(lines[k]) && Compressor::isFailureMark(lines[k])) {
            priority[k] = 4;
            exact[k] = true;
        }
        if (priority[k] == 4) firstOfKind[k] = kinds.insert(Compressor::signalKind(lines[k])).second;
    }
    for (std::int64_t i = 0; i < n; ++i) {
        if (priority[static_cast<std::size_t>(i)] < 4) continue;
        for (std::int64_t d = 1; d <= std::min<std::int64_t>(o.context, n); ++d) {
            mark(i - d, 1);
            mark(i + d, 1);
        }
    }
    for (std::int64_t i = 0; i < std::min(o.head, n); ++i) mark(i, 3);
    for (std::int64_t i = std::max<std::int64_t>(0, n - o.tail); i < n; ++i) mark(i, 2);
    std::map<std::string, std::size_t> first;
    std::vector<std::int64_t> repeats(lines.size(), 1);
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (priority[i] == 0) continue;
        const std::string form = exact[i] ? "\x01" + lines[i] : icuNormalForm(lines[i]);
        if (form.empty()) continue;
        const auto found = first.find(form);
        if (found != first.end() && priority[i] < 5) {
            ++repeats[found->second];
            continue;
        }
        kept.push_back(i);
        first.emplace(form, i);
    }
    const auto rank = [&](std::size_t i) {
        int r = priority[i] * 4;
        if (static_cast<std::int64_t>(i) < o.head) r = std::max(r, 17);
        if (firstOfKind[i] && priority[i] == 4) r = 18;
        return r;
    };
    if (static_cast<std::int64_t>(kept.size()) > o.maxLines) {
        std::stable_sort(kept.begin(), kept.end(), [&](std::size_t a, std::size_t b) {
            if (rank(a) != rank(b)) return rank(a) > rank(b);
            return rank(a) == 18 || rank(a) == 17 ? a < b : a > b;
        });
        kept.resize(static_cast<std::size_t>(o.maxLines));
        std::sort(kept.begin(), kept.end());
    }
    static const char* const kReasons[] = {"", "context", "tail", "head", "signal", "keyword"};
    CompressResult r;
    for (std::size_t i : kept)
        r.lines.push_back({static_cast<std::int64_t>(i) + 1, lines[i], repeats[i], kReasons[priority[i]]});
    r.originalLines = n;
    r.originalChars = static_cast<std::int64_t>(Unicode::graphemeCount(text));
    r.keptLines = static_cast<std::int64_t>(r.lines.size());
    std::int64_t ascii = 0, other = 0;
    for (std::size_t pos = 0; pos < text.size();)
        (Unicode::decodeNext(text, pos) < 0x80 ? ascii : other) += 1;
    r.estimatedTokensBefore = static_cast<std::int64_t>(
        std::ceil(static_cast<double>(other) / 1.5 + static_cast<double>(ascii) / 4.0));
    r.estimatedTokensAfter = Compressor::estimateTokens(r.text());
    return r;
}

TEST(Compressor, AgreesWithThePlainAlgorithmOnGeneratedLogs) {
    // Quiet lines with a few signal lines among them, in ASCII, Korean and mixed, with LF and
    // CR LF ends, plus the generated edge pieces.
    const std::vector<std::string> quiet = {
        "2024-05-01T12:00:01.250Z INFO  [worker-7] request id=292632 handled in 839ms",
        "[ 79131] compiling src/module_3/unit_752834.cpp -o build/unit_752834.o",
        "2024-05-01T12:02:03.377Z INFO  [gc] pause 739ms heap 0x00027494",
        "2024-05-01 정보 [작업-3] 요청 123번을 45ms 만에 처리했습니다 경로=/api/v1/항목/9",
        "디버그 [풀-2] 캐시 적중 키=사용자:77 유효시간=300초",
        "  detail: available mail trail →  …",
        "",
        "   ",
    };
    const std::vector<std::string> loud = {
        "2024-05-01T12:05:17.798Z ERROR [worker-12] request id=740562 failed: refused",
        "src/module_1/unit_2.cpp:3:12: warning: unused variable 'tmp4'",
        "    at com.example.Handler.process(Handler.java:120)",
        "2024-05-01 오류 [작업-1] 요청 5번 실패: 연결이 거부되었습니다",
        "파일을 찾을 수 없습니다: 설정_12.toml",
        "가error 사이",
        "code E0308 here",
        "x\vat y",
    };
    const auto edges = generatedLines(400, 21);
    std::mt19937 rng(9);
    for (int round = 0; round < 24; ++round) {
        std::vector<std::string> lines;
        const std::size_t count = 50 + rng() % 400;
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned roll = rng() % 100;
            if (roll < 4) {
                lines.push_back(loud[rng() % loud.size()]);
            } else if (roll < 12) {
                lines.push_back(edges[rng() % edges.size()]);
            } else {
                std::string line = quiet[rng() % quiet.size()];
                for (char& c : line) {
                    if (c >= '0' && c <= '9') c = static_cast<char>('0' + rng() % 10);
                }
                lines.push_back(line);
            }
        }
        if (round % 6 == 5) lines[rng() % lines.size()] += " bad \xff byte";
        const std::string end = round % 3 == 1 ? "\r\n" : "\n";
        std::string text = join(lines, end);
        if (round % 4 == 2) text += end;
        CompressOptions o =
            opts(static_cast<std::int64_t>(rng() % 6), static_cast<std::int64_t>(rng() % 20),
                 static_cast<std::int64_t>(rng() % 4), static_cast<std::int64_t>(1 + rng() % 60));
        if (round % 5 == 3) o.keywords = {"Unit_", "캐시", ""};
        const CompressResult fast = Compressor::compress(text, o);
        const CompressResult plain = referenceCompress(text, o);
        ASSERT_EQ(fast.text(), plain.text()) << "round " << round;
        ASSERT_EQ(fast, plain) << "round " << round;
    }
}

TEST(Compressor, AgreesWithThePlainAlgorithmOnSmallTexts) {
    const std::vector<std::string> texts = {
        "",         "\n",        "\n\n",           "\r\n", "a",          "error", "\xff",
        "a\rb",     "x\r\r\ny",  "\t\u3000\n오류", "fail", "warn\nfail", "e1234", "\ve9999",
        "가\u0301", "ﬁle \"x\"", "no such file",
    };
    for (const std::string& t : texts) {
        for (const CompressOptions& o : {opts(0, 0, 0), opts(5, 15, 2), opts(1, 1, 1, 1, {"A"})}) {
            EXPECT_EQ(Compressor::compress(t, o), referenceCompress(t, o)) << testing::PrintToString(t);
        }
    }
}

// Long lines of Korean, ASCII and other characters, so that every piece, signal and invalid
// sequence lands at every place of the block-wise line scan, including its padded end.
std::vector<std::string> longMixedLines(std::size_t count, unsigned seed) {
    const std::vector<std::string> pieces = {
        // ASCII, with pieces of the signal tests
        "a",
        " ",
        "7",
        "0x1f",
        "T",
        "error",
        "warn",
        "e1234",
        "\v",
        "\t",
        "FAIL:",
        "api",
        "no such file",
        "  at ",
        "+++ ",
        // Hangul syllables, the first and last among them, and the literal signals
        "가",
        "힣",
        "각",
        "요청",
        "처리했습니다",
        "오류",
        "만",
        "만료",
        "없습니다",
        "찾을 수 없",
        "에러",
        "실",
        "경고",
        // three-byte characters next to and away from the syllables
        "\uABFF",
        "\uABED",
        "\uD7A4",
        "\uD7B0",
        "\uD7FB",
        "\uE000",
        "\u0800",
        "→",
        "…",
        "\uFFFD",
        "中",
        "✘",
        "❌",
        // white space, digits and folds to ASCII outside ASCII
        "\u3000",
        "\u00A0",
        "１",
        "٣",
        "\u212A",
        "ﬁ",
        "\u2028",
        // two- and four-byte characters, joining marks
        "é",
        "😀",
        "\u0301",
        "\u1161",
        "\u200D",
        "\uFE0F",
    };
    const std::vector<std::string> invalid = {
        "\xff", "\xED\xA0\x80", "\xE0\x80\x80", "\xEA", "\xEA\xB0", "\x80", "\xC0\xAF", "\xF4\x90\x80\x80",
    };
    std::mt19937 rng(seed);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) {
        std::string line;
        // Mostly Korean and ASCII, as in real logs, with the rarer pieces among them.
        const std::size_t length = 1 + rng() % 60;
        for (std::size_t k = 0; k < length; ++k) {
            const unsigned roll = rng() % 100;
            if (roll < 45) {
                line += pieces[15 + rng() % 13];
            } else if (roll < 80) {
                line += pieces[rng() % 15];
            } else {
                line += pieces[rng() % pieces.size()];
            }
        }
        if (rng() % 40 == 0) line.insert(rng() % (line.size() + 1), invalid[rng() % invalid.size()]);
        lines.push_back(line);
    }
    return lines;
}

// Each piece after every length of plain Korean and ASCII text, and before some more.
std::vector<std::string> piecesAtEveryOffset() {
    const std::vector<std::string> pieces = {
        "error",  "오류",   "만료",     "e1234",        "\vat x",       "warn", "é",    "\u0301", "\uD7B0",
        "\uD7A3", "\uABED", "\uAC00",   "\u3000",       "１",           "😀",    "→",    "\uFFFD", "\u212A",
        "\xff",   "\xEA",   "\xEA\xB0", "\xED\xA0\x80", "\xE0\x80\x80", "\x80", "\xC3",
    };
    const std::string filler = "요청 a1가나다 ok 처리";
    std::vector<std::string> lines;
    for (const std::string& piece : pieces) {
        for (std::size_t offset = 0; offset <= 40; ++offset) {
            // The filler cut to whole characters, then letters up to the offset.
            std::string before;
            while (before.size() < offset) before += filler;
            before.resize(offset);
            while (!before.empty() && (static_cast<unsigned char>(before.back()) & 0xC0) == 0x80)
                before.pop_back();
            if (!before.empty() && static_cast<unsigned char>(before.back()) >= 0xC0) before.pop_back();
            before.resize(offset, 'a');
            for (const std::string& after : {std::string(), std::string("가"), std::string(" 끝 x"), filler})
                lines.push_back(before + piece + after);
        }
    }
    return lines;
}

TEST(Compressor, LongMixedLinesAgreeWithICU) {
    std::vector<std::string> lines = longMixedLines(6000, 31);
    for (std::string& line : piecesAtEveryOffset()) lines.push_back(std::move(line));
    for (const std::string& raw : lines) {
        const std::string line = utf8::sanitize(raw);
        ASSERT_EQ(Compressor::isSignalLine(raw), icuSignal(line)) << testing::PrintToString(raw);
        ASSERT_EQ(Compressor::normalForm(raw), icuNormalForm(line)) << testing::PrintToString(raw);
        const CompressResult r = Compressor::compress(raw, opts(0, 0, 0));
        ASSERT_EQ(r.originalChars, static_cast<std::int64_t>(Unicode::graphemeCount(line)))
            << testing::PrintToString(raw);
        ASSERT_EQ(r.estimatedTokensBefore, Compressor::estimateTokens(line)) << testing::PrintToString(raw);
    }
}

TEST(Compressor, AgreesWithThePlainAlgorithmOnLongMixedLines) {
    // Whole texts of such lines under counts near and past the text's size, which decide how far
    // behind the reading the folding may run.
    const auto lines = longMixedLines(4000, 47);
    constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();
    const std::vector<std::int64_t> counts = {0, 1, 2, 7, 60, kHuge};
    std::mt19937 rng(13);
    std::size_t next = 0;
    for (int round = 0; round < 60; ++round) {
        std::vector<std::string> picked;
        const std::size_t count = 1 + rng() % 80;
        for (std::size_t i = 0; i < count; ++i) {
            // Plain quiet lines between, so that signals stand apart.
            picked.push_back(rng() % 3 == 0 ? lines[next++ % lines.size()]
                                            : "요청 " + std::to_string(rng() % 5) + "번 처리");
        }
        const std::string end = round % 3 == 1 ? "\r\n" : "\n";
        std::string text = join(picked, end);
        if (round % 4 == 2) text += end;
        CompressOptions o = opts(counts[rng() % counts.size()], counts[rng() % counts.size()],
                                 counts[rng() % counts.size()], static_cast<std::int64_t>(1 + rng() % 40));
        if (round % 5 == 3) o.keywords = {"요청 3", "API"};
        ASSERT_EQ(Compressor::compress(text, o), referenceCompress(text, o)) << "round " << round;
    }
}

TEST(Compressor, SimilarLinesCountOnlyLinesWithAReason) {
    // Lines without a reason take no part in folding: of 1,000 near-identical lines only the 5
    // head and 15 tail lines have one, so the first holds 20 and the rest are one gap.
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i) lines.push_back("line " + std::to_string(i) + " ok");
    const CompressResult r = Compressor::compress(join(lines), CompressOptions{});
    EXPECT_EQ(r.text(), "L1: line 0 ok  (비슷한 줄 20번)\n… 999줄 생략");
    // With a signal among them, its context joins the count and the signal line stands alone.
    lines[500] = "line 500 failed";
    EXPECT_EQ(Compressor::compress(join(lines), CompressOptions{}).text(),
              "L1: line 0 ok  (비슷한 줄 24번)\n… 499줄 생략\nL501: line 500 failed\n… 499줄 생략");
}

TEST(Compressor, LongLinesAreCutAndTheEntriesBounded) {
    // One huge line is kept cut in its middle, at most kMaxLineBytes.
    const std::string huge = "error at start " + std::string(3 << 20, 'x') + " end";
    const CompressResult one = Compressor::compress(huge, CompressOptions{});
    ASSERT_EQ(one.lines.size(), 1u);
    EXPECT_LE(one.lines[0].text.size(), Compressor::kMaxLineBytes);
    EXPECT_TRUE(one.lines[0].text.starts_with("error at start xxx"));
    EXPECT_TRUE(one.lines[0].text.ends_with("xxx end"));
    EXPECT_NE(one.lines[0].text.find("자 생략 … "), std::string::npos);
    EXPECT_LE(one.text().size(), Compressor::kMaxLineBytes + 16);
    EXPECT_EQ(one.originalChars, static_cast<std::int64_t>(huge.size()));

    // Many long signal lines: the entries stop before kMaxKeptBytes and the rest are a gap.
    std::vector<std::string> lines;
    for (int i = 0; i < 400; ++i)
        lines.push_back("fatal " + std::string(3000, static_cast<char>('a' + i % 26)) +
                        static_cast<char>('a' + i / 26));  // no two fold together
    const CompressResult many = Compressor::compress(join(lines), opts(0, 0, 0, 1000));
    std::size_t bytes = 0;
    for (const auto& l : many.lines) bytes += l.text.size();
    EXPECT_LE(bytes, Compressor::kMaxKeptBytes);
    EXPECT_LT(many.lines.size(), 400u);
    EXPECT_GT(many.lines.size(), 100u);
    EXPECT_EQ(many.keptLines, static_cast<std::int64_t>(many.lines.size()));
    EXPECT_TRUE(many.text().ends_with("… " + std::to_string(400 - many.lines.size()) + "줄 생략"));
}

TEST(CompressResult, JSON) {
    CompressResult r = Compressor::compress(join(kWorkedExample), opts(1, 1, 1));
    const JSONValue json = r.toJSON();
    EXPECT_EQ(*writeJSON(json),
              "{\"estimated_tokens_after\":" + std::to_string(r.estimatedTokensAfter) +
                  ",\"estimated_tokens_before\":" + std::to_string(r.estimatedTokensBefore) +
                  ",\"kept_lines\":4,\"lines\":["
                  "{\"line\":1,\"reason\":\"head\",\"repeats\":1,\"text\":\"start job 17\"},"
                  "{\"line\":4,\"reason\":\"context\",\"repeats\":2,\"text\":\"step 3 ok\"},"
                  "{\"line\":5,\"reason\":\"signal\",\"repeats\":2,\"text\":\"retry 1 timeout after 30s\"},"
                  "{\"line\":10,\"reason\":\"tail\",\"repeats\":1,\"text\":\"done\"}],"
                  "\"original_chars\":" +
                  std::to_string(r.originalChars) + ",\"original_lines\":10}");
    EXPECT_EQ(CompressResult::fromJSON(json), r);

    r.summary = "요약문";
    EXPECT_EQ(*r.toJSON().get("summary"), JSONValue("요약문"));
    EXPECT_EQ(CompressResult::fromJSON(r.toJSON()), r);
    EXPECT_TRUE(r.text().starts_with("요약: 요약문\n\nL1: start job 17\n"));

    JSONValue missing = json;
    missing.objectValue()->erase("kept_lines");
    EXPECT_THROW(CompressResult::fromJSON(missing), YeltoError);
    JSONValue badLine = json;
    (*(*badLine.objectValue())["lines"].arrayValue())[0] = JSONValue::object({{"line", 1}});
    EXPECT_THROW(CompressResult::fromJSON(badLine), YeltoError);
}

TEST(CompressResult, SummaryLayoutWithoutEntries) {
    CompressResult r = Compressor::compress("a", opts(0, 0, 0));
    r.summary = "s";
    EXPECT_EQ(r.text(), "요약: s\n\n… 1줄 생략");
}

TEST(Compressor, LogcatPriorityLettersAreSignals) {
    // E, F, A and W read as error and warning; D, V and I lines are no signals, whatever words
    // their message holds.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"03-17 16:13:47.518  1702  1721 E ActivityManager: ANR in com.tencent.qt.qtl", true},
        {"03-17 16:13:47.520  1702  1721 F libc    : Fatal signal 11 (SIGSEGV)", true},
        {"03-17 16:13:47.520  1702  1721 A DEBUG   : Abort message: 'x'", true},
        {"03-17 16:13:38.839  1702  2113 W ActivityManager: Unable to start service", true},
        {"E/AndroidRuntime(  815): FATAL EXCEPTION: main", true},
        {"03-17 16:13:38.859  2227  2227 D TextView: visible is system.time.showampm failed", false},
        {"03-17 16:13:38.860  2227  2227 V Timeline: error count 0", false},
        {"03-17 16:13:38.861  1702  2395 I PowerManager: acquire lock", false},
    };
    for (const auto& [line, signal] : cases) EXPECT_EQ(Compressor::isSignalLine(line), signal) << line;

    std::vector<std::string> lines;
    for (int i = 0; i < 30; ++i)
        lines.push_back("03-17 16:13:38." + std::to_string(100 + i) + "  1702  2395 D WindowManager: frame " +
                        std::to_string(i) + " failed to settle");
    lines[10] = "03-17 16:13:47.518  1702  1721 E ActivityManager: ANR in com.tencent.qt.qtl";
    lines[20] = "03-17 16:13:47.612  1702  1721 E ActivityManager: CPU usage from 0ms to 9000ms later";
    const CompressResult r = Compressor::compress(join(lines), opts(0, 0, 0));
    std::vector<std::int64_t> kept;
    for (const auto& l : r.lines) kept.push_back(l.line);
    EXPECT_EQ(kept, (std::vector<std::int64_t>{11, 21}));
}

// A file read in pieces compresses as its text does, with lines across the reader's 1 MiB
// pieces, CR LF ends, a last line without a line feed and bytes that are not UTF-8.
TEST(Compressor, AFileReadInPiecesCompressesLikeItsText) {
    std::string log;
    for (int i = 0; i < 40000; ++i) {
        log += "2024-05-01 12:00:" + std::to_string(i % 60) + " INFO request " + std::to_string(i % 50) + " ok" +
               (i % 3 == 0 ? "\r\n" : "\n");
        if (i % 4000 == 7) log += "ERROR disk full on node " + std::to_string(i % 3) + "\n";
        if (i == 12345) log += std::string(300000, 'w') + " failed\n";
        if (i == 23456) log += "warning: 캐시 " + std::to_string(i) + "\n";
    }
    log += "last line without a line feed";
    std::string invalid = log;
    invalid.insert(invalid.size() / 2, "\xff\xfe bad\n");
    const std::vector<std::string> texts = {log, invalid, "", "\n", "\n\n", "a\r\nb\n", "only", "x\r", "\xE2\x82\n"};
    const std::vector<CompressOptions> options = {CompressOptions{}, opts(0, 0, 0, 3), opts(2, 40, 7, 1000, {"node 2"})};
    const test::TempDir dir;
    for (const std::string& text : texts) {
        const std::string path = dir.write("a.log", text);
        for (const CompressOptions& o : options) {
            StreamedFile file(path);
            EXPECT_EQ(Compressor::compressFile(file, o), Compressor::compress(text, o)) << text.size();
        }
    }
}

// `truncate -s 2G big`: one line without a line feed is read up to the line cap, not held whole.
TEST(Compressor, AFileLineIsCutAtTheLineCap) {
    const test::TempDir dir;
    std::string text(Compressor::kMaxFileLineBytes + 5000, 'a');
    text.replace(Compressor::kMaxFileLineBytes - 1, 3, "\xEA\xB0\x80");  // a character across the cap
    StreamedFile file(dir.write("big", text));
    const CompressResult r = Compressor::compressFile(file, CompressOptions{});
    EXPECT_EQ(r.originalLines, 1);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_TRUE(utf8::isValid(r.lines[0].text));
    // The counts still cover the whole text, the part past the cap too.
    const CompressResult whole = Compressor::compress(text, CompressOptions{});
    EXPECT_EQ(r.originalChars, whole.originalChars);
    EXPECT_EQ(r.estimatedTokensBefore, whole.estimatedTokensBefore);
}

// Past the cap: Hangul (three bytes, one character and two thirds of a token each) and a CR
// before the line feed, which is no character.
TEST(Compressor, ACutFileLineCountsLikeItsText) {
    std::string hangul;
    while (hangul.size() < Compressor::kMaxFileLineBytes + 3000) hangul += "\xEA\xB0\x80";
    for (const std::string& text : {hangul + "\r\nERROR next\n", "x" + hangul + "\nok", hangul + "x\r\n"}) {
        const test::TempDir dir;
        StreamedFile file(dir.write("big", text));
        const CompressResult r = Compressor::compressFile(file, CompressOptions{});
        const CompressResult whole = Compressor::compress(text, CompressOptions{});
        EXPECT_EQ(r.originalLines, whole.originalLines);
        EXPECT_EQ(r.originalChars, whole.originalChars);
        EXPECT_EQ(r.estimatedTokensBefore, whole.estimatedTokensBefore);
    }
}

}  // namespace
}  // namespace yelto

