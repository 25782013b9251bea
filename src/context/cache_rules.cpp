#include "context/cache_rules.h"

#include <sys/stat.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "core/files.h"
#include "core/strings.h"
#include "text/regex.h"
#include "text/text_features.h"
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

bool startsSentenceAfter(std::string_view cluster) {
    static constexpr std::string_view kMarks[] = {".", "!", "?", ":", ";", "。", "\"",
                                                  "'", "“", "‘", "(", "[", "*",  "_"};
    if (!cluster.empty() && (cluster[0] == '\n' || cluster[0] == '\r')) return true;
    return std::find(std::begin(kMarks), std::end(kMarks), cluster) != std::end(kMarks);
}

// Calls f(word, atSentenceStart) for each run of word characters of the text, in order.
template <class F>
void forEachWord(std::string_view text, F&& f) {
    std::string word;
    bool sentenceStart = true;
    bool wordAtStart = true;
    for (std::string_view cluster : Unicode::graphemes(text)) {
        if (isWordCharacter(cluster)) {
            if (word.empty()) wordAtStart = sentenceStart;
            word.append(cluster);
            continue;
        }
        if (!word.empty()) {
            f(word, wordAtStart);
            word.clear();
            sentenceStart = false;
        }
        if (startsSentenceAfter(cluster)) sentenceStart = true;
    }
    if (!word.empty()) f(word, wordAtStart);
}

// The words of a lower-cased text in order, every occurrence.
std::vector<std::string> wordOrderOfLower(std::string_view lower) {
    std::vector<std::string> order;
    forEachWord(lower, [&](const std::string& word, bool) { order.push_back(word); });
    return order;
}

std::set<std::string> tokensOfLower(std::string_view lower) {
    std::set<std::string> words;
    forEachWord(lower, [&](const std::string& word, bool) { words.insert(word); });
    return words;
}

