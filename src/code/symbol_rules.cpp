// Symbols per language: one list of ICU patterns per language, tried line by line.

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <map>

#include "code/code_map.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

namespace {

constexpr std::size_t kMaxSymbolLineCharacters = 399;

constexpr std::array<std::string_view, 19> kNotSymbols = {
    "if",   "for", "while",    "switch", "catch",    "return",        "else",    "do",      "guard",   "when",
    "with", "try", "function", "new",    "sizeof",   "decltype",      "alignof", "noexcept", "static_assert"};

struct RuleSource {
    std::string_view kind;
    std::string_view pattern;
    // A line can match only when it holds one of these texts (none: every line is tried). A
    // literal test in front of the regex: most lines of a file define nothing.
    std::vector<std::string_view> needs;
    // The name follows a key word that only a definition has ("fn", "def"): no word of
    // kNotSymbols is a keyword there ("fn new" is a constructor).
    bool keyed = false;
};

struct SymbolRule {
    std::string kind;
    Regex regex;
    std::vector<std::string_view> needs;
    bool keyed = false;
};

using RuleList = std::vector<SymbolRule>;

RuleList compile(const std::vector<RuleSource>& sources, RegexFlags flags = RegexFlags::Multiline) {
    RuleList rules;
    for (const RuleSource& s : sources)
        rules.push_back({std::string(s.kind), Regex(s.pattern, flags), s.needs, s.keyed});
    return rules;
}

struct RuleTable {
    std::map<std::string, const RuleList*, std::less<>> byLanguage;
    std::vector<std::unique_ptr<RuleList>> lists;
    bool caseInsensitiveNeeds(const RuleList* list) const { return list == sql; }
    const RuleList* sql = nullptr;
};

const RuleTable& ruleTable() {
    static const RuleTable table = [] {
        RuleTable t;
        auto add = [&](RuleList list, std::initializer_list<std::string_view> languages) {
            t.lists.push_back(std::make_unique<RuleList>(std::move(list)));
            for (std::string_view language : languages) t.byLanguage.emplace(language, t.lists.back().get());
            return t.lists.back().get();
        };
        add(compile({
                {"type",
                 R"(^\s*(?:@\w+(?:\([^)]*\))?\s+)*(?:(?:public|private|fileprivate|internal|open|final|indirect)\s+)*(?:class|struct|enum|protocol|actor|extension)\s+([A-Za-z_][\w.]*))",
                 {"class", "struct", "enum", "protocol", "actor", "extension"}},
                {"func",
                 R"(^\s*(?:@\w+(?:\([^)]*\))?\s+)*(?:(?:public|private|fileprivate|internal|open|static|class|final|override|mutating|nonisolated|async)\s+)*func\s+([A-Za-z_]\w*))",
                 {"func"}},
                {"init",
                 R"(^\s*(?:(?:public|private|fileprivate|internal|convenience|required|override)\s+)*(init)[?!]?\s*\()",
                 {"init"}},
                {"var",
                 R"(^\s*(?:(?:public|private|fileprivate|internal|open|static|class|lazy|nonisolated)\s+)+(?:let|var)\s+([A-Za-z_]\w*))",
                 {"let", "var"}},
            }),
            {"swift"});
        add(compile({
                {"type", R"(^\s*class\s+([A-Za-z_]\w*))", {"class"}},
                {"func", R"(^\s*(?:async\s+)?def\s+([A-Za-z_]\w*))", {"def"}, true},
            }),
            {"python"});
        add(compile({
                {"type",
                 R"(^\s*(?:export\s+)?(?:default\s+)?(?:abstract\s+)?(?:class|interface|type|enum)\s+([A-Za-z_$][\w$]*))",
                 {"class", "interface", "type", "enum"}},
                {"func",
                 R"(^\s*(?:export\s+)?(?:default\s+)?(?:async\s+)?function\s*\*?\s*([A-Za-z_$][\w$]*))",
                 {"function"}},
                {"func",
                 R"(^\s*(?:export\s+)?(?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*(?::[^=]+)?=\s*(?:async\s+)?(?:\([^)]*\)|[A-Za-z_$][\w$]*)\s*(?::[^=]+)?=>)",
                 {"=>"}},
                {"func",
                 R"(^\s+(?:public\s+|private\s+|protected\s+|static\s+|async\s+|override\s+|abstract\s+|get\s+|set\s+)*\*?(#?[A-Za-z_$][\w$]*)\s*(?:<[^()]*>)?\s*\([^)]*\)\s*(?::\s*[^{]+)?\{)",
                 {"("}},
            }),
            {"js", "ts", "vue", "svelte", "php"});
        add(compile({
                {"func", R"(^func\s+(?:\([^)]*\)\s*)?([A-Za-z_]\w*))", {"func"}, true},
                {"type", R"(^type\s+([A-Za-z_]\w*))", {"type"}},
            }),
            {"go"});
        add(compile({
                {"func",
                 R"(^\s*(?:pub(?:\([^)]*\))?\s+)?(?:(?:default|const|async|unsafe|extern(?:\s+"[^"]*")?)\s+)*fn\s+([A-Za-z_]\w*))",
                 {"fn"},
                 true},
                {"type",
                 R"(^\s*(?:pub(?:\([^)]*\))?\s+)?(?:unsafe\s+)?(?:struct|enum|trait|union|type|mod)\s+([A-Za-z_]\w*))",
                 {"struct", "enum", "trait", "union", "type", "mod"}},
                {"macro", R"(^\s*macro_rules!\s*([A-Za-z_]\w*))", {"macro_rules!"}, true},
            }),
            {"rust"});
        // A method without a body is one only where "abstract" or "native" says so; an interface's
        // members are read by the scan, which knows the block it is in.
        add(compile({
                {"type",
                 R"(^\s*(?:@\w+(?:\([^)]*\))?\s+)*(?:(?:public|private|protected|internal|abstract|final|open|data|sealed|static|strictfp)\s+)*@?(?:class|interface|enum|object|record)\s+([A-Za-z_]\w*))",
                 {"class", "interface", "enum", "object", "record"}},
                {"func",
                 R"(^\s*(?:(?:public|private|protected|internal|static|final|override|suspend|open|synchronized|abstract)\s+)*(?:fun\s+(?:<[^>]*>\s*)?([A-Za-z_]\w*)|[\w<>\[\],.?\s]+\s+([A-Za-z_]\w*)\s*\([^;]*\)\s*(?:throws[^{]*)?\{))",
                 {"fun", "("}},
                {"func",
                 R"(^\s*(?:(?:public|private|protected|static|final|synchronized|strictfp)\s+)*(?:abstract|native)\s+(?:(?:public|private|protected|static|final|synchronized)\s+)*(?:<[^;{]*>\s+)?[\w<>\[\],.?\s]+?\s+([A-Za-z_]\w*)\s*\([^;{]*\)\s*(?:throws\s+[^;{]*)?;)",
                 {"abstract", "native"}},
                // A constructor: a capitalised name, its parameters and its body.
                {"func",
                 R"(^\s*(?:(?:public|private|protected|internal)\s+)?([A-Z]\w*)\s*\([^;]*\)\s*(?:throws[^{]*)?\{)",
                 {"("}},
            }),
            {"java", "kotlin", "scala", "csharp", "dart"});
        add(compile({
                {"type", R"(^\s*(?:class|module)\s+([A-Z]\w*))", {"class", "module"}},
                {"func", R"(^\s*def\s+(?:self\.)?([A-Za-z_]\w*[?!]?))", {"def"}, true},
            }),
            {"ruby"});
        add(compile({{"heading", R"(^#{1,4}\s+(.+?)\s*$)", {"#"}}}), {"markdown"});
        // C and C++: comment lines define nothing; a function has a type before its name (words,
        // scopes, template arguments, pointers), or, as a constructor, an initialiser list, a
        // body or "= default" after its parameters; statements (return, throw, calls through a
        // member, anything with '=' before the name) are no definitions. A type is named after
        // its key word (enum class X: X) unless the line only declares it or a variable.
        add(compile({
                {"macro", R"(^\s*#\s*define\s+([A-Za-z_]\w*))", {"define"}},
                {"type",
                 R"(^(?!\s*(?://|/?\*))\s*(?:[A-Z][A-Z0-9_]{2,}\s+)*(?:template\s*<[^;]*>\s*)?(?:[A-Z][A-Z0-9_]{2,}\s+)*(?:typedef\s+)?(?:struct|enum(?:\s+class|\s+struct)?|union|class)\s+(?:(?:alignas\s*\([^)]*\)|\[\[[^\]]*\]\]|[A-Z][A-Z0-9_]{2,})\s+)*([A-Za-z_]\w*)(?:\s*<[^;{]*>)?\s*(?:final\s*)?(?::(?!:)[^;]*)?(?:\{.*)?$)",
                 {"struct", "enum", "union", "class"}},
                // "typedef struct { ... } name;" on one line names the type after its body.
                {"type",
                 R"(^\s*typedef\s+(?:struct|union|enum)\b[^;{]*\{.*\}\s*\**\s*([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)?(?:,[^;]*)?;)",
                 {"typedef"}},
                {"type", R"(^\s*typedef\s+[^;({]*?\b([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)?;)", {"typedef"}},
                {"type", R"(^\s*typedef\s+[^;]*\(\s*\*\s*([A-Za-z_]\w*)\s*\))", {"typedef"}},
                {"type", R"(^\s*(?:template\s*<[^;]*>\s*)?using\s+([A-Za-z_]\w*)\s*=)", {"using"}},
                {"func",
                 R"(^(?!\s*(?://|/?\*|#))\s*(?:[A-Z][A-Z0-9_]{2,}\s+)*(?:template\s*<[^;]*>\s*)?(?:\[\[[^\]]*\]\]\s*)*(?:[A-Z][A-Z0-9_]{2,}(?:\([^()]*\))?\s+)*(?!(?:return|else|case|goto|throw|new|delete|co_return|co_await|co_yield|using|namespace|typedef|if|while|for|switch|do|sizeof|public|private|protected|operator)\b)[A-Za-z_][\w:]*(?:<[^;()]*>)?(?:\s*[\*&]+\s*|\s+)(?:(?!(?:return|throw|new|delete|else|operator)\b)[A-Za-z_][\w:]*(?:<[^;()]*>)?(?:\s*[\*&]+\s*|\s+))*((?:[A-Za-z_]\w*(?:<[^;()]*>)?::)*operator\s*(?:\(\)|[^\s\w(][^\s(]*|\s+[A-Za-z_][\w:]*(?:\s*[\*&]+)?)|(?:[A-Za-z_]\w*(?:<[^;()]*>)?::)*~?[A-Za-z_]\w*)\s*\((?!\s*[&*]\s*\))(?![^;)]*(?:[A-Za-z_\]]\.[A-Za-z_]|->|<<|\{(?!\})))[^;{]*(?:;\s*|\{.*)?$)",
                 {"("}},
                {"func",
                 R"(^(?!\s*(?://|/?\*|#))\s*(?:(?:explicit|constexpr|inline|virtual)\s+)*(?![A-Z][A-Z0-9_]*\s*\()((?:[A-Za-z_]\w*::)*~?[A-Za-z_]\w*)\s*\([^;]*\)\s*(?:noexcept(?:\([^)]*\))?\s*)?(?::[^:].*|=\s*(?:default|delete)\s*;|\{.*)$)",
                 {"("}},
                {"func",
                 R"(^(?!\s*(?://|/?\*|#))\s*explicit\s+((?:[A-Za-z_]\w*::)*[A-Za-z_]\w*)\s*\([^;]*$)",
                 {"explicit"}},
                {"type", R"(^@(?:interface|implementation|protocol)\s+([A-Za-z_]\w*))", {"@"}},
            }),
            {"c", "cpp", "objc"});
        add(compile({{"func", R"(^\s*(?:function\s+)?([A-Za-z_][\w-]*)\s*\(\)\s*\{)", {"()"}}}), {"shell"});
        t.sql = add(
            compile(
                {{"type",
                  R"(^\s*create\s+(?:or\s+replace\s+)?(?:table|view|function|procedure|index)\s+(?:if\s+not\s+exists\s+)?([\w."]+))",
                  {"create"}}},
                RegexFlags::Multiline | RegexFlags::CaseInsensitive),
            {"sql"});
        return t;
    }();
    return table;
}

