#include <cstdio>
#include <string>
#include <vector>

#include "eval/judge.h"
#include "text/regex.h"
#include "text/text_features.h"
#include "text/unicode.h"

namespace yelto {

namespace {

bool holdsHangulSyllable(std::string_view text) {
    bool found = false;
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t, std::size_t) {
        if (Unicode::isHangulSyllable(cp)) found = true;
    });
    return found;
}

}  // namespace

std::string KeywordJudge::id() const { return "rules+keywords"; }

const std::set<std::string, std::less<>>& KeywordJudge::stop() {
    static const std::set<std::string, std::less<>> words = {
        "the",      "a",        "an",      "is",       "are",      "to",        "of",       "and",
        "or",       "in",       "it",      "must",     "should",   "response",  "answer",   "clearly",
        "explain",  "that",     "mention", "include",  "state",    "correctly", "답",       "출력",
        "응답",     "한다",     "해야",    "있다",     "포함",     "포함한다",  "언급한다", "설명한다",
        "안내한다", "정확히",   "밝힌다",  "제시한다", "명시한다", "함께",      "구체적인", "방법을",
        "방법",     "올바르게", "올바른",  "사실을",   "점을",     "것을",      "명확히",   "답한다",
        "전달한다", "알려준다"};
    return words;
}

std::vector<std::string> KeywordJudge::quoted(std::string_view text) {
    static const Regex pattern("[\"\u201C'\u2018`]([^\"\u201D'\u2019`]{1,60})[\"\u201D'\u2019`]");
    const RegexSubject subject(text);
    std::vector<std::string> out;
    for (const RegexMatch& match : pattern.findAll(subject).matches)
        if (!match.groups.empty() && match.groups[0]) out.push_back(subject.slice(*match.groups[0]));
    return out;
}

JudgeVerdict KeywordJudge::judge(std::string_view, std::string_view output,
                                 std::string_view criterion) const {
    if (auto verdict = JudgeRules::judge(criterion, output)) return std::move(*verdict);

    const std::vector<std::string> phrases = quoted(criterion);
    if (!phrases.empty()) {
        const std::string normOutput = TextFeatures::normalize(output);
        std::string missing;
        for (const std::string& phrase : phrases) {
            const std::string norm = TextFeatures::normalize(phrase);
            if (!norm.empty() && normOutput.find(norm) != std::string::npos) continue;
            if (!missing.empty()) missing += ", ";
            missing += phrase;
        }
        if (missing.empty()) return {true, 0.8, "인용한 말이 모두 있음"};
        return {false, 0.8, "없음: " + missing};
    }

    std::vector<std::string> keywords;
    for (std::string& word : TextFeatures::words(criterion))
        if (Unicode::graphemeCount(word) >= 2 && !stop().contains(word)) keywords.push_back(std::move(word));
    if (keywords.empty()) return {true, 0.1, "판정할 낱말 없음"};

    const std::vector<std::string> outWords = TextFeatures::words(output);
    std::size_t hits = 0;
    for (const std::string& w : keywords) {
        const std::size_t length = Unicode::graphemeCount(w);
        const std::size_t stemLength =
            holdsHangulSyllable(w) ? 2 : std::max<std::size_t>(length < 2 ? 0 : length - 2, 3);
        const std::string_view stem = Unicode::graphemePrefix(w, stemLength);
        for (const std::string& o : outWords) {
            if (o.starts_with(stem) || (w.starts_with(o) && Unicode::graphemeCount(o) >= 2)) {
                ++hits;
                break;
            }
        }
    }
    const bool pass = static_cast<double>(hits) / static_cast<double>(keywords.size()) >= 0.4;
    return {pass, 0.35,
            "기준 낱말 " + std::to_string(hits) + "/" + std::to_string(keywords.size()) + " 일치"};
}

}  // namespace yelto
