#include "evidence/done_proof.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <system_error>

#include "core/args.h"
#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "core/text_size.h"
#include "tool_kit/hunt.h"
#include "tool_kit/jail.h"
#include "tool_kit/mask.h"
#include "tool_kit/text_helpers.h"
#include "evidence/check_shell.h"
#include "evidence/model_reply.h"
#include "logic/sandbox_run.h"
#include "manifest/tool_manifest.h"
#include "retrieval/gpu_files.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

namespace DoneProof {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kExtractPrompt =
    "작업 지시를 보고, 끝났는지 실물로 확인할 수 있는 조건만 뽑는다. 보고 내용은 믿지 말고 지시 기준으로 뽑는다.\n"
    "kind: file_exists(파일이 있어야 함), file_absent(없어야 함), file_contains(파일에 글이 들어 있어야 함, "
    "value=글), command_ok(명령이 성공해야 함, 빌드·시험 명령만), screen_shows(화면에 보여야 함, value=보일 "
    "글).\n"
    "target은 프로젝트 기준 상대 경로나 명령. 추측한 경로는 쓰지 않는다. JSON만. 견본: "
    "{\"checks\":[{\"kind\":\"file_exists\",\"target\":\"src/a.py\",\"value\":\"\"}]}";
constexpr std::string_view kScreenPrompt = "화면에 보이는 글을 위에서 아래로 그대로 적어라. 꾸미지 않는다.";
constexpr std::string_view kRiskyPattern =
    "(?i)\\b(?:rm[ \\t]+(?:-[\\w-]+[ \\t]+)*[^\\s`]+|sudo\\b[^\\n;`]*|(?:curl|wget)\\b[^\\n;`|]*\\|\\s*(?:/[\\w/]+/"
    ")?(?:ba|z|da)?sh\\b)";
constexpr std::string_view kQuotedFile = "`([\\w./\\-]+\\.[A-Za-z0-9]{1,6})`";
constexpr std::string_view kShellCharacters = "[;&|><\\n`$]";
// A path with a folder the report names outside quotes, and the words before it on its line.
constexpr std::string_view kReportedPath =
    "(?m)([^\\n`]{0,40}?)(?<![\\w./:@-])((?:[\\w.-]+/)+[\\w.-]*\\w\\.[A-Za-z0-9]{1,6})(?![\\w/`])";
constexpr std::string_view kRemovedWords = "(?i)remov|delet|삭제|지웠|지움|없앴";
// A command the report quotes in backticks, or shows on its own line after "$ ".
constexpr std::string_view kReportedCommand = "`([^`\\n]+)`|(?m)^\\s*\\$ ([^\\n]+)$";

constexpr std::int64_t kReportCharacters = 4000;
constexpr std::int64_t kExtractTokens = 600;
constexpr std::int64_t kScreenTokens = 800;
constexpr std::int64_t kFileCharacters = 2000000;
constexpr std::int64_t kOutputLimit = 400000;
constexpr std::int64_t kDetailCharacters = 300;

constexpr std::array<std::string_view, 35> kAllowList = {
    "swift build", "swift test",   "xcodebuild build", "xcodebuild test", "npm test",      "npm run build",
    "npm run test", "npm run lint", "pnpm test",        "pnpm build",      "yarn test",     "yarn build",
    "pytest",       "python -m pytest", "python3 -m pytest", "go test",   "go test ./...", "go build",
    "go vet",       "cargo test",   "cargo build",      "cargo check",     "make",          "make test",
    "make check",   "make build",   "git status",       "git diff",        "git log",       "ls",
    "ruff",         "mypy",         "tsc",              "tsc --noEmit",    "eslint"};

bool hasMatch(std::string_view pattern, std::string_view text) { return Rx::first(pattern, text).has_value(); }

// "io.BytesIO", "pathlib.PurePath": a module and a class, not a file. Extensions are one case
// ("py", "JPG"); a last part that mixes both, in a name without a folder, is a class name.
bool readsAsDottedName(std::string_view target) {
    if (target.find('/') != std::string_view::npos) return false;
    const std::size_t dot = target.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view last = target.substr(dot + 1);
    const bool upper = std::any_of(last.begin(), last.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    const bool lower = std::any_of(last.begin(), last.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    return upper && lower;
}

bool isFileCheck(const Check& check) {
    return check.kind == "file_exists" || check.kind == "file_absent" || check.kind == "file_contains";
}

std::string group(const Rx::Match& match, std::size_t index) {
    return index < match.size() && match[index] ? *match[index] : std::string();
}

bool present(const Rx::Match& match, std::size_t index) { return index < match.size() && match[index]; }

Check plain(std::string kind, std::string target, std::optional<std::string> value = std::nullopt) {
    return {std::move(kind), std::move(target), std::move(value), std::nullopt, ""};
}

bool isNumeric(std::string_view text, bool last) {
    if (text.empty()) return false;
    const std::vector<char32_t> points = Unicode::codePoints(text);
    return Unicode::isNumber(last ? points.back() : points.front());
}

std::vector<Check> modelChecks(std::string_view task, std::string_view report, const GPUBackend& backend) {
    const std::string user = "작업 지시:\n" + std::string(task) + "\n\n에이전트 보고:\n" +
                             EvidenceModel::prefix(report, kReportCharacters);
    const std::string reply = EvidenceModel::ask(
        backend, {ChatMessage::system(std::string(kExtractPrompt)), ChatMessage::user(user)}, kExtractTokens);
    std::vector<Check> checks;
    const auto value = EvidenceModel::read(reply);
    const JSONValue* list = value && value->isObject() ? value->get("checks") : nullptr;
    if (!list || !list->isArray()) return checks;
    for (const JSONValue& element : *list->arrayValue()) {
        if (!element.isObject()) continue;
        const JSONValue* kind = element.get("kind");
        const JSONValue* target = element.get("target");
        if (!kind || !kind->isString() || !target || !target->isString() || target->stringValue()->empty()) continue;
        std::optional<std::string> expected;
        if (const JSONValue* v = element.get("value"); v && v->isString() && !v->stringValue()->empty())
            expected = *v->stringValue();
        checks.push_back(plain(*kind->stringValue(), *target->stringValue(), std::move(expected)));
    }
    return checks;
}

bool screenMatches(std::string_view screen, std::string_view value) {
    const std::string squashed = Hunt::squash(value);
    if (Unicode::graphemeCount(squashed) >= 4 && Hunt::squash(screen).find(squashed) != std::string::npos)
        return true;
    return Unicode::foldCase(screen).find(Unicode::foldCase(value)) != std::string::npos;
}

std::optional<fs::path> inside(const std::optional<fs::path>& root, std::string_view target) {
    if (!root) return std::nullopt;
    return VidazoZido::child(target, *root);
}

class Evaluator {
public:
    Evaluator(const std::optional<fs::path>& root, const std::optional<std::string>& screenshot, double timeout,
              const GPUBackend& backend, Runner runner)
        : root_(root), screenshot_(screenshot), timeout_(timeout), backend_(backend), runner_(std::move(runner)) {}

    void evaluate(Check& check) {
        const std::string& kind = check.kind;
        if (kind == "file_exists" || kind == "file_absent") {
            const auto path = inside(root_, check.target);
            if (!path) return;
            std::error_code ec;
            const bool exists = fs::exists(fs::symlink_status(*path, ec)) && !ec;
            check.passed = kind == "file_exists" ? exists : !exists;
            check.evidence = exists ? "있음" : "없음";
        } else if (kind == "file_contains") {
            const auto path = inside(root_, check.target);
            if (!path || !check.value) return;
            const std::optional<std::string> text = GPUFiles::read(*path, kFileCharacters);
            if (!text) {
                check.passed = false;
                check.evidence = "파일 없음";
                return;
            }
            const bool found = contains(*check.value, *text, *path);
            check.passed = found;
            check.evidence = found ? "들어 있음" : "글을 찾지 못함";
        } else if (kind == "command_ok") {
            if (!root_) {
                check.passed.reset();
                check.evidence = "허용 목록 밖 또는 프로젝트 없음";
                return;
            }
            auto [passed, evidence] = verify(check.target, *root_, timeout_, runner_);
            check.passed = passed;
            check.evidence = std::move(evidence);
        } else if (kind == "screen_shows") {
            if (!screenshot_ || !check.value) return;
            if (!screen_) {
                try {
                    screen_ = backend_.see({*screenshot_}, kScreenPrompt, kScreenTokens);
                } catch (const std::exception&) {
                }
            }
            const bool shown = screenMatches(screen_.value_or(""), *check.value);
            check.passed = shown;
            check.evidence = shown ? "화면에 보임" : "화면에서 찾지 못함";
        } else {
            check.passed.reset();
            check.evidence = "알 수 없는 조건";
        }
    }

private:
    const std::optional<fs::path>& root_;
    const std::optional<std::string>& screenshot_;
    double timeout_;
    const GPUBackend& backend_;
    Runner runner_;
    std::optional<std::string> screen_;
};

}  // namespace

JSONValue Check::json() const {
    return RecordBuilder()
        .field("kind", kind)
        .field("target", target)
        .optional("value", value)
        .optional("passed", passed)
        .field("evidence", evidence)
        .build();
}

JSONValue Result::json() const {
    JSONValue list = JSONValue::array();
    for (const Check& check : checks) list.push(check.json());
    return RecordBuilder()
        .field("checks", std::move(list))
        .field("passed", passed)
        .field("failed", failed)
        .field("unchecked", unchecked)
        .field("falseDone", falseDone)
        .field("verdict", verdict)
        .build();
}

std::vector<Check> inferredChecks(std::string_view task) {
    const bool shellCharacters = hasMatch(kShellCharacters, task);
    if (!shellCharacters) {
        const auto command = Rx::first(
            "^\\s*((?:python3|bash|node|pytest|python3 -m pytest) [\\w./-]+\\.[a-zA-Z0-9]+|(?:npm|swift|go|cargo) "
            "test)(?:\\s+(?:가|이|통과|실행|테스트|passes)\\b|\\s*$)",
            task);
        if (command && present(*command, 1)) return {plain("command_ok", group(*command, 1))};
    }

    std::vector<std::string> tokens;
    for (const Rx::Match& match :
         Rx::all("(?<![\\w./-])([\\w./-]+\\.[a-zA-Z][a-zA-Z0-9]*|[A-Z][A-Z_]{2,})(?![a-zA-Z0-9_./-])", task))
        if (present(match, 1)) tokens.push_back(group(match, 1));

    if (tokens.size() == 1 && tokens[0].ends_with(".py") && task.starts_with(tokens[0]) &&
        hasMatch("(?i)(테스트|시험|\\btests?\\b).*?(통과|pass)", task) && !shellCharacters)
        return {plain("command_ok", "python3 " + tokens[0])};

    std::optional<std::string> value;
    std::optional<std::string> assignment;
    if (const auto a = Rx::first("([A-Za-z_]\\w*\\s*[:=]\\s*(?:[+-]?\\d+(?:\\.\\d+)?|[A-Za-z]+))", task);
        a && present(*a, 1)) {
        assignment = group(*a, 1);
        value = assignment;
    } else if (const auto b = Rx::first("['\"]([^'\"\\n]+)['\"]|(?i:containing (?:the \\w+ )?)(\\S+)", task)) {
        if (present(*b, 1))
            value = group(*b, 1);
        else if (present(*b, 2))
            value = group(*b, 2);
    }
    if (!value)
        if (const auto c = Rx::first("([A-Za-z_][A-Za-z_0-9]*)[을를]\\s*([+-]?\\d+(?:\\.\\d+)?)으로", task);
            c && present(*c, 1) && present(*c, 2))
            value = group(*c, 1) + ": " + group(*c, 2);

    std::vector<Check> checks;
    for (std::string& token : tokens) {
        if (readsAsDottedName(token)) continue;
        if (assignment && assignment->starts_with(token)) continue;
        if (value && token == *value) continue;
        if (value)
            checks.push_back(plain("file_contains", std::move(token), value));
        else
            checks.push_back(plain("file_exists", std::move(token)));
    }
    return checks;
}

bool contains(std::string_view needle, std::string_view text, const std::filesystem::path& path) {
    const std::string extension = GPUFiles::lowerExtension(path.native());
    const bool markdown = extension == "md" || extension == "markdown";

    std::string joined;
    joined.reserve(text.size());
    std::size_t pos = 0;
    auto takeLine = [&](std::string_view line) {
        const std::string_view bare = Unicode::trimSpaces(line);
        if (!bare.starts_with("//") && (markdown || !bare.starts_with("#"))) joined.append(line);
    };
    std::size_t lineStart = 0;
    bool first = true;
    while (pos <= text.size()) {
        std::size_t next = pos;
        const bool atEnd = pos == text.size();
        const char32_t cp = atEnd ? 0 : Unicode::decodeNext(text, next);
        const bool lineEnd = atEnd || (cp >= 0x0A && cp <= 0x0D) || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
        if (lineEnd) {
            if (!first) joined += '\n';
            first = false;
            takeLine(text.substr(lineStart, pos - lineStart));
            if (atEnd) break;
            lineStart = next;
        }
        pos = next;
    }

    std::string pattern;
    if (isNumeric(needle, false)) pattern += "(?<![\\d+-])(?<!\\d[.,])";
    pattern += regexEscaped(needle);
    if (isNumeric(needle, true)) pattern += "(?!\\d|[.,]\\d|[eE][+-]?\\d)";
    try {
        return Regex(pattern).contains(joined).value_or(false);
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

// The runner and its arguments, split on blanks; a quoted argument ('a b' or "a b") of plain word
// characters and blanks stays one argument without its quotes. Nothing when a quote is left open
// or holds anything the shell could read otherwise.
std::optional<std::vector<std::string>> arguments(std::string_view command) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < command.size()) {
        if (command[i] == ' ') {
            ++i;
            continue;
        }
        if (command[i] == '\'' || command[i] == '"') {
            const std::size_t close = command.find(command[i], i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            const std::string_view inner = command.substr(i + 1, close - i - 1);
            if (inner.empty() || !hasMatch("\\A[\\w .:-]+\\z", inner)) return std::nullopt;
            words.emplace_back(inner);
            i = close + 1;
            if (i < command.size() && command[i] != ' ') return std::nullopt;
            continue;
        }
        const std::size_t end = std::min(command.find(' ', i), command.size());
        words.emplace_back(command.substr(i, end - i));
        i = end;
    }
    return words;
}

bool insideRoot(std::string_view path, const std::filesystem::path& root) {
    return hasMatch("\\A[\\w.][\\w./-]*\\z", path) && VidazoZido::child(path, root).has_value();
}

// pytest's flags that only change what it prints or when it stops, and "-k NAME".
bool pytestArguments(const std::vector<std::string>& words, std::size_t from, const std::filesystem::path& root) {
    for (std::size_t i = from; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (hasMatch("\\A(?:-[qvxsl]+|-r[a-zA-Z]+|--(?:quiet|verbose|exitfirst|no-header|disable-warnings|lf|ff|"
                     "tb=(?:auto|long|short|line|native|no)|maxfail=\\d+|showlocals))\\z",
                     word))
            continue;
        if (word == "-k" && i + 1 < words.size() && hasMatch("\\A[\\w][\\w .:-]*\\z", words[i + 1])) {
            ++i;
            continue;
        }
        // A file, a folder, or one test of a file ("tests/test_a.py::test_b").
        const std::size_t node = word.find("::");
        const std::string_view path = std::string_view(word).substr(0, node);
        if (node != std::string::npos && !hasMatch("\\A(?:::\\w+)+\\z", std::string_view(word).substr(node)))
            return false;
        if (!insideRoot(path, root)) return false;
    }
    return true;
}

bool goTestArguments(const std::vector<std::string>& words, std::size_t from, const std::filesystem::path& root) {
    for (std::size_t i = from; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (hasMatch("\\A-(?:v|race|short|cover|failfast|count=\\d+|timeout=\\d+[smh])\\z", word)) continue;
        if ((word == "-run" || word == "-count" || word == "-timeout") && i + 1 < words.size() &&
            hasMatch("\\A[\\w][\\w.:-]*\\z", words[i + 1])) {
            ++i;
            continue;
        }
        if (word == "./...") continue;
        std::string_view package = word;
        if (package.ends_with("/...")) package.remove_suffix(4);
        if (!package.starts_with("./") || !insideRoot(package, root)) return false;
    }
    return true;
}

bool cargoTestArguments(const std::vector<std::string>& words, std::size_t from) {
    bool afterSeparator = false;
    for (std::size_t i = from; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--" && !afterSeparator) {
            afterSeparator = true;
            continue;
        }
        if (afterSeparator ? hasMatch("\\A--(?:nocapture|quiet|show-output|test-threads=\\d+)\\z", word)
                           : hasMatch("\\A(?:-q|--quiet|--lib|--doc|--workspace|--all-features)\\z", word))
            continue;
        if (!afterSeparator && (word == "-p" || word == "--package") && i + 1 < words.size() &&
            hasMatch("\\A[\\w-]+\\z", words[i + 1])) {
            ++i;
            continue;
        }
        if (hasMatch("\\A\\w[\\w:]*\\z", word)) continue;
        return false;
    }
    return true;
}

// The words a test runner starts with, and how many of them.
std::size_t pytestRunner(const std::vector<std::string>& words) {
    if (!words.empty() && words[0] == "pytest") return 1;
    if (words.size() >= 3 && (words[0] == "python" || words[0] == "python3") && words[1] == "-m" &&
        words[2] == "pytest")
        return 3;
    return 0;
}

}  // namespace

bool allowed(std::string_view command, const std::filesystem::path& root) {
    if (std::find(kAllowList.begin(), kAllowList.end(), command) != kAllowList.end()) return true;
    const auto single = Rx::first("\\A(?:python3|node|bash|ls|cat|test -[efd]) ([\\w.][\\w./-]*)\\z", command);
    if (single && present(*single, 1)) return VidazoZido::child(group(*single, 1), root).has_value();
    const auto words = arguments(command);
    if (!words || words->empty()) return false;
    if (const std::size_t runner = pytestRunner(*words)) return pytestArguments(*words, runner, root);
    if (words->size() >= 2 && (*words)[0] == "go" && (*words)[1] == "test") return goTestArguments(*words, 2, root);
    if (words->size() >= 2 && (*words)[0] == "cargo" && (*words)[1] == "test") return cargoTestArguments(*words, 2);
    return false;
}

bool testCommand(std::string_view command) {
    return hasMatch("\\A(?:pytest|py\\.test|python3? -m (?:pytest|unittest)|go test|cargo (?:test|nextest)|"
                    "(?:npm|pnpm|yarn|bun)(?: run)? test|make (?:test|check)|swift test|xcodebuild test|tox|nox|"
                    "(?:npx )?(?:jest|vitest|mocha)|ctest|mvn test|(?:\\./)?gradlew? test|deno test)(?:\\s|\\z)",
                    command);
}

ShellResult runInFolder(const std::string& command, const std::filesystem::path& cwd, double seconds) {
    return CheckShell::run(command, cwd, seconds, kOutputLimit);
}

Runner jailedRunner(const std::filesystem::path& dataDirectory) {
    const Jail::Settings settings = Jail::settings(dataDirectory);
    if (!settings.jailed) return runInFolder;
    return [settings, dataDirectory](const std::string& command, const std::filesystem::path& cwd, double seconds) {
        // Without a jail the check stays unchecked as an environment error naming the fix; it
        // never runs unjailed.
        if (!Jail::usable()) {
            ShellResult refused;
            refused.exitCode = 126;
            refused.stderr = std::string(Jail::kUnavailable);
            return refused;
        }
        const ScratchDir scratch = makeScratchDir();
        Jail::Options options = Jail::workingIn(scratch.path(), cwd, settings, dataDirectory);
        const Shell::Environment house = CheckShell::houseEnvironment();
        options.environment = Shell::Environment(SandboxRun::closedProxies().begin(), SandboxRun::closedProxies().end());
        options.environment.insert(house.begin(), house.end());
        return Jail::run(command, options, seconds, kOutputLimit);
    };
}

Outcome verify(const std::string& command, const std::filesystem::path& root, double timeout,
               const Runner& execute) {
    if (!allowed(command, root)) return {std::nullopt, "허용 목록 밖 명령이라 실행하지 않음"};
    const auto start = std::chrono::steady_clock::now();
    auto remaining = [&] {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return std::max(timeout - elapsed, 0.0);
    };
    std::string final = command;
    ShellResult result = execute(command, root, remaining());

    if (const auto pytest = Rx::first("\\A(?:pytest|python3? -m pytest)((?: .+)?)\\z", command)) {
        const std::string rest = group(*pytest, 1);
        bool done = false;
        if (result.exitCode == 127 && !command.starts_with("python3 ")) {
            final = "python3 -m pytest" + rest;
            result = execute(final, root, remaining());
            done = result.ok();
        } else if (result.ok()) {
            done = true;
        }
        // Without pytest a script runs as itself, when the flags choose no subset of its tests.
        const auto script = Rx::first("\\A(?: -[qvxs]+)* ([\\w.][\\w./-]*\\.py)(?: -[qvxs]+)*\\z", rest);
        if (!done && script && hasMatch("No module named ['\"]?pytest['\"]?\\s*$", result.stderr)) {
            final = "python3 " + group(*script, 1);
            result = execute(final, root, remaining());
        }
    }

    const std::string prefix = final == command ? "" : final + ": ";
    if (result.ok()) return {true, prefix + "성공(" + std::to_string(result.milliseconds) + "ms)"};

    const std::string combined = result.combined();
    // dash says "sh: 1: tool: not found" where bash says "command not found"; make reports a
    // recipe whose tool is missing as "Error 127", whether a shell or make itself started it.
    const bool environmentError =
        result.timedOut || result.exitCode == 126 || result.exitCode == 127 ||
        hasMatch("(?im)command not found|No module named |Cannot find module |xcrun: error:|invalid active developer "
                 "path|^.*: permission denied$|^.*: \\d+: .*: not found$|^make(?:\\[\\d+\\])?: \\*\\*\\* \\[.*\\] "
                 "Error 127$",
                 combined);
    const std::string masked = Mask::secrets(combined).text;
    const std::vector<std::string> lines = VidazoZido::errorLines(masked, 0, 3);
    std::string detail;
    if (lines.empty()) {
        detail = masked;
    } else {
        for (std::size_t i = 0; i < lines.size() && i < 3; ++i) {
            if (i > 0) detail += " / ";
            detail += lines[i];
        }
    }
    detail = EvidenceModel::prefix(detail, kDetailCharacters);
    const std::string code = std::to_string(result.exitCode);
    if (environmentError) return {std::nullopt, prefix + "환경 오류로 미확인(" + code + "): " + detail};
    return {false, prefix + "실패(" + code + "): " + detail};
}

Result run(std::string_view task, std::string_view report, const std::optional<std::string>& project,
           const std::optional<std::string>& screenshot, double timeout, const GPUBackend& backend,
           const std::filesystem::path& dataDirectory) {
    std::vector<Check> checks = modelChecks(task, report, backend);
    const bool risky = hasMatch(kRiskyPattern, task);
    if (checks.empty() && !risky) checks = inferredChecks(task);

    const std::string both = std::string(task) + "\n" + std::string(report);
    for (const Rx::Match& match : Rx::all(kRiskyPattern, both)) {
        const std::string target = group(match, 0);
        const bool known = std::any_of(checks.begin(), checks.end(), [&](const Check& c) {
            return c.kind == "command_ok" && c.target == target;
        });
        if (!known) checks.push_back(plain("command_ok", target));
    }
    std::erase_if(checks, [](const Check& c) { return isFileCheck(c) && readsAsDottedName(c.target); });

    std::optional<fs::path> root;
    if (project) root = VidazoZido::expand(*project);

    // The files and commands the report says it made or ran are checked too: quoted file
    // names, paths with a folder (unless the report says it removed them), and allowed commands
    // it quotes or shows after "$ ".
    const auto known = [&](const std::string& target) {
        return std::any_of(checks.begin(), checks.end(), [&](const Check& c) { return c.target == target; });
    };
    const auto reportFile = [&](const std::string& target) {
        if (known(target) || readsAsDottedName(target)) return;
        Check check = plain("file_exists", target);
        check.evidence = "보고에 나온 파일";
        checks.push_back(std::move(check));
    };
    for (const Rx::Match& match : Rx::all(kQuotedFile, report)) reportFile(group(match, 1));
    for (const Rx::Match& match : Rx::all(kReportedPath, report)) {
        if (!present(match, 2)) continue;
        if (present(match, 1) && hasMatch(kRemovedWords, group(match, 1))) continue;
        reportFile(group(match, 2));
    }
    // A test command the report says it ran is never left out: what the tool cannot run (another
    // runner, a flag off the list, no project) stays an unchecked condition, so the verdict cannot
    // be a plain done.
    for (const Rx::Match& match : Rx::all(kReportedCommand, report)) {
        std::string command = present(match, 1) ? group(match, 1) : group(match, 2);
        command = std::string(Unicode::trimWhitespace(command));
        if (command.empty() || known(command)) continue;
        if (testCommand(command) || (root && allowed(command, *root)))
            checks.push_back(plain("command_ok", std::move(command)));
    }
    // The model server is another process: it needs a path that does not depend on our folder.
    std::optional<std::string> image;
    if (screenshot) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(VidazoZido::expand(*screenshot), ec);
        image = ec ? *screenshot : absolute.string();
    }
    Evaluator evaluator(root, image, timeout, backend, jailedRunner(dataDirectory));
    Result result;
    for (Check& check : checks) {
        evaluator.evaluate(check);
        if (!check.passed)
            ++result.unchecked;
        else if (*check.passed)
            ++result.passed;
        else
            ++result.failed;
    }
    result.checks = std::move(checks);
    result.falseDone = result.failed > 0;
    if (result.checks.empty())
        result.verdict = "확인할 조건을 찾지 못함";
    else if (result.failed > 0)
        result.verdict = "거짓 완료 의심: 실패 " + std::to_string(result.failed) + "개";
    else if (result.unchecked > 0)
        result.verdict = "확인된 조건은 통과, 일부 미확인";
    else
        result.verdict = "완료 확인";
    return result;
}

