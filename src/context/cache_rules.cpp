#include "context/cache_rules.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "core/files.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto::CacheRules {

namespace {

const Regex& numbersPattern() {
    static const Regex pattern(R"(\d+(?:\.\d+)*)");
    return pattern;
}

const Regex& quotedPattern() {
    static const Regex pattern("`([^`]+)`");
    return pattern;
}

const Regex& identifierPattern() {
    static const Regex pattern(
        R"(\b[a-z]+[A-Z][A-Za-z0-9]*\b|\b[A-Za-z]+_[A-Za-z0-9_]+\b|\b[\w-]+\.(?:swift|py|js|ts|json|md|yml|yaml|toml|go|rs|java|kt|sql|sh)\b)");
    return pattern;
}

// The texts of one capture group (0: the whole match) of every match; nothing when a limit
// stopped the scan.
std::optional<std::vector<std::string>> matches(const Regex& pattern, const RegexSubject& subject, std::size_t group) {
    const RegexScan scan = pattern.findAll(subject, {.groups = group > 0});
    if (!scan.complete()) return std::nullopt;
    std::vector<std::string> found;
    found.reserve(scan.matches.size());
    for (const RegexMatch& m : scan.matches) {
        const std::optional<RegexRange> range = group == 0 ? std::optional(m.range) : m.groups[group - 1];
        if (range) found.push_back(subject.slice(*range));
    }
    return found;
}

bool holdsHangulOrLater(std::string_view word) {
    bool found = false;
    Unicode::forEachCodePoint(word, [&](char32_t cp, std::size_t, std::size_t) { found = found || cp >= 0xAC00; });
    return found;
}

bool isWordCharacter(std::string_view cluster) {
    std::size_t pos = 0;
    const char32_t first = Unicode::decodeNext(cluster, pos);
    return Unicode::isLetter(first) || Unicode::isNumber(first) || first == '#' || first == '+' || first == '-';
}

std::set<std::string> tokensOfLower(std::string_view lower) {
    std::set<std::string> words;
    std::string word;
    for (std::string_view cluster : Unicode::graphemes(lower)) {
        if (isWordCharacter(cluster)) {
            word.append(cluster);
        } else if (!word.empty()) {
            words.insert(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) words.insert(std::move(word));
    return words;
}

std::set<std::string> polarityOfLower(std::string_view lower) {
    std::set<std::string> labels;
    for (const PolarityGroup& group : polarityGroups()) {
        for (std::string_view word : group.words) {
            if (lower.find(word) != std::string_view::npos) {
                labels.emplace(group.label);
                break;
            }
        }
    }
    return labels;
}

// Whether a group word is named in a text of these words and lower-cased form.
bool mentions(std::string_view w, const std::set<std::string>& words, std::string_view lower) {
    if (words.contains(std::string(w))) return true;
    const bool hangul = holdsHangulOrLater(w);
    if (hangul && lower.find(w) != std::string_view::npos) return true;
    const std::size_t length = Unicode::graphemeCount(w);
    if (length <= 2) return false;
    // An English word with a Korean particle attached, such as "docker로".
    for (auto it = words.lower_bound(std::string(w)); it != words.end() && it->starts_with(w); ++it) {
        if (Unicode::graphemeCount(*it) <= length + 2 && holdsHangulOrLater(*it)) return true;
    }
    return false;
}

bool alternativesDiffer(const std::set<std::string>& wordsA, std::string_view lowerA,
                        const std::set<std::string>& wordsB, std::string_view lowerB) {
    const auto& platforms = platformAlternatives();
    for (const auto& group : alternatives()) {
        std::vector<std::string_view> a;
        std::vector<std::string_view> b;
        for (std::string_view w : group) {
            if (mentions(w, wordsA, lowerA)) a.push_back(w);
            if (mentions(w, wordsB, lowerB)) b.push_back(w);
        }
        if (a.empty() && b.empty()) continue;
        if (!a.empty() && !b.empty()) {
            if (a != b) return true;
            continue;
        }
        if (group.size() >= 3 && std::find(platforms.begin(), platforms.end(), group.front()) != platforms.end())
            return true;
    }
    return false;
}

bool negatedVerb(const std::set<std::string>& a, const std::set<std::string>& b) {
    for (const std::string& t : a) {
        if (Unicode::graphemeCount(t) < 3 || b.contains(t)) continue;
        for (std::string_view prefix : negationPrefixes()) {
            std::string negated = std::string(prefix) + t;
            if (b.contains(negated) && !a.contains(negated)) return true;
        }
    }
    return false;
}

}  // namespace

const std::vector<PolarityGroup>& polarityGroups() {
    static const std::vector<PolarityGroup> groups = {
        {"on", {"enable", "turn on", "켜", "활성화", "시작"}},
        {"off", {"disable", "turn off", "끄", "비활성화", "중지", "멈추"}},
        {"add", {"add", "install", "create", "추가", "설치", "만들", "생성"}},
        {"remove", {"remove", "uninstall", "delete", "drop", "삭제", "제거", "지우"}},
        {"up", {"upgrade", "increase", "올리", "늘리", "업그레이드"}},
        {"down", {"downgrade", "decrease", "내리", "줄이", "다운그레이드"}},
    };
    return groups;
}

const std::vector<std::vector<std::string_view>>& alternatives() {
    static const std::vector<std::vector<std::string_view>> groups = {
        {"npm", "yarn", "pnpm", "bun"},
        {"pip", "uv", "poetry", "conda", "pipenv"},
        {"curl", "wget", "httpie"},
        {"merge", "rebase", "cherry-pick", "squash"},
        {"postgresql", "postgres", "mysql", "sqlite", "mariadb", "mongodb", "redis", "oracle", "mssql"},
        {"linux", "windows", "macos", "mac", "ubuntu", "debian", "ios", "android", "리눅스", "윈도우", "맥"},
        {"docker", "podman", "kubernetes", "k8s"},
        {"bash", "zsh", "fish", "powershell", "cmd"},
        {"swift", "python", "javascript", "typescript", "java", "kotlin", "go", "rust", "ruby", "php", "c#", "c++",
         "스위프트", "파이썬", "자바스크립트"},
        {"react", "vue", "angular", "svelte", "swiftui", "uikit", "appkit"},
        {"xcode", "vscode", "intellij"},
        {"git", "svn", "mercurial"},
        {"github", "gitlab", "bitbucket"},
        {"aws", "gcp", "azure", "cloudflare", "vercel"},
        {"chrome", "safari", "firefox", "edge"},
        {"get", "post", "put", "patch", "delete"},
        {"json", "yaml", "toml", "xml", "csv"},
        {"jest", "vitest", "mocha", "pytest", "unittest", "xctest"},
        {"fetch", "push", "pull", "clone"},
        {"start", "stop", "restart", "pause"},
        {"local", "remote", "global"},
        {"inner", "left", "right", "outer", "cross"},
        {"tcp", "udp"},
        {"http", "https", "websocket", "grpc"},
        {"map", "filter", "reduce", "flatmap", "compactmap"},
        {"class", "struct", "enum", "protocol", "actor"},
        {"let", "var", "const"},
        {"async", "sync"},
        {"head", "tail"},
        {"min", "max"},
        {"first", "last"},
    };
    return groups;
}

const std::vector<std::string_view>& platformAlternatives() {
    static const std::vector<std::string_view> words = {"npm", "pip", "postgresql", "linux", "docker"};
    return words;
}

const std::vector<std::string_view>& negationPrefixes() {
    static const std::vector<std::string_view> prefixes = {"un", "de", "dis", "re"};
    return prefixes;
}

std::set<std::string> tokens(std::string_view text) { return tokensOfLower(Unicode::toLower(text)); }

std::set<std::string> polarity(std::string_view text) { return polarityOfLower(Unicode::toLower(text)); }

std::optional<std::set<std::string>> identifiers(std::string_view text) {
    const RegexSubject subject(text);
    const auto quoted = matches(quotedPattern(), subject, 1);
    const auto shaped = matches(identifierPattern(), subject, 0);
    if (!quoted || !shaped) return std::nullopt;
    std::set<std::string> found;
    for (const std::string& name : *quoted) found.insert(Unicode::toLower(name));
    for (const std::string& name : *shaped) found.insert(Unicode::toLower(name));
    return found;
}

bool alternativesDiffer(std::string_view a, std::string_view b) {
    const std::string lowerA = Unicode::toLower(a);
    const std::string lowerB = Unicode::toLower(b);
    return alternativesDiffer(tokensOfLower(lowerA), lowerA, tokensOfLower(lowerB), lowerB);
}

bool negatedVerb(std::string_view a, std::string_view b) { return negatedVerb(tokens(a), tokens(b)); }

QuestionFacts facts(std::string_view text) {
    QuestionFacts f;
    const RegexSubject subject(text);
    auto numbers = matches(numbersPattern(), subject, 0);
    auto names = identifiers(text);
    if (!numbers || !names) {
        f.complete = false;
        return f;
    }
    f.numbers = std::move(*numbers);
    std::sort(f.numbers.begin(), f.numbers.end());
    f.identifiers = std::move(*names);
    f.lower = Unicode::toLower(text);
    f.polarity = polarityOfLower(f.lower);
    f.tokens = tokensOfLower(f.lower);
    return f;
}

bool compatible(const QuestionFacts& newQuestion, const QuestionFacts& stored) {
    if (!newQuestion.complete || !stored.complete) return false;
    return newQuestion.numbers == stored.numbers && newQuestion.identifiers == stored.identifiers &&
           newQuestion.polarity == stored.polarity &&
           !alternativesDiffer(newQuestion.tokens, newQuestion.lower, stored.tokens, stored.lower) &&
           !negatedVerb(newQuestion.tokens, stored.tokens) && !negatedVerb(stored.tokens, newQuestion.tokens);
}

bool compatible(std::string_view newQuestion, std::string_view stored) {
    return compatible(facts(newQuestion), facts(stored));
}

std::optional<std::string> staleReason(const CacheEntry& entry, const std::optional<std::string>& fingerprint,
                                       double now) {
    if (entry.ttl && *entry.ttl < now - entry.created) return "유효 시간이 지났습니다";
    if (fingerprint && entry.fingerprint && *fingerprint != *entry.fingerprint)
        return "지문이 바뀌었습니다 (" + *entry.fingerprint + " → " + *fingerprint + ")";
    // std::map keeps the paths in ascending byte order.
    for (const auto& [path, stored] : entry.sources) {
        const std::optional<double> time = mtime(path);
        if (!time) {
            if (stored >= 0) return "근거 파일이 없어졌습니다: " + path;
            continue;
        }
        if (std::fabs(*time - stored) > 0.5) return "근거 파일이 바뀌었습니다: " + path;
    }
    return std::nullopt;
}

std::optional<double> mtime(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string expanded = expandTilde(path);
    struct stat info {};
    if (::stat(expanded.c_str(), &info) != 0) return std::nullopt;
    return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
}

}  // namespace yelto::CacheRules