// Whether the words that each text holds once stand in another order ("miles to km" against
// "km to miles"), which a bag-of-words embedding cannot see.
bool reordered(const QuestionFacts& a, const QuestionFacts& b) {
    const auto counts = [](const std::vector<std::string>& words) {
        std::map<std::string_view, int> n;
        for (const std::string& w : words) ++n[w];
        return n;
    };
    const auto countsA = counts(a.wordOrder);
    const auto countsB = counts(b.wordOrder);
    const auto once = [](const std::map<std::string_view, int>& n, std::string_view w) {
        const auto found = n.find(w);
        return found != n.end() && found->second == 1;
    };
    std::vector<std::string_view> inA;
    std::vector<std::string_view> inB;
    for (const std::string& w : a.wordOrder)
        if (once(countsA, w) && once(countsB, w)) inA.push_back(w);
    for (const std::string& w : b.wordOrder)
        if (once(countsA, w) && once(countsB, w)) inB.push_back(w);
    return inA != inB;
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

bool oppositesDiffer(const std::set<std::string>& wordsA, std::string_view lowerA,
                     const std::set<std::string>& wordsB, std::string_view lowerB) {
    for (const auto& group : opposites()) {
        std::vector<std::string_view> a;
        std::vector<std::string_view> b;
        for (std::string_view w : group) {
            if (mentions(w, wordsA, lowerA)) a.push_back(w);
            if (mentions(w, wordsB, lowerB)) b.push_back(w);
        }
        if (!a.empty() && !b.empty() && a != b) return true;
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

const std::vector<std::vector<std::string_view>>& opposites() {
    static const std::vector<std::vector<std::string_view>> groups = {
        // "first" and "second" also say "at first" and "a second", so they count only against
        // another ordinal.
        {"first", "second", "third", "fourth", "fifth"},
        {"more", "less", "fewer"},
        {"most", "least", "fewest"},
        {"larger", "smaller"},
        {"largest", "smallest"},
        {"bigger", "smaller"},
        {"biggest", "smallest"},
        {"higher", "lower"},
        {"highest", "lowest"},
        {"greater", "less"},
        {"above", "below"},
        {"over", "under"},
        {"before", "after"},
        {"best", "worst"},
        {"better", "worse"},
        {"faster", "slower"},
        {"fastest", "slowest"},
        {"longer", "shorter"},
        {"longest", "shortest"},
        {"older", "newer", "younger"},
        {"oldest", "newest", "youngest"},
        {"earlier", "later"},
        {"earliest", "latest"},
        {"maximum", "minimum"},
        {"ascending", "descending"},
        {"true", "false"},
        {"positive", "negative"},
        {"input", "output"},
        {"import", "export"},
        {"read", "write"},
        {"open", "close"},
        {"client", "server"},
        {"uppercase", "lowercase"},
        {"north", "south"},
        {"east", "west"},
        {"male", "female"},
        {"man", "woman"},
        {"men", "women"},
        {"boy", "girl"},
        {"yesterday", "today", "tomorrow"},
        {"morning", "afternoon", "evening", "night"},
        {"pros", "cons"},
        {"advantages", "disadvantages"},
        {"success", "failure"},
        {"buy", "sell"},
        {"send", "receive"},
        {"남자", "여자"},
        {"남편", "아내"},
        {"엄마", "아빠"},
        {"어머니", "아버지"},
        {"오늘", "내일", "어제", "모레"},
        {"아침", "점심", "저녁"},
        {"올해", "내년", "작년"},
        {"여름", "겨울"},
        {"오른쪽", "왼쪽"},
        {"입력", "출력"},
        {"오름차순", "내림차순"},
        {"최대", "최소"},
        {"장점", "단점"},
        {"성공", "실패"},
        {"합격", "불합격"},
    };
    return groups;
}

std::set<std::string> names(std::string_view text) {
    std::set<std::string> found;
    forEachWord(text, [&](const std::string& word, bool atSentenceStart) {
        if (atSentenceStart || Unicode::graphemeCount(word) < 2) return;
        std::size_t pos = 0;
        const auto first = static_cast<UChar32>(Unicode::decodeNext(word, pos));
        if (u_isupper(first) || u_istitle(first)) found.insert(Unicode::toLower(word));
    });
    return found;
}

std::size_t negations(std::string_view text) {
    static const std::set<std::string, std::less<>> kWords = {
        "not",     "no",      "never", "none",    "nothing",  "nobody", "nowhere", "neither", "nor",
        "without", "cannot",  "dont",  "doesnt",  "didnt",    "isnt",   "arent",   "wasnt",   "werent",
        "cant",    "couldnt", "wont",  "wouldnt", "shouldnt", "havent", "hasnt",   "안"};
    static constexpr std::string_view kParts[] = {"n't",  "n’t",  "않",     "못",   "없",   "아니",  "말자",
                                                  "말고", "말까", "마세요", "안되", "안돼", "지 마", "지마"};
    const std::string lower = Unicode::toLower(text);
    std::size_t count = 0;
    forEachWord(lower, [&](const std::string& word, bool) { count += kWords.contains(word) ? 1 : 0; });
    for (std::string_view part : kParts) count += Strings::occurrences(lower, part);
    return count;
}

std::vector<std::string> numberWords(std::string_view text) {
    static const std::set<std::string, std::less<>> kWords = {
        "zero",    "one",       "two",      "three",    "four",    "five",     "six",      "seven",
        "eight",   "nine",      "ten",      "eleven",   "twelve",  "thirteen", "fourteen", "fifteen",
        "sixteen", "seventeen", "eighteen", "nineteen", "twenty",  "thirty",   "forty",    "fifty",
        "sixty",   "seventy",   "eighty",   "ninety",   "hundred", "thousand", "million",  "billion",
        "third",   "fourth",    "fifth",    "sixth",    "seventh", "eighth",   "ninth",    "tenth",
        "once",    "twice",     "thrice",   "half",     "double",  "triple",   "dozen",    "하나",
        "둘",      "셋",        "넷",       "다섯",     "여섯",    "일곱",     "여덟",     "아홉",
        "열",      "스물",      "한",       "두",       "세",      "네",       "스무",     "첫"};
    std::vector<std::string> found;
    forEachWord(Unicode::toLower(text), [&](const std::string& word, bool) {
        if (kWords.contains(word)) found.push_back(word);
    });
    std::sort(found.begin(), found.end());
    return found;
}

std::string symbols(std::string_view text) {
    std::string found;
    char32_t previous = U' ';
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t at = pos;
        const char32_t cp = Unicode::decodeNext(text, pos);
        std::size_t after = pos;
        const char32_t next = pos < text.size() ? Unicode::decodeNext(text, after) : U' ';
        const bool operatorCharacter =
            std::u32string_view(U"<>=+*/%^&|~≤≥≠").find(cp) != std::u32string_view::npos;
        const bool notEqual = cp == U'!' && next == U'=';
        // A minus sign, not a hyphen inside a word: before a digit, or standing between blanks.
        const bool minus = (cp == U'-' || cp == U'−') && !Unicode::isLetter(previous) &&
                           !Unicode::isNumber(previous) &&
                           (Unicode::isNumber(next) || (previous == U' ' && next == U' '));
        if (operatorCharacter || notEqual || minus) found.append(text.substr(at, pos - at));
        previous = cp;
    }
    return found;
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

std::string comparisonKey(std::string_view text) { return TextFeatures::normalize(Unicode::nfc(text)); }

QuestionFacts facts(std::string_view given) {
    const std::string text = Unicode::nfc(given);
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
    f.wordOrder = wordOrderOfLower(f.lower);
    f.tokens = std::set<std::string>(f.wordOrder.begin(), f.wordOrder.end());
    f.names = CacheRules::names(text);
    f.negations = negations(text);
    f.numberWords = numberWords(text);
    f.symbols = symbols(text);
    return f;
}

bool compatible(const QuestionFacts& newQuestion, const QuestionFacts& stored) {
    if (!newQuestion.complete || !stored.complete) return false;
    const auto namedIn = [](const std::set<std::string>& names, const std::set<std::string>& words) {
        return std::all_of(names.begin(), names.end(),
                           [&](const std::string& n) { return words.contains(n); });
    };
    return newQuestion.numbers == stored.numbers && newQuestion.identifiers == stored.identifiers &&
           newQuestion.polarity == stored.polarity &&
           !alternativesDiffer(newQuestion.tokens, newQuestion.lower, stored.tokens, stored.lower) &&
           !negatedVerb(newQuestion.tokens, stored.tokens) &&
           !negatedVerb(stored.tokens, newQuestion.tokens) &&
           // Near-identical wording still differs in meaning when a negation, a number word, a
           // name, an opposite, an operator or the order of the shared words differs.
           newQuestion.negations == stored.negations && newQuestion.numberWords == stored.numberWords &&
           newQuestion.symbols == stored.symbols && namedIn(newQuestion.names, stored.tokens) &&
           namedIn(stored.names, newQuestion.tokens) &&
           !oppositesDiffer(newQuestion.tokens, newQuestion.lower, stored.tokens, stored.lower) &&
           !reordered(newQuestion, stored);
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
