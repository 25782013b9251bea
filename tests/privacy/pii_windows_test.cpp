#include "privacy/pii_windows.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <random>
#include <string>
#include <vector>

#include "privacy/pii_scanner.h"
#include "text/unicode.h"

namespace yelto {
namespace {

std::string utf8(char32_t c) {
    std::string s;
    Unicode::appendUTF8(s, c);
    return s;
}

// The windows rest on these readings of \s, \d and case folding; check them against ICU itself.
TEST(PIIWindowsClasses, SpaceAndDigitAgreeWithTheRegexClasses) {
    const Regex space("\\s");
    const Regex digit("\\d");
    for (char32_t c = 0; c < 0x110000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const bool regexDigit = u_isdigit(static_cast<UChar32>(c)) != 0;
        ASSERT_EQ(PIIWindows::isDigit(c), regexDigit) << std::hex << static_cast<std::uint32_t>(c);
        const bool whiteSpace = u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
        ASSERT_EQ(PIIWindows::isSpace(c), whiteSpace) << std::hex << static_cast<std::uint32_t>(c);
        // The property readings above must be what the regular expressions use.
        if (c < 0x10000 && (c % 7 == 0 || whiteSpace || regexDigit)) {
            const RegexSubject one(utf8(c));
            ASSERT_EQ(*space.matchesWhole(one), whiteSpace) << std::hex << static_cast<std::uint32_t>(c);
            ASSERT_EQ(*digit.matchesWhole(one), regexDigit) << std::hex << static_cast<std::uint32_t>(c);
        }
    }
}

TEST(PIIWindowsClasses, AsciiFoldListsEveryCharacterThatFoldsToASCIILetters) {
    for (char32_t c = 0x80; c < 0x110000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        UChar src[2];
        int32_t len = 0;
        U16_APPEND_UNSAFE(src, len, c);
        UChar dest[8];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t n = u_strFoldCase(dest, 8, src, len, U_FOLD_CASE_DEFAULT, &status);
        ASSERT_TRUE(U_SUCCESS(status));
        bool ascii = n > 0;
        for (int32_t i = 0; i < n; ++i) ascii = ascii && dest[i] < 0x80;
        const std::u16string_view expected =
            ascii ? std::u16string_view(reinterpret_cast<char16_t*>(dest), n) : std::u16string_view();
        ASSERT_EQ(PIIWindows::asciiFold(c), expected) << std::hex << static_cast<std::uint32_t>(c);
    }
}

// A corpus of fragments near every rule, glued and mutated at random. For every rule, the matches
// inside its windows must be exactly the matches of a scan of the whole text.
const std::vector<std::string>& fragments() {
    static const std::vector<std::string> pieces = {
        "-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA\n-----END RSA PRIVATE KEY-----",
        "-----BEGIN PRIVATE KEY-----",
        "성명: 선우용녀",
        "예금주 독고영",
        "(02) 312-4567",
        "-----END OPENSSH PRIVATE KEY-----",
        "-----BEGIN CERTIFICATE-----",
        "------BEGIN EC PRIVATE KEY-----x-----END PRIVATE KEY------",
        "https://admin:pa55w0rd@db.example.com:5432/app",
        "ftp://u:p@h",
        "Postgres://me:s3cret!@10.0.0.1",
        "://",
        "http://host/path?x=1",
        "git+ssh://git:tok3n@@github.com",
        " -u admin:secret123",
        " --user bob:hunter22",
        "-u x:y",
        " -p s3cr3tpass",
        "\n--password=abc12345",
        " --password\nabc",
        " -p -abcdef",
        "-pword12",
        "export DB_PASSWORD=\"hunter2!\"",
        "\nAPI_TOKEN: abcdefghijkl1234",
        "\n\n  SECRET_KEY = 'xyz0123456789'",
        "MY_PWD=aaaa",
        "export  AWS_ACCESS_KEY=AKIAABCDEFGHIJKLMNOP",
        "lower_pass=abcd",
        "password is hunter2.",
        "Passphrase was 'correct-horse'",
        "PASSWORD = \"abc12345\"!",
        "passcode : 12",
        "sk-ant-abcdefghijklmnop1234",
        "sk-proj-ABCDEFGHIJKLMNOPqrst",
        "ghp_abcdefghijklmnop1234",
        "github_pat_11ABCDEFG0123456789_abcdef",
        "AKIAABCDEFGHIJKLMNOP",
        "ASIA0123456789ABCDEF",
        "xoxb-1234567890-abcdef",
        "AIzaSyA1234567890abcdefghijklmnopqrstu",
        "glpat-abcdefghij0123456789",
        "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.abcdefghijk",
        "sk_live_abcdefghijklmnop1234",
        "pk_test_0123456789abcdef",
        "hf_abcdefghijklmnopqrstuv",
        "npm_abcdefghijklmnopqrstuvwxyz0123456",
        "x-sk-abcdefghijklmnopqrstu",
        "api_key: \"abcd1234efgh5678ijkl\"",
        "client-secret=0123456789abcdefgh",
        "토큰: abcdef1234567890abcd",
        "Auth_Token = 'A1b2C3d4E5f6G7h8'",
        "secretkey=aaaaaaaaaaaaaaaa",
        "pwd=hunter22",
        "비밀번호는 qwer1234",
        "암호: 1q2w3e4r",
        "pass: true",
        "PW는요 zxcv!@#$",
        "bypass=abcd",
        "status=abcd1234",
        "paß=abcd1234",
        "PAſS: wxyz9876",
        "passwoRD=abcd1234",
        "PwD=abcd",
        "items: qwer1234",
        "T12:34 MY_PASS1=abcd",
        "AB_KEY: abcdefghijkl1234",
        "900101-1234567",
        "900101 - 1234567",
        "9001011234567",
        "900101-5234567",
        "9013011234567",
        "900101\n-\n1234567",
        "1900101-12345678",
        "4111 1111 1111 1111",
        "4111-1111-1111-1111",
        "4111111111111111",
        "378282246310005",
        "3782-822463-10005",
        "5500 0000 0000 0004",
        "4111 1111 1111 11111",
        "국민은행 123-456-789012",
        "신한 계좌번호: 110-123-456789",
        "계좌 1234567890",
        "SC제일은행계좌：12-34-567890",
        "우리은행 -123456789012",
        "카카오뱅크 3333-01-2345678",
        "010-1234-5678",
        "01012345678",
        "+82-10-1234-5678",
        "+82 2 123 4567",
        "02-123-4567",
        "031)123-4567",
        "070.1234.5678",
        "전화010-1234-5678",
        "x010-1234-5678",
        "011 123 4567",
        "(02)123-4567",
        "kim@example.com",
        "a.b+c@sub.domain.co.kr",
        "x@y",
        "@example.com",
        "me@host.c0m",
        "192.168.0.1",
        "v1.2.3.4",
        "1.2.3.4.5",
        "256.1.1.1",
        "10.0.0.255",
        ".1.2.3.4",
        "1.2.3.4.",
        "서울특별시 강남구 테헤란로 123",
        "경기도 성남시 분당구 판교역로 235, 101동 1203호",
        "부산 해운대구 우동 1408-5",
        "서울 중구 세종대로 110 번길 3",
        "대구광역시 수성구 동대구로 21 3호",
        "홍길동 과장",
        "김철수님",
        "이영희 고객님",
        "고객님",
        "남궁민수 대리",
        "선우진 씨",
        "박사님",
        "이다 과장",
        "고객명: 홍길동",
        "이름은 김철수",
        "NAME: 박영희",
        "to 이순신",
        "From：최민",
        "담당자 정우성입니다",
        "는 김민수입니다",
        "은 이지은 담당",
        "|홍길동|",
        "| 남궁민수 |",
        "|김 철수|",
        "고객 성명 송중기,",
        "받는 분 유재석(",
        "James Smith",
        "Mary Jane-Watson",
        "John Doe Inc",
        "Tom Hanks Street",
        "Ethan Hunt-",
    };
    return pieces;
}

const std::vector<std::string>& glue() {
    static const std::vector<std::string> pieces = {
        " ",
        " ",
        "\n",
        "\t",
        ":",
        "=",
        "-",
        ".",
        "|",
        "@",
        "/",
        "\"",
        "'",
        "`",
        ",",
        ";",
        "(",
        ")",
        "+",
        "0",
        "7",
        "123",
        "a",
        "Z",
        "x",
        "가",
        "님",
        "은",
        "는",
        "이",
        "김",
        "ß",
        "ſ",
        "\u212A",
        "０",
        "١",
        "\xF0\x9F\x98\x80",
        "\u00A0",
        "\u3000",
        "：",
        "\r\n",
        "\u2028",
        "PASS",
        "key",
        "token",
        "계좌",
        "서울",
    };
    return pieces;
}

std::string mutate(std::string s, std::mt19937& rng) {
    const std::vector<char32_t> cps = Unicode::codePoints(s);
    std::vector<char32_t> out(cps.begin(), cps.end());
    const int edits = static_cast<int>(rng() % 3);
    for (int e = 0; e < edits && !out.empty(); ++e) {
        const std::size_t at = rng() % out.size();
        switch (rng() % 3) {
            case 0:
                out.erase(out.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            case 1:
                out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), out[rng() % out.size()]);
                break;
            default: {
                const std::vector<char32_t> g = Unicode::codePoints(glue()[rng() % glue().size()]);
                out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), g.begin(), g.end());
            }
        }
    }
    std::string text;
    for (char32_t c : out) Unicode::appendUTF8(text, c);
    return text;
}

