#include "evidence/counter_hunt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <system_error>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "evidence/model_reply.h"
#include "logic/counter_runner.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "power/power_support.h"
#include "retrieval/gpu_files.h"
#include "text/unicode.h"
#include "tool_kit/jail.h"
#include "tool_kit/mask.h"
#include "tool_kit/shell.h"
#include "tool_kit/text_helpers.h"

namespace yelto {

namespace CounterHunt {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProposePrompt =
    "함수 명세를 깨뜨릴 만한 입력을 제안한다. 빈 값·0·음수·경계값(포함/제외)·중복·공백만·대소문자·한글 같은 "
    "비ASCII·부동소수 오차·명세가 말한 예외 상황을 고루. input은 표준 입력으로 들어갈 JSON 값이다. 참고 코드가 "
    "있으면 그 코드가 표준 입력을 읽는 모양에 정확히 맞춘다(배열 하나를 읽으면 배열 그대로, 객체를 읽으면 그 "
    "키로). 명세가 정한 입력 범위 안의 값만 쓴다. expected는 명세상 올바른 결과(JSON 값, 오류여야 하면 "
    "\"error\"). property는 이 입력의 성질을 snake_case 영어로. 최대 ";
constexpr std::string_view kProposeTail =
    "개. JSON만. 견본: {\"cases\":[{\"input\":[],\"expected\":0.0,\"property\":\"empty_list\"}]}";
constexpr std::string_view kOraclePrompt =
    "함수 명세만 보고 주어진 입력의 올바른 결과를 계산한다. 코드는 보지 않는다. 명세가 오류를 내라고 하면 "
    "\"error\". 결과는 JSON 값으로(파이썬 True/None은 true/null). JSON만. 견본: {\"output\":3.5}";

constexpr std::array<std::string_view, 7> kScriptExtensions = {"py", "js", "mjs", "ts", "rb", "sh", "swift"};
constexpr std::int64_t kCodeCharacters = 3000;
constexpr std::int64_t kProposeTokens = 640;
constexpr std::int64_t kOracleTokens = 120;
constexpr std::int64_t kMostCases = 20;
constexpr std::int64_t kActualCharacters = 300;
constexpr std::size_t kStderrCharacters = 200;

struct Case {
    JSONValue input;
    JSONValue expected;
    std::string property;
};

std::string encodedOrEmpty(const JSONValue& value) {
    try {
        return encoded(value);
    } catch (const std::exception&) {
        return "";
    }
}

// The last count characters (grapheme clusters) of a text.
std::string suffix(std::string_view text, std::size_t count) {
    const std::vector<std::size_t> bounds = Unicode::graphemeBoundaries(text);
    const std::size_t clusters = bounds.empty() ? 0 : bounds.size() - 1;
    if (clusters <= count) return std::string(text);
    return std::string(text.substr(bounds[clusters - count]));
}

std::string scriptExtension(std::string_view word) {
    const std::size_t slash = word.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? word : word.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

std::optional<std::string> referenceCode(std::string_view command, const std::optional<std::string>& project,
                                         const std::optional<std::string>& code) {
    if (code) return code;
    if (!project) return std::nullopt;
    const fs::path folder = VidazoZido::expand(*project);
    std::size_t start = 0;
    while (start <= command.size()) {
        std::size_t end = command.find(' ', start);
        if (end == std::string_view::npos) end = command.size();
        const std::string_view word = command.substr(start, end - start);
        start = end + 1;
        if (word.empty()) continue;
        const std::string extension = scriptExtension(word);
        if (std::find(kScriptExtensions.begin(), kScriptExtensions.end(), extension) == kScriptExtensions.end())
            continue;
        const auto path = VidazoZido::child(word, folder);
        if (!path) continue;
        if (auto text = GPUFiles::read(*path, kCodeCharacters)) return text;
    }
    return std::nullopt;
}

std::vector<Case> proposals(const std::optional<JSONValue>& value, bool& entries) {
    std::vector<Case> cases;
    entries = false;
    const JSONValue* list = value && value->isObject() ? value->get("cases") : nullptr;
    if (!list || !list->isArray()) return cases;
    entries = !list->arrayValue()->empty();
    for (const JSONValue& element : *list->arrayValue()) {
        if (!element.isObject()) continue;
        const JSONValue* input = element.get("input");
        const JSONValue* expected = element.get("expected");
        if (!input || !expected) continue;
        const JSONValue* property = element.get("property");
        cases.push_back({*input, *expected, property && property->isString() ? *property->stringValue() : ""});
    }
    return cases;
}

}  // namespace

JSONValue Found::json() const {
    return RecordBuilder()
        .field("property", property)
        .field("input", input)
        .field("expected", expected)
        .field("actual", actual)
        .field("why", why)
        .build();
}

JSONValue Result::json() const {
    JSONValue list = JSONValue::array();
    for (const Found& found : counterexamples) list.push(found.json());
    return RecordBuilder()
        .field("tried", tried)
        .field("findsCounterexample", findsCounterexample)
        .field("counterexamples", std::move(list))
        .field("modelUsed", modelUsed)
        .build();
}

std::string norm(std::string_view text) { return CounterRunner::squeezed(text); }

bool matches(const JSONValue& expected, bool succeeded, std::string_view out) {
    if (expected.isString() && *expected.stringValue() == "error") return !succeeded;
    if (!succeeded) return false;
    if (const std::optional<JSONValue> decoded = parseJSON(out)) {
        if (*decoded == expected) return true;
        return decoded->isNumber() && expected.isNumber() &&
               std::fabs(*decoded->numberValue() - *expected.numberValue()) < 1e-9;
    }
    const std::string comparison = expected.isString() ? *expected.stringValue() : encodedOrEmpty(expected);
    return out == norm(comparison);
}

std::optional<JSONValue> oracle(std::string_view spec, std::string_view signature, const JSONValue& input,
                                const GPUBackend& backend) {
    const std::string user = "명세: " + std::string(spec) + "\n시그니처: " + std::string(signature) +
                             "\n입력(JSON, 표준 입력으로 들어감): " + encodedOrEmpty(input);
    const std::string reply = EvidenceModel::ask(
        backend, {ChatMessage::system(std::string(kOraclePrompt)), ChatMessage::user(user)}, kOracleTokens);
    const auto value = EvidenceModel::read(reply);
    if (!value || !value->isObject()) return std::nullopt;
    const JSONValue* output = value->get("output");
    if (!output) return std::nullopt;
    return *output;
}

Result run(std::string_view spec, std::string_view signature, std::string_view command,
           const std::optional<std::string>& project, const std::optional<std::string>& code, std::int64_t maxCases,
           std::int64_t timeout, const GPUBackend& backend, const SandboxRun::Containment& containment) {
    const std::optional<std::string> reference = referenceCode(command, project, code);
    std::string user = "명세: " + std::string(spec) + "\n시그니처: " + std::string(signature);
    if (reference) user += "\n참고 코드:\n" + EvidenceModel::prefix(*reference, kCodeCharacters);
    const std::string system = std::string(kProposePrompt) + std::to_string(maxCases) + std::string(kProposeTail);
    const std::string reply =
        EvidenceModel::ask(backend, {ChatMessage::system(system), ChatMessage::user(user)}, kProposeTokens);

    bool entries = false;
    std::vector<Case> cases = proposals(EvidenceModel::read(reply), entries);
    const auto keep = static_cast<std::size_t>(std::clamp<std::int64_t>(maxCases, 1, kMostCases));
    if (cases.size() > keep) cases.resize(keep);
    Result result;
    if (cases.empty()) {
        result.modelUsed = entries;
        return result;
    }

    std::string runCommand(command);
    SandboxRun::Containment contained = containment;
    if (project) {
        std::error_code ec;
        const fs::path folder = fs::absolute(VidazoZido::expand(*project), ec);
        if (ec || !fs::is_directory(folder, ec)) throw YeltoError::notFound("폴더가 없습니다: " + *project);
        runCommand = "cd " + Shell::quote(folder.native()) + " && ( " + std::string(command) + " )";
        contained.writable.push_back(folder);
    }
    std::vector<JSONValue> inputs;
    for (const Case& c : cases) inputs.push_back(c.input);
    const JSONValue answer = CounterRunner::run(runCommand, inputs, std::nullopt, timeout, false, contained);

    const JSONValue* records = answer.get("cases");
    const JSONValue::Array empty;
    const JSONValue::Array& list = records && records->isArray() ? *records->arrayValue() : empty;
    for (std::size_t i = 0; i < list.size() && i < cases.size(); ++i) {
        const Case& c = cases[i];
        const JSONValue* outcome = list[i].isObject() ? list[i].get("result") : nullptr;
        if (outcome && !outcome->isObject()) outcome = nullptr;
        const JSONValue* code = outcome ? outcome->get("exit_code") : nullptr;
        if (outcome && !code) code = outcome->get("exitCode");
        const bool succeeded = code && code->isNumber() && *code->numberValue() == 0;
        const JSONValue* stdoutValue = outcome ? outcome->get("stdout") : nullptr;
        const std::string out = stdoutValue && stdoutValue->isString() ? norm(*stdoutValue->stringValue()) : "";
        if (matches(c.expected, succeeded, out)) continue;

        const std::optional<JSONValue> truth = oracle(spec, signature, c.input, backend);
        const bool truthIsError = truth && truth->isString() && *truth->stringValue() == "error";
        if (!(truth && *truth == c.expected) && !(!succeeded && !truthIsError)) continue;

        // Masked whole before any cut, so a key cut in half is never shown.
        std::string actual;
        if (succeeded) {
            actual = powerSafe(Mask::secrets(out).text);
        } else {
            const JSONValue* err = outcome ? outcome->get("stderr") : nullptr;
            const std::string stderrText = err && err->isString() ? *err->stringValue() : "";
            actual = "error: " + suffix(powerSafe(Mask::secrets(stderrText).text), kStderrCharacters);
        }
        result.counterexamples.push_back({c.property, c.input, c.expected,
                                          EvidenceModel::prefix(actual, kActualCharacters),
                                          succeeded ? "출력이 명세와 다름" : "실행 오류"});
    }
    result.tried = static_cast<std::int64_t>(cases.size());
    result.findsCounterexample = !result.counterexamples.empty();
    result.modelUsed = true;
    return result;
}

std::string text(const Result& result) {
    if (result.counterexamples.empty()) return "반례 없음(" + std::to_string(result.tried) + "개 시도)";
    std::string out = "반례 " + std::to_string(result.counterexamples.size()) + "개 / " +
                      std::to_string(result.tried) + "개 시도\n";
    for (std::size_t i = 0; i < result.counterexamples.size(); ++i) {
        const Found& f = result.counterexamples[i];
        if (i > 0) out += "\n";
        out += "- [" + f.property + "] 입력 " + encodedOrEmpty(f.input) + " → 기대 " + encodedOrEmpty(f.expected) +
               " · 실제 " + f.actual;
    }
    return out;
}

}  // namespace CounterHunt

CounterHuntTool::CounterHuntTool(std::shared_ptr<const GPUBackend> backend, std::filesystem::path dataDirectory)
    : definition_(ToolManifest::definition("counterexample_hunt")),
      backend_(std::move(backend)),
      dataDirectory_(std::move(dataDirectory)) {}

MCPToolResult CounterHuntTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const auto spec = args.string("spec");
    if (!spec) throw YeltoError::usage("spec과 command가 필요합니다.");
    const auto command = args.string("command");
    if (!command) throw YeltoError::usage("spec과 command가 필요합니다.");
    const std::string signature = args.string("signature").value_or("");
    const auto project = args.string("project");
    const auto code = args.string("code");
    const std::int64_t maxCases =
        args.integer("max_cases").value_or(ToolDefaults::counterexampleHunt::kMaxCases);
    const SandboxRun::Containment containment{Jail::settings(dataDirectory_), dataDirectory_, "bwrap", {}};
    const CounterHunt::Result result =
        CounterHunt::run(*spec, signature, *command, project, code, maxCases, 10, *backend_, containment);
    JSONValue structured = result.json();
    std::string text = args.wantsJSON() ? Output::json(structured) : CounterHunt::text(result);
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace yelto
