#include "retrieval/best_of_n.h"

#include <charconv>
#include <cmath>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "retrieval/characters.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto::BestOfN {

namespace {

void removeAll(std::string& text, std::string_view piece) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(piece, start);
        if (at == std::string::npos) break;
        out.append(text, start, at - start);
        start = at + piece.size();
    }
    if (start == 0) return;
    out.append(text, start);
    text = std::move(out);
}

std::string withoutWhitespace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t, std::size_t) {
        if (!Unicode::isWhitespace(cp)) Unicode::appendUTF8(out, cp);
    });
    return out;
}

// Whole numbers below 10^15 without a fraction, else the shortest text that reads back.
std::string numberForm(double x) {
    std::string out;
    appendJSONNumber(out, x);
    return out;
}

GenerateOptions options(std::int64_t maxTokens, double temperature, std::int64_t n) {
    return GenerateOptions("big", maxTokens, temperature, n, false);
}

}  // namespace

std::optional<double> number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

JSONValue Candidate::json() const {
    return RecordBuilder()
        .optional("finalAnswer", finalAnswer)
        .field("index", index)
        .field("text", text)
        .build();
}

JSONValue Result::json() const {
    RecordBuilder record;
    record.optional("agreement", agreement).field("best", best).field("bestIndex", bestIndex);
    JSONValue::Array list;
    for (const auto& c : candidates) list.push_back(c.json());
    record.field("candidates", JSONValue(std::move(list)))
        .optional("finalAnswer", finalAnswer)
        .field("method", method);
    if (votes) {
        JSONValue::Object counts;
        for (const auto& [key, count] : *votes) counts.emplace(key, JSONValue(count));
        record.field("votes", JSONValue(std::move(counts)));
    }
    return std::move(record).build();
}

std::optional<std::string> finalAnswer(std::string_view text) {
    static constexpr std::string_view kMarkers[] = {
        "정답:", "정답 :", "답:", "Answer:", "answer:", "최종 답:"};
    const std::vector<std::string_view> lines = Characters::splitLines(text);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (line->empty()) continue;
        for (std::string_view marker : kMarkers) {
            const std::size_t at = line->find(marker);
            if (at == std::string_view::npos) continue;
            const std::string_view rest = Unicode::trimSpaces(line->substr(at + marker.size()));
            if (!rest.empty()) return std::string(rest);
        }
    }
    return std::nullopt;
}

std::string normalize(std::string_view input) {
    std::string text(input);
    for (std::string_view piece : {"**", "$", "\\boxed{", "}"}) removeAll(text, piece);
    text = std::string(Unicode::trimSpaces(text));
    for (;;) {
        if (text.ends_with(".") || text.ends_with("!"))
            text.pop_back();
        else if (text.ends_with("。"))
            text.resize(text.size() - std::string_view("。").size());
        else
            break;
    }
    static const Regex leadingNumber("^[-+]?[\\d,]*\\.?\\d+");
    const RegexSubject subject(text);
    const RegexFirst found = leadingNumber.findFirst(subject, 0, true);
    if (found.match && found.match->utf8Range) {
        const std::size_t end = found.match->utf8Range->end;
        std::string digits = text.substr(0, end);
        removeAll(digits, ",");
        if (const auto x = BestOfN::number(digits)) {
            std::string form = numberForm(*x);
            const std::string rest = withoutWhitespace(std::string_view(text).substr(end));
            bool numeric = false;
            Unicode::forEachCodePoint(rest, [&](char32_t cp, std::size_t, std::size_t) {
                numeric = numeric || Unicode::isNumber(cp);
            });
            if (Unicode::graphemeCount(rest) < 6 && !numeric) return form;
            return form + rest;
        }
    }
    return withoutWhitespace(Unicode::toLower(text));
}

std::int64_t judge(std::string_view prompt, const std::vector<Candidate>& candidates,
                   const std::optional<std::string>& criteria, const GPUBackend& backend) {
    if (candidates.size() < 2) return 0;
    std::string blocks;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        if (k > 0) blocks += "\n\n";
        blocks += "[후보 " + std::to_string(k + 1) + "]\n";
        blocks += Unicode::graphemePrefix(candidates[k].text, 3000);
    }
    const std::string criteriaLine =
        criteria ? "평가 기준: " + *criteria + "\n" : std::string("평가 기준: 정확성, 요청 충족, 간결함.\n");
    const std::string user = "질문:\n" + std::string(prompt) + "\n\n" + criteriaLine + "\n" + blocks;
    const std::string reply = backend.complete(
        {ChatMessage::system(
             "너는 엄격한 심판이다. 후보 중 가장 좋은 것 하나를 고른다. 마지막 줄에 '선택: 번호'만 쓴다."),
         ChatMessage::user(user)},
        options(400, 0, 1));
    static const Regex choice("선택\\s*[:：]?\\s*(?:후보\\s*)?(\\d+)");
    const RegexSubject subject(reply);
    const RegexScan scan = choice.findAll(subject);
    if (scan.matches.empty() || !scan.matches.back().groups[0]) return 0;
    const std::string digits = subject.slice(*scan.matches.back().groups[0]);
    std::int64_t m = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), m);
    if (error != std::errc() || end != digits.data() + digits.size()) return 0;
    if (m < 1 || m > static_cast<std::int64_t>(candidates.size())) return 0;
    return m - 1;
}