std::string randomText(std::mt19937& rng) {
    std::string text;
    const int parts = 2 + static_cast<int>(rng() % 10);
    for (int p = 0; p < parts; ++p) {
        if (rng() % 3 == 0) {
            text += glue()[rng() % glue().size()];
        } else {
            std::string piece = fragments()[rng() % fragments().size()];
            text += rng() % 2 ? mutate(std::move(piece), rng) : piece;
        }
        if (rng() % 2) text += glue()[rng() % glue().size()];
    }
    return text;
}

// The matches a rule keeps: the whole match range of those whose value passes the validator.
// Windows may leave out text whose matches the validator would reject anyway.
std::vector<RegexRange> kept(const PIIScanner::Rule& rule, const RegexSubject& subject,
                             const RegexScan& scan) {
    std::vector<RegexRange> out;
    for (const auto& m : scan.matches) {
        const auto value =
            rule.group == 0 ? std::optional(m.range) : m.groups[static_cast<std::size_t>(rule.group - 1)];
        if (!value || value->start >= value->end) continue;
        if (rule.validate && !rule.validate(subject.slice(*value))) continue;
        out.push_back(m.range);
    }
    return out;
}

TEST(PIIWindows, WindowedScanFindsWhatAWholeTextScanFinds) {
    std::mt19937 rng(20240501);
    PIIWindows::Wanted all;
    all.fill(true);
    const auto& rules = PIIScanner::rules();
    std::vector<std::size_t> perRule(rules.size(), 0);
    for (int round = 0; round < 10000; ++round) {
        const std::string text = randomText(rng);
        const RegexSubject subject(text);
        const PIIWindows::Windows windows = PIIWindows::find(subject.units(), all);
        for (std::size_t r = 0; r < rules.size(); ++r) {
            const auto& rule = rules[r];
            const std::vector<RegexRange> whole = kept(rule, subject, rule.regex.findAll(subject));
            const std::vector<RegexRange> windowed =
                kept(rule, subject, rule.regex.findInWindows(subject, windows[r]));
            perRule[r] += whole.size();
            ASSERT_EQ(windowed, whole) << "rule " << r << " over: " << text;
        }
    }
    // The corpus must exercise every rule, mutated forms included.
    for (std::size_t r = 0; r < rules.size(); ++r) EXPECT_GE(perRule[r], 50u) << "rule " << r;
}

