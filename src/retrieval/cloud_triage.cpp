#include "retrieval/cloud_triage.h"

#include <cmath>
#include <set>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "retrieval/best_of_n.h"
#include "retrieval/characters.h"
#include "text/regex.h"
#include "text/text_features.h"
#include "text/unicode.h"

namespace yelto::CloudTriage {

namespace {

constexpr double kAgreed = 2.0 / 3.0;

const std::vector<Regex>& webNeedPatterns() {
    static const std::vector<Regex> patterns = [] {
        const RegexFlags flags = RegexFlags::CaseInsensitive | RegexFlags::UnicodeWordBoundaries;
        std::vector<Regex> list;
        for (const char* pattern : {
                 "(웹|인터넷|온라인)(에서|으로|을|를)?\\s*(검색|찾아|조사|확인|접속|참조)",
                 "(웹|인터넷|온라인)에서.{1,40}(검색|찾아|조사|확인)",
                 "실시간|속보|최신\\s*(정보|자료|동향|버전|데이터|기사)",
                 "(최신|최근|오늘|지금|현재|내일).{0,20}(뉴스|소식|사건|날씨|기온|주가|시세|환율|가격|경기 "
                 "결과)",
                 "\\b(web search|search (the )?(web|internet|online)|browse (the )?web|look up online|"
                 "real[ -]?time|current events)\\b",
                 "\\b(latest|current|live|today['’]s)\\s+"
                 "(news|data|version|information|events|scores?|prices?|weather|exchange rates?)\\b",
                 "\\b(weather|prices?|news|exchange rates?)\\b.{0,30}\\b(today|right now)\\b",
             })
            list.emplace_back(pattern, flags);
        return list;
    }();
    return patterns;
}

bool needsWeb(std::string_view task) {
    const RegexSubject subject(task);
    for (const Regex& pattern : webNeedPatterns())
        if (pattern.contains(subject).value_or(false)) return true;
    return false;
}

bool holdsLineBreak(std::string_view text) {
    bool found = false;
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t, std::size_t) {
        found = found || cp == 0x0A || cp == 0x0B || cp == 0x0C || cp == 0x0D || cp == 0x85 || cp == 0x2028 ||
                cp == 0x2029;
    });
    return found;
}

Result cloud(std::string reason) {
    Result result;
    result.verdict = "cloud";
    result.reason = std::move(reason);
    return result;
}

std::int64_t characters(std::string_view text) {
    return static_cast<std::int64_t>(Unicode::graphemeCount(text));
}

}  // namespace

JSONValue Result::json() const {
    return RecordBuilder()
        .field("verdict", verdict)
        .field("reason", reason)
        .optional("answer", answer)
        .field("agreement", agreement)
        .optional("judge", judge)
        .field("candidates", candidates)
        .field("estimatedCloudTokensSaved", estimatedCloudTokensSaved)
        .build();
}

std::pair<std::string, double> consensus(const std::vector<std::string>& answers, std::int64_t k) {
    std::vector<std::string> keys;
    std::size_t withKey = 0;
    for (const auto& answer : answers) {
        const std::string stated = BestOfN::finalAnswer(answer).value_or(answer);
        std::string key;
        if (characters(stated) <= 40 && !holdsLineBreak(stated)) key = BestOfN::normalize(stated);
        if (!key.empty()) ++withKey;
        keys.push_back(std::move(key));
    }
    const double pairs = static_cast<double>(k) * static_cast<double>(k - 1);
    if (2 * withKey >= answers.size()) {
        std::map<std::string, std::int64_t, std::less<>> counts;
        for (const auto& key : keys)
            if (!key.empty()) ++counts[key];
        std::size_t chosen = 0;
        std::int64_t best = -1;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const std::int64_t count = keys[i].empty() ? 0 : counts[keys[i]];
            if (count > best) {
                best = count;
                chosen = i;
            }
        }
        return {answers[chosen], static_cast<double>(best) / static_cast<double>(k)};
    }
    std::vector<std::set<std::string>> words;
    for (const auto& answer : answers) {
        const auto list = TextFeatures::words(answer);
        words.emplace_back(list.begin(), list.end());
    }
    std::vector<double> scores(answers.size(), 0.0);
    for (std::size_t i = 0; i < answers.size(); ++i)
        for (std::size_t j = i + 1; j < answers.size(); ++j) {
            std::size_t shared = 0;
            for (const auto& word : words[i]) shared += words[j].count(word);
            const std::size_t all = words[i].size() + words[j].size() - shared;
            if (all < 1) continue;
            const double similarity = static_cast<double>(shared) / static_cast<double>(all);
            scores[i] += similarity;
            scores[j] += similarity;
        }
    std::size_t chosen = 0;
    double sum = 0;
    for (std::size_t i = 0; i < scores.size(); ++i) {
        sum += scores[i];
        if (scores[i] > scores[chosen]) chosen = i;
    }
    return {answers[chosen], sum / pairs};
}

