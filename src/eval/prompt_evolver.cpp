#include "eval/prompt_evolver.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <set>

#include "core/output.h"
#include "text/regex.h"
#include "text/text_features.h"
#include "text/unicode.h"

namespace yelto {

namespace {

std::string joinedLines(const std::vector<std::string>& units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) out += (i ? "\n" : "") + units[i];
    return out;
}

const std::vector<Regex>& fillers() {
    static const std::vector<Regex> patterns = [] {
        std::vector<Regex> out;
        for (const char* p : {"(?i)\\bplease\\s+", "(?i)\\bmake sure (?:to|that)\\s+",
                              "(?i)\\bit is important (?:to|that)\\s+", "반드시\\s+", "꼭\\s+", "부디\\s+",
                              "(?:정말|매우|아주)\\s+"})
            out.emplace_back(p);
        return out;
    }();
    return patterns;
}

struct Scored {
    double score = 0;
    double passRate = 0;
    // Every run failed, so nothing the prompt produced was scored.
    bool nothingRan = false;
    std::exception_ptr runnerError;
};

Scored scorePrompt(std::string_view prompt, const EvalSuite& suite, const PromptRunner& runner,
                   const JudgeModel& judge, const Embedder* embedder) {
    EvalOutputs outputs;
    std::size_t failures = 0;
    Scored scored;
    for (const EvalCase& c : suite.cases) {
        std::string output;
        try {
            output = runner.run(prompt, c.prompt);
        } catch (...) {
            if (!scored.runnerError) scored.runnerError = std::current_exception();
            ++failures;
        }
        outputs.insert_or_assign(c.id, std::move(output));
    }
    scored.nothingRan = !suite.cases.empty() && failures == suite.cases.size();
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const EvalReport report = LocalJudge::score(suite, outputs, judge, embedder, nullptr, 4, now);
    scored.score = report.mean;
    scored.passRate = report.passRate;
    return scored;
}

}  // namespace

double EvolveResult::savedRatio() const {
    if (baseline.tokens <= 0) return 0;
    return 1 - static_cast<double>(best.tokens) / static_cast<double>(baseline.tokens);
}

namespace PromptEvolver {

std::int64_t estimateTokens(std::string_view text) {
    double sum = 0;
    bool word = false;
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t, std::size_t) {
        if (cp >= 0x80) {
            if (!Unicode::isWhitespace(cp)) sum += 0.8;
            word = false;
        } else if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9')) {
            if (!word) sum += 1.3;
            word = true;
        } else {
            word = false;
            if (!Unicode::isWhitespace(cp)) sum += 0.5;
        }
    });
    return static_cast<std::int64_t>(std::ceil(sum));
}

std::vector<std::string> units(std::string_view prompt) {
    std::vector<std::string> lines(1);
    for (const std::string_view c : Unicode::graphemes(prompt)) {
        if (c == "\n")
            lines.emplace_back();
        else
            lines.back().append(c);
    }
    std::vector<std::string> out;
    for (const std::string& raw : lines) {
        const std::string_view line = Unicode::trimSpaces(raw);
        if (line.empty()) continue;
        std::size_t pos = 0;
        const char32_t first = Unicode::decodeNext(line, pos);
        if (first == U'-' || first == U'*' || Unicode::isNumber(first)) {
            out.emplace_back(line);
            continue;
        }
        std::string piece;
        for (const std::string_view c : Unicode::graphemes(line)) {
            piece.append(c);
            if (c == "." || c == "!" || c == "?" || c == "。") {
                const std::string_view unit = Unicode::trimSpaces(piece);
                if (!unit.empty()) out.emplace_back(unit);
                piece.clear();
            }
        }
        const std::string_view rest = Unicode::trimSpaces(piece);
        if (!rest.empty()) out.emplace_back(rest);
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> mechanicalVariants(std::string_view prompt) {
    std::vector<std::pair<std::string, std::string>> out;
    const std::vector<std::string> all = units(prompt);
    if (all.size() >= 2) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            std::vector<std::string> others;
            for (std::size_t j = 0; j < all.size(); ++j)
                if (j != i) others.push_back(all[j]);
            out.emplace_back(joinedLines(others),
                             "빼기: " + std::string(Unicode::graphemePrefix(all[i], 30)));
        }
    }
    std::vector<std::string> kept;
    std::set<std::string, std::less<>> seen;
    for (const std::string& unit : all)
        if (seen.insert(TextFeatures::normalize(unit)).second) kept.push_back(unit);
    if (kept.size() < all.size()) out.emplace_back(joinedLines(kept), "중복 제거");

    std::string trimmed(prompt);
    for (const Regex& filler : fillers())
        trimmed = filler.replaceAll(RegexSubject(trimmed), "").value_or(trimmed);
    if (trimmed != prompt) out.emplace_back(trimmed, "군더더기 줄이기");
    return out;
}

