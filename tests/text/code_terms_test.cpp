#include "text/term_expansion.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "text/unicode.h"

namespace yelto {
namespace {

TEST(KoreanCodeTerms, WorkedExamples) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"결제 재시도 로직", "결제 재시도 로직 retry payment pay checkout"},
        {"설정 파일 불러오기", "설정 파일 불러오기 load read import file config conf setting settings"},
        {"테스트 케이스 추가", "테스트 케이스 추가 testcase spec case test spec add append push"},
        {"테스트케이스 추가", "테스트케이스 추가 test spec add append push"},
        {"스택트레이스", "스택트레이스 trace tracing span stack lifo"},
        {"parse config", "parse config"},
        {"", ""},
        {"getUserName 123", "getUserName 123"},
        {"뷁 뷁", "뷁 뷁"},                            // Hangul without a term: unchanged, no space added
        {"결제 결제 결제", "결제 결제 결제 payment pay checkout"},  // each row once
        {"16진수로", "16진수로 hex"},
        {"테스트  케이스", "테스트  케이스 test spec"},  // two spaces do not join the words of a term
    };
    for (const auto& [query, expanded] : cases) EXPECT_EQ(KoreanCodeTerms::expand(query), expanded) << query;
}

// The table walk the matcher stands for: NFC, then one substring search per row.
std::vector<std::size_t> naiveRows(std::span<const TermPair> rows, std::string_view text) {
    const std::string normal = Unicode::nfc(text);
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (normal.find(rows[i].trigger) != std::string::npos) out.push_back(i);
    return out;
}

TEST(KoreanCodeTerms, AgreesWithASearchPerRow) {
    const auto rows = KoreanCodeTerms::pairs();
    std::mt19937 rng(20261227);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    const std::vector<std::string> fillers = {" ", "  ", "을 ", "1", "64", "a", "\n", "\xFF", "각", "\xE1\x84\x80"};
    for (int round = 0; round < 500; ++round) {
        std::string text;
        const std::size_t parts = 1 + pick(6);
        for (std::size_t p = 0; p < parts; ++p) {
            if (pick(2) == 0) {
                std::string term(rows[pick(rows.size())].trigger);
                // Cut a term short or join it to the next piece to probe the run boundaries.
                if (pick(4) == 0 && term.size() > 3) term.resize(term.size() - 3);
                text += term;
            } else {
                text += fillers[pick(fillers.size())];
            }
        }
        EXPECT_EQ(KoreanCodeTerms::matcher().matchingRows(text), naiveRows(rows, text)) << text;
    }
}

TEST(TermMatcher, RefusesTermsOutsideItsShape) {
    for (const std::string_view bad : {"a", "가", "가  나", " 가나", "가나 ", "12", "가나다라마바사아자"}) {
        const TermPair row{bad, "x"};
        EXPECT_THROW(TermMatcher(std::span<const TermPair>(&row, 1)), std::logic_error) << bad;
    }
    const TermPair twice[] = {{"가나", "x"}, {"가나", "y"}};
    EXPECT_THROW(TermMatcher{twice}, std::logic_error);
    const TermPair good[] = {{"가나 다라", "x"}, {"2진수", "y"}};
    EXPECT_EQ(TermMatcher{good}.words("2진수 가나 다라"), (std::vector<std::string>{"x", "y"}));
}

}  // namespace
}  // namespace yelto
