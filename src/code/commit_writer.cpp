#include "code/commit_writer.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

#include "core/stable_sort.h"
#include "privacy/secret_scanner.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

std::string CommitDraft::message() const {
    std::string out = subject;
    if (!body.empty()) out += "\n";
    for (const std::string& line : body) out += "\n" + line;
    return out;
}

namespace CommitWriter {

namespace {

constexpr std::string_view kMinus = "−";  // U+2212

struct Verbs {
    std::string_view type;
    std::string_view korean;
    std::string_view english;
};

constexpr std::array<Verbs, 8> kVerbs = {{
    {"feat", "추가", "add"},
    {"fix", "수정", "fix"},
    {"docs", "문서 갱신", "update docs for"},
    {"test", "테스트 보강", "add tests for"},
    {"refactor", "정리", "refactor"},
    {"build", "빌드 설정 변경", "update build for"},
    {"ci", "CI 변경", "update CI for"},
    {"chore", "정리", "tidy"},
}};

const Verbs& verbsOf(std::string_view type) {
    for (const Verbs& v : kVerbs)
        if (v.type == type) return v;
    return kVerbs.back();
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

const Regex& fixWords() {
    static const Regex re(R"re((?i)\b(fix|bug|crash|hotfix|regression|nil|null|overflow|leak|race)\b|고침|수정|버그|오류|누수)re");
    return re;
}

// Whether a changed line holds a fix word. An ASCII line without any of the words as a
// substring cannot match, so the pattern runs only on the few that do and on non-ASCII lines
// (whose case folding the pattern alone gets right).
bool hasFixWord(std::string_view line) {
    if (Unicode::isASCII(line)) {
        const std::string lower = asciiLower(line);
        static constexpr std::array<std::string_view, 9> words = {"fix", "bug", "crash", "regression", "nil",
                                                                  "null", "overflow", "leak", "race"};
        if (std::none_of(words.begin(), words.end(),
                         [&](std::string_view w) { return lower.find(w) != std::string::npos; }))
            return false;
    }
    return fixWords().contains(line).value_or(false);
}

// Whether the ASCII text holds the lower-case needle, in any letter case.
bool containsFolded(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
        std::size_t j = 0;
        while (j < needle.size() && (text[i + j] | 0x20) == needle[j]) ++j;
        if (j == needle.size()) return true;
    }
    return false;
}

// The kind of a secret the secret scanner found on a line that no named shape describes.
constexpr std::string_view kOtherSecret = "비밀값";

struct SecretRule {
    std::string_view kind;
    // A cheap test that every match passes, so the pattern runs only on the few lines that do.
    bool (*mayMatch)(std::string_view line);
    Regex pattern;
};

bool hasNeedle(std::string_view line, std::string_view needle) { return line.find(needle) != std::string_view::npos; }

const std::vector<SecretRule>& secretRules() {
    static const std::vector<SecretRule> rules = [] {
        std::vector<SecretRule> out;
        out.push_back({"AWS 키", [](std::string_view l) { return hasNeedle(l, "AKIA"); },
                       Regex(R"re(AKIA[0-9A-Z]{16})re")});
        out.push_back({"GitHub 토큰",
                       [](std::string_view l) {
                           for (std::size_t at = l.find("gh"); at != std::string_view::npos; at = l.find("gh", at + 1))
                               if (at + 3 < l.size() && l[at + 3] == '_' &&
                                   std::string_view("pousr").find(l[at + 2]) != std::string_view::npos)
                                   return true;
                           return false;
                       },
                       Regex(R"re(gh[pousr]_[A-Za-z0-9]{30,})re")});
        out.push_back({"OpenAI·Anthropic 키", [](std::string_view l) { return hasNeedle(l, "sk-"); },
                       Regex(R"re(sk-(?:ant-|proj-)?[A-Za-z0-9_-]{20,})re")});
        out.push_back({"Slack 토큰", [](std::string_view l) { return hasNeedle(l, "xox"); },
                       Regex(R"re(xox[baprs]-[A-Za-z0-9-]{10,})re")});
        out.push_back({"개인 키", [](std::string_view l) { return hasNeedle(l, "-----BEGIN "); },
                       Regex(R"re(-----BEGIN (?:(?:RSA|EC|OPENSSH|DSA) )?PRIVATE KEY-----)re")});
        out.push_back({"Google API 키", [](std::string_view l) { return hasNeedle(l, "AIza"); },
                       Regex(R"re(AIza[0-9A-Za-z_-]{35})re")});
        out.push_back({"비밀번호 대입",
                       [](std::string_view l) {
                           // Case folding may reach these words from non-ASCII letters too.
                           if (!Unicode::isASCII(l)) return true;
                           return (hasNeedle(l, "=") || hasNeedle(l, ":")) &&
                                  (containsFolded(l, "pass") || containsFolded(l, "secret") ||
                                   containsFolded(l, "api") || containsFolded(l, "token"));
                       },
                       Regex(R"re((?i)\b(?:password|passwd|secret|api_?key|token)\s*[:=]\s*["'][^"'\s]{8,}["'])re")});
        return out;
    }();
    return rules;
}

template <typename F>
void forEachLine(std::string_view text, F&& f) {
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t newline = std::min(text.find('\n', start), text.size());
        f(text.substr(start, newline - start));
        start = newline + 1;
    }
}

bool isCode(const DiffFile& f) { return !isTest(f.path) && !isDocumentation(f.path); }

std::vector<std::string> directoryParts(std::string_view path) {
    static constexpr std::array<std::string_view, 9> roots = {"Sources", "src",      "lib", "Tests", "app",
                                                              "packages", "pkg", "internal", "cmd"};
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at) parts.emplace_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    if (!parts.empty()) parts.pop_back();
    if (!parts.empty() && std::find(roots.begin(), roots.end(), parts.front()) != roots.end())
        parts.erase(parts.begin());
    return parts;
}