bool isNotSymbolName(std::string_view name) {
    return std::find(kNotSymbols.begin(), kNotSymbols.end(), name) != kNotSymbols.end();
}

bool hasWord(std::string_view text, std::string_view word) {
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        const auto edge = [](char c) { return !std::isalnum(static_cast<unsigned char>(c)) && c != '_'; };
        if ((at == 0 || edge(text[at - 1])) && (end == text.size() || edge(text[end]))) return true;
    }
    return false;
}

bool holdsAny(std::string_view line, const std::vector<std::string_view>& needs) {
    if (needs.empty()) return true;
    return std::any_of(needs.begin(), needs.end(),
                       [&](std::string_view n) { return line.find(n) != std::string_view::npos; });
}

std::string lowerASCII(std::string_view line) {
    std::string out(line);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool tooLong(std::string_view line) {
    if (line.size() <= kMaxSymbolLineCharacters) return false;
    if (Unicode::isASCII(line)) return true;
    return Unicode::graphemeCount(line) > kMaxSymbolLineCharacters;
}

// Whether the text between a C++ declaration's parentheses reads as parameters ("const T& x",
// "int", "Args&&... args") rather than a constructor's arguments ("result, allow_exceptions",
// "this", "value_t::object"): "T x(a, b);" makes an object, it declares no function.
bool looksLikeParameters(std::string_view list) {
    auto trim = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
        return s;
    };
    list = trim(list);
    if (list.empty() || list == "void") return true;
    std::vector<std::string_view> parameters;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= list.size(); ++i) {
        const char c = i < list.size() ? list[i] : ',';
        if (c == '(' || c == '<' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == '>' || c == ']' || c == '}') {
            --depth;
        } else if (c == ',' && depth <= 0) {
            parameters.push_back(trim(list.substr(start, i - start)));
            start = i + 1;
        }
    }
    constexpr std::string_view kBuiltins[] = {"int",    "char", "bool",   "void",        "float",   "double",
                                              "long",   "short", "unsigned", "signed",    "auto",    "size_t",
                                              "std::size_t", "wchar_t", "char16_t", "char32_t"};
    for (std::string_view p : parameters) {
        if (const std::size_t equals = p.find('='); equals != std::string_view::npos) p = trim(p.substr(0, equals));
        if (p.empty() || p.find('(') != std::string_view::npos) return false;
        if (p.find("...") != std::string_view::npos || p.find_first_of("&*") != std::string_view::npos) continue;
        if (p.find_first_of(" \t") != std::string_view::npos) continue;
        if (std::find(std::begin(kBuiltins), std::end(kBuiltins), p) == std::end(kBuiltins)) return false;
    }
    return true;
}

