#include "eval/local_judge.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>

#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "text/regex.h"
#include "text/text_features.h"
#include "text/unicode.h"

namespace yelto {

namespace {

constexpr std::size_t kBaselineBytes = std::size_t{64} << 20;

std::string folded(std::string_view text) { return Unicode::nfc(Unicode::foldCase(text)); }

// Containment ignoring case (root locale, so answers do not change with LANG), or of the
// normalized forms.
bool contained(std::string_view phrase, std::string_view foldedOutput, std::string_view normOutput) {
    if (phrase.empty()) return false;
    if (foldedOutput.find(folded(phrase)) != std::string_view::npos) return true;
    const std::string norm = TextFeatures::normalize(phrase);
    return !norm.empty() && normOutput.find(norm) != std::string_view::npos;
}

// A pattern from a suite: compiled per case under the wrapper's limits; one that does not
// compile or hits a limit fails.
bool regexMatches(const std::string& pattern, std::string_view output) {
    try {
        return Regex(pattern).contains(output).value_or(false);
    } catch (const YeltoError&) {
        return false;
    }
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
    return out;
}

}  // namespace

namespace LocalJudge {

EvalCaseResult scoreCase(const EvalCase& c, std::string_view out, const JudgeModel& judge,
                         const Embedder* embedder, double threshold) {
    std::vector<EvalCheck> checks;
    const auto add = [&](std::string name, bool pass, double score, std::string detail, bool hard) {
        checks.push_back({std::move(name), pass, score, std::move(detail), hard});
    };
    if (c.mustInclude || c.mustNotInclude) {
        const std::string foldedOutput = folded(out);
        const std::string normOutput = TextFeatures::normalize(out);
        for (const std::string& phrase : c.mustInclude.value_or(std::vector<std::string>{})) {
            const bool found = contained(phrase, foldedOutput, normOutput);
            add("포함", found, found ? 1 : 0, phrase, false);
        }
        for (const std::string& phrase : c.mustNotInclude.value_or(std::vector<std::string>{})) {
            const bool found = contained(phrase, foldedOutput, normOutput);
            add("금지어", !found, found ? 0 : 1, phrase, true);
        }
    }
    for (const std::string& pattern : c.regex.value_or(std::vector<std::string>{})) {
        const bool found = regexMatches(pattern, out);
        add("정규식", found, found ? 1 : 0, pattern, false);
    }
    if (c.maxChars) {
        const std::int64_t m = *c.maxChars;
        const auto n = static_cast<std::int64_t>(Unicode::graphemeCount(out));
        double score = 1;
        if (n > m)
            score = std::max(
                0.0, 1 - static_cast<double>(n - m) / static_cast<double>(std::max<std::int64_t>(m, 1)));
        add("길이", n <= m, score, std::to_string(n) + "/" + std::to_string(m) + "자", false);
    }
    if (c.json.value_or(false)) {
        const bool reads = parsesAsJSON(out);
        add("JSON", reads, reads ? 1 : 0, reads ? "읽힘" : "JSON이 아님", true);
    }
    if (c.reference) {
        if (!embedder) throw YeltoError::failed("임베딩 모델이 없습니다.");
        const std::vector<std::vector<float>> vectors = embedder->embed({*c.reference, std::string(out)});
        if (vectors.size() < 2) throw YeltoError::failed("임베딩 결과가 글 수보다 적습니다.");
        const double cos = static_cast<double>(VectorMath::dot(vectors[0], vectors[1]));
        double score = (cos - 0.3) / 0.55;
        if (!(score >= 0)) score = 0;
        if (score > 1) score = 1;
        add("기준 답 유사도", score >= 0.5, score, "cos " + Output::fixed(cos, 2), false);
    }
    for (const std::string& item : c.rubric.value_or(std::vector<std::string>{})) {
        const JudgeVerdict verdict = judge.judge(c.prompt, out, item);
        add("기준", verdict.pass, verdict.pass ? 1 : 0, item + " → " + verdict.reason, false);
    }

    EvalCaseResult result;
    result.id = c.id;
    if (checks.empty()) {
        result.score = out.empty() ? 0 : 1;
    } else {
        double sum = 0;
        for (const EvalCheck& check : checks) sum += check.score;
        result.score = sum / static_cast<double>(checks.size());
    }
    const bool hardFailed =
        std::any_of(checks.begin(), checks.end(), [](const EvalCheck& k) { return k.hard && !k.pass; });
    if (hardFailed) {
        result.passed = false;
        result.score = std::min(result.score, threshold - 0.01);
    } else {
        // A case all of whose checks pass is passed, even where a passing check scores below the
        // threshold (a reference similarity of 0.6 passes its check at 0.5).
        const bool allPassed =
            !checks.empty() && std::all_of(checks.begin(), checks.end(), [](const EvalCheck& k) { return k.pass; });
        result.passed = allPassed || result.score >= threshold;
    }
    result.checks = std::move(checks);
    return result;
}

EvalReport score(const EvalSuite& suite, const EvalOutputs& outputs, const JudgeModel& judge,
                 const Embedder* embedder, const EvalReport* baseline, int concurrency, EvalDate now) {
    EvalReport report;
    report.suite = suite.name;
    report.judge = judge.id();
    report.embedder = embedder ? embedder->id() : "";
    report.date = now;

    std::vector<const EvalCase*> present;
    std::vector<const std::string*> texts;
    for (const EvalCase& c : suite.cases) {
        const auto it = outputs.find(c.id);
        if (it == outputs.end()) {
            report.missing.push_back(c.id);
        } else {
            present.push_back(&c);
            texts.push_back(&it->second);
        }
    }
    const double threshold = suite.threshold.value_or(0.7);

    std::vector<std::optional<EvalCaseResult>> results(present.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr firstError;
    std::mutex errorLock;
    const auto work = [&] {
        while (!failed.load()) {
            const std::size_t i = next.fetch_add(1);
            if (i >= present.size()) return;
            try {
                results[i] = scoreCase(*present[i], *texts[i], judge, embedder, threshold);
            } catch (...) {
                const std::lock_guard lock(errorLock);
                if (!firstError) firstError = std::current_exception();
                failed = true;
            }
        }
    };
    const std::size_t workers =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(concurrency, 1)), present.size());
    if (workers <= 1) {
        work();
    } else {
        std::vector<std::jthread> threads;
        threads.reserve(workers);
        for (std::size_t i = 0; i < workers; ++i) threads.emplace_back(work);
    }
    if (firstError) std::rethrow_exception(firstError);