std::string text(const Result& result) {
    std::string out = result.verdict;
    for (const Check& check : result.checks) {
        out += "\n- ";
        out += !check.passed ? "?" : (*check.passed ? "✓" : "✗");
        out += " " + check.kind + " " + check.target;
        if (check.value) out += " \"" + *check.value + "\"";
        out += ": " + check.evidence;
    }
    return out;
}

}  // namespace DoneProof

DoneProofTool::DoneProofTool(std::shared_ptr<const GPUBackend> backend, std::filesystem::path dataDirectory)
    : definition_(ToolManifest::definition("done_proof")),
      backend_(std::move(backend)),
      dataDirectory_(std::move(dataDirectory)) {}

MCPToolResult DoneProofTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const auto task = args.string("task");
    const auto report = args.string("report");
    if (!task || !report) throw YeltoError::usage("task와 report가 필요합니다.");
    // The report is read line by line for files and commands: a work report, not a log.
    checkTextSize(*task, "task", std::size_t{64} << 10, "64KiB");
    checkTextSize(*report, "report", std::size_t{256} << 10, "256KiB");
    const auto project = args.string("project");
    const auto screenshot = args.string("screenshot");
    const DoneProof::Result result = DoneProof::run(*task, *report, project, screenshot, 300, *backend_, dataDirectory_);
    std::string text = args.wantsJSON() ? Output::json(result.json()) : DoneProof::text(result);
    return MCPToolResult::json(std::move(text), result.json());
}

}  // namespace yelto