// Whether a C-family line that matched a function rule only constructs an object.
bool constructsAnObject(std::string_view line, std::string_view name) {
    std::string_view whole = line;
    while (!whole.empty() && (whole.back() == ' ' || whole.back() == '\t')) whole.remove_suffix(1);
    if (!whole.ends_with(';') || whole.find("= delete") != std::string_view::npos ||
        whole.find("= default") != std::string_view::npos || whole.find("= 0") != std::string_view::npos)
        return false;
    const std::size_t at = line.find(name);
    if (at == std::string_view::npos) return false;
    const std::size_t open = line.find('(', at + name.size());
    if (open == std::string_view::npos) return false;
    int depth = 0;
    for (std::size_t i = open; i < line.size(); ++i) {
        if (line[i] == '(') {
            ++depth;
        } else if (line[i] == ')' && --depth == 0) {
            return !looksLikeParameters(line.substr(open + 1, i - open - 1));
        }
    }
    return false;
}

// C-family definitions whose shape shows only with a neighbouring line: a constructor or
// destructor whose body or initialiser list opens on the next line, and the GNU and K&R layout
// with the return type on the line above a name at column 0.
struct SplitDefinitionRules {
    Regex bodyFollows{
        R"(^(?!\s*(?://|/?\*|#))\s*(?:(?:explicit|constexpr|inline|virtual)\s+)*(?![A-Z][A-Z0-9_]*\s*\()((?:[A-Za-z_]\w*(?:<[^;()]*>)?::)*~?[A-Za-z_]\w*)\s*\((?!\s*\*)[^;{}]*\)\s*(?:(?:const|noexcept(?:\([^)]*\))?|override|final|throw\s*\(\s*\))\s*)*$)"};
    Regex nameAtColumnZero{
        R"(^(?![A-Z][A-Z0-9_]*\s*\()((?:[A-Za-z_]\w*(?:<[^;()]*>)?::)*~?[A-Za-z_]\w*)\s*\([^;{}]*[;{]?\s*$)"};
    Regex returnType{
        R"(^(?!(?:return|else|case|goto|throw|typedef|using|namespace|public|private|protected|do|new|delete)\b)(?:template\s*<[^;]*>\s*)?(?:[A-Za-z_][\w:]*(?:<[^;()]*>)?(?:[\s\*&]+|$))+$)"};
};

