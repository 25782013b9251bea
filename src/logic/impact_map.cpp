#include "logic/impact_map.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "code/code_map.h"
#include "core/error.h"
#include "core/files.h"
#include "core/parallel.h"
#include "core/utf8.h"
#include "logic/logic_support.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

namespace ImpactMap {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxFileBytes = std::size_t{32} << 20;

enum class Kind { Code, Config, Document };

Kind kindOf(const fs::path& file) {
    std::string extension = Unicode::toLower(file.extension().native());
    if (!extension.empty()) extension.erase(0, 1);
    const std::string name = file.filename().native();
    for (std::string_view e : {"json", "yaml", "yml", "toml", "plist", "env"})
        if (extension == e) return Kind::Config;
    if (name.starts_with(".env")) return Kind::Config;
    if (extension == "md" || extension == "txt") return Kind::Document;
    return Kind::Code;
}

bool isWordByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The first place of symbol in line as a whole word, or npos.
std::size_t findWord(std::string_view line, std::string_view symbol) {
    for (std::size_t at = line.find(symbol); at != std::string_view::npos; at = line.find(symbol, at + 1)) {
        const std::size_t end = at + symbol.size();
        if ((at == 0 || !isWordByte(line[at - 1])) && (end == line.size() || !isWordByte(line[end]))) return at;
    }
    return std::string_view::npos;
}

enum class Comments { None, Slashes, Hash, Dashes };

// How the language of a file writes comments.
Comments commentsOf(std::string_view language) {
    for (std::string_view l : {"python", "ruby", "shell", "perl", "r", "yaml", "toml", "cmake", "make", "elixir"})
        if (language == l) return Comments::Hash;
    for (std::string_view l : {"sql", "lua", "haskell"})
        if (language == l) return Comments::Dashes;
    return language.empty() || language == "markdown" || language == "text" ? Comments::None : Comments::Slashes;
}

// Where a comment starts on a line read from `inBlock` (inside a block comment that an earlier
// line opened), outside string literals; npos when the line has none. `inBlock` is left as the
// line's end leaves it. A line that starts inside a block comment gives 0.
std::size_t commentStart(std::string_view line, Comments comments, bool& inBlock) {
    if (comments == Comments::None) return std::string_view::npos;
    std::size_t found = inBlock ? 0 : std::string_view::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (inBlock) {
            if (c == '*' && i + 1 < line.size() && line[i + 1] == '/') {
                inBlock = false;
                ++i;
            }
            continue;
        }
        if (c == '"' || c == '`' || (c == '\'' && comments != Comments::Slashes)) {
            std::size_t j = i + 1;
            while (j < line.size() && line[j] != c) j += line[j] == '\\' ? 2 : 1;
            i = std::min(j, line.size());
            continue;
        }
        const char next = i + 1 < line.size() ? line[i + 1] : '\0';
        if (comments == Comments::Hash && c == '#') return found == std::string_view::npos ? i : found;
        if (comments == Comments::Dashes && c == '-' && next == '-') return found == std::string_view::npos ? i : found;
        if (comments != Comments::Slashes) continue;
        if (c == '/' && next == '/') return found == std::string_view::npos ? i : found;
        if (c == '/' && next == '*') {
            if (found == std::string_view::npos) found = i;
            inBlock = true;
            ++i;
        }
    }
    return found;
}

}  // namespace

std::string escaped(std::string_view symbol) {
    std::string out;
    out.reserve(symbol.size() * 2);
    for (char c : symbol) {
        const auto u = static_cast<unsigned char>(c);
        const bool plain = u >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!plain) out += '\\';
        out += c;
    }
    return out;
}

