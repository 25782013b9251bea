#include "evidence/verify_loop.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>

#include "core/args.h"
#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "evidence/model_reply.h"
#include "logic/sandbox_run.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "text/regex.h"
#include "text/unicode.h"
#include "tool_kit/jail.h"
#include "tool_kit/mask.h"
#include "tool_kit/shell.h"
#include "tool_kit/text_helpers.h"

namespace yelto {

namespace {

constexpr std::string_view kTriagePrompt =
    "실패 로그에서 근본 원인 줄을 고른다. 뒤따라 생긴 오류보다 처음 원인을 앞에 둔다. JSON만 쓴다. 견본: "
    "{\"causes\":[{\"n\":0,\"kind\":\"compile/test/runtime/env/dependency\",\"hint\":\"짧은 고칠 방향\"}]}";

constexpr std::int64_t kTriageTokens = 500;
constexpr std::int64_t kMostCauses = 8;
constexpr std::string_view kSeparator = "…";

const Regex& locationPattern() {
    static const Regex r(R"(([\w./\-]+\.(swift|py|js|ts|tsx|go|rs|java|kt|c|h|cpp|m|rb|php|cs)):(\d+))");
    return r;
}
const Regex& fallbackPattern() {
    static const Regex r("(?i)error|fail|exception|traceback|fatal|오류");
    return r;
}
const Regex& pickPattern() {
    static const Regex r("(?i)error|fail|exception|traceback|fatal|panic|오류|not found");
    return r;
}

bool matches(const Regex& regex, std::string_view text) { return regex.contains(text).value_or(false); }

std::optional<std::string> location(std::string_view line) {
    const RegexSubject subject(line);
    const RegexFirst first = locationPattern().findFirst(subject);
    if (!first.match) return std::nullopt;
    return subject.slice(first.match->range);
}

std::string maskedText(std::string_view text) { return Mask::secrets(text).text; }

// A JSON number with a whole value in the 64-bit range.
std::optional<std::int64_t> wholeNumber(const JSONValue* value) {
    const double* number = value ? value->numberValue() : nullptr;
    if (!number || !std::isfinite(*number) || std::floor(*number) != *number) return std::nullopt;
    if (*number < -9223372036854775808.0 || *number >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(*number);
}

bool isKnownKind(std::string_view kind) {
    return kind == "compile" || kind == "test" || kind == "runtime" || kind == "env" || kind == "dependency";
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace

namespace FailureTriage {

Result run(std::string_view log, const GPUBackend& backend, std::int64_t limit) {
    return runMasked(maskedText(log), backend, limit);
}

Result runMasked(std::string_view masked, const GPUBackend& backend, std::int64_t limit) {
    Result result;
    if (limit < 1) {
        result.trimmed = VidazoZido::clip(masked, 4000, 2000);
        return result;
    }
    const std::vector<std::string> lines = VidazoZido::errorLines(masked, 1, 160);
    result.trimmed = lines.empty() ? VidazoZido::clip(masked, 3000, 1000) : VidazoZido::clip(joinLines(lines), 3000, 1000);
    if (lines.empty()) return result;

    std::string user;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) user += '\n';
        user += std::to_string(i) + ": " + lines[i];
    }
    const std::string reply = EvidenceModel::ask(
        backend, {ChatMessage::system(std::string(kTriagePrompt)), ChatMessage::user(std::move(user))}, kTriageTokens);

    const std::optional<JSONValue> value = EvidenceModel::read(reply);
    const JSONValue* causes = value ? value->get("causes") : nullptr;
    if (causes && causes->arrayValue() && !causes->arrayValue()->empty()) {
        std::set<std::int64_t> picked;
        for (const JSONValue& entry : *causes->arrayValue()) {
            if (static_cast<std::int64_t>(result.causes.size()) >= limit) break;
            if (!entry.isObject()) continue;
            const auto n = wholeNumber(entry.get("n"));
            if (!n || *n < 0 || *n >= static_cast<std::int64_t>(lines.size())) continue;
            const std::string& line = lines[static_cast<std::size_t>(*n)];
            if (line == kSeparator || picked.contains(*n)) continue;
            picked.insert(*n);
            FailureCause cause;
            cause.line = line;
            cause.location = location(line);
            const JSONValue* kind = entry.get("kind");
            const std::string lowered = kind && kind->stringValue() ? Unicode::toLower(*kind->stringValue()) : "";
            cause.kind = isKnownKind(lowered) ? lowered : "unknown";
            const JSONValue* hint = entry.get("hint");
            if (hint && hint->stringValue()) cause.hint = maskedText(*hint->stringValue());
            result.causes.push_back(std::move(cause));
        }
        if (!result.causes.empty()) {
            result.modelUsed = true;
            return result;
        }
    }

    const std::int64_t most = limit < 4 ? limit : 3;
    for (const std::string& line : lines) {
        if (static_cast<std::int64_t>(result.causes.size()) >= most) break;
        if (line == kSeparator || !matches(fallbackPattern(), line)) continue;
        result.causes.push_back(FailureCause{line, location(line), "unknown", ""});
    }
    return result;
}

}  // namespace FailureTriage

namespace VerifyLoop {

namespace {

constexpr std::string_view kDenyPatterns[] = {
    R"(\bsudo\b)", R"(rm\s+-rf\s+(/|~)(\s|$))", R"(\|\s*(sh|bash|zsh)\b)", R"(\bmkfs\b)", R"(\bdd\s+.*of=/dev)",
};

const std::vector<Regex>& denyPatterns() {
    static const std::vector<Regex> patterns = [] {
        std::vector<Regex> out;
        for (std::string_view p : kDenyPatterns) out.emplace_back(p);
        return out;
    }();
    return patterns;
}

// Jailed when jail is set (the project the only writable folder, no network); otherwise the
// program's own YELTO_SECRET_* variables are still no business of a project's build.
ShellResult runCommand(std::string_view command, const std::filesystem::path& folder, double timeout,
                       const Jail::Options* jail) {
    if (jail) return Jail::run(command, *jail, timeout, kOutputLimit);
    return Shell::runWithoutSecrets(command, folder, timeout, std::nullopt, kOutputLimit);
}

Result failure(std::vector<Round> rounds, const ShellResult& last, double timeout, const std::filesystem::path& folder,
               const GPUBackend& backend) {
    std::string log = last.combined();
    if (last.timedOut)
        log += "\nerror: 시간 상한(" + std::to_string(static_cast<std::int64_t>(timeout)) + "초)을 넘었습니다.";
    const std::string masked = maskedText(log);
    FailureTriage::Result triage = FailureTriage::runMasked(masked, backend, kMostCauses);

    std::vector<const FailureCause*> picks;
    for (const FailureCause& c : triage.causes)
        if (Unicode::toLower(c.kind) != "unknown" && !FailureCause::isWarning(c.line)) picks.push_back(&c);

    std::vector<FailureCause> causes;
    for (const FailureCause::Diagnostic& d : FailureCause::extract(masked, last.exitCode, folder, kMostCauses)) {
        FailureCause cause = d.cause();
        for (const FailureCause* pick : picks) {
            if (pick->line == d.text || pick->line.find(d.text) != std::string::npos) {
                cause.hint = pick->hint;
                break;
            }
        }
        causes.push_back(std::move(cause));
    }
    for (const FailureCause* pick : picks) {
        const bool known = std::any_of(causes.begin(), causes.end(), [&](const FailureCause& c) {
            return c.line.find(pick->line) != std::string::npos || pick->line.find(c.line) != std::string::npos;
        });
        if (!known && matches(pickPattern(), pick->line)) causes.push_back(*pick);
    }
    if (causes.empty()) causes = triage.causes;
    if (causes.size() > static_cast<std::size_t>(kMostCauses)) causes.resize(kMostCauses);

    Result result;
    result.ok = false;
    result.rounds = std::move(rounds);
    result.causes = std::move(causes);
    result.log = std::move(triage.trimmed);
    result.modelUsed = !picks.empty();
    result.originalLogChars = static_cast<std::int64_t>(Unicode::graphemeCount(log));
    return result;
}

}  // namespace

JSONValue Round::json() const {
    return JSONValue::object({{"round", round},
                              {"ok", ok},
                              {"exit_code", static_cast<std::int64_t>(exitCode)},
                              {"milliseconds", milliseconds},
                              {"fixed", fixed}});
}

JSONValue Result::json() const {
    JSONValue::Array roundList, causeList;
    for (const Round& r : rounds) roundList.push_back(r.json());
    for (const FailureCause& c : causes) causeList.push_back(c.toJSON());
    return JSONValue::object({{"ok", ok},
                              {"rounds", JSONValue(std::move(roundList))},
                              {"causes", JSONValue(std::move(causeList))},
                              {"log", log},
                              {"model_used", modelUsed},
                              {"original_log_chars", originalLogChars}});
}

void checkSafe(std::string_view command) {
    SandboxRun::check(command, 60);
    for (std::size_t i = 0; i < denyPatterns().size(); ++i) {
        if (matches(denyPatterns()[i], command))
            throw YeltoError::usage("위험한 명령이라 실행하지 않습니다(금지 규칙: " + std::string(kDenyPatterns[i]) +
                                    ").");
    }
}

Result run(std::string_view project, std::string_view command, const std::optional<std::string>& fixCommand,
           std::int64_t rounds, double timeout, const GPUBackend& backend,
           const std::filesystem::path& dataDirectory) {
    checkSafe(command);
    if (fixCommand) checkSafe(*fixCommand);
    const std::filesystem::path folder = std::filesystem::absolute(VidazoZido::expand(project));
    const double limit = std::isnan(timeout) ? 1 : std::clamp(timeout, 1.0, 600.0);
    const std::int64_t most = std::clamp<std::int64_t>(rounds, 1, 10);

    const Jail::Settings settings = Jail::settings(dataDirectory);
    std::optional<ScratchDir> scratch;
    Jail::Options jail;
    if (settings.jailed) {
        scratch.emplace(makeScratchDir());
        jail = Jail::workingIn(scratch->path(), folder, settings, dataDirectory);
        jail.environment = Shell::Environment(SandboxRun::closedProxies().begin(), SandboxRun::closedProxies().end());
    }
    const Jail::Options* jailed = scratch ? &jail : nullptr;

    std::vector<Round> done;
    for (std::int64_t round = 1;; ++round) {
        const ShellResult verify = runCommand(command, folder, limit, jailed);
        if (verify.ok()) {
            done.push_back({round, true, verify.exitCode, verify.milliseconds, false});
            const std::string combined = verify.combined();
            Result result;
            result.ok = true;
            result.rounds = std::move(done);
            result.log = VidazoZido::clip(maskedText(combined), 600, 600);
            result.originalLogChars = static_cast<std::int64_t>(Unicode::graphemeCount(combined));
            return result;
        }
        bool fixed = false;
        if (fixCommand && round < most) fixed = runCommand(*fixCommand, folder, limit, jailed).ok();
        done.push_back({round, false, verify.exitCode, verify.milliseconds, fixed});
        if (!fixed) return failure(std::move(done), verify, limit, folder, backend);
    }
}

std::string text(const Result& result) {
    std::string out = result.ok ? "통과 (" + std::to_string(result.rounds.size()) + "회)"
                                : "실패 (" + std::to_string(result.rounds.size()) + "회). 원인:";
    for (const FailureCause& c : result.causes) {
        out += "\n- [" + c.kind + "] " + c.location.value_or("") + " " + c.line;
        if (!c.hint.empty()) out += " → " + c.hint;
    }
    if (!result.ok)
        out += "\n\n줄인 로그(원래 " + std::to_string(result.originalLogChars) + "자):\n" + result.log;
    return out;
}

}  // namespace VerifyLoop

VerifyLoopTool::VerifyLoopTool(std::shared_ptr<const GPUBackend> backend, std::filesystem::path dataDirectory)
    : definition_(ToolManifest::definition("verify_loop")),
      backend_(std::move(backend)),
      dataDirectory_(std::move(dataDirectory)) {}

MCPToolResult VerifyLoopTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const auto project = args.string("project");
    const auto command = args.string("command");
    if (!project || !command) throw YeltoError::usage("project와 command가 필요합니다.");
    const auto fixCommand = args.string("fix_command");
    const std::int64_t rounds = args.integer("rounds").value_or(ToolDefaults::verifyLoop::kRounds);
    const std::int64_t timeout = args.integer("timeout").value_or(ToolDefaults::verifyLoop::kTimeout);
    const VerifyLoop::Result result =
        VerifyLoop::run(*project, *command, fixCommand, rounds, static_cast<double>(timeout), *backend_, dataDirectory_);
    JSONValue structured = result.json();
    std::string text = args.wantsJSON() ? Output::json(structured) : VerifyLoop::text(result);
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace yelto