const SplitDefinitionRules& splitDefinitionRules() {
    static const SplitDefinitionRules rules;
    return rules;
}

std::string_view withoutCR(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

std::string firstGroup(const Regex& regex, std::string_view line) {
    const RegexSubject subject(line);
    const RegexFirst first = regex.findFirst(subject);
    if (!first.match) return {};
    for (const std::optional<RegexRange>& group : first.match->groups)
        if (group) return subject.slice(*group);
    return {};
}

// The depth of parentheses at the end of a line; -1 once a ")" closes what the line did not open.
int parenthesisDepth(std::string_view line) {
    int depth = 0;
    for (const char c : line) {
        if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth < 0) {
            return -1;
        }
    }
    return depth;
}

// The name a line defines together with its neighbours, or "".
std::string splitDefinition(const std::vector<std::string_view>& lines, std::size_t n) {
    const std::string_view line = withoutCR(lines[n]);
    if (line.find('(') == std::string_view::npos) return {};
    const int depth = parenthesisDepth(line);
    // The tail of a parameter list or a call, or a call that passes a lambda.
    if (depth < 0 || line.find("](") != std::string_view::npos) return {};
    const SplitDefinitionRules& rules = splitDefinitionRules();
    if (!line.empty() && line.front() != ' ' && line.front() != '\t' && n > 0) {
        const std::string_view above = Unicode::trimSpaces(withoutCR(lines[n - 1]));
        if (!above.empty() && !tooLong(above) && above == withoutCR(lines[n - 1]).substr(0, above.size()) &&
            !above.ends_with('\\') && rules.returnType.contains(above).value_or(false)) {
            std::string name = firstGroup(rules.nameAtColumnZero, line);
            if (!name.empty()) return name;
        }
    }
    if (depth != 0) return {};
    // A member initialiser of a list that goes on over several lines.
    for (std::size_t before = n; before-- > 0;) {
        const std::string_view above = Unicode::trimSpaces(withoutCR(lines[before]));
        if (above.empty()) continue;
        const bool listGoesOn = (above.starts_with(':') || above.starts_with(',')) && !above.ends_with('}') &&
                                !above.ends_with(';');
        if (listGoesOn || above.ends_with(',') || above.ends_with('(')) return {};
        break;
    }
    for (std::size_t next = n + 1; next < lines.size(); ++next) {
        const std::string_view below = Unicode::trimSpaces(withoutCR(lines[next]));
        if (below.empty()) continue;
        if (below.starts_with('{') || (below.starts_with(':') && !below.starts_with("::")))
            return firstGroup(rules.bodyFollows, line);
        break;
    }
    return {};
}

// Whether the text before a name ends in "new" or "return": "return new Runnable() {" makes an
// object of an anonymous class, it defines no function.
bool madeOrReturned(std::string_view before) {
    before = Unicode::trimSpaces(before);
    for (std::string_view word : {"new", "return"}) {
        if (!before.ends_with(word)) continue;
        const std::size_t at = before.size() - word.size();
        const auto c = at == 0 ? ' ' : static_cast<unsigned char>(before[at - 1]);
        if (!std::isalnum(c) && c != '_' && c != '$') return true;
    }
    return false;
}

// "type (" opening a group of Go type declarations.
bool isTypeGroupStart(std::string_view line) {
    if (!line.starts_with("type")) return false;
    line = Unicode::trimSpaces(line.substr(4));
    return line == "(" || line.starts_with("( //");
}

// The name a line of a Go type group declares ("\tAlpha struct {", "\tID = string"), or "".
std::string groupedTypeName(std::string_view line) {
    if (!line.starts_with('\t') && !line.starts_with(' ')) return {};
    line = Unicode::trimSpaces(line);
    std::size_t end = 0;
    while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_'))
        ++end;
    if (end == 0 || std::isdigit(static_cast<unsigned char>(line[0])) || end == line.size()) return {};
    const char next = line[end];
    if (next != ' ' && next != '\t' && next != '[') return {};
    return std::string(line.substr(0, end));
}

