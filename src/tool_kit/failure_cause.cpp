#include "tool_kit/failure_cause.h"

#include <array>
#include <charconv>
#include <system_error>

#include "core/output.h"
#include "core/strings.h"
#include "tool_kit/text_helpers.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

namespace {

struct Rule {
    const char* kind;
    Regex regex;
};

const std::array<Rule, 9>& rules() {
    constexpr auto ci = RegexFlags::CaseInsensitive;
    static const std::array<Rule, 9> table = {{
        {"env", Regex(R"(\b(?:ModuleNotFoundError|ImportError|PermissionError)\b)", ci)},
        {"compile", Regex(R"(\b(?:SyntaxError|IndentationError|TabError)\b)", ci)},
        {"test", Regex(R"(\bAssertionError\b)", ci)},
        {"runtime",
         Regex(R"(^(?:[\w.]+\.)?\w+(?:Error|Exception|Interrupt|Exit)(?::|$)|\bpanic(?:ked)?\b|segmentation fault)", ci)},
        {"env", Regex(R"(command not found|: not found$|no such file or directory|permission denied)", ci)},
        {"test", Regex(R"(\b(?:assert\w*|XCTAssert\w*)\b|\bexpect\s*\()", ci)},
        {"compile",
         Regex(R"(\berror TS\d+|\berror:.*\bexpected\b|\b(?:tsc|swiftc|gcc|clang)\b.*\berror|[:)]\s*(?:fatal )?error:)",
               ci)},
        {"test", Regex(R"(\bFAILED\b)", ci)},
        {"runtime", Regex(R"(\b(?:fatal )?error:)", ci)},
    }};
    return table;
}

const Regex& framePattern() {
    static const Regex r(R"re(^File "([^"]+)", line (\d+)(?:, in (.+))?)re");
    return r;
}
const Regex& sourcePattern() {
    static const Regex r(R"(([\w./\\-]+\.\w+)[:(](\d+))");
    return r;
}
const Regex& warningPattern() {
    static const Regex r(R"((?i)(?:^\s*\[?\w*warning\b|(?:^|[:\s])\w*warning\s*:))");
    return r;
}
const Regex& libraryFrame() {
    static const Regex r(R"((?:^|/)(?:site-packages|dist-packages|lib/python[\d.]+)(?:/|$))",
                         RegexFlags::CaseInsensitive);
    return r;
}

// Whether an ASCII line holds, in any letter case, a word without which no rule matches.
bool mayMatchARule(std::string_view line) {
    static const VidazoZido::AsciiWords words = {
        "error",  "exception", "interrupt", "exit", "panic", "segmentation fault", "not found",
        "no such file or directory", "permission denied", "assert", "expect", "failed"};
    return words.foundIn(line);
}

std::string_view trimSpacesTabs(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

struct Frame {
    std::string file;
    std::int64_t line = 0;
    std::optional<std::string> function;
};

}  // namespace

FailureCause FailureCause::Diagnostic::cause() const {
    FailureCause c;
    c.line = function ? text + " (in " + *function + ")" : text;
    if (file) c.location = line ? *file + ":" + std::to_string(*line) : *file;
    c.kind = kind;
    return c;
}

bool FailureCause::isWarning(std::string_view line) { return warningPattern().contains(line).value_or(false); }

JSONValue FailureCause::toJSON() const {
    RecordBuilder b;
    b.field("line", line);
    b.optional("location", location);
    b.field("kind", kind);
    b.field("hint", hint);
    return std::move(b).build();
}

std::vector<FailureCause::Diagnostic> FailureCause::extract(std::string_view log, std::int32_t exitCode,
                                                            const std::filesystem::path& project,
                                                            std::int64_t limit) {
    namespace fs = std::filesystem;
    std::vector<Diagnostic> out;
    if (exitCode == 0 || limit < 1) return out;

    std::error_code ec;
    fs::path root = fs::weakly_canonical(fs::absolute(project, ec), ec);
    if (ec) root = project.lexically_normal();
    std::string rootPath = root.native();
    while (rootPath.size() > 1 && rootPath.back() == '/') rootPath.pop_back();
    const std::string rootPrefix = rootPath == "/" ? "/" : rootPath + "/";

    bool traceback = false;
    std::optional<Frame> lastFrame;
    for (std::string_view line :
         Strings::lines(log, {Strings::LineBreaks::unicode, Strings::LinePieces::nonEmpty})) {
        const std::string_view trimmed = trimSpacesTabs(line);
        if (trimmed.rfind("Traceback (", 0) == 0) {
            traceback = true;
            lastFrame.reset();
            continue;
        }
        // Outside a traceback, an ASCII line that opens no frame and holds none of the words that
        // every rule needs gives nothing: it is skipped before any pattern runs.
        if (!traceback && trimmed.rfind("File \"", 0) != 0 && Unicode::isASCII(trimmed) && !mayMatchARule(trimmed))
            continue;
        const RegexSubject subject(trimmed);
        if (const RegexFirst frame = framePattern().findFirst(subject); frame.match) {
            traceback = true;
            const RegexMatch& m = *frame.match;
            const std::string file = subject.slice(*m.groups[0]);
            const auto number = Strings::parseInteger(subject.slice(*m.groups[1]));
            if (!file.empty() && file.front() != '<' && number) {
                const fs::path full = fs::path(file).is_absolute() ? fs::path(file) : root / file;
                const std::string normal = full.lexically_normal().native();
                const bool inside = normal.rfind(rootPrefix, 0) == 0;
                if (inside && !libraryFrame().contains(file).value_or(true)) {
                    Frame f{file, *number, std::nullopt};
                    if (m.groups.size() > 2 && m.groups[2]) f.function = subject.slice(*m.groups[2]);
                    lastFrame = std::move(f);
                }
            }
            continue;
        }
        if (trimmed.empty()) continue;
        if (traceback) {
            std::size_t pos = 0;
            if (Unicode::isWhitespace(Unicode::decodeNext(line, pos))) continue;
        }
        if (warningPattern().contains(subject).value_or(false)) continue;

        std::string_view subjectText = trimmed;
        if (traceback) subjectText = trimmed.substr(0, trimmed.find(':'));
        const RegexSubject ruleSubject(subjectText);
        const char* kind = nullptr;
        for (const Rule& rule : rules()) {
            if (rule.regex.contains(ruleSubject).value_or(false)) {
                kind = rule.kind;
                break;
            }
        }
        if (!kind) {
            if (!traceback) continue;
            kind = "runtime";
        }
        Diagnostic d;
        d.kind = kind;
        d.text = std::string(trimmed);
        if (lastFrame) {
            d.file = lastFrame->file;
            d.line = lastFrame->line;
            d.function = lastFrame->function;
        } else if (!traceback) {
            if (const RegexFirst src = sourcePattern().findFirst(subject); src.match) {
                d.file = subject.slice(*src.match->groups[0]);
                d.line = Strings::parseInteger(subject.slice(*src.match->groups[1]));
            }
        }
        out.push_back(std::move(d));
        if (static_cast<std::int64_t>(out.size()) >= limit) break;
        traceback = false;
        lastFrame.reset();
    }
    return out;
}

}  // namespace yelto