Result run(std::string_view prompt, std::int64_t n, std::string_view mode,
           const std::optional<std::string>& criteria, double temperature, std::int64_t maxTokens,
           const GPUBackend& backend) {
    const bool answerMode = mode == "answer";
    std::string system = "너는 신중한 문제 해결자다.";
    if (answerMode) system += " 풀이를 짧게 쓰고, 마지막 줄에 '정답: ' 뒤에 답만 쓴다.";
    const std::vector<std::string> texts =
        backend.generate({ChatMessage::system(std::move(system)), ChatMessage::user(std::string(prompt))},
                         options(maxTokens, temperature, n));

    Result result;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (Unicode::trimWhitespace(texts[i]).empty()) continue;
        Candidate c{static_cast<std::int64_t>(i), texts[i], std::nullopt};
        if (answerMode) c.finalAnswer = finalAnswer(c.text);
        result.candidates.push_back(std::move(c));
    }
    if (result.candidates.empty()) throw YeltoError::failed("후보를 만들지 못했습니다.");

    if (answerMode) {
        std::map<std::string, std::int64_t> counts;
        std::map<std::string, std::size_t> first;  // key -> position in candidates
        for (std::size_t i = 0; i < result.candidates.size(); ++i) {
            const auto& answer = result.candidates[i].finalAnswer;
            if (!answer) continue;
            std::string key = normalize(*answer);
            if (++counts[key] == 1) first[key] = i;
        }
        if (!counts.empty()) {
            const std::string* winner = nullptr;
            for (const auto& [key, count] : counts) {
                if (!winner || count > counts[*winner] ||
                    (count == counts[*winner] && first[key] < first[*winner]))
                    winner = &key;
            }
            const Candidate& chosen = result.candidates[first[*winner]];
            result.best = chosen.text;
            result.bestIndex = chosen.index;
            result.finalAnswer = chosen.finalAnswer;
            result.method = "majority";
            result.agreement =
                static_cast<double>(counts[*winner]) / static_cast<double>(result.candidates.size());
            result.votes = std::move(counts);
            return result;
        }
    }
    const std::int64_t position = judge(prompt, result.candidates, criteria, backend);
    const Candidate& chosen = result.candidates[static_cast<std::size_t>(position)];
    result.best = chosen.text;
    result.bestIndex = chosen.index;
    result.finalAnswer = chosen.finalAnswer;
    result.method = "judge";
    return result;
}

}  // namespace yelto::BestOfN

namespace yelto {

namespace {

// "다수결 3/4 일치" or "심판 선택 후보 3/2": the chosen place in the generated list over the kept count.
std::string summary(const BestOfN::Result& result) {
    const auto kept = static_cast<std::int64_t>(result.candidates.size());
    if (result.method == "majority") {
        const auto count =
            static_cast<std::int64_t>(result.agreement.value_or(0) * static_cast<double>(kept) + 0.5);
        return "다수결 " + std::to_string(count) + "/" + std::to_string(kept) + " 일치";
    }
    return "심판 선택 후보 " + std::to_string(result.bestIndex + 1) + "/" + std::to_string(kept);
}

}  // namespace

BestOfNTool::BestOfNTool(std::shared_ptr<const GPUBackend> backend)
    : definition_(ToolManifest::definition("best_of_n")), backend_(std::move(backend)) {}

MCPToolResult BestOfNTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const auto prompt = args.string("prompt");
    if (!prompt) throw YeltoError::usage("prompt가 필요합니다.");
    const std::int64_t n = args.integer("n").value_or(ToolDefaults::bestOfN::kN);
    if (n < 2 || n > 64) throw YeltoError::usage("n은 2~64입니다.");
    const std::string mode = args.string("mode").value_or("answer");
    const auto criteria = args.string("criteria");
    const double temperature = args.number("temperature").value_or(ToolDefaults::bestOfN::kTemperature);
    const std::int64_t maxTokens = args.integer("max_tokens").value_or(ToolDefaults::bestOfN::kMaxTokens);
    const BestOfN::Result result =
        BestOfN::run(*prompt, n, mode, criteria, temperature, maxTokens, *backend_);
    JSONValue structured = result.json();
    std::string text = args.wantsJSON() ? Output::json(structured) : summary(result) + "\n" + result.best;
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace yelto