    for (auto& result : results) report.cases.push_back(std::move(*result));

    std::map<std::string_view, double> weights;
    for (const EvalCase& c : suite.cases) weights.emplace(c.id, c.weight.value_or(1));
    double total = 0;
    double sum = 0;
    std::size_t passed = 0;
    for (const EvalCaseResult& r : report.cases) {
        const double w = weights[r.id];
        total += w;
        sum += r.score * w;
        if (r.passed) ++passed;
    }
    report.mean = total > 0 ? sum / total : 0;
    report.passRate =
        report.cases.empty() ? 0 : static_cast<double>(passed) / static_cast<double>(report.cases.size());

    if (baseline) {
        std::map<std::string_view, const EvalCaseResult*> old;
        for (const EvalCaseResult& r : baseline->cases) old.emplace(r.id, &r);
        for (const EvalCaseResult& now_ : report.cases) {
            const auto it = old.find(now_.id);
            if (it == old.end()) continue;
            const EvalCaseResult& before = *it->second;
            if ((before.passed && !now_.passed) || now_.score < before.score - regressionDrop)
                report.regressions.push_back(now_.id);
            else if ((now_.passed && !before.passed) || now_.score > before.score + regressionDrop)
                report.improvements.push_back(now_.id);
        }
    }
    return report;
}

bool parsesAsJSON(std::string_view text) {
    std::string body(Unicode::trimWhitespace(text));
    if (body.starts_with("```")) {
        std::vector<std::string> pieces(1);
        for (char c : body) {
            if (c == '\n') {
                // A fence with CRLF line ends splits like one with LF.
                if (!pieces.back().empty() && pieces.back().back() == '\r') pieces.back().pop_back();
                pieces.emplace_back();
            } else {
                pieces.back() += c;
            }
        }
        std::string rest;
        for (std::size_t i = 1; i < pieces.size(); ++i) rest += (i > 1 ? "\n" : "") + pieces[i];
        if (const std::size_t at = rest.rfind("```"); at != std::string::npos) rest.resize(at);
        body = std::move(rest);
    }
    return validateJSON(body);
}

std::string render(const EvalReport& report, std::size_t limit) {
    const auto passed = static_cast<std::size_t>(std::count_if(
        report.cases.begin(), report.cases.end(), [](const EvalCaseResult& r) { return r.passed; }));
    std::string out = report.suite + ": 평균 " + Output::fixed(report.mean, 2) + ", 통과 " +
                      std::to_string(passed) + "/" + std::to_string(report.cases.size()) + " (심판 " +
                      report.judge + ")";
    if (!report.regressions.empty()) out += "\n회귀: " + joined(report.regressions);
    if (!report.improvements.empty()) out += "\n개선: " + joined(report.improvements);
    if (!report.missing.empty()) out += "\n출력 없음: " + joined(report.missing);
    std::size_t shown = 0;
    for (const EvalCaseResult& r : report.cases) {
        if (r.passed) continue;
        if (shown++ >= limit) break;
        std::string failures;
        for (const EvalCheck& check : r.checks) {
            if (check.pass) continue;
            if (!failures.empty()) failures += "; ";
            failures += check.name + "(" + check.detail + ")";
        }
        out += "\n✗ " + r.id + " " + Output::fixed(r.score, 2) + ": " + failures;
    }
    return out;
}

std::filesystem::path baselineURL(const std::filesystem::path& dir, std::string_view suite) {
    std::string name;
    for (const std::string_view character : Unicode::graphemes(suite)) {
        std::size_t pos = 0;
        const char32_t first = Unicode::decodeNext(character, pos);
        if (Unicode::isLetter(first) || Unicode::isNumber(first) || character == "-" || character == "_")
            name.append(character);
        else
            name += '_';
    }
    return dir / "judge" / (name + ".json");
}

std::optional<EvalReport> loadBaseline(const std::filesystem::path& dir, std::string_view suite) {
    try {
        const auto value = parseJSON(readFileSafely(baselineURL(dir, suite), kBaselineBytes));
        if (!value) return std::nullopt;
        return EvalCoding::report(*value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void saveBaseline(const EvalReport& report, const std::filesystem::path& dir) {
    const std::filesystem::path file = baselineURL(dir, report.suite);
    const auto text = writeJSON(EvalCoding::json(report), {.pretty = true, .escapeSlash = true});
    if (!text) throw YeltoError::failed("기준선을 저장하지 못했습니다: 숫자가 아닌 점수가 있습니다.");
    std::error_code error;
    if (std::filesystem::exists(file, error)) {
        bool decodes = false;
        try {
            const auto value = parseJSON(readFileSafely(file, kBaselineBytes));
            decodes = value && EvalCoding::report(*value);
        } catch (const std::exception&) {
        }
        // What cannot be read is kept beside the new baseline rather than destroyed.
        if (!decodes) moveAside(file);
    }
    writeFileAtomically(file, *text);
}

}  // namespace LocalJudge

}  // namespace yelto