// The line as code: string literals (and character literals where the language has them)
// emptied, a trailing line comment and a block comment that closes on the line dropped, so that
// a brace, a semicolon or a parenthesis inside them shapes nothing.
std::string codeView(std::string_view line, bool characterLiterals) {
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"' || (characterLiterals && c == '\'')) {
            std::size_t j = i + 1;
            while (j < line.size() && line[j] != c) j += line[j] == '\\' ? 2 : 1;
            out += c;
            out += c;
            i = std::min(j, line.size());
            continue;
        }
        if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
        if (c == '/' && i + 1 < line.size() && line[i + 1] == '*') {
            const std::size_t close = line.find("*/", i + 2);
            if (close == std::string_view::npos) break;
            out += ' ';
            i = close + 1;
            continue;
        }
        out += c;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    return out;
}

int balance(std::string_view text, char open, char close) {
    int depth = 0;
    for (const char c : text) depth += c == open ? 1 : c == close ? -1 : 0;
    return depth;
}

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether a line of code goes on from the line before: that one ended inside an expression (",",
// "(", "=", "&&", "||", "?", "+", "|", "<<") or this one starts with an operator. Such a line is an
// argument, an operand or a member initialiser, never the start of a definition.
bool continuesAnExpression(std::string_view before, std::string_view line) {
    line = Unicode::trimSpaces(line);
    if (line.starts_with('?') || line.starts_with("&&") || line.starts_with("||") || line.starts_with('.') ||
        line.starts_with('+') || (line.starts_with(':') && !line.starts_with("::")))
        return true;
    before = Unicode::trimSpaces(before);
    if (before.empty()) return false;
    if (before.ends_with("->") || before.ends_with("--") || before.ends_with("++")) return false;
    for (std::string_view end : {",", "(", "=", "&&", "||", "?", "+", "|", "<<", "-", "return"}) {
        if (!before.ends_with(end)) continue;
        if (end == "return" && before.size() > 6 && isWordChar(before[before.size() - 7])) continue;
        // "==", "<=", "!=" end a comparison that goes on; a lone "=" an assignment.
        return true;
    }
    return false;
}

// The text after a parameter list with the qualifiers and attribute macros a declarator may
// carry removed: const, noexcept(...), override, "&&", "WARN_UNUSED_RESULT", __attribute__((...)).
std::string_view pastQualifiers(std::string_view after) {
    for (;;) {
        after = Unicode::trimSpaces(after);
        if (after.starts_with("&&")) {
            after.remove_prefix(2);
            continue;
        }
        if (after.starts_with('&')) {
            after.remove_prefix(1);
            continue;
        }
        if (after.starts_with("[[")) {
            const std::size_t close = after.find("]]");
            if (close == std::string_view::npos) return after;
            after.remove_prefix(close + 2);
            continue;
        }
        std::size_t word = 0;
        while (word < after.size() && isWordChar(after[word])) ++word;
        if (word == 0) return after;
        const std::string_view name = after.substr(0, word);
        const bool macro = word >= 2 && std::all_of(name.begin(), name.end(), [](char c) {
                               return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
                           });
        bool known = macro || name.starts_with("__");
        for (std::string_view q : {"const", "volatile", "noexcept", "override", "final", "throw", "mutable"})
            known = known || name == q;
        if (!known) return after;
        after.remove_prefix(word);
        after = Unicode::trimSpaces(after);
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

enum class Declarator { Body, NoBody, NotOne };

// How the text after a C-family name's parameter list ends the declaration: a body ("{", an
// initialiser list, "= default", "try"), no body (";", "= delete", "= 0", nothing at all), or not a
// declaration at all ("== -1) {", ", x)", "+ 1": the name was called).
Declarator declaratorAfter(std::string_view text, std::size_t nameEnd) {
    const std::size_t open = text.find('(', nameEnd);
    if (open == std::string_view::npos) return Declarator::NoBody;
    int depth = 0;
    std::size_t close = std::string_view::npos;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == '(') {
            ++depth;
        } else if (text[i] == ')' && --depth == 0) {
            close = i;
            break;
        }
    }
    // A list that goes on past the lines read is judged by its rule alone.
    if (close == std::string_view::npos) return Declarator::NoBody;
    std::string_view rest = pastQualifiers(text.substr(close + 1));
    if (rest.starts_with("->")) {
        const std::size_t end = rest.find_first_of("{;");
        if (end == std::string_view::npos) return Declarator::NoBody;
        return rest[end] == '{' ? Declarator::Body : Declarator::NoBody;
    }
    if (rest.starts_with("requires")) {
        const std::size_t end = rest.find_first_of("{;");
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    if (rest.empty() || rest.starts_with(';')) return Declarator::NoBody;
    if (rest.starts_with('{') || (rest.starts_with(':') && !rest.starts_with("::"))) return Declarator::Body;
    if (rest.starts_with("try") && (rest.size() == 3 || !isWordChar(rest[3]))) return Declarator::Body;
    if (rest.starts_with('=') && !rest.starts_with("==")) {
        const std::string_view value = Unicode::trimSpaces(rest.substr(1));
        if (value.starts_with("default")) return Declarator::Body;
        if (value.starts_with("delete") || value.starts_with('0')) return Declarator::NoBody;
    }
    return Declarator::NotOne;
}

// What can stand on the line after a closed parameter list and still belong to the declaration.
bool continuesADeclarator(std::string_view next) {
    if (next.starts_with('{') || next.starts_with(';') || next.starts_with("->") ||
        (next.starts_with(':') && !next.starts_with("::")) || (next.starts_with('=') && !next.starts_with("==")))
        return true;
    std::size_t word = 0;
    while (word < next.size() && isWordChar(next[word])) ++word;
    const std::string_view name = next.substr(0, word);
    for (std::string_view q : {"throws", "const", "noexcept", "override", "final", "try", "requires"})
        if (name == q) return true;
    return word >= 2 && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
           });
}

