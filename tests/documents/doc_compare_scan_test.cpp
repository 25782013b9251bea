// The shortcuts doc_compare takes before its patterns (a scanner for plain Korean headings, the
// heading strip on the start of a clause only, and the tests that skip fact scans) checked against
// the patterns run in full on random texts built from the pieces the shortcuts look at.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "documents/doc_compare.h"
#include "documents/doc_pattern.h"
#include "text/text_features.h"
#include "text/unicode.h"

namespace yelto {
namespace {

constexpr RegexFlags kCI = RegexFlags::CaseInsensitive;

std::string randomText(std::mt19937& rng, const std::vector<std::string>& pieces, std::size_t most) {
    std::string text;
    const std::size_t length = rng() % (most + 1);
    for (std::size_t k = 0; k < length; ++k) text += pieces[rng() % pieces.size()];
    return text;
}

std::optional<std::string> trimmedGroup(const RegexSubject& subject, const RegexMatch& m, std::size_t i) {
    const std::string g = DocPattern::group(subject, m, i);
    const std::string_view trimmed = Unicode::trimSpaces(g);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// Every line through the heading patterns, in order.
std::optional<DocCompare::ClauseHeading> headingByPatterns(std::string_view line) {
    static const std::vector<DocPattern> patterns = [] {
        std::vector<DocPattern> out;
        out.emplace_back(R"(^\s*(제\s*\d+\s*조(?:\s*의\s*\d+)?)\s*(?:[(（]([^)）]{1,40})[)）])?)", kCI);
        out.emplace_back(R"(^\s*((?:Article|Section|Clause)\s+\d+(?:\.\d+)*)\.?\s*([^\n]{0,60})?)", kCI);
        out.emplace_back(R"(^\s*#{1,6}\s+((?:\d+(?:\.\d+)*\.?)?)\s*([^\n]{1,80}))", kCI);
        out.emplace_back(R"(^\s*(\d+(?:\.\d+)+)\.?\s+([^\n]{0,60}))", kCI);
        out.emplace_back(R"(^\s*(\d{1,2})\.\s+([^\n]{0,60}))", kCI);
        return out;
    }();
    const RegexSubject subject(line);
    for (const DocPattern& pattern : patterns) {
        const std::optional<RegexMatch> m = pattern.first(subject);
        if (!m) continue;
        std::optional<std::string> number = trimmedGroup(subject, *m, 1);
        if (number) {
            std::string n;
            for (char c : *number)
                if (c != ' ') n.push_back(c);
            if (!n.empty() && n.back() == '.') n.pop_back();
            number = Unicode::toLower(n);
        }
        return DocCompare::ClauseHeading{std::move(number), trimmedGroup(subject, *m, 2)};
    }
    return std::nullopt;
}

TEST(DocCompareScan, PlainKoreanHeadingsReadAsThePatternsReadThem) {
    const std::vector<std::string> pieces = {
        "제", "조", "의", "(", ")", "（", "）", "1", "23", "٣", " ", "\u3000", "\t", "\r", "목적", "갑", "a",
        "Article ", "ſection ", "#", ".", "2.1", "\xFF", "\xEF\xBF\xBD", "👍", "가나다라마바사아자차", "  "};
    std::mt19937 rng(4401);
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        if (rng() % 4 != 0) line = "제" + std::to_string(rng() % 300) + "조";
        // Titles around the 40 characters the first pattern takes.
        if (rng() % 2 == 0) {
            line += rng() % 2 ? "(" : "（";
            const std::size_t length = 36 + rng() % 8;
            for (std::size_t k = 0; k < length; ++k) line += rng() % 8 ? "가" : " ";
            line += rng() % 2 ? ")" : "）";
        }
        line += randomText(rng, pieces, 8);
        ASSERT_EQ(DocCompare::heading(line), headingByPatterns(line)) << line;
    }
}

std::string bodyKeyOfWholeText(const DocClause& clause) {
    static const DocPattern strip(
        R"(^\s*(?:제\s*\d+\s*조(?:\s*의\s*\d+)?|(?:Article|Section|Clause)\s+\d+(?:\.\d+)*\.?|#{1,6}\s+(?:\d+(?:\.\d+)*\.?)?|\d+(?:\.\d+)*\.?))",
        kCI);
    const RegexSubject subject(clause.text);
    const std::optional<RegexMatch> m = strip.first(subject);
    if (!m) return TextFeatures::normalize(clause.text);
    return TextFeatures::normalize(docSlice(subject, m->range.end, subject.units().size()));
}

TEST(DocCompareScan, BodyKeyStripsTheHeadingAsOnTheWholeText) {
    const std::vector<std::string> pieces = {
        "제", "조", "의", " ", "\n", "\u3000", "\t", "3", "12", "٣", ".", "#", "##", "Article", "SECTION", "ſection",
        "Clause", "(", "목적", "갑은", "을", ",", "\xFF", "\xE2\x80", "e\xCC\x81", "①", "x"};
    std::mt19937 rng(4402);
    for (int i = 0; i < 20000; ++i) {
        DocClause clause;
        clause.number = "1";
        clause.text = randomText(rng, pieces, 10);
        ASSERT_EQ(DocCompare::bodyKey(clause), bodyKeyOfWholeText(clause)) << clause.text;
    }
}

// The four fact lists with every pattern run over every text.
DocCompare::Facts patternFacts(std::string_view text) {
    static const DocPattern money(
        R"((?:₩|\$|USD|KRW|원화)?\s?\d[\d,]*(?:\.\d+)?\s?(?:억|천만|백만|만)?\s?(?:원|달러|USD|KRW|dollars?))", kCI);
    static const DocPattern percent(R"(\d+(?:\.\d+)?\s?(?:%|퍼센트|percent))", kCI);
    static const DocPattern date(R"(\d{4}\s?[.\-/년]\s?\d{1,2}\s?[.\-/월]\s?\d{1,2}\s?일?)", RegexFlags::None);
    static const DocPattern duration(
        R"(\d+\s?(?:영업일|일|주|개월|달|년|시간|business days?|days?|weeks?|months?|years?|hours?)(?![가-힣]{0,1}\d))",
        kCI);
    const auto matches = [](const DocPattern& pattern, const RegexSubject& subject) {
        std::vector<std::string> out;
        for (const RegexMatch& m : pattern.all(subject)) {
            std::string s;
            for (char c : subject.slice(m.range))
                if (c != ' ') s.push_back(c);
            out.push_back(Unicode::toLower(s));
        }
        return out;
    };
    DocCompare::Facts f;
    const RegexSubject subject(text);
    f.money = matches(money, subject);
    f.percents = matches(percent, subject);
    f.dates = matches(date, subject);
    std::string blanked = money.replaced(subject, " ");
    blanked = date.replaced(blanked, " ");
    blanked = percent.replaced(blanked, " ");
    f.durations = matches(duration, RegexSubject(blanked));
    return f;
}

TEST(DocCompareScan, SkippedFactScansWouldFindNothing) {
    const std::vector<std::string> pieces = {
        "0", "7", "2024", "1,000", ".5", ".", "-", "/", "년", "월", "일", "원", "원화", "달러", "USD", "uſd", "\u212Arw",
        "Dollars", "%", "퍼센트", "PerCent", " ", "\u3000", "\u00A0", "\t", "만", "억", "개월", "주", "달", "시간", "DAYS",
        "week", "Hours", "month", "years", "business ", "영업일", "갑", "을", "٣", "①", "\xFF", "₩", "$", "ﬆ", "x"};
    std::mt19937 rng(4403);
    for (int i = 0; i < 20000; ++i) {
        const std::string text = randomText(rng, pieces, 14);
        const DocCompare::Facts got = DocCompare::facts(text);
        const DocCompare::Facts want = patternFacts(text);
        ASSERT_EQ(got.money, want.money) << text;
        ASSERT_EQ(got.percents, want.percents) << text;
        ASSERT_EQ(got.dates, want.dates) << text;
        ASSERT_EQ(got.durations, want.durations) << text;
    }
}

}  // namespace
}  // namespace yelto
