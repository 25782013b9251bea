#include "text/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/error.h"

namespace yelto {
namespace {

std::vector<std::string> matchedTexts(const Regex& re, const RegexSubject& subject) {
    std::vector<std::string> out;
    for (const auto& m : re.findAll(subject).matches) out.push_back(subject.slice(m.range));
    return out;
}

TEST(Regex, FindAllGivesUTF16AndUTF8Ranges) {
    const RegexSubject subject("값 \xF0\x9F\x91\x8D id=42, 이름 id=7");
    const Regex re("id=(\\d+)");
    const RegexScan scan = re.findAll(subject, {.utf8Ranges = true});
    ASSERT_TRUE(scan.complete());
    ASSERT_EQ(scan.matches.size(), 2u);
    // 값, space, a surrogate pair, space: the first match starts at unit 5, byte 9.
    EXPECT_EQ(scan.matches[0].range, (RegexRange{5, 10}));
    EXPECT_EQ(scan.matches[0].utf8Range, (RegexRange{9, 14}));
    ASSERT_EQ(scan.matches[0].groups.size(), 1u);
    EXPECT_EQ(scan.matches[0].groups[0], (RegexRange{8, 10}));
    EXPECT_EQ(scan.matches[0].utf8Groups[0], (RegexRange{12, 14}));
    EXPECT_EQ(subject.slice(scan.matches[1].range), "id=7");
    EXPECT_EQ(*scan.matches[1].utf8Range, (RegexRange{23, 27}));
}

TEST(Regex, OneSubjectServesSeveralPatterns) {
    const RegexSubject subject("mail kim@example.com, call 010-1234-5678");
    EXPECT_EQ(matchedTexts(Regex("[\\w.]+@[\\w.]+\\w"), subject),
              std::vector<std::string>{"kim@example.com"});
    EXPECT_EQ(matchedTexts(Regex("\\d{3}-\\d{4}-\\d{4}"), subject),
              std::vector<std::string>{"010-1234-5678"});
    EXPECT_EQ(matchedTexts(Regex("MAIL", RegexFlags::CaseInsensitive), subject),
              std::vector<std::string>{"mail"});
}

TEST(Regex, EmptyMatchesAdvanceAndGroupsMayBeAbsent) {
    const RegexSubject subject("ab");
    const RegexScan scan = Regex("x*").findAll(subject);
    ASSERT_EQ(scan.matches.size(), 3u);  // before a, before b, at the end
    EXPECT_EQ(scan.matches[2].range, (RegexRange{2, 2}));

    const RegexScan groups = Regex("(a)|(b)").findAll(subject);
    ASSERT_EQ(groups.matches.size(), 2u);
    EXPECT_TRUE(groups.matches[0].groups[0].has_value());
    EXPECT_FALSE(groups.matches[0].groups[1].has_value());
    EXPECT_EQ(groups.matches[1].groups[1], (RegexRange{1, 2}));
}

TEST(Regex, FirstWholeContainsAndCap) {
    const Regex re("\\d+");
    const RegexSubject subject("a1b22c333");
    const RegexFirst first = re.findFirst(subject, 2);
    ASSERT_TRUE(first.match);
    EXPECT_EQ(first.match->range, (RegexRange{3, 5}));
    EXPECT_EQ(re.findAll(subject, {.maxMatches = 2}).matches.size(), 2u);
    EXPECT_EQ(re.contains("none"), false);
    EXPECT_EQ(re.contains("x9"), true);
    EXPECT_EQ(re.matchesWhole(RegexSubject("123")), true);
    EXPECT_EQ(re.matchesWhole(subject), false);
    EXPECT_FALSE(re.findFirst(subject, 100).match);
}

TEST(Regex, ReplaceAll) {
    const Regex re("(\\w+)@(\\w+)");
    EXPECT_EQ(re.replaceAll(RegexSubject("to kim@corp, 이@회사"), "<$2:$1>"), "to <corp:kim>, <회사:이>");
    EXPECT_THROW(re.replaceAll(RegexSubject("a@b"), "$9"), YeltoError);
}

TEST(Regex, LimitsAreReportedDistinctly) {
    // Exponential backtracking runs into the time limit.
    const Regex slow("(a+)+$", RegexFlags::None, {.timeLimit = 5, .stackLimit = 0});
    const RegexSubject evil(std::string(40, 'a') + "!");
    const RegexScan scan = slow.findAll(evil);
    EXPECT_EQ(scan.status, RegexStatus::TimedOut);
    EXPECT_TRUE(scan.matches.empty());
    EXPECT_EQ(slow.contains(evil), std::nullopt);

    // Deep backtracking state runs into the stack limit.
    const Regex deep("(a|b)*c", RegexFlags::None, {.timeLimit = 0, .stackLimit = 1024});
    const RegexFirst first = deep.findFirst(RegexSubject(std::string(100000, 'a')));
    EXPECT_EQ(first.status, RegexStatus::StackOverflow);
    EXPECT_FALSE(deep.replaceAll(RegexSubject(std::string(100000, 'a')), "x").has_value());
    EXPECT_FALSE(slow.replaceAll(evil, "x").has_value());

    // Matches found before the limit are kept.
    const Regex mixed("x|(a+)+$", RegexFlags::None, {.timeLimit = 5, .stackLimit = 0});
    const RegexScan partial = mixed.findAll(RegexSubject("x" + std::string(40, 'a') + "!"));
    EXPECT_EQ(partial.status, RegexStatus::TimedOut);
    ASSERT_EQ(partial.matches.size(), 1u);
    EXPECT_EQ(partial.matches[0].range, (RegexRange{0, 1}));
}

TEST(Regex, GroupsByName) {
    const Regex re("(x)|(?<supply>공급)|(?<tax>세액)");
    EXPECT_EQ(re.groupNumber("supply"), 2u);
    EXPECT_EQ(re.groupNumber("tax"), 3u);
    EXPECT_EQ(re.groupNumber("paid"), std::nullopt);
    EXPECT_EQ(re.groupNumber(""), std::nullopt);
    const RegexScan scan = re.findAll("세액");
    ASSERT_EQ(scan.matches.size(), 1u);
    EXPECT_TRUE(scan.matches[0].groups[*re.groupNumber("tax") - 1]);
    EXPECT_FALSE(scan.matches[0].groups[*re.groupNumber("supply") - 1]);
}

TEST(Regex, BadPatternIsAUsageError) {
    try {
        Regex("(unclosed");
        FAIL() << "no error";
    } catch (const YeltoError& e) {
        EXPECT_EQ(e.kind(), YeltoError::Kind::Usage);
        EXPECT_NE(e.message().find("(unclosed"), std::string::npos);
    }
    EXPECT_EQ(Regex("a.c", RegexFlags::Literal).contains("abc"), false);
    EXPECT_EQ(Regex("a.c", RegexFlags::Literal).contains("xa.c"), true);
}

TEST(Regex, OneCompiledPatternAcrossThreads) {
    const Regex re("[가-힣]+");
    const std::string text = "회의록 summary 요약 정리";
    std::vector<std::thread> threads;
    std::vector<std::size_t> counts(8);
    for (std::size_t t = 0; t < counts.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) counts[t] += re.findAll(text).matches.size();
        });
    }
    for (auto& th : threads) th.join();
    for (std::size_t c : counts) EXPECT_EQ(c, 600u);
}

}  // namespace
}  // namespace yelto