std::string joined(const std::vector<std::string>& items, std::size_t limit, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < limit; ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

std::string stem(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

}  // namespace

std::string classify(const std::vector<DiffFile>& files, std::string_view diff) {
    if (files.empty()) return "chore";
    const auto all = [&](const std::function<bool(const DiffFile&)>& test) {
        return std::all_of(files.begin(), files.end(), test);
    };
    if (all([](const DiffFile& f) { return isDocumentation(f.path); })) return "docs";
    if (all([](const DiffFile& f) { return isTest(f.path); })) return "test";
    if (all([](const DiffFile& f) { return isCI(f.path); })) return "ci";
    if (all([](const DiffFile& f) { return isBuildFile(f.path) || isCI(f.path); })) return "build";

    std::size_t newSymbols = 0, added = 0, removed = 0;
    bool addedFile = false;
    for (const DiffFile& f : files) {
        if (!isCode(f)) continue;
        addedFile = addedFile || f.status == "added";
        newSymbols += f.newSymbols.size();
        added += f.added;
        removed += f.removed;
    }
    if (addedFile || newSymbols >= 2) return "feat";
    bool fix = false;
    forEachLine(diff, [&](std::string_view line) {
        if (!fix && (line.starts_with('+') || line.starts_with('-')) && hasFixWord(line)) fix = true;
    });
    if (fix) return "fix";
    if (newSymbols == 1 && removed <= 2 * added) return "feat";
    return "refactor";
}

std::optional<std::string> scope(const std::vector<DiffFile>& files) {
    if (files.empty()) return std::nullopt;
    std::vector<std::vector<std::string>> parts;
    for (const DiffFile& f : files) parts.push_back(directoryParts(f.path));
    const std::vector<std::string>& first = parts.front();
    if (first.empty()) return std::nullopt;
    std::size_t run = 0;
    while (run < first.size() && std::all_of(parts.begin(), parts.end(), [&](const std::vector<std::string>& p) {
               return run < p.size() && p[run] == first[run];
           }))
        ++run;
    if (run > 0) return first[run - 1];
    std::vector<std::string> heads;
    for (const std::vector<std::string>& p : parts) {
        if (p.empty()) continue;
        std::string head = p.front();
        if (head.ends_with("Tests")) head.resize(head.size() - 5);
        if (std::find(heads.begin(), heads.end(), head) == heads.end()) heads.push_back(std::move(head));
    }
    if (heads.size() == 1) return heads.front();
    return std::nullopt;
}

std::vector<SecretHit> secrets(std::string_view diff) {
    std::vector<SecretHit> hits;
    std::string path;
    forEachLine(diff, [&](std::string_view line) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with("+++ b/")) {
            path = std::string(line.substr(6));
            return;
        }
        if (line.starts_with("+++ \"b/")) {
            path = headerPath(line.substr(4)).substr(2);
            return;
        }
        if (!line.starts_with('+') || line.starts_with("+++")) return;
        auto add = [&](std::string_view kind) {
            SecretHit hit{path, std::string(kind)};
            if (std::find(hits.begin(), hits.end(), hit) == hits.end()) hits.push_back(std::move(hit));
        };
        bool named = false;
        for (const SecretRule& rule : secretRules()) {
            if (!rule.mayMatch(line) || !rule.pattern.contains(line).value_or(false)) continue;
            add(rule.kind);
            named = true;
        }
        // The named shapes above say what a hit is; the secret scanner finds what they miss.
        if (!named && SecretScanner::holdsSecret(line.substr(1))) add(kOtherSecret);
    });
    return hits;
}

