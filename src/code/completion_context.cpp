#include "code/completion_context.h"

#include <algorithm>
#include <unordered_set>

#include "core/stable_sort.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto::CodeComplete {

namespace {

constexpr std::size_t kTailCharacters = 800;
constexpr std::size_t kDefinitionTries = 4;
constexpr std::size_t kDefinitionLines = 12;
constexpr std::size_t kWindowLines = 20;
constexpr std::size_t kWindowStep = 15;
constexpr std::size_t kMostSnippets = 3;
constexpr std::string_view kDefinitionKeywords =
    R"((^|\s)(?:def|func|function|class|struct|enum|protocol|interface|type|fn|fun|static func|async def)\s+)";

bool isIdentifierStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isIdentifierPart(char c) { return isIdentifierStart(c) || (c >= '0' && c <= '9'); }

const std::unordered_set<std::string_view>& stopWords() {
    static const std::unordered_set<std::string_view> words = {
        "let",    "var",     "func",   "return", "self",     "the",   "for",    "else",
        "true",   "false",   "nil",    "null",   "def",      "class", "struct", "import",
        "public", "private", "static", "const",  "function", "await", "async",  "try"};
    return words;
}

// A line feed that is not the second half of CR LF (which reads as one other character).
bool isLineFeedAt(std::string_view text, std::size_t i) {
    return text[i] == '\n' && (i == 0 || text[i - 1] != '\r');
}

std::size_t findLineFeed(std::string_view text, std::size_t from = 0) {
    for (std::size_t i = text.find('\n', from); i != std::string_view::npos; i = text.find('\n', i + 1))
        if (isLineFeedAt(text, i)) return i;
    return std::string_view::npos;
}

std::size_t findLastLineFeed(std::string_view text) {
    for (std::size_t i = text.rfind('\n'); i != std::string_view::npos;
         i = i == 0 ? std::string_view::npos : text.rfind('\n', i - 1))
        if (isLineFeedAt(text, i)) return i;
    return std::string_view::npos;
}

// Split at the line feeds that stand alone: a CR LF stays inside its line, as one character of
// it, where Strings::lines would end the line there.
std::vector<std::string_view> splitAtLoneLineFeeds(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = findLineFeed(text); i != std::string_view::npos; i = findLineFeed(text, i + 1)) {
        lines.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

std::string joinLines(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) out += '\n';
        out += lines[i];
    }
    return out;
}

std::string lastLine(std::string_view text) {
    const std::size_t lf = findLastLineFeed(text);
    return std::string(lf == std::string_view::npos ? text : text.substr(lf + 1));
}

template <class F>
void forEachIdentifier(std::string_view text, F&& f) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isIdentifierStart(text[i])) {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < text.size() && isIdentifierPart(text[j])) ++j;
        if (j - i >= 3) {
            const std::string_view word = text.substr(i, j - i);
            if (!stopWords().contains(word)) f(word);
        }
        i = j;
    }
}

std::string escapedForRegex(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}-/#&~ ").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

bool asciiOnly(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::size_t characterCount(std::string_view text) {
    if (!asciiOnly(text)) return Unicode::graphemeCount(text);
    std::size_t pairs = 0;
    for (std::size_t i = 1; i < text.size(); ++i)
        if (text[i] == '\n' && text[i - 1] == '\r') ++pairs;
    return text.size() - pairs;
}

std::string_view firstCharacters(std::string_view text, std::size_t n) {
    if (!asciiOnly(text)) return Unicode::graphemePrefix(text, n);
    std::size_t i = 0;
    for (std::size_t taken = 0; taken < n && i < text.size(); ++taken)
        i += text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    return text.substr(0, i);
}

std::string_view lastCharacters(std::string_view text, std::size_t n) {
    if (asciiOnly(text)) {
        std::size_t start = text.size();
        for (std::size_t taken = 0; taken < n && start > 0; ++taken)
            start -= start >= 2 && text[start - 1] == '\n' && text[start - 2] == '\r' ? 2 : 1;
        return text.substr(start);
    }
    const std::vector<std::size_t> boundaries = Unicode::graphemeBoundaries(text);
    const std::size_t count = boundaries.size() - 1;
    if (count <= n) return text;
    return text.substr(boundaries[count - n]);
}

std::string language(const std::optional<std::string>& path) {
    if (!path) return "swift";
    static const std::map<std::string, std::string, std::less<>> byExtension = {
        {"swift", "swift"}, {"rs", "rust"},   {"go", "go"},     {"js", "js"},     {"jsx", "js"},
        {"mjs", "js"},      {"ts", "ts"},     {"tsx", "ts"},    {"java", "java"}, {"kt", "kotlin"},
        {"c", "c"},         {"h", "c"},       {"m", "c"},       {"cc", "cpp"},    {"cpp", "cpp"},
        {"hpp", "cpp"},     {"py", "python"}, {"rb", "ruby"},   {"sh", "shell"},  {"bash", "shell"},
        {"zsh", "shell"},   {"yml", "yaml"},  {"yaml", "yaml"}, {"sql", "sql"},   {"lua", "lua"}};
    std::string_view name = *path;
    if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos)
        name = name.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    const std::string extension =
        dot == std::string_view::npos ? std::string() : Unicode::toLower(name.substr(dot + 1));
    const auto found = byExtension.find(extension);
    return found != byExtension.end() ? found->second : extension;
}

const std::map<std::string, std::string, std::less<>>& commentPrefix() {
    static const std::map<std::string, std::string, std::less<>> markers = {
        {"swift", "//"}, {"rust", "//"},   {"go", "//"},  {"js", "//"},  {"ts", "//"},
        {"java", "//"},  {"kotlin", "//"}, {"c", "//"},   {"cpp", "//"}, {"python", "#"},
        {"ruby", "#"},   {"shell", "#"},   {"yaml", "#"}, {"sql", "--"}, {"lua", "--"}};
    return markers;
}