Result run(std::string_view task, const std::optional<std::string>& context, std::int64_t k,
           std::int64_t maxLocalChars, const GPUBackend& backend) {
    if (k < 2 || k > 64) throw YeltoError::usage("k는 2~64입니다.");
    const std::int64_t inputSize = characters(task) + (context ? characters(*context) : 0);
    if (inputSize > maxLocalChars) return cloud("입력이 로컬 처리 한도를 넘습니다.");
    if (needsWeb(task)) return cloud("웹 검색이나 최신 정보가 필요합니다.");

    std::string user(task);
    if (context) user += "\n\n참고 자료:\n" + *context;
    const std::vector<std::string> samples = backend.generate(
        {ChatMessage::system(
             "요청에 정확히 답한다. 짧은 정답이 있는 문제만 마지막 줄에 '정답: ' 뒤에 답을 쓴다."),
         ChatMessage::user(user)},
        GenerateOptions("big", 1024, 0.7, k, false));
    std::vector<std::string> answers;
    for (const auto& sample : samples)
        if (auto trimmed = Unicode::trimWhitespace(sample); !trimmed.empty()) answers.emplace_back(trimmed);
    if (answers.empty()) return cloud("로컬 답을 얻지 못했습니다.");

    auto [answer, agreement] = consensus(answers, k);
    const std::string reply = backend.complete(
        {ChatMessage::system(
             "작업과 후보 답을 평가해 확실, 애매, 불가 중 한 단어만 쓴다.\n인터넷, 최신 정보, 주어지지 않은 "
             "파일이 필요하거나 긴 다단계 코딩 등 로컬 30B가 감당하기 어려우면 불가.\n답이 정확하고 "
             "요청을 모두 충족하면 확실, 그 외에는 애매."),
         ChatMessage::user("작업:\n" + user + "\n\n후보 답:\n" + answer)},
        GenerateOptions("big", 8, 0, 1, false));
    const std::string_view word = Unicode::trimWhitespace(reply);
    Result result;
    result.judge = word == "확실" || word == "불가" ? std::string(word) : std::string("애매");
    result.agreement = agreement;
    result.candidates = static_cast<std::int64_t>(answers.size());
    result.verdict = "cloud";
    if (agreement >= kAgreed && *result.judge == "확실") {
        result.verdict = "local";
        result.reason = "답이 일치하고 심판도 확실하다고 봅니다.";
        result.estimatedCloudTokensSaved = characters(answer) / 2 + inputSize / 2;
        result.answer = std::move(answer);
    } else if (agreement >= kAgreed) {
        result.reason = "심판이 로컬 답을 확신하지 못합니다.";
    } else {
        result.reason = "로컬 답의 일치도가 낮습니다.";
    }
    return result;
}

}  // namespace yelto::CloudTriage

namespace yelto {

namespace {

std::string summary(const CloudTriage::Result& result) {
    std::string text = result.verdict + " · " + result.reason + "\n후보 " +
                       std::to_string(result.candidates) + "개 · 일치도 " +
                       Output::fixed(result.agreement * 100, 1) + "% · 심판 " +
                       result.judge.value_or("생략") + " · 예상 절약 " +
                       std::to_string(result.estimatedCloudTokensSaved) + "토큰";
    if (result.answer) text += "\n" + *result.answer;
    return text;
}

}  // namespace

CloudTriageTool::CloudTriageTool(std::shared_ptr<const GPUBackend> backend)
    : definition_(ToolManifest::definition("cloud_triage")), backend_(std::move(backend)) {}

MCPToolResult CloudTriageTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const auto task = args.string("task");
    if (!task) throw YeltoError::usage("task가 필요합니다.");
    const double k = args.number("k").value_or(ToolDefaults::cloudTriage::kK);
    if (!Args::isInteger(JSONValue(k))) throw YeltoError::usage("k는 정수여야 합니다.");
    const auto context = args.string("context");
    const CloudTriage::Result result =
        CloudTriage::run(*task, context, static_cast<std::int64_t>(k), 60000, *backend_);
    JSONValue structured = result.json();
    std::string text = args.wantsJSON() ? Output::json(structured) : summary(result);
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace yelto