std::string prBody(const std::vector<DiffFile>& files, std::string_view, std::string_view subject,
                   const std::vector<SecretHit>& secrets, bool korean) {
    const auto pick = [&](std::string_view en, std::string_view ko) { return std::string(korean ? ko : en); };
    std::vector<std::string> lines;
    lines.push_back(pick("## Summary", "## 요약"));
    lines.push_back("- " + std::string(subject));
    lines.emplace_back();
    lines.push_back(pick("## Files", "## 바뀐 파일"));
    lines.push_back(pick("| File | Status | +/− |", "| 파일 | 상태 | +/− |"));
    lines.push_back("|-|-|-|");
    for (std::size_t i = 0; i < files.size() && i < 30; ++i)
        lines.push_back("| `" + files[i].path + "` | " + files[i].status + " | +" + std::to_string(files[i].added) +
                        " " + std::string(kMinus) + std::to_string(files[i].removed) + " |");
    if (files.size() > 30) {
        const std::string more = std::to_string(files.size() - 30);
        lines.push_back(korean ? "| 그 밖 " + more + "개 | | |" : "| " + more + " more | | |");
    }
    lines.emplace_back();
    lines.push_back(pick("## Tests", "## 테스트"));
    bool anyTest = false;
    for (const DiffFile& f : files)
        if (isTest(f.path)) {
            lines.push_back("- `" + f.path + "`");
            anyTest = true;
        }
    if (!anyTest) lines.push_back(pick("- No test changes. Please verify.", "- 테스트 변경 없음. 확인 필요."));

    std::vector<std::string> risks;
    const auto count = [&](const std::function<bool(const DiffFile&)>& test) {
        return static_cast<std::size_t>(std::count_if(files.begin(), files.end(), test));
    };
    if (const std::size_t deleted = count([](const DiffFile& f) { return f.status == "deleted"; }))
        risks.push_back(korean ? "삭제 파일 " + std::to_string(deleted) + "개" : std::to_string(deleted) + " deleted files");
    if (count([](const DiffFile& f) { return isBuildFile(f.path); }))
        risks.push_back(pick("dependency or build changes", "의존성·빌드 설정 변경"));
    if (count([](const DiffFile& f) { return isCI(f.path); })) risks.push_back(pick("CI changes", "CI 설정 변경"));
    if (count([](const DiffFile& f) { return Unicode::toLower(f.path).find("migration") != std::string::npos; }))
        risks.push_back(pick("includes DB migration", "DB 마이그레이션 포함"));
    for (const SecretHit& hit : secrets)
        risks.push_back(pick("possible secret: ", "비밀값 의심: ") + hit.kind + " (" + hit.path + ")");
    if (!risks.empty()) {
        lines.emplace_back();
        lines.push_back(pick("## Risks", "## 주의"));
        for (const std::string& risk : risks) lines.push_back("- " + risk);
    }
    return joined(lines, lines.size(), "\n");
}