std::vector<std::string> identifiers(std::string_view text) {
    std::vector<std::string> out;
    forEachIdentifier(text, [&](std::string_view word) { out.emplace_back(word); });
    return out;
}

std::vector<RelatedFile> relevant(const std::vector<RelatedFile>& related, std::string_view to,
                                  std::string_view cursorLine, std::size_t budget) {
    std::unordered_set<std::string> tail;
    forEachIdentifier(to, [&](std::string_view word) { tail.emplace(word); });
    if (tail.empty()) return {};
    const std::vector<std::string> cursor = identifiers(cursorLine);

    struct Tried {
        std::string identifier;
        double score;
        Regex definition;
    };
    std::vector<Tried> tried;
    for (std::size_t d = 0; d < kDefinitionTries && d < cursor.size(); ++d) {
        const std::string& identifier = cursor[cursor.size() - 1 - d];
        const double score = identifier == cursor.back() ? 3.0 : 2.0 - 0.2 * static_cast<double>(d);
        tried.push_back({identifier, score,
                         Regex(std::string(kDefinitionKeywords) + escapedForRegex(identifier) + "\\b")});
    }

    struct Candidate {
        double score;
        std::size_t file;
        std::string text;
    };
    std::vector<Candidate> candidates;
    for (std::size_t f = 0; f < related.size(); ++f) {
        const std::vector<std::string_view> lines = splitAtLoneLineFeeds(related[f].text);
        for (std::size_t i = 0; i < lines.size() && !tried.empty(); ++i) {
            const std::string_view line = lines[i];
            if (line.find_first_of("(:{=") == std::string_view::npos) continue;
            for (const Tried& t : tried) {
                if (line.find(t.identifier) == std::string_view::npos) continue;
                if (t.definition.contains(line).value_or(false))
                    candidates.push_back(
                        {t.score, f, joinLines(lines, i, std::min(lines.size(), i + kDefinitionLines))});
            }
        }
        for (std::size_t start = 0; start < lines.size(); start += kWindowStep) {
            std::string window = joinLines(lines, start, std::min(lines.size(), start + kWindowLines));
            std::unordered_set<std::string_view> shared;
            forEachIdentifier(window, [&](std::string_view word) {
                if (tail.contains(std::string(word))) shared.insert(word);
            });
            if (shared.empty()) continue;
            candidates.push_back({static_cast<double>(shared.size()) / static_cast<double>(tail.size()), f,
                                  std::move(window)});
        }
    }
    stableSort(candidates, [](const Candidate& a, const Candidate& b) { return a.score > b.score; });

    std::vector<RelatedFile> chosen;
    std::vector<std::size_t> chosenFiles;
    std::size_t total = 0;
    for (const Candidate& candidate : candidates) {
        const std::size_t length = characterCount(candidate.text);
        if (total + length > budget) continue;
        bool overlaps = false;
        for (std::size_t k = 0; k < chosen.size() && !overlaps; ++k)
            overlaps = related[chosenFiles[k]].path == related[candidate.file].path &&
                       (chosen[k].text.find(candidate.text) != std::string::npos ||
                        candidate.text.find(chosen[k].text) != std::string::npos);
        if (overlaps) continue;
        chosen.push_back({related[candidate.file].path, candidate.text});
        chosenFiles.push_back(candidate.file);
        total += length;
        if (chosen.size() == kMostSnippets) break;
    }
    return chosen;
}

FIMContext context(std::string_view prefix, std::string_view suffix, const std::optional<std::string>& path,
                   const std::vector<RelatedFile>& related, std::size_t maxPrefix, std::size_t maxSuffix,
                   std::size_t maxRelated) {
    FIMContext out;
    out.language = language(path);

    std::string_view cutPrefix = prefix;
    if (characterCount(prefix) > maxPrefix) {
        cutPrefix = lastCharacters(prefix, maxPrefix);
        if (const std::size_t lf = findLineFeed(cutPrefix); lf != std::string_view::npos)
            cutPrefix = cutPrefix.substr(lf + 1);
    }
    std::string_view cutSuffix = suffix;
    if (characterCount(suffix) > maxSuffix) {
        cutSuffix = firstCharacters(suffix, maxSuffix);
        if (const std::size_t lf = findLastLineFeed(cutSuffix); lf != std::string_view::npos)
            cutSuffix = cutSuffix.substr(0, lf);
    }
    out.suffix = std::string(cutSuffix);

    const std::string cursorLine = lastLine(cutPrefix);
    const std::vector<RelatedFile> snippets =
        related.empty()
            ? std::vector<RelatedFile>{}
            : relevant(related, lastCharacters(cutPrefix, kTailCharacters), cursorLine, maxRelated);
    const auto marker = commentPrefix().find(out.language);
    if (snippets.empty() || marker == commentPrefix().end()) {
        out.prefix = std::string(cutPrefix);
        return out;
    }
    const std::string& m = marker->second;
    std::string header;
    for (const RelatedFile& snippet : snippets) {
        header += m + " " + snippet.path + "\n";
        const std::vector<std::string_view> lines = splitAtLoneLineFeeds(snippet.text);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i) header += '\n';
            header += m + " ";
            header += lines[i];
        }
        header += '\n';
    }
    if (path) header += m + " " + *path + "\n";
    out.prefix = header + std::string(cutPrefix);
    return out;
}

}  // namespace yelto::CodeComplete