// The walk skips eight units at a time to the next character it acts on; what it acts on depends
// on the unit before. Each form, after every count of filler up to two blocks and behind fillers
// of each class, must still give exactly the whole-text matches.
TEST(PIIWindows, FormsAreFoundAtEveryOffsetBehindEveryKindOfNeighbour) {
    const std::vector<std::string> forms = {" -p s3cr3tpass",
                                            "-u admin:secret123",
                                            "export DB_PASSWORD=Tr0ub4dor",
                                            "password is hunter2!",
                                            "api_key=a1b2c3d4e5f6g7h8i9",
                                            "sk-proj-0123456789abcdefgh",
                                            "xoxb-1234567890abc",
                                            "kim@example.com",
                                            "|홍길동|",
                                            "010-1234-5678",
                                            "900101-1234567",
                                            "4111-1111-1111-1111",
                                            "192.168.0.1",
                                            "https://me:pa55w0rd@db.example.com",
                                            "고객명: 홍길동",
                                            "John Smith called",
                                            "Name: Jane Doe",
                                            "\n비밀번호: qwer1234",
                                            "١٢٣٤٥٦٧٨٩٠١٢٣",
                                            "서울 중구 세종대로 110 번길 3",
                                            "대전광역시 서구 둔산로 100",
                                            "신한 계좌번호: 110-123-456789",
                                            "성명: 선우용녀",
                                            "(031) 123-4567"};
    const std::vector<std::string> fillers = {"x", "_", "7", " ", "\t", "-", ".", "é", "가", "\n"};
    PIIWindows::Wanted all;
    all.fill(true);
    const auto& rules = PIIScanner::rules();
    std::size_t total = 0;
    for (const std::string& form : forms) {
        for (const std::string& filler : fillers) {
            for (std::size_t k = 0; k <= 17; ++k) {
                std::string text;
                for (std::size_t j = 0; j < k; ++j) text += filler;
                text += form + filler + form;
                const RegexSubject subject(text);
                const PIIWindows::Windows windows = PIIWindows::find(subject.units(), all);
                for (std::size_t r = 0; r < rules.size(); ++r) {
                    const auto& rule = rules[r];
                    const std::vector<RegexRange> whole = kept(rule, subject, rule.regex.findAll(subject));
                    total += whole.size();
                    ASSERT_EQ(kept(rule, subject, rule.regex.findInWindows(subject, windows[r])), whole)
                        << "rule " << r << " over: " << text;
                }
            }
        }
    }
    EXPECT_GT(total, 1000u);
}

