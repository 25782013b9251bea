#include "logic/impact_map.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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

bool isCFamily(const fs::path& file) {
    const std::string extension = Unicode::toLower(file.extension().native());
    for (std::string_view e : {".c", ".h", ".cc", ".cpp", ".cxx", ".hh", ".hpp", ".hxx", ".m", ".mm"})
        if (extension == e) return true;
    return false;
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

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// How far past a line a parameter list is followed to the text after it.
constexpr std::size_t kMaxFollowingBytes = 4096;

// What follows the parameter list that opens at `open` of `line`, where the list may go on over
// the lines after it (`following`): the text after its ")", over the line's end, within reach.
// Empty when the list does not close within reach.
std::string afterParameters(std::string_view line, std::size_t open, std::string_view following) {
    following = following.substr(0, std::min(following.size(), kMaxFollowingBytes));
    int depth = 0;
    // The position just past the ")" that closes the list within text, or npos.
    const auto close = [&depth](std::string_view text, std::size_t from) {
        for (std::size_t i = from; i < text.size(); ++i) {
            if (text[i] == '(') ++depth;
            else if (text[i] == ')' && --depth == 0) return i + 1;
        }
        return std::string_view::npos;
    };
    if (const std::size_t end = close(line, open); end != std::string_view::npos)
        return std::string(line.substr(end)).append("\n").append(following);
    if (const std::size_t end = close(following, 0); end != std::string_view::npos)
        return std::string(following.substr(end));
    return {};
}

// What follows a parameter list without the qualifiers and attributes a declaration may carry
// after it: const, noexcept(...), override, "CURL_PRINTF(2, 3)", "WARN_UNUSED_RESULT",
// __attribute__((...)).
std::string_view withoutQualifiers(std::string_view after) {
    for (;;) {
        after.remove_prefix(std::min(after.find_first_not_of(" \t\r\n"), after.size()));
        if (after.starts_with("&&")) {
            after.remove_prefix(2);
            continue;
        }
        if (after.starts_with('&')) {
            after.remove_prefix(1);
            continue;
        }
        std::size_t word = 0;
        while (word < after.size() && isWordByte(after[word])) ++word;
        if (word == 0) return after;
        const std::string_view name = after.substr(0, word);
        const bool macro = word >= 2 && std::all_of(name.begin(), name.end(), [](char c) {
                               return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
                           });
        bool known = macro || name.starts_with("__");
        for (std::string_view q : {"const", "volatile", "noexcept", "override", "final", "throw"})
            known = known || name == q;
        if (!known) return after;
        after.remove_prefix(word);
        after.remove_prefix(std::min(after.find_first_not_of(" \t\r\n"), after.size()));
        if (!after.starts_with('(')) continue;
        int depth = 0;
        std::size_t i = 0;
        for (; i < after.size(); ++i) {
            if (after[i] == '(') {
                ++depth;
            } else if (after[i] == ')' && --depth == 0) {
                break;
            }
        }
        if (i == after.size()) return {};
        after.remove_prefix(i + 1);
    }
}

// Whether what follows a parameter list opens a body or a constructor's initialiser list.
bool opensBody(std::string_view after) {
    after = withoutQualifiers(after);
    if (after.starts_with("->")) {  // a trailing return type, then the body or a ';'
        const std::size_t end = after.find_first_of("{;");
        return end != std::string_view::npos && after[end] == '{';
    }
    return after.starts_with('{') || (after.starts_with(':') && !after.starts_with("::"));
}

// Where a C or C++ line (literals removed) defines the symbol: a macro, a typedef, or a function
// whose name starts the line at column 0 (the return type may stand on the line before) or whose
// parameter list is followed by its body's brace or initialiser list, on that line or the next.
// A parameter list may go on over several lines (`following` is the text after the line). A
// prototype ends in ';' and is no definition; a call is preceded by '(', '=' or a statement
// keyword. npos when it does not.
std::size_t cDefinitionAt(std::string_view line, std::string_view symbol, std::string_view following) {
    const std::size_t at = findWord(line, symbol);
    if (at == std::string_view::npos) return at;
    const std::string_view head = trimmed(line.substr(0, at));
    // Comments are prose about the symbol, whatever their shape.
    if (head.starts_with("//") || head.starts_with("/*") || head.starts_with("*"))
        return std::string_view::npos;
    if (head.starts_with("#")) {
        std::string_view directive = trimmed(head.substr(1));
        return directive == "define" ? at : std::string_view::npos;
    }
    const std::string_view whole = trimmed(line);
    if (head.starts_with("typedef") && whole.ends_with(";") &&
        trimmed(line.substr(at + symbol.size())).starts_with(";"))
        return at;
    std::size_t open = at + symbol.size();
    while (open < line.size() && (line[open] == ' ' || line[open] == '\t')) ++open;
    if (open >= line.size() || line[open] != '(') return std::string_view::npos;
    if (head.find_first_of("(=,.>") != std::string_view::npos || whole.ends_with(";"))
        return std::string_view::npos;
    for (std::string_view keyword : {"return", "if", "while", "for", "switch", "else", "case", "do", "sizeof", "throw"})
        if (head == keyword || (head.starts_with(keyword) && !isWordByte(head[keyword.size()])))
            return std::string_view::npos;
    const std::string rest = afterParameters(line, open, following);
    const std::string_view after = withoutQualifiers(rest);
    if (!line.empty() && line[0] != ' ' && line[0] != '\t') {
        // At column 0 only a prototype or an argument list that goes on is no definition.
        if (rest.empty()) return whole.ends_with(",") ? std::string_view::npos : at;
        return after.starts_with(';') || after.starts_with(',') || after.starts_with(')')
                   ? std::string_view::npos
                   : at;
    }
    // Indented: the body's brace (or an initialiser list) follows the parameter list.
    return opensBody(after) ? at : std::string_view::npos;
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
    const Regex definition(R"(\b(?:func|def|class|struct|let|var|const|function)\s+)" + word);
    // In C and C++ "const" qualifies a type, and "struct X *p" or "class X;" only names one: a
    // class or struct is defined where its name is followed by a base list, a body or nothing.
    const Regex cDefinition(
        R"(\b(?:class|struct)\s+(?:(?:\[\[[^\]]*\]\]|alignas\s*\([^)]*\)|[A-Z][A-Z0-9_]{2,})\s+)*)" + word +
        R"(\s*(?:final\b\s*)?(?::(?!:)|\{|//|/\*|$))");
    static const Regex literal(R"("(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*'|`[^`]*`)");
    static const Regex testPath(R"((?i)test|spec)");

    // Files are read and scanned on a few threads; each file's places are joined in file order.
    struct Places {
        JSONValue::Array strings, definitions, calls, tests, config, docs;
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
        const bool cFamily = isCFamily(file);

        std::size_t start = 0, number = 0;
        const std::string_view all = text;
        while (start <= all.size()) {
            const std::size_t end = std::min(all.find('\n', start), all.size());
            const std::string_view line = all.substr(start, end - start);
            ++number;
            start = end + 1;
            if (line.find(symbol) == std::string_view::npos) continue;
            const RegexSubject subject(line);
            if (!wordPattern.contains(subject).value_or(false)) continue;
            const std::string location = relative + ":" + std::to_string(number);
            if (isTest) places.tests.emplace_back(location);
            if (kind == Kind::Config) {
                places.config.emplace_back(location);
                continue;
            }
            if (kind == Kind::Document) {
                places.docs.emplace_back(location);
                continue;
            }
            const RegexScan literals = literal.findAll(subject, {.groups = false});
            for (const RegexMatch& m : literals.matches) {
                if (wordPattern.contains(subject.slice(m.range)).value_or(false)) {
                    places.strings.push_back(JSONValue::object(
                        {{"location", location}, {"line", std::string(Unicode::graphemePrefix(line, 300))}}));
                    break;
                }
            }
            const std::string bare = literal.replaceAll(subject, "").value_or(std::string(line));
            const RegexSubject bareSubject(bare);
            if (cFamily) {
                const std::string_view following =
                    start < all.size() ? all.substr(start) : std::string_view();
                if (const std::size_t at = cDefinitionAt(bare, symbol, following); at != std::string::npos) {
                    places.definitions.emplace_back(location);
                    std::string rest = bare;
                    rest.erase(at, symbol.size());
                    if (findWord(rest, symbol) != std::string::npos) places.calls.emplace_back(location);
                    continue;
                }
            }
            const Regex& defines = cFamily ? cDefinition : definition;
            if (defines.contains(bareSubject).value_or(false)) places.definitions.emplace_back(location);
            const std::string rest = defines.replaceAll(bareSubject, "").value_or(bare);
            if (wordPattern.contains(rest).value_or(false)) places.calls.emplace_back(location);
        }
    };
    inParallel(files.size(), workersFor(files.size(), 64), [&](std::size_t, std::size_t index) { scan(index); });

    JSONValue::Array strings, definitions, calls, tests, config, docs;
    auto append = [](JSONValue::Array& to, JSONValue::Array& from) {
        for (JSONValue& v : from) to.push_back(std::move(v));
    };
    for (Places& p : found) {
        append(strings, p.strings);
        append(definitions, p.definitions);
        append(calls, p.calls);
        append(tests, p.tests);
        append(config, p.config);
        append(docs, p.docs);
    }
    return JSONValue::object({{"files", static_cast<unsigned long long>(files.size())},
                              {"strings", JSONValue(std::move(strings))},
                              {"definitions", JSONValue(std::move(definitions))},
                              {"calls", JSONValue(std::move(calls))},
                              {"tests", JSONValue(std::move(tests))},
                              {"config", JSONValue(std::move(config))},
                              {"docs", JSONValue(std::move(docs))}});
}

}  // namespace ImpactMap

}  // namespace yelto