// The type a Rust impl block is for: "impl<T> Display for Wrapper<T>" is Wrapper's, "impl Bytes"
// is Bytes's, "unsafe impl BufMut for &mut [u8]" is "[u8]"'s. Empty when the line is no impl.
std::string rustImplTarget(std::string_view line) {
    line = Unicode::trimSpaces(line);
    for (std::string_view prefix : {"unsafe ", "default "})
        if (line.starts_with(prefix)) line = Unicode::trimSpaces(line.substr(prefix.size()));
    if (!line.starts_with("impl") || line.size() == 4 || (line[4] != ' ' && line[4] != '<')) return {};
    line.remove_prefix(4);
    line = Unicode::trimSpaces(line);
    // Angle brackets nest; the ">" of "->" closes nothing.
    auto skipAngles = [](std::string_view text, std::size_t at) {
        int depth = 0;
        for (std::size_t i = at; i < text.size(); ++i) {
            if (text[i] == '<') {
                ++depth;
            } else if (text[i] == '>' && (i == 0 || text[i - 1] != '-') && --depth == 0) {
                return i + 1;
            }
        }
        return text.size();
    };
    if (line.starts_with('<')) line = Unicode::trimSpaces(line.substr(skipAngles(line, 0)));
    // The header ends at its body or its where clause; " for " at the top level names the type.
    std::size_t end = line.size();
    std::size_t forAt = std::string_view::npos;
    for (std::size_t i = 0, depth = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '<') ++depth;
        if (c == '>' && depth > 0 && line[i - 1] != '-') --depth;
        if (depth > 0) continue;
        if (c == '{' || line.substr(i).starts_with(" where ") || line.substr(i) == " where") {
            end = i;
            break;
        }
        if (line.substr(i).starts_with(" for ") && forAt == std::string_view::npos) forAt = i + 5;
    }
    std::string_view target = line.substr(0, end);
    if (forAt != std::string_view::npos && forAt < end) target = line.substr(forAt, end - forAt);
    target = Unicode::trimSpaces(target);
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (std::string_view prefix : {"&", "mut ", "dyn ", "!"}) {
            if (target.starts_with(prefix)) {
                target = Unicode::trimSpaces(target.substr(prefix.size()));
                stripped = true;
            }
        }
        if (target.starts_with('\'')) {
            std::size_t i = 1;
            while (i < target.size() && isWordChar(target[i])) ++i;
            target = Unicode::trimSpaces(target.substr(i));
            stripped = true;
        }
    }
    if (target.starts_with('[') || target.starts_with('(')) {
        const std::size_t close = target.find(target[0] == '[' ? ']' : ')');
        if (close == std::string_view::npos) return {};
        const std::string_view slice = target.substr(0, close + 1);
        return Unicode::isASCII(slice) ? std::string(slice) : std::string();
    }
    std::size_t nameEnd = 0;
    while (nameEnd < target.size() && (isWordChar(target[nameEnd]) || target[nameEnd] == ':')) ++nameEnd;
    std::string_view path = target.substr(0, nameEnd);
    if (const std::size_t scope = path.rfind("::"); scope != std::string_view::npos) path.remove_prefix(scope + 2);
    return std::string(path);
}

// The members of an interface, which need no body: "<T> T fromJson(String json);".
const Regex& interfaceMethod() {
    static const Regex regex(
        R"(^\s*(?:(?:public|abstract|static|default|private|synchronized)\s+|@\w+(?:\([^)]*\))?\s+)*(?:<[^;{]*>\s+)?[\w<>\[\],.?\s]+?\s+([A-Za-z_]\w*)\s*\([^;{]*\)\s*(?:throws\s+[^;{]*)?(?:default\s+[^;]*)?;)");
    return regex;
}

const Regex& typedefOpening() {
    static const Regex regex(R"(^\s*typedef\s+(?:struct|union|enum)\b\s*([A-Za-z_]\w*)?[^;{]*\{)");
    return regex;
}

const Regex& typedefClosing() {
    static const Regex regex(R"(^\s*\}\s*\**\s*([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)?(?:,[^;]*)?;)");
    return regex;
}

struct FoundSymbol {
    CodeSymbol symbol;
    bool bodyless = false;  // a prototype, an abstract or interface method
};