// A long text is walked in parts cut at line starts. Forms that the walk carries over a line
// feed (a resident number's hyphen on the next line, a table cell holding a line feed, a name
// and its contact on one line) and every random form must give the windows of one walk, with
// parts small enough that cuts fall between most lines.
TEST(PIIWindows, TextsWalkedInPartsGiveTheWindowsOfOneWalk) {
    const std::vector<std::string> across = {
        "900101\n-1234567",
        "900101 \n- 1234567",
        "|\n홍길동|",
        "| 홍길동\n|",
        "|x|\n|김철수|\n",
        "남궁민수\n|",
        "홍길동 010-1234-5678",
        "4111 1111\n1111 1111",
        "110-123\n-456789",
        "192.168\n.0.1",
        "-----BEGIN RSA PRIVATE KEY-----\nMIIB\n-----END RSA PRIVATE KEY-----",
        "비밀번호:\n qwer1234",
        "\n\n\n",
        "abcdefghijklmnopq\n",
        "١٢٣٤٥\n٦٧٨٩٠١٢٣",
    };
    PIIWindows::Wanted all;
    all.fill(true);
    std::mt19937 rng(2026);
    for (int round = 0; round < 40; ++round) {
        std::string text;
        while (text.size() < 60000) {
            text += rng() % 3 == 0 ? across[rng() % across.size()] : randomText(rng);
            if (rng() % 2) text += rng() % 4 ? "\nthe quiet line of plain words\n" : "\n";
        }
        const RegexSubject subject(text);
        const PIIWindows::Windows whole = PIIWindows::find(subject.units(), all, subject.units().size() + 1);
        for (const std::size_t part : {1024, 4096}) {
            const PIIWindows::Windows parts = PIIWindows::find(subject.units(), all, part);
            for (std::size_t r = 0; r < PIIWindows::ruleCount; ++r)
                ASSERT_EQ(parts[r], whole[r]) << "rule " << r << ", parts of " << part << ", round " << round;
        }
    }
}

// A rule's windows do not depend on which other rules are wanted: the walk leaves out the work
// of rules nobody asked for.
TEST(PIIWindows, EachRuleGetsTheSameWindowsWhateverElseIsWanted) {
    PIIWindows::Wanted all;
    all.fill(true);
    PIIWindows::Wanted secrets{};  // the kinds masking always wants
    for (std::size_t r = 0; r <= 14; ++r) secrets[r] = true;
    std::mt19937 rng(11);
    for (int round = 0; round < 2000; ++round) {
        const std::string text = randomText(rng);
        const RegexSubject subject(text);
        const PIIWindows::Windows every = PIIWindows::find(subject.units(), all);
        const PIIWindows::Windows some = PIIWindows::find(subject.units(), secrets);
        PIIWindows::Wanted one{};
        const std::size_t r = rng() % PIIWindows::ruleCount;
        one[r] = true;
        ASSERT_EQ(PIIWindows::find(subject.units(), one)[r], every[r]) << "rule " << r << " over: " << text;
        for (std::size_t k = 0; k < PIIWindows::ruleCount; ++k)
            ASSERT_EQ(some[k], secrets[k] ? every[k] : std::vector<RegexRange>{}) << "rule " << k << " over: " << text;
    }
}

TEST(PIIWindows, ScanWithAndWithoutPrefilterAgreeOnTheCorpus) {
    std::mt19937 rng(7);
    for (int round = 0; round < 500; ++round) {
        const std::string text = randomText(rng);
        const std::vector<std::string> names = {"홍길동", "Smith"};
        EXPECT_EQ(PIIScanner::scan(text, names, std::nullopt, {.prefilter = true}),
                  PIIScanner::scan(text, names, std::nullopt, {.prefilter = false}))
            << text;
    }
}