EvolveResult evolve(std::string_view prompt, const EvalSuite& suite, const PromptRunner& runner,
                    const JudgeModel& judge, const Embedder* embedder, const PromptRewriter* rewriter,
                    const EvolveOptions& options) {
    const Scored first = scorePrompt(prompt, suite, runner, judge, embedder);
    // Scoring outputs that no run produced would report a search that never happened.
    if (first.nothingRan) std::rethrow_exception(first.runnerError);

    EvolveResult result;
    result.baseline = {std::string(prompt), "원본", first.score, first.passRate, estimateTokens(prompt), 0};
    result.best = result.baseline;
    result.history.push_back(result.baseline);
    result.tried = 1;
    std::set<std::string, std::less<>> seen{TextFeatures::normalize(prompt)};
    const int rounds = std::max(options.rounds, 1);
    const double k = options.tokensPerPoint;
    const auto value = [k](const PromptCandidate& c) { return c.score - static_cast<double>(c.tokens) / k; };

    std::vector<std::string> failureIds;
    for (std::size_t i = 0; i < suite.cases.size() && i < 5; ++i) failureIds.push_back(suite.cases[i].id);

    for (int round = 1;; ++round) {
        std::vector<std::pair<std::string, std::string>> candidates = mechanicalVariants(result.best.prompt);
        if (rewriter) {
            try {
                for (std::string& text : rewriter->rewrites(result.best.prompt, failureIds, 3))
                    candidates.emplace_back(std::move(text), "고쳐 쓰기");
            } catch (...) {
                // A rewriter that fails adds nothing; the mechanical variants still run.
            }
        }
        if (candidates.size() > static_cast<std::size_t>(std::max(options.maxCandidatesPerRound, 0)))
            candidates.resize(static_cast<std::size_t>(std::max(options.maxCandidatesPerRound, 0)));
        if (candidates.empty()) break;

        bool accepted = false;
        for (auto& [text, origin] : candidates) {
            std::string norm = TextFeatures::normalize(text);
            if (norm.empty() || !seen.insert(std::move(norm)).second) continue;
            ++result.tried;
            const Scored scored = scorePrompt(text, suite, runner, judge, embedder);
            PromptCandidate candidate{text, origin, scored.score, scored.passRate, estimateTokens(text),
                                      round};
            result.history.push_back(candidate);
            if (scored.nothingRan) continue;
            if (candidate.score >= result.baseline.score - options.tolerance &&
                candidate.passRate >= result.baseline.passRate - options.tolerance &&
                value(result.best) + 0.000000001 < value(candidate)) {
                result.best = std::move(candidate);
                accepted = true;
            }
        }
        if (!accepted || round >= rounds) break;
    }
    return result;
}

std::string render(const EvolveResult& result) {
    const double saving = result.baseline.tokens < 1 ? 0 : result.savedRatio() * 100;
    std::string out = "원본: 점수 " + Output::fixed(result.baseline.score, 2) + ", " +
                      std::to_string(result.baseline.tokens) + "토큰\n";
    out += "최선: 점수 " + Output::fixed(result.best.score, 2) + ", " + std::to_string(result.best.tokens) +
           "토큰 (" + Output::fixed(saving, 0) + "% 절감, 후보 " + std::to_string(result.tried) +
           "개 시험)\n";
    if (result.best.prompt != result.baseline.prompt)
        out += "--- 최선 지시문 ---\n" + result.best.prompt;
    else
        out += "더 나은 지시문을 찾지 못했습니다.";
    return out;
}

JSONValue json(const EvolveResult& result) {
    const auto candidate = [](const PromptCandidate& c) {
        return JSONValue::object({{"prompt", c.prompt},
                                  {"origin", c.origin},
                                  {"score", c.score},
                                  {"passRate", c.passRate},
                                  {"tokens", static_cast<double>(c.tokens)},
                                  {"round", c.round}});
    };
    JSONValue history = JSONValue::array();
    for (const PromptCandidate& c : result.history) history.push(candidate(c));
    return JSONValue::object({{"baseline", candidate(result.baseline)},
                              {"best", candidate(result.best)},
                              {"tried", result.tried},
                              {"history", std::move(history)}});
}

}  // namespace PromptEvolver

}  // namespace yelto