// The scan behind symbols and definitions; with `holding` set, only lines that hold that text are
// tried against the rules (the state of comments, blocks and statements is still kept).
std::vector<FoundSymbol> scanSymbols(const std::vector<std::string_view>& lines, std::string_view language,
                                     std::string_view holding) {
    std::vector<FoundSymbol> out;
    const RuleTable& table = ruleTable();
    const auto found = table.byLanguage.find(language);
    if (found == table.byLanguage.end()) return out;
    const RuleList& rules = *found->second;
    const bool foldNeeds = table.caseInsensitiveNeeds(found->second);

    // Markdown's fenced code blocks hold code, not headings; C's block comments hold prose and a
    // macro's continued lines its body.
    const bool fences = language == "markdown";
    const bool cFamily = language == "c" || language == "cpp" || language == "objc";
    const bool jvm = language == "java" || language == "kotlin" || language == "scala" || language == "csharp" ||
                     language == "dart";
    const bool rust = language == "rust";
    // Languages whose lines are read as code: literals and trailing comments out, parameter lists
    // followed over lines, blocks counted.
    const bool braced = cFamily || jvm;
    // Go declares several types in one "type (" block, one a line.
    const bool go = language == "go";
    bool inTypeGroup = false;
    int groupDepth = 0;  // braces open inside the group: fields of a struct are no types
    std::string_view fence;
    bool inComment = false;
    bool continued = false;
    int depth = 0;                     // braces open before the line
    std::vector<int> interfaceBodies;  // the depths of the interface bodies the line is in
    std::optional<std::pair<int, std::string>> openTypedef;  // its depth and its tag
    std::string before;                                      // the last code line
    auto push = [&](std::string name, std::string_view kind, std::size_t n, bool bodyless = false) {
        out.push_back({{std::move(name), std::string(kind), static_cast<std::int64_t>(n + 1)}, bodyless});
    };
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::string_view line = lines[n];
        if (line.ends_with('\r')) line.remove_suffix(1);
        // A byte-order mark is no part of the first line's text.
        if (n == 0 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
        if (cFamily || jvm) {
            const bool wasContinued = continued;
            continued = cFamily && line.ends_with('\\');
            if (wasContinued) continue;
            const bool wasInComment = inComment;
            for (std::size_t at = 0; at < line.size();) {
                const std::size_t next = line.find(inComment ? "*/" : "/*", at);
                if (next == std::string_view::npos) break;
                // A "/*" after "//" starts no comment.
                if (!inComment && line.rfind("//", next) != std::string_view::npos) break;
                inComment = !inComment;
                at = next + 2;
            }
            if (wasInComment) continue;
        }
        if (go) {
            if (inTypeGroup) {
                if (groupDepth == 0 && line.starts_with(')')) {
                    inTypeGroup = false;
                    continue;
                }
                if (groupDepth == 0) {
                    if (std::string name = groupedTypeName(line); !name.empty()) push(std::move(name), "type", n);
                }
                for (const char c : line) groupDepth += c == '{' ? 1 : c == '}' ? -1 : 0;
                groupDepth = std::max(groupDepth, 0);
                continue;
            }
            if (isTypeGroupStart(line)) {
                inTypeGroup = true;
                groupDepth = 0;
                continue;
            }
        }
        if (fences) {
            const std::string_view trimmed = line.substr(std::min(line.find_first_not_of(' '), line.size()));
            if (fence.empty() && (trimmed.starts_with("```") || trimmed.starts_with("~~~"))) {
                fence = trimmed.substr(0, 3);
                continue;
            }
            if (!fence.empty()) {
                if (trimmed.starts_with(fence)) fence = {};
                continue;
            }
        }
        if (tooLong(line)) continue;

        std::string view;
        int depthBefore = depth;
        bool continuation = false;
        if (braced || rust) view = codeView(line, !rust);
        if (braced) {
            continuation = continuesAnExpression(before, view);
            depth = std::max(depth + balance(view, '{', '}'), 0);
            while (!interfaceBodies.empty() && depthBefore < interfaceBodies.back()) interfaceBodies.pop_back();
            if (!Unicode::trimSpaces(view).empty() && !Unicode::trimSpaces(view).starts_with('#')) before = view;
        }
        const bool wanted = holding.empty() || line.find(holding) != std::string_view::npos;

        // "typedef struct {" ... "} name;": the name closes the body.
        if (cFamily) {
            if (openTypedef && depth == openTypedef->first) {
                const std::string name = firstGroup(typedefClosing(), view);
                if (!name.empty() && !isNotSymbolName(name) && name != openTypedef->second && wanted)
                    push(name, "type", n);
                openTypedef.reset();
                continue;
            }
            if (!openTypedef && depth > depthBefore) {
                const RegexSubject subject(view);
                const RegexFirst first = typedefOpening().findFirst(subject);
                if (first.match) {
                    std::string tag;
                    if (!first.match->groups.empty() && first.match->groups[0])
                        tag = subject.slice(*first.match->groups[0]);
                    openTypedef.emplace(depthBefore, std::move(tag));
                }
            }
        }
        if (!wanted) continue;

        if (rust) {
            if (std::string target = rustImplTarget(view); !target.empty()) {
                push(std::move(target), "impl", n);
                continue;
            }
        }

        // A parameter list that goes on over the next lines is read whole, with what follows its
        // ")" on the next line: the body's brace, an initialiser list, "throws", a qualifier.
        std::string text = braced ? view : std::string(line);
        if (braced && !continuation && text.find('(') != std::string::npos) {
            int open = balance(text, '(', ')');
            std::size_t last = n;
            for (std::size_t k = n + 1; open > 0 && k < lines.size() && k <= n + 12; ++k) {
                const std::string next = codeView(withoutCR(lines[k]), true);
                if (Unicode::trimSpaces(next).starts_with('#')) break;
                text += ' ';
                text += Unicode::trimSpaces(next);
                open += balance(next, '(', ')');
                last = k;
            }
            if (open != 0) {
                text = view;
            } else {
                const std::size_t close = text.rfind(')');
                const std::string_view after = std::string_view(text).substr(close + 1);
                const bool ended = after.find_first_of("{;") != std::string_view::npos ||
                                   (after.find(':') != std::string_view::npos && after.find("::") == std::string_view::npos);
                for (std::size_t k = last + 1; !ended && k < lines.size() && k <= last + 3; ++k) {
                    const std::string next = codeView(withoutCR(lines[k]), true);
                    const std::string_view bare = Unicode::trimSpaces(next);
                    if (bare.empty()) continue;
                    if (continuesADeclarator(bare)) {
                        text += ' ';
                        text += bare;
                        // "throws A," may go on to a further line before the body.
                        if (bare.find_first_of("{;") == std::string_view::npos && bare.starts_with("throws")) continue;
                    }
                    break;
                }
            }
        }

        const std::string folded = foldNeeds ? lowerASCII(text) : std::string();
        const std::string_view probe = foldNeeds ? std::string_view(folded) : std::string_view(text);
        std::optional<RegexSubject> subject;
        const std::size_t symbolsBefore = out.size();
        for (const SymbolRule& rule : rules) {
            if (!holdsAny(probe, rule.needs)) continue;
            if (!subject) subject.emplace(text);
            const RegexFirst first = rule.regex.findFirst(*subject);
            if (!first.match) continue;
            std::string name;
            RegexRange at;  // UTF-8 range of the name in the text
            for (const std::optional<RegexRange>& group : first.match->groups) {
                if (!group) continue;
                name = subject->slice(*group);
                at = subject->toUTF8(*group);
                break;
            }
            if (name.empty() || (!rule.keyed && isNotSymbolName(name))) continue;
            if (!rule.keyed && madeOrReturned(std::string_view(text).substr(0, at.start))) continue;
            bool bodyless = false;
            if (rule.kind == "func" && braced) {
                // Arguments, operands and member initialisers are no definitions; a name whose
                // parameter list is followed by anything but a body, a ';' or a qualifier was called.
                if (continuation) continue;
                if (cFamily && constructsAnObject(text, name)) continue;
                if (cFamily && name.find("operator") == std::string::npos) {
                    const Declarator d = declaratorAfter(text, at.end);
                    if (d == Declarator::NotOne) continue;
                    // At column 0 a name whose list nothing follows is the K&R definition's head.
                    const bool columnZero = !line.empty() && line[0] != ' ' && line[0] != '\t';
                    bodyless = d == Declarator::NoBody && !(columnZero && !Unicode::trimSpaces(text).ends_with(";"));
                }
                if (jvm) bodyless = Unicode::trimSpaces(text).ends_with(";");
            }
            if (rule.kind == "type" && jvm && hasWord(std::string_view(text).substr(0, at.start), "interface"))
                interfaceBodies.push_back(depthBefore + 1);
            push(std::move(name), rule.kind, n, bodyless);
            break;
        }
        if (jvm && out.size() == symbolsBefore && !interfaceBodies.empty() && depthBefore == interfaceBodies.back() &&
            !continuation) {
            std::string name = firstGroup(interfaceMethod(), text);
            if (!name.empty() && !isNotSymbolName(name)) push(std::move(name), "func", n, true);
        }
        if (cFamily && out.size() == symbolsBefore && !continuation) {
            std::string name = splitDefinition(lines, n);
            if (!name.empty() && !isNotSymbolName(name)) push(std::move(name), "func", n);
        }
    }
    return out;
}