// Every occurrence, by comparing at each position; folded compares each unit's ASCII folding
// with the literal's next letters.
std::vector<std::size_t> naiveOccurrences(std::u16string_view text, std::u16string_view literal,
                                          bool folded) {
    std::vector<std::size_t> out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        std::u16string seen;
        for (std::size_t j = at; j < text.size() && seen.size() < literal.size(); ++j) {
            if (!folded) {
                seen += text[j];
                continue;
            }
            const std::u16string_view f = PIIWindows::asciiFold(text[j]);
            if (f.empty()) break;
            seen += f;
        }
        if (seen == literal) out.push_back(at);
    }
    return out;
}

TEST(PIIWindows, LiteralSearchFindsEveryOccurrenceANaiveSearchFinds) {
    struct Case {
        std::u16string literal;
        bool folded;
    };
    const Case cases[] = {
        {u"aws_secret_access_key", true},
        {u"sk", true},
        {u"fit_", true},
        {u"key", true},
        {u"-----BEGIN ", false},
        {u"BEGIN ", false},
        {u"xox", false},
        {u"aa", true},
        {u"abcab", false},
        {u"a", true},
        {u"키a", false},
        {std::u16string(300, u'a') + u"b", false},
    };
    // Text made of the literals' own characters in both cases, so near misses and overlapping
    // occurrences are common, with characters outside ASCII between them.
    const std::u16string alphabet = u"aAbBcCsSeEkKyYxXoO_-N GI\u00DF\uD55C\u0131\u017F\u212AfFiItT_\uFB01\uFB05";
    std::mt19937 rng(75);
    for (const Case& c : cases) {
        const PIIWindows::LiteralSearch search(c.literal, c.folded);
        std::size_t total = 0;
        for (int round = 0; round < 300; ++round) {
            std::u16string text;
            const std::size_t parts = rng() % 12;
            for (std::size_t p = 0; p < parts; ++p) {
                if (rng() % 3 == 0) {
                    std::u16string piece = c.literal;
                    if (c.folded) {
                        for (char16_t& ch : piece)
                            if (ch >= 'a' && ch <= 'z' && rng() % 2) ch = static_cast<char16_t>(ch - 0x20);
                        // Now and then a character that folds to the literal's letters.
                        static const std::pair<std::u16string, std::u16string> forms[] = {
                            {u"s", u"\u017F"}, {u"ss", u"\u00DF"}, {u"k", u"\u212A"}, {u"fi", u"\uFB01"}};
                        const auto& [from, to] = forms[rng() % std::size(forms)];
                        const std::size_t at = piece.find(from);
                        if (at != std::u16string::npos && rng() % 2) piece.replace(at, from.size(), to);
                    }
                    if (rng() % 4 == 0 && !piece.empty()) piece.erase(rng() % piece.size(), 1);
                    text += piece;
                } else {
                    for (std::size_t k = rng() % 8; k > 0; --k) text += alphabet[rng() % alphabet.size()];
                }
            }
            std::vector<std::size_t> found;
            for (std::size_t at = search.find(text); at != std::u16string::npos;
                 at = search.find(text, at + 1))
                found.push_back(at);
            const std::vector<std::size_t> expected = naiveOccurrences(text, c.literal, c.folded);
            total += expected.size();
            ASSERT_EQ(found, expected) << "literal of " << c.literal.size() << " round " << round;
        }
        EXPECT_GT(total, 0u) << "literal of " << c.literal.size();
    }
    const PIIWindows::LiteralSearch search(u"xox", false);
    EXPECT_EQ(search.find(u"xo"), std::u16string::npos);
    EXPECT_EQ(search.find(u"xox", 1), std::u16string::npos);
    EXPECT_EQ(search.find(u"xox", 9), std::u16string::npos);
}

TEST(PIIWindows, WindowsAreSortedDisjointAndOnlyForWantedRules) {
    const std::string text = "010-1234-5678 kim@example.com 010-9999-8888\n고객명: 홍길동";
    const RegexSubject subject(text);
    PIIWindows::Wanted wanted{};
    wanted[15] = true;
    const PIIWindows::Windows windows = PIIWindows::find(subject.units(), wanted);
    for (std::size_t r = 0; r < windows.size(); ++r) {
        if (r != 15) {
            EXPECT_TRUE(windows[r].empty()) << r;
        }
    }
    ASSERT_FALSE(windows[15].empty());
    for (std::size_t i = 1; i < windows[15].size(); ++i)
        EXPECT_LT(windows[15][i - 1].end, windows[15][i].start);
}

}  // namespace
}  // namespace yelto