JSONValue run(std::string_view project, std::string_view symbol) {
    if (symbol.empty()) throw YeltoError::usage("symbol 필요");
    const fs::path given = expandTilde(project);
    std::error_code ec;
    fs::path root = fs::canonical(given, ec);
    if (ec) root = given;
    const std::vector<fs::path> files = logicFiles(root);

    const std::string word = R"((?<!\w))" + escaped(symbol) + R"((?!\w))";
    const Regex wordPattern(word);
    // Declarations a language without a rule of its own, or the outline leaves out (variables and
    // constants), make with a key word.
    const Regex keyword(R"(\b(?:func|def|class|struct|let|var|const|function|fn)\s+)" + word);
    static const Regex literal(R"("(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*'|`[^`]*`)");
    static const Regex testPath(R"((?i)test|spec)");

    // Files are read and scanned on a few threads; each file's places are joined in file order.
    struct Places {
        JSONValue::Array strings, comments, definitions, calls, tests, config, docs;
    };
    std::vector<Places> found(files.size());
    const std::string& rootText = root.native();
    auto scan = [&](std::size_t index) {
        const fs::path& file = files[index];
        Places& places = found[index];
        std::string text;
        try {
            text = readWalkedFileSafely(file, kMaxFileBytes);
        } catch (const FileReadError&) {
            return;
        }
        if (text.find(symbol) == std::string::npos || !utf8::isValid(text)) return;
        const std::string& path = file.native();
        const std::string relative = rootText == "/" ? path.substr(1)
                                     : path.size() > rootText.size() && path.compare(0, rootText.size(), rootText) == 0
                                         ? path.substr(rootText.size() + 1)
                                         : logicRelative(file, root);
        const bool isTest = testPath.contains(relative).value_or(false);
        const Kind kind = kindOf(file);
        const std::string language = CodeMap::language(relative);
        const bool ruled = kind == Kind::Code && CodeMap::hasSymbolRules(language);
        const bool cFamily = language == "c" || language == "cpp" || language == "objc";
        const Comments comments = kind == Kind::Code ? commentsOf(language) : Comments::None;

        std::vector<std::string_view> lines;
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            lines.push_back(std::string_view(text).substr(start, end - start));
            start = end + 1;
        }
        // The outline's own rules say where a name is defined.
        std::vector<std::int64_t> defined;
        if (ruled)
            for (const CodeSymbol& s : CodeMap::definitions(lines, language, symbol)) defined.push_back(s.line);
        bool inBlock = false;
        for (std::size_t n = 0; n < lines.size(); ++n) {
            const std::string_view line = lines[n];
            // Block comments are followed on every line, so that a later line knows it is inside one.
            const bool mayComment = comments != Comments::None &&
                                    (inBlock || line.find_first_of("/#-") != std::string_view::npos);
            const std::size_t commentAt = mayComment ? commentStart(line, comments, inBlock) : std::string_view::npos;
            if (line.find(symbol) == std::string_view::npos) continue;
            const RegexSubject subject(line);
            if (!wordPattern.contains(subject).value_or(false)) continue;
            const std::string location = relative + ":" + std::to_string(n + 1);
            if (isTest) places.tests.emplace_back(location);
            if (kind == Kind::Config) {
                places.config.emplace_back(location);
                continue;
            }
            if (kind == Kind::Document) {
                places.docs.emplace_back(location);
                continue;
            }
            // What a comment says about the symbol is prose: its own place, never a string or a call.
            const std::string_view code = line.substr(0, std::min(commentAt, line.size()));
            const RegexSubject codeSubject(code);
            if (commentAt != std::string_view::npos && !wordPattern.contains(codeSubject).value_or(false)) {
                places.comments.push_back(JSONValue::object(
                    {{"location", location}, {"line", std::string(Unicode::graphemePrefix(line, 300))}}));
                continue;
            }
            const RegexScan literals = literal.findAll(codeSubject, {.groups = false});
            for (const RegexMatch& m : literals.matches) {
                if (wordPattern.contains(codeSubject.slice(m.range)).value_or(false)) {
                    places.strings.push_back(JSONValue::object(
                        {{"location", location}, {"line", std::string(Unicode::graphemePrefix(line, 300))}}));
                    break;
                }
            }
            const std::string bare = literal.replaceAll(codeSubject, "").value_or(std::string(code));
            const RegexSubject bareSubject(bare);
            const bool definesByRule =
                std::find(defined.begin(), defined.end(), static_cast<std::int64_t>(n + 1)) != defined.end();
            // C's "const" qualifies a type: its key words define nothing there.
            const bool definesByKeyword = !cFamily && keyword.contains(bareSubject).value_or(false);
            if (definesByRule || definesByKeyword) {
                places.definitions.emplace_back(location);
                // The name used again on its own line ("int f(int a) { return f(a); }") is a call too.
                const std::size_t at = findWord(bare, symbol);
                std::string rest = bare;
                if (at != std::string::npos) rest.erase(at, symbol.size());
                if (findWord(rest, symbol) != std::string::npos) places.calls.emplace_back(location);
                continue;
            }
            if (wordPattern.contains(bareSubject).value_or(false)) places.calls.emplace_back(location);
        }
    };
    inParallel(files.size(), workersFor(files.size(), 64), [&](std::size_t, std::size_t index) { scan(index); });

    JSONValue::Array strings, comments, definitions, calls, tests, config, docs;
    auto append = [](JSONValue::Array& to, JSONValue::Array& from) {
        for (JSONValue& v : from) to.push_back(std::move(v));
    };
    for (Places& p : found) {
        append(strings, p.strings);
        append(comments, p.comments);
        append(definitions, p.definitions);
        append(calls, p.calls);
        append(tests, p.tests);
        append(config, p.config);
        append(docs, p.docs);
    }
    return JSONValue::object({{"files", static_cast<unsigned long long>(files.size())},
                              {"strings", JSONValue(std::move(strings))},
                              {"comments", JSONValue(std::move(comments))},
                              {"definitions", JSONValue(std::move(definitions))},
                              {"calls", JSONValue(std::move(calls))},
                              {"tests", JSONValue(std::move(tests))},
                              {"config", JSONValue(std::move(config))},
                              {"docs", JSONValue(std::move(docs))}});
}

}  // namespace ImpactMap

}  // namespace yelto
