// The code map's readers of a repository's text: the .gitignore dialect with paths matched
// against it, and per language the symbol rules, chunk windows, search terms and stems of a file.
// The first byte picks the language; then the .gitignore text, a NUL, paths one per line, a NUL
// and the file text.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "code/code_map.h"
#include "code/repo_listing.h"
#include "core/utf8.h"
#include "fuzz_input.h"
#include "text/unicode.h"

using namespace yelto;

namespace {

constexpr std::array<std::string_view, 24> kLanguages = {
    "swift", "python", "js",     "ts",   "vue",    "php",      "go", "rust", "java", "kotlin", "scala", "csharp",
    "dart",  "ruby",   "markdown", "c", "cpp",    "objc",     "shell", "sql", "svelte", "json", "text", ""};

void checkIgnore(std::string_view text, std::string_view paths) {
    const GitIgnore rules = GitIgnore::parse(text);
    // Every rule leaves out what it names.
    for (const std::string& name : rules.names)
        if (!rules.ignores(name, false) || !rules.ignores("a/" + name, true)) fuzz::fail("a name rule misses its name");
    for (const std::string& name : rules.dirNames)
        if (!rules.ignores("a/" + name, true)) fuzz::fail("a folder rule misses its folder");
    for (const std::string& suffix : rules.suffixes)
        if (!rules.ignores("a/x" + suffix, false)) fuzz::fail("a suffix rule misses its suffix");
    for (const std::string& path : rules.paths) {
        const bool folder = path.ends_with('/');
        if (!rules.ignores(folder ? path + "x" : path, false)) fuzz::fail("a path rule misses its path");
    }
    // Matching and the language of any path: nothing more to hold than not failing.
    for (const std::string& path : fuzz::pieces(paths, '\n')) {
        (void)rules.ignores(path, false);
        (void)rules.ignores(path, true);
        (void)CodeMap::language(path);
    }
}

void checkSymbols(std::string_view text, std::string_view language) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Where a definition key word ("fn", "def", "func") comes first, any name after it is a name.
    const bool keyed = language == "rust" || language == "python" || language == "ruby" || language == "go";
    std::int64_t last = 0;
    for (const CodeSymbol& s : CodeMap::symbols(lines, language)) {
        if (s.line <= last || s.line > static_cast<std::int64_t>(lines.size())) fuzz::fail("a symbol off its line");
        last = s.line;
        if (s.name.empty() || (!keyed && CodeMap::isNotSymbol(s.name)))
            fuzz::fail("a keyword taken for a symbol");
        if (s.kind != "type" && s.kind != "func" && s.kind != "init" && s.kind != "var" && s.kind != "heading" &&
            s.kind != "macro" && s.kind != "impl")
            fuzz::fail("a symbol of no kind");
        if (!utf8::isValid(s.name)) fuzz::fail("a symbol name cut inside a character");
    }
    // A definition is one of the symbols, of the name asked for.
    const std::vector<CodeSymbol> all = CodeMap::symbols(lines, language);
    if (!all.empty()) {
        const std::string& name = all[all.size() / 2].name;
        for (const CodeSymbol& d : CodeMap::definitions(lines, language, name)) {
            if (std::find(all.begin(), all.end(), d) == all.end()) fuzz::fail("a definition that is no symbol");
            if (d.kind == "impl" || !d.name.ends_with(name)) fuzz::fail("a definition of another name");
        }
    }

    const auto n = static_cast<std::int64_t>(lines.size());
    const auto ranges = CodeMap::chunkRanges(n);
    if (ranges.empty() || ranges.front().first != 1 || ranges.back().second != n) fuzz::fail("chunks miss lines");
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const auto [b, e] = ranges[i];
        if (e < b || e - b + 1 > CodeMap::chunkLines) fuzz::fail("a chunk of the wrong size");
        if (i > 0 && (b <= ranges[i - 1].first || b > ranges[i - 1].second + 1)) fuzz::fail("chunks leave a gap");
    }
}

void checkTerms(std::string_view text) {
    const bool ascii = Unicode::isASCII(text);
    for (const std::string& term : CodeMap::terms(text)) {
        if (term.empty() || CodeMap::isStopTerm(term)) fuzz::fail("a stop term kept");
        if (!utf8::isValid(term)) fuzz::fail("a term cut inside a character");
        if (ascii && (term.size() < 2 || std::any_of(term.begin(), term.end(), [](char c) {
                          return !((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
                      })))
            fuzz::fail("an ASCII term not a lower-case word");
        const std::string stem = CodeMap::stem(term);
        if (stem.empty() || stem.size() > term.size()) fuzz::fail("a stem longer than its word");
    }
    // An identifier's parts are its characters without the underscores between them.
    const std::string_view word = text.substr(0, std::min<std::size_t>(text.size(), 200));
    std::string expected;
    for (std::string_view c : Unicode::graphemes(word))
        if (c != "_") expected += c;
    std::string joined;
    for (const std::string& part : CodeMap::splitIdentifier(word)) {
        if (part.empty()) fuzz::fail("an empty identifier part");
        joined += part;
    }
    if (joined != expected) fuzz::fail("identifier parts lose characters");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view language = kLanguages[data[0] % kLanguages.size()];
    const auto [ignoreText, rest] = fuzz::splitAtNUL(fuzz::text(data + 1, size - 1));
    const auto [paths, fileText] = fuzz::splitAtNUL(rest);
    checkIgnore(ignoreText, paths);
    // The indexer reads valid UTF-8 only.
    if (!utf8::isValid(fileText)) return 0;
    checkSymbols(fileText, language);
    checkTerms(fileText);
    return 0;
}