CommitDraft draft(std::string_view diff, std::string_view language, const std::optional<std::string>& hint) {
    const bool english = language == "en";
    CommitDraft out;
    out.files = parse(diff);
    out.type = classify(out.files, diff);
    out.scope = scope(out.files);

    std::vector<const DiffFile*> ranked;
    for (const DiffFile& f : out.files)
        if (isCode(f)) ranked.push_back(&f);
    if (ranked.empty())
        for (const DiffFile& f : out.files) ranked.push_back(&f);
    stableSort(ranked, [](const DiffFile* a, const DiffFile* b) { return a->added + a->removed > b->added + b->removed; });
    std::vector<std::string> symbols;
    for (const DiffFile* f : ranked) symbols.insert(symbols.end(), f->newSymbols.begin(), f->newSymbols.end());

    const Verbs& verbs = verbsOf(out.type);
    std::string topic;
    if (hint && !hint->empty())
        topic = *hint;
    else if (!symbols.empty())
        topic = joined(symbols, 3, ", ");
    else if (!ranked.empty())
        topic = stem(ranked.front()->path);
    else
        topic = english ? "changes" : "변경";
    const std::string head = out.type + (out.scope ? "(" + *out.scope + "): " : ": ");
    out.subject = english ? head + std::string(verbs.english) + " " + topic : head + topic + " " + std::string(verbs.korean);

    for (std::size_t i = 0; i < ranked.size() && i < 8; ++i) {
        const DiffFile& f = *ranked[i];
        std::string line = "- " + f.path;
        if (f.status == "added")
            line += english ? ": new file" : ": 새 파일";
        else if (f.status == "deleted")
            line += english ? ": deleted" : ": 삭제";
        else if (f.status == "renamed")
            line += english ? ": renamed from " + f.oldPath.value_or("") : ": " + f.oldPath.value_or("") + "에서 이름 변경";
        else
            line += " (+" + std::to_string(f.added) + " " + std::string(kMinus) + std::to_string(f.removed) + ")";
        if (!f.newSymbols.empty()) line += (english ? ", adds " : ", 추가: ") + joined(f.newSymbols, 4, ", ");
        if (!f.removedSymbols.empty()) line += (english ? ", removes " : ", 제거: ") + joined(f.removedSymbols, 4, ", ");
        out.body.push_back(std::move(line));
    }
    if (ranked.size() > 8) {
        const std::string more = std::to_string(ranked.size() - 8);
        out.body.push_back(english ? "- " + more + " more files" : "- 그 밖 " + more + "개 파일");
    }
    const bool anyCode = std::any_of(out.files.begin(), out.files.end(), isCode);
    const auto tests = static_cast<std::size_t>(
        std::count_if(out.files.begin(), out.files.end(), [](const DiffFile& f) { return isTest(f.path); }));
    if (anyCode && tests > 0) {
        const std::string t = std::to_string(tests);
        out.body.push_back(english ? "- " + t + " test files changed" : "- 테스트 " + t + "개 파일 변경");
    }
    out.secrets = secrets(diff);
    out.prBody = prBody(out.files, out.type, out.subject, out.secrets, !english);
    return out;
}

}  // namespace CommitWriter

}  // namespace yelto
