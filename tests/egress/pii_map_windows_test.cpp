// pii_map runs its extra patterns only inside candidate windows; these tests hold the windowed
// scans to the matches of whole-text scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "egress/guard_kit.h"
#include "egress/pii_tools.h"
#include "privacy/pii_windows.h"
#include "text/unicode.h"

namespace yelto {
namespace {

struct Named {
    const char* name;
    GuardKit::WindowedRegex pattern;
};

// The seven extra rules, then the two fallback name patterns.
const std::vector<Named>& patterns() {
    static const std::vector<Named> all = [] {
        const char* names[] = {"korean name", "english name",  "foreign",
                               "passport",    "birth",         "account",
                               "card",        "labelled name", "surname with contact"};
        std::vector<GuardKit::WindowedRegex> list = GuardKit::extraPatterns();
        for (const GuardKit::WindowedRegex& p : PIIScan::fallbackNamePatterns()) list.push_back(p);
        std::vector<Named> out;
        for (std::size_t i = 0; i < list.size(); ++i) out.push_back({names[i], list[i]});
        return out;
    }();
    return all;
}

PIIWindows::Windows windowsOf(const RegexSubject& subject) {
    PIIWindows::Wanted wanted;
    wanted.fill(true);
    return PIIWindows::find(subject.units(), wanted);
}

using Spans = std::vector<std::vector<std::optional<RegexRange>>>;

// Each match as its whole range followed by its groups.
Spans spans(const RegexScan& scan) {
    EXPECT_TRUE(scan.complete());
    Spans out;
    for (const RegexMatch& m : scan.matches) {
        std::vector<std::optional<RegexRange>> one = {m.range};
        one.insert(one.end(), m.groups.begin(), m.groups.end());
        out.push_back(std::move(one));
    }
    return out;
}

// Both scans of every pattern; returns the whole-text match count of each.
std::vector<std::size_t> expectSameMatches(const std::string& text) {
    const RegexSubject subject(text);
    const PIIWindows::Windows windows = windowsOf(subject);
    std::vector<std::size_t> counts;
    for (const Named& p : patterns()) {
        const Spans whole = spans(p.pattern.regex->findAll(subject));
        const Spans windowed = spans(p.pattern.regex->findInWindows(subject, windows[p.pattern.windows]));
        EXPECT_EQ(windowed, whole) << p.name << " over: " << text;
        counts.push_back(whole.size());
    }
    return counts;
}

TEST(PIIMapWindows, NinePatternsWithTheirOwnLists) {
    ASSERT_EQ(patterns().size(), 9u);
    for (std::size_t i = 0; i < patterns().size(); ++i)
        EXPECT_EQ(patterns()[i].pattern.windows, PIIWindows::scannerRuleCount + i) << patterns()[i].name;
}

// Texts where a window edge, a look-around or a case folding decides; each names the pattern it
// aims at and whether a whole-text scan finds it there.
TEST(PIIMapWindows, EdgeCasesMatchLikeAWholeTextScan) {
    struct Case {
        std::size_t pattern;
        std::string text;
        bool found;
    };
    const std::vector<Case> cases = {
        {0, "고객명 :\u3000\t 홍길동님", true},
        {0, "받는\u00A0\u00A0사람: 김철수", true},
        {0, "안녕하세요     독고영재씨", true},
        {0, "x고객명: 홍길동", false},  // no word boundary before the label
        {0, "a 담당자:김철수가", true},
        {0, "담당자:\n김철수", false},  // a line feed is not \h
        {1, "Name:\t\u3000  John Smith", true},
        {1, "Cu\u017Ftomer: John Smith", true},
        {1, "CU\uFB06OMER: John Smith", true},
        {1, "cu\uFB05omer: John Smith", true},
        {1, "Full \t NAME: Ann Lee", true},
        {1, "ACCOUNT\tHOLDER:Jo Li", true},
        {1, "dEaR  John Q. Smith", true},
        {1, "Name: John Smith phone: 010", true},
        {1, "Surname: John Smith", false},
        {1, "1Name: John Smith", false},
        {2, "9001015234567", true},
        {2, "\U0001D7CE9001015234567", false},  // a digit outside the Basic Multilingual Plane before
        {2, "90010152345\U0001D7CF7", true},
        {3, "\u017F12345678", true},
        {3, "M123\u212A4567", true},
        {3, "m123a4567 ", true},
        {3, "M1234567", false},
        {3, "M123456789", false},
        {4, "19\U0001D7D7\U0001D7D80102", true},
        {4, "1990-1-2일", true},
        {4, "2024.05.01T10", true},
        {4, "1990년 1월 \U0001D7CF2일", false},
        {4, "1990년 1월 1\U0001D7D7일", true},
        {4, "1990- 12- 31", true},
        {5, "110-123-456789", true},
        {5, "-110-123-456789", false},
        {5, "110-123-456789-", false},
        {5, "1234-12-12-12", true},
        {5, "12--34-56789", false},
        {5, "\U0001D7CF\U0001D7CF0-123-4567", true},
        {6, "4111111111111111", true},
        {6, "4111111111111111111", true},
        {6, "41111111111111111111", false},
        {7, "username: 홍길동", true},
        {7, "FULL_NAME\"  =  '김영희'", true},
        {7, "fullname=김영", true},
        {7, "이름\n=\n홍길동", true},
        {7, "성명：홍길동", false},  // only ':' and '='
        {8, "김철수" + std::string(18, ' ') + "010-1234-5678", true},
        {8, "김철수 " + std::string(300, 'a') + "@x.com", true},
        {8, "x\n이영 kim@example.com", true},
        {8, "(박지성)\t01612345678", true},
        {8, "김철수\n010-1234-5678", false},
        {8, "김철수님 010-1234-5678", false},
    };
    for (const Case& c : cases) {
        ASSERT_LT(c.pattern, patterns().size());
        const std::vector<std::size_t> counts = expectSameMatches(c.text);
        EXPECT_EQ(counts[c.pattern] > 0, c.found) << patterns()[c.pattern].name << " over: " << c.text;
    }
}

std::string randomDigits(std::mt19937& rng, int count) {
    // Mostly ASCII; now and then an Arabic-Indic, a full-width or a mathematical digit.
    static const char32_t others[] = {0x0661, 0xFF10, 0x1D7CE, 0x1D7D7, 0x1D7EC};
    std::string s;
    for (int i = 0; i < count; ++i) {
        if (rng() % 25 == 0) {
            Unicode::appendUTF8(s, others[rng() % std::size(others)]);
        } else {
            s.push_back(static_cast<char>('0' + rng() % 10));
        }
    }
    return s;
}

// A label in random case, with s, st and k now and then in their folding forms.
std::string randomCase(std::mt19937& rng, std::string_view word) {
    std::string s;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        if (c == 's' && i + 1 < word.size() && word[i + 1] == 't' && rng() % 3 == 0) {
            s += rng() % 2 ? "\uFB05" : "\uFB06";
            ++i;
        } else if (c == 's' && rng() % 4 == 0) {
            s += "\u017F";
        } else if (c == 'k' && rng() % 4 == 0) {
            s += "\u212A";
        } else {
            s.push_back(rng() % 2 && c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
        }
    }
    return s;
}

std::string randomPiece(std::mt19937& rng) {
    static const char* korean[] = {"고객명",     "고객",   "이름",   "성명",       "성함",   "담당자",
                                   "담당",       "신청인", "환자",   "보호자",     "수신인", "받는 사람",
                                   "받는\t사람", "작성자", "예금주", "안녕하세요", "수령인", "주문자",
                                   "신청자",     "고객님", "님",     "씨",         "가"};
    static const char* names[] = {"홍길동",   "김철수",       "독고영재", "이영",       "박",
                                  "남궁민수", "최유리입니다", "류현진",   "가나다라마", "연락처"};
    static const char* english[] = {"customer",  "name",      "full name", "full_name", "fullname",
                                    "username",  "patient",   "client",    "contact",   "account holder",
                                    "recipient", "applicant", "employee",  "dear",      "phone",
                                    "email",     "tel"};
    static const char* words[] = {"John", "Smith", "Q.", "Mary", "Ann", "Lee", "Inc",    "A",
                                  "x",    "INFO",  "M",  "s",    "G",   "r",   "\u017F", "\u212A"};
    static const char* given[] = {"John", "Smith", "Q.",    "Mary",  "Ann", "Lee",
                                  "Jo",   "A.",    "phone", "Email", "x"};
    static const char* contacts[] = {"kim@example.com", "a.b+c@x.co.kr", "x@y",          "@",
                                     "010-1234-5678",   "01012345678",   "011 123 4567", "016.123.4567",
                                     "019-123-4567"};
    static const char* glue[] = {
        " ", " ", "  ", "\t", "\n", "\u00A0", "\u3000", "\u2028", "\r\n", ":", "：", "=", "\"", "'", ",", "(",
        "/", "-", "--", ".",  "/",  "년",     "월",     "일",     "@",    "_", "",   "",  "가", "a", "Z"};
    static const char* separators[] = {" ",    ": ", " :\t", "\u3000:\u00A0", "：", "=",
                                       "\"='", "  ", "",     ":\n",           " - "};
    auto separator = [&] { return std::string(separators[rng() % std::size(separators)]); };
    switch (rng() % 13) {
        case 10:
            // A Korean label, a separator and a name.
            return korean[rng() % std::size(korean)] + separator() + names[rng() % std::size(names)];
        case 11: {
            // An English label, a separator and two or three words.
            std::string s = randomCase(rng, english[rng() % std::size(english)]) + separator();
            for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k)
                s += (k ? (rng() % 4 ? " " : "\t") : "") + std::string(given[rng() % std::size(given)]);
            return s;
        }
        case 12:
            // A name, a short gap and a contact.
            return std::string(rng() % 2 ? " " : "\n") + names[rng() % std::size(names)] +
                   std::string(rng() % 22, rng() % 3 ? ' ' : 'x') + contacts[rng() % std::size(contacts)];
        case 0:
            return korean[rng() % std::size(korean)];
        case 1:
            return names[rng() % std::size(names)];
        case 2:
            return randomCase(rng, english[rng() % std::size(english)]);
        case 3:
            return words[rng() % std::size(words)];
        case 4:
            return contacts[rng() % std::size(contacts)];
        case 5: {
            // Date-, card- and number-shaped runs.
            static const int lengths[] = {1, 2, 3, 4, 4, 5, 6, 8, 8, 13, 13, 15, 16, 19, 20};
            std::string d = randomDigits(rng, lengths[rng() % std::size(lengths)]);
            if (rng() % 3 == 0) d.replace(0, 1, rng() % 2 ? "19" : "20");
            return d;
        }
        case 6: {
            // Hyphen chains.
            std::string d = randomDigits(rng, 1 + static_cast<int>(rng() % 7));
            for (int k = 0, n = 1 + static_cast<int>(rng() % 4); k < n; ++k)
                d += (rng() % 6 ? "-" : "--") + randomDigits(rng, 1 + static_cast<int>(rng() % 8));
            return d;
        }
        case 7: {
            static const char* fixed[] = {"9001015234567",    "4111111111111111",
                                          "M12345678",        "s123a4567",
                                          "1990년 1월 2일",   "19900102",
                                          "2024-05-01",       "110-123-456789",
                                          "1234-12-12-12",    "1990. 1. 2",
                                          "1990년 12월 31일", "2001.1.1",
                                          "1999/ 1/ 1",       "2000-01-\U0001D7CF\U0001D7D0",
                                          "2000-1-1234",      "2000-123-1",
                                          "1990  1  2",       "\u017F12345678",
                                          "D123\u212A4567"};
            return fixed[rng() % std::size(fixed)];
        }
        default:
            return glue[rng() % std::size(glue)];
    }
}

std::string randomText(std::mt19937& rng) {
    std::string text;
    for (int p = 0, n = 3 + static_cast<int>(rng() % 14); p < n; ++p) text += randomPiece(rng);
    return text;
}

TEST(PIIMapWindows, RandomTextsMatchLikeAWholeTextScan) {
    std::mt19937 rng(30);
    std::vector<std::size_t> found(patterns().size(), 0);
    for (int round = 0; round < 4000; ++round) {
        const std::string text = randomText(rng);
        const std::vector<std::size_t> counts = expectSameMatches(text);
        for (std::size_t i = 0; i < counts.size(); ++i) found[i] += counts[i];
        if (HasFailure()) break;
    }
    // The generator must reach every pattern.
    for (std::size_t i = 0; i < found.size(); ++i) EXPECT_GE(found[i], 30u) << patterns()[i].name;
}

// countText over windows against the same counts from whole-text scans: the scanner without its
// prefilter, every extra rule over the whole text (no window lists), and the fallbacks' first match.
PIIScan::FileCounts wholeTextCounts(std::string_view text) {
    PIIScan::FileCounts out;
    const RegexSubject subject(text);
    std::vector<PIIMatch> matches = PIIScanner::scan(subject, {}, std::nullopt, {.prefilter = false});
    std::sort(matches.begin(), matches.end(),
              [](const PIIMatch& a, const PIIMatch& b) { return a.range.start < b.range.start; });
    for (const PIIMatch& m : matches)
        if (m.kind != PIIKind::card || GuardKit::luhn(m.value)) ++out.counts[PIIScan::kindWord(m)];
    GuardKit::forEachExtraHit(subject, out.complete, {}, false,
                              [&](const char* kind, RegexRange range, std::string) {
                                  if (!PIIScan::overlapsAny(matches, range)) ++out.counts[kind];
                              });
    if (!out.counts.count("name")) {
        for (const GuardKit::WindowedRegex& fallback : PIIScan::fallbackNamePatterns()) {
            if (fallback.regex->contains(subject).value_or(false)) {
                ++out.counts["name"];
                break;
            }
        }
    }
    return out;
}

TEST(PIIMapWindows, CountsAndHitsEqualThoseOfWholeTextScans) {
    std::mt19937 rng(31);
    for (int round = 0; round < 1500; ++round) {
        const std::string text = randomText(rng);
        const PIIScan::FileCounts windowed = PIIScan::countText(text, nullptr);
        const PIIScan::FileCounts whole = wholeTextCounts(text);
        EXPECT_TRUE(windowed.complete);
        ASSERT_EQ(windowed.counts, whole.counts) << text;
        const RegexSubject subject(text);
        bool complete = true;
        ASSERT_EQ(GuardKit::extraMatches(text), GuardKit::extraMatches(subject, complete, {})) << text;
    }
}

}  // namespace
}  // namespace yelto
