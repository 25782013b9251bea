#include "code/claim_extraction.h"

#include <charconv>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "core/stable_sort.h"
#include "text/qualified_names.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

JSONValue Claim::json() const {
    JSONValue out = JSONValue::object();
    out["kind"] = kind;
    out["text"] = text;
    out["status"] = status;
    if (reason) out["reason"] = *reason;
    if (hint) out["hint"] = *hint;
    if (certain) out["sure"] = true;
    return out;
}

namespace Extraction {

namespace {

constexpr std::array<std::string_view, 35> kIgnored = {
    "true",  "false",  "nil",    "null",  "self",   "return", "import",  "func",    "let",
    "var",   "const",  "class",  "struct", "enum",  "public", "private", "static",  "async",
    "await", "throws", "throw",  "try",   "for",    "while",  "else",    "switch",  "case",
    "break", "continue", "default", "the", "and",   "this",   "that",    "from"};

constexpr std::array<std::string_view, 32> kFiller = {
    "is",   "are",  "was",   "has",   "have",   "of",     "to",     "in",     "at",   "a",   "an",
    "it",   "its",  "as",    "by",    "with",   "equals", "set",    "value",  "uses", "there",
    "기본값", "기본값은", "기본값이", "값은", "값이", "은", "는", "이", "가", "총", "약"};

constexpr std::array<std::string_view, 7> kLabelCues = {"is", "are", "was", "equals", "default", "of", "to"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

const Regex& urlPattern() {
    static const Regex re(R"re((?i)\b(?:https?|ftp)://[^\s`<>()]+)re");
    return re;
}
const Regex& inlinePattern() {
    static const Regex re(R"re(`([^`\r\n]+)`)re");
    return re;
}
const Regex& symbolPattern() {
    static const Regex re(R"re(`([A-Za-z_]\w*(?:\.[A-Za-z_]\w*)*(?:\(\))?)`)re");
    return re;
}
// Inline code that declares a name: «fn main()», «def load(self)», «pub async fn run», «class Cache».
const Regex& declarationPattern() {
    static const Regex re(
        R"re(^(?:(?:pub(?:\([^)]*\))?|export|default|public|private|protected|internal|static|async|unsafe|inline|)re"
        R"re(virtual|abstract|final|open|override)\h+)*(?:fn|def|func|function|fun|class|struct|enum|interface|trait|)re"
        R"re(type|let|var|val|const)\h+([A-Za-z_]\w*))re");
    return re;
}
const Regex& pathPattern() {
    static const Regex re(
        R"re((?i)(?<![\w./-])(?:line\h+(\d+)\h+of\h+)?`?((?:\.{1,2}/|/)?(?:[\w.@+-]+/)*[\w@+-][\w.@+-]*\.)re"
        R"re((?:swift|mjs|cjs|jsx?|tsx?|py|rb|go|rs|java|kt|kts|scala|php|cs|cpp|cc|c|hpp|h|m|mm|sh|bash|zsh|sql|)re"
        R"re(html?|css|scss|vue|dart|lua|r|mdx?|txt|rst|adoc|pdf|docx?|jsonl?|ya?ml|toml|xml|csv|ini|cfg|conf|plist|)re"
        R"re(proto)(?=[가-힣]|[^\w/-]|$)|(?:\.{1,2}/|/|[\w.@+-]+/)(?:[\w.@+-]+/)*[\w.@+-]*[\w+-])`?)re"
        R"re((?:(?::|#L)(\d+)(?:-#?L?(\d+))?|(?:의\h*|\h+)(\d+)\h*(?:번째\h*줄|행|줄)|(?:,\h*(?:(?:at|on|in)\h+)?|\h+(?:at|on|in)\h+)line\h+(\d+))?`?)re");
    return re;
}
const Regex& quotePattern() {
    static const Regex re(R"re("([^"]+)"|“([^”]+)”)re");
    return re;
}
const Regex& qualifiedPattern() {
    static const Regex re(R"re((?<![\w.])([A-Z][A-Za-z0-9_]*)\.([a-z_][A-Za-z0-9_]*)(?:\(\))?(?![A-Za-z0-9_]))re");
    return re;
}
const Regex& sentenceEndPattern() {
    static const Regex re(R"re([!?\r\n]|(?<!\d)\.|\.(?!\d))re");
    return re;
}
const Regex& constantPattern() {
    static const Regex re(
        R"re((?<![A-Za-z0-9_])(?:[A-Z][A-Z0-9]*|[A-Za-z0-9_]*_[A-Za-z0-9_]+|[a-z][a-z0-9]*[A-Z][A-Za-z0-9]*)(?![A-Za-z0-9_]))re");
    return re;
}
const Regex& numberPattern() {
    static const Regex re(
        R"re((?i)(?<![\w.])([+-]?\d+(?:\.\d+)?)(?!\d|\.\d)(?:\h*(%|개|건|명|초|분|시간|일|회|줄|행|바이트|밀리초|)re"
        R"re((?:ms|s|secs?|seconds?|minutes?|mins?|hours?|days?|times?|bytes?|[kmgt]i?b|lines?|files?|tools?|items?|)re"
        R"re(tokens?|requests?|retries|percent)(?![a-z_])))?(?![a-z_]))re");
    return re;
}

using Units = std::u16string;

std::string slice(const Units& units, RegexRange r) {
    return Unicode::toUTF8(std::u16string_view(units).substr(r.start, r.end - r.start));
}
std::string slice(const Units& units, const std::optional<RegexRange>& r) { return r ? slice(units, *r) : ""; }
std::optional<std::string> group(const Units& units, const RegexMatch& m, std::size_t i) {
    if (i >= m.groups.size() || !m.groups[i]) return std::nullopt;
    return slice(units, *m.groups[i]);
}

void blank(Units& units, RegexRange r) {
    std::fill(units.begin() + static_cast<std::ptrdiff_t>(r.start), units.begin() + static_cast<std::ptrdiff_t>(r.end),
              u' ');
}

std::vector<RegexMatch> matchesIn(const Regex& re, const Units& units) {
    const RegexSubject subject(Unicode::toUTF8(units), Unicode::UTF16Offsets::none);
    return re.findAll(subject).matches;
}

bool isNewline(char32_t cp) {
    return cp == U'\n' || cp == 0x0B || cp == 0x0C || cp == U'\r' || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

bool hasWhitespace(std::string_view text) {
    bool found = false;
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t, std::size_t) {
        if (Unicode::isWhitespace(cp)) found = true;
    });
    return found;
}

// Where "before" and "after" of a number stop.
bool endsClause(char32_t cp) {
    return isNewline(cp) || cp == U',' || cp == U';' || cp == U'.' || cp == U'!' || cp == U'?' || cp == U'。' ||
           Unicode::isNumber(cp);
}

// The last `count` characters of the working copy before unit `at`, from its last clause end on.
std::string textBefore(const Units& work, std::size_t at, std::size_t count) {
    const std::size_t from = at > 8 * count ? at - 8 * count : 0;
    const std::string chunk = Unicode::toUTF8(std::u16string_view(work).substr(from, at - from));
    const std::vector<std::size_t> bounds = Unicode::graphemeBoundaries(chunk);
    const std::size_t start = bounds.size() > count + 1 ? bounds[bounds.size() - count - 1] : 0;
    const std::string_view tail = std::string_view(chunk).substr(start);
    std::size_t cut = 0;
    Unicode::forEachCodePoint(tail, [&](char32_t cp, std::size_t offset, std::size_t length) {
        if (endsClause(cp)) cut = offset + length;
    });
    return std::string(tail.substr(cut));
}

// At most `count` characters of the working copy from unit `at`, up to the first clause end.
// Whether inline code that follows a number (after blanks and "(") holds that number, alone or
// as the product of its literals ("time.Second * 60" is 60).
bool shownByCodeAfter(const Units& source, std::size_t at, const std::string& value) {
    std::size_t i = at;
    while (i < source.size() && i < at + 4 && (source[i] == u' ' || source[i] == u'(')) ++i;
    if (i >= source.size() || source[i] != u'`') return false;
    const std::size_t close = source.find(u'`', i + 1);
    if (close == Units::npos || close - i > 400) return false;
    const std::string code = Unicode::toUTF8(std::u16string_view(source).substr(i + 1, close - i - 1));
    static const Regex literal(R"re((?<![\w.])\d+(?:\.\d+)?(?![\w.]))re");
    const auto number = [](std::string_view text) -> std::optional<double> {
        if (!text.empty() && text.front() == '+') text.remove_prefix(1);
        double v = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        return ec == std::errc() && end == text.data() + text.size() ? std::optional<double>(v) : std::nullopt;
    };
    const std::optional<double> claimed = number(value);
    if (!claimed) return false;
    const RegexSubject subject(code, Unicode::UTF16Offsets::none);
    double product = 1;
    std::size_t factors = 0;
    for (const RegexMatch& m : literal.findAll(subject).matches) {
        const double v = number(subject.slice(m.range)).value_or(0);
        if (v == *claimed) return true;
        product *= v;
        ++factors;
    }
    return factors > 1 && code.find('*') != std::string::npos && code.find_first_of("+-/") == std::string::npos &&
           product == *claimed;
}

std::string textAfter(const Units& work, std::size_t at, std::size_t count) {
    const std::size_t length = std::min(work.size() - at, 8 * count);
    const std::string chunk = Unicode::toUTF8(std::u16string_view(work).substr(at, length));
    const std::vector<std::size_t> bounds = Unicode::graphemeBoundaries(chunk);
    std::string_view head = std::string_view(chunk).substr(0, bounds[std::min(count, bounds.size() - 1)]);
    std::size_t cut = head.size();
    bool stopped = false;
    Unicode::forEachCodePoint(head, [&](char32_t cp, std::size_t offset, std::size_t) {
        if (!stopped && endsClause(cp)) {
            cut = offset;
            stopped = true;
        }
    });
    return std::string(head.substr(0, cut));
}

bool isLabelled(std::string_view before) {
    if (before.find(':') != std::string_view::npos || before.find('=') != std::string_view::npos ||
        before.find("：") != std::string_view::npos)
        return true;
    const std::vector<std::string> w = words(before);
    if (w.empty()) return false;
    const std::string& last = w.back();
    if (contains(kLabelCues, last)) return true;
    for (std::string_view ending : {"은", "는", "값"})
        if (last.size() >= ending.size() && last.compare(last.size() - ending.size(), ending.size(), ending) == 0)
            return true;
    return false;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

std::size_t numberCharacters(std::string_view text) {
    std::size_t n = 0;
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t, std::size_t) {
        if (Unicode::isNumber(cp)) ++n;
    });
    return n;
}

// Programs an answer runs at a prompt; an inline span that starts with one (or with "$ ") is a
// command, not a quotation of the source.
constexpr std::array<std::string_view, 48> kCommands = {
    "go",     "git",    "make",    "cmake",  "ninja", "npm",   "npx",     "yarn",  "pnpm",   "pip",
    "pip3",   "python", "python3", "pytest", "tox",   "uv",    "poetry",  "cargo", "rustc",  "gcc",
    "g++",    "clang",  "clang++", "ls",     "cd",    "cat",   "grep",    "rg",    "sed",    "awk",
    "curl",   "wget",   "docker",  "kubectl", "bash", "sh",    "sudo",    "apt",   "apt-get", "brew",
    "node",   "deno",   "java",    "mvn",    "gradle", "ctest", "bazel",  "find"};

bool readsAsShellCommand(std::string_view content) {
    content = Unicode::trimWhitespace(content);
    if (content.starts_with("$ ")) return true;
    const std::size_t space = content.find(' ');
    if (space == std::string_view::npos) return false;
    std::string_view first = content.substr(0, space);
    if (first.starts_with("./") && first.size() > 2) return true;
    if (const std::size_t slash = first.rfind('/'); slash != std::string_view::npos && first.starts_with("/"))
        first.remove_prefix(slash + 1);
    return contains(kCommands, first);
}

struct NameEntry {
    std::size_t location = 0;
    std::size_t length = 0;
    std::string text;
};

}  // namespace

std::string kindOf(const Candidate& candidate) {
    struct Visitor {
        std::string operator()(const FileEvidence& e) const { return e.line ? "line" : "path"; }
        std::string operator()(const SymbolEvidence&) const { return "symbol"; }
        std::string operator()(const QuoteEvidence&) const { return "quote"; }
        std::string operator()(const NumberEvidence&) const { return "number"; }
    };
    return std::visit(Visitor{}, candidate.evidence);
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    if (Unicode::isASCII(text)) {
        std::string current;
        for (char c : text) {
            const unsigned char u = static_cast<unsigned char>(c);
            if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || u == '_') {
                current.push_back(c);
            } else if (u >= 'A' && u <= 'Z') {
                current.push_back(static_cast<char>(u - 'A' + 'a'));
            } else if (!current.empty()) {
                out.push_back(std::move(current));
                current.clear();
            }
        }
        if (!current.empty()) out.push_back(std::move(current));
        return out;
    }
    const std::string lower = Unicode::toLower(text);
    std::string current;
    for (std::string_view cluster : Unicode::graphemes(lower)) {
        std::size_t pos = 0;
        const char32_t cp = Unicode::decodeNext(cluster, pos);
        if (Unicode::isLetter(cp) || Unicode::isNumber(cp) || cp == U'_') {
            current.append(cluster);
        } else if (!current.empty()) {
            out.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

std::string normalized(std::string_view text) {
    std::string out;
    std::size_t wordStart = 0;
    bool inWord = false;
    const auto flush = [&](std::size_t end) {
        if (!inWord) return;
        if (!out.empty()) out.push_back(' ');
        out.append(text.substr(wordStart, end - wordStart));
        inWord = false;
    };
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t offset, std::size_t) {
        if (Unicode::isWhitespace(cp)) {
            flush(offset);
        } else if (!inWord) {
            inWord = true;
            wordStart = offset;
        }
    });
    flush(text.size());
    return out;
}

std::vector<std::string> labels(std::string_view text) {
    static constexpr std::u32string_view particles = U"은는이가을를의";
    std::vector<std::string> out;
    for (std::string& word : words(text)) {
        if (contains(kIgnored, word) || contains(kFiller, word)) continue;
        if (!Unicode::isASCII(word) && Unicode::graphemeCount(word) > 2) {
            const std::vector<std::string_view> clusters = Unicode::graphemes(word);
            std::size_t pos = 0;
            const std::string_view last = clusters.back();
            const char32_t cp = Unicode::decodeNext(last, pos);
            if (pos == last.size() && particles.find(cp) != std::u32string_view::npos)
                word.resize(word.size() - last.size());
        }
        out.push_back(std::move(word));
    }
    return out;
}

std::vector<Candidate> parse(std::string_view answer) {
    const Units source = Unicode::toUTF16(answer);
    Units work = source;
    std::vector<Candidate> candidates;

    for (const RegexMatch& m : matchesIn(urlPattern(), source)) blank(work, m.range);

    // Inline code that reads as code; plain identifiers and bare paths stay for later passes.
    std::vector<NameEntry> declarations;
    for (const RegexMatch& m : matchesIn(inlinePattern(), work)) {
        const std::string content = slice(source, m.groups[0]);
        // A command the answer ran or suggests quotes no source: it is no claim at all.
        if (readsAsShellCommand(content)) {
            blank(work, m.range);
            continue;
        }
        // "Class::member" names a member, scoped as C++ writes it.
        if (content.find("::") != std::string::npos) {
            if (const std::optional<QualifiedNames::Name> name = QualifiedNames::parse(content); name && name->owner) {
                candidates.push_back({m.range.start, content, SymbolEvidence{name->member, name->owner}});
                blank(work, m.range);
                continue;
            }
        }
        // A declaration names its name for a line reference in its sentence, as `name` would.
        const RegexSubject declaredSubject(content, Unicode::UTF16Offsets::none);
        if (const RegexFirst declared = declarationPattern().findFirst(declaredSubject);
            declared.match && declared.match->groups[0])
            declarations.push_back(
                {m.range.start, m.range.end - m.range.start, declaredSubject.slice(*declared.match->groups[0])});
        if (Unicode::graphemeCount(content) < 8) continue;
        const bool codeLike = hasWhitespace(content) || content.find_first_of("()='\"@:") != std::string::npos;
        if (!codeLike) continue;
        if (symbolPattern().matchesWhole(RegexSubject(slice(source, m.range))).value_or(false)) continue;
        const RegexSubject contentSubject(content, Unicode::UTF16Offsets::none);
        const RegexFirst path = pathPattern().findFirst(contentSubject);
        if (path.match && path.match->range.start == 0 && path.match->range.end == contentSubject.units().size())
            continue;
        candidates.push_back({m.range.start, content, QuoteEvidence{normalized(content), true}});
        blank(work, m.range);
    }

    for (const RegexMatch& m : matchesIn(pathPattern(), work)) {
        FileEvidence file;
        file.path = slice(source, m.groups[1]);
        file.line = group(source, m, 0);
        if (!file.line) file.line = group(source, m, 2);
        if (!file.line) file.line = group(source, m, 4);
        if (!file.line) file.line = group(source, m, 5);
        file.endLine = group(source, m, 3);
        std::string text = file.path;
        if (file.line) text += ":" + *file.line;
        if (file.endLine) text += "-" + *file.endLine;
        candidates.push_back({m.range.start, std::move(text), std::move(file)});
        blank(work, m.range);
    }

    for (const RegexMatch& m : matchesIn(quotePattern(), work)) {
        const std::string quoted = m.groups[0] ? slice(source, m.groups[0]) : slice(source, m.groups[1]);
        std::string text = normalized(quoted);
        if (Unicode::graphemeCount(text) < 12) continue;
        // Everything inside may already be taken (a quoted path).
        const std::string inside = slice(work, RegexRange{m.range.start + 1, m.range.end - 1});
        if (Unicode::trimWhitespace(inside).empty()) continue;
        candidates.push_back({m.range.start, text, QuoteEvidence{text, false}});
        blank(work, m.range);
    }

    Units second = work;
    std::vector<NameEntry> backticks;
    for (const RegexMatch& m : matchesIn(symbolPattern(), work)) {
        const std::string written = slice(source, m.groups[0]);
        std::string_view bare = written;
        if (bare.size() >= 2 && bare.substr(bare.size() - 2) == "()") bare.remove_suffix(2);
        std::vector<std::string_view> components;
        for (std::size_t at = 0; at <= bare.size();) {
            const std::size_t dot = std::min(bare.find('.', at), bare.size());
            if (dot > at) components.push_back(bare.substr(at, dot - at));
            at = dot + 1;
        }
        const std::string member = components.empty() ? std::string() : std::string(components.back());
        backticks.push_back({m.range.start, m.range.end - m.range.start, member});
        blank(second, m.range);
        // A program named alone (`pytest`, `make`) is a command too, not a name of the source.
        if (Unicode::graphemeCount(bare) < 3 || contains(kIgnored, Unicode::toLower(bare)) || contains(kCommands, bare))
            continue;
        std::optional<std::string> owner;
        if (components.size() >= 2) {
            const std::string_view before = components[components.size() - 2];
            if (before[0] >= 'A' && before[0] <= 'Z') owner = std::string(before);
        }
        candidates.push_back({m.range.start, written, SymbolEvidence{member, std::move(owner)}});
    }

    for (const RegexMatch& m : matchesIn(qualifiedPattern(), second)) {
        candidates.push_back(
            {m.range.start, slice(source, m.range), SymbolEvidence{slice(source, m.groups[1]), slice(source, m.groups[0])}});
        blank(second, m.range);
    }

    std::vector<std::size_t> sentenceEnds;
    for (const RegexMatch& m : matchesIn(sentenceEndPattern(), second)) sentenceEnds.push_back(m.range.start);
    const auto sentenceKey = [&](std::size_t p) {
        const auto it = std::upper_bound(sentenceEnds.begin(), sentenceEnds.end(), p);
        return it == sentenceEnds.end() ? source.size() : *it;
    };

    // A line reference takes the backticked name nearest before it in its sentence ("`a` at x:1 and
    // `b` at x:9"), a declared one too; the nearest after it only when none comes before.
    std::vector<NameEntry> lineNames = backticks;
    lineNames.insert(lineNames.end(), declarations.begin(), declarations.end());
    stableSort(lineNames, [](const NameEntry& a, const NameEntry& b) { return a.location < b.location; });
    for (Candidate& candidate : candidates) {
        auto* file = std::get_if<FileEvidence>(&candidate.evidence);
        if (!file || !file->line) continue;
        const std::size_t key = sentenceKey(candidate.offset);
        const NameEntry* best = nullptr;
        std::size_t bestDistance = 0;
        bool bestBefore = false;
        for (const NameEntry& entry : lineNames) {
            if (sentenceKey(entry.location) != key) continue;
            const bool before = entry.location < candidate.offset;
            const std::size_t distance = before ? candidate.offset - entry.location : entry.location - candidate.offset;
            if (!best || (before && !bestBefore) || (before == bestBefore && distance < bestDistance)) {
                best = &entry;
                bestDistance = distance;
                bestBefore = before;
            }
        }
        if (best) file->identifier = best->text;
    }

    std::vector<NameEntry> names = backticks;
    for (const RegexMatch& m : matchesIn(constantPattern(), second))
        names.push_back({m.range.start, m.range.end - m.range.start, slice(source, m.range)});
    stableSort(names, [](const NameEntry& a, const NameEntry& b) { return a.location < b.location; });

    for (const RegexMatch& m : matchesIn(numberPattern(), work)) {
        const std::size_t at = m.range.start;
        const std::string value = slice(source, m.groups[0]);
        const std::optional<std::string> unit = group(source, m, 1);

        const NameEntry* name = nullptr;
        for (auto it = names.rbegin(); it != names.rend(); ++it) {
            const std::size_t end = it->location + it->length;
            if (end > at) continue;
            const std::string gap = slice(work, RegexRange{end, at});
            bool clean = at - end <= 56;
            Unicode::forEachCodePoint(gap, [&](char32_t cp, std::size_t, std::size_t) {
                if (Unicode::isNumber(cp) || isNewline(cp) || cp == U'.' || cp == U'!' || cp == U'?' ||
                    cp == U';' || cp == U',')
                    clean = false;
            });
            if (clean) name = &*it;
            break;
        }
        // "10 (`DEFAULT_POOLSIZE`)": the constant written right after its value.
        if (!name) {
            for (const NameEntry& entry : names) {
                if (entry.location < m.range.end) continue;
                const std::string gap = slice(work, RegexRange{m.range.end, entry.location});
                if (entry.location - m.range.end <= 3 &&
                    gap.find_first_not_of(" (`") == std::string::npos)
                    name = &entry;
                break;
            }
        }

        // "60 seconds (`time.Second * 60`)", "500 (`enum { size = 500 };`)": the code quoted right
        // after a number shows where it comes from; the quotation is the claim.
        if (shownByCodeAfter(source, m.range.end, value)) continue;

        const std::size_t digits = numberCharacters(value);
        const std::string before = textBefore(work, at, 100);
        const std::string after = textAfter(work, m.range.end, 60);
        const bool strong = unit.has_value() || (digits > 1 && isLabelled(before));
        if (!strong && !name) continue;

        std::vector<std::string> found = labels(before);
        std::vector<std::string> labelList(found.size() > 2 ? found.end() - 2 : found.begin(), found.end());
        std::vector<std::string> textParts = labelList;
        textParts.push_back(slice(source, m.range));
        if (unit && *unit == "개") {
            const std::vector<std::string> next = labels(after);
            if (!next.empty()) {
                labelList.push_back(next.front());
                textParts.push_back(next.front());
            }
        }

        std::vector<std::string> claimLabels;
        if (strong) {
            if (!labelList.empty()) {
                claimLabels = labelList;
            } else if (unit) {
                std::string lower = Unicode::toLower(*unit);
                if (lower.size() > 3 && lower.back() == 's') lower.pop_back();
                claimLabels = {lower};
            }
        }

        if (name) {
            const RegexRange span = name->location < at ? RegexRange{name->location, m.range.end}
                                                         : RegexRange{at, name->location + name->length};
            candidates.push_back({at, slice(source, span),
                                  NumberEvidence{std::move(claimLabels), value, name->text}});
        } else if (!claimLabels.empty()) {
            candidates.push_back({at, join(textParts, " "), NumberEvidence{std::move(claimLabels), value, std::nullopt}});
        }
    }

    stableSort(candidates, [](const Candidate& a, const Candidate& b) { return a.offset < b.offset; });
    return candidates;
}

}  // namespace Extraction

}  // namespace yelto