// Whether the name is one of the definition the name asked for: itself, or a member of a scope
// ("Widget::resize", "Foo.Bar").
bool namesSymbol(std::string_view defined, std::string_view name) {
    if (defined == name) return true;
    if (defined.size() <= name.size() || !defined.ends_with(name)) return false;
    const std::string_view scope = defined.substr(0, defined.size() - name.size());
    return scope.ends_with("::") || scope.ends_with('.');
}

}  // namespace

bool CodeMap::isNotSymbol(std::string_view name) {
    return std::find(kNotSymbols.begin(), kNotSymbols.end(), name) != kNotSymbols.end();
}

bool CodeMap::hasSymbolRules(std::string_view language) {
    return ruleTable().byLanguage.contains(language);
}

std::vector<CodeSymbol> CodeMap::symbols(const std::vector<std::string_view>& lines,
                                         std::string_view language) {
    std::vector<CodeSymbol> out;
    for (FoundSymbol& found : scanSymbols(lines, language, {})) out.push_back(std::move(found.symbol));
    return out;
}

std::vector<CodeSymbol> CodeMap::definitions(const std::vector<std::string_view>& lines, std::string_view language,
                                             std::string_view name) {
    std::vector<CodeSymbol> out;
    if (name.empty()) return out;
    for (FoundSymbol& found : scanSymbols(lines, language, name)) {
        if (found.bodyless || found.symbol.kind == "impl" || !namesSymbol(found.symbol.name, name)) continue;
        out.push_back(std::move(found.symbol));
    }
    return out;
}

}  // namespace yelto
