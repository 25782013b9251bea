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
                 R"(^\s*(?:pub(?:\([^)]*\))?\s+)?(?:struct|enum|trait|impl(?:<[^>]*>)?|type|mod)\s+([A-Za-z_]\w*))",
                 {"struct", "enum", "trait", "impl", "type", "mod"}},
            }),
            {"rust"});
        add(compile({
                {"type",
                 R"(^\s*(?:(?:public|private|protected|internal|abstract|final|open|data|sealed|static)\s+)*(?:class|interface|enum|object|record)\s+([A-Za-z_]\w*))",
                 {"class", "interface", "enum", "object", "record"}},
                {"func",
                 R"(^\s*(?:(?:public|private|protected|internal|static|final|override|suspend|open|synchronized|abstract)\s+)*(?:fun\s+(?:<[^>]*>\s*)?([A-Za-z_]\w*)|[\w<>\[\],\s]+\s+([A-Za-z_]\w*)\s*\([^;]*\)\s*(?:throws[^{]*)?\{))",
                 {"fun", "("}},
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
                {"type",
                 R"(^(?!\s*(?://|/?\*))\s*(?:template\s*<[^;]*>\s*)?(?:typedef\s+)?(?:struct|enum(?:\s+class|\s+struct)?|union|class)\s+(?:(?:alignas\s*\([^)]*\)|\[\[[^\]]*\]\]|[A-Z][A-Z0-9_]{2,})\s+)*([A-Za-z_]\w*)\s*(?:final\s*)?(?::(?!:)[^;]*)?(?:\{.*)?$)",
                 {"struct", "enum", "union", "class"}},
                {"type", R"(^\s*typedef\s+[^;(]*?\b([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)?;)", {"typedef"}},
                {"type", R"(^\s*typedef\s+[^;]*\(\s*\*\s*([A-Za-z_]\w*)\s*\))", {"typedef"}},
                {"type", R"(^\s*(?:template\s*<[^;]*>\s*)?using\s+([A-Za-z_]\w*)\s*=)", {"using"}},
                {"func",
                 R"(^(?!\s*(?://|/?\*|#))\s*(?:template\s*<[^;]*>\s*)?(?:\[\[[^\]]*\]\]\s*)*(?:[A-Z][A-Z0-9_]{2,}(?:\([^()]*\))?\s+)*(?!(?:return|else|case|goto|throw|new|delete|co_return|co_await|co_yield|using|namespace|typedef|if|while|for|switch|do|sizeof|public|private|protected|operator)\b)[A-Za-z_][\w:]*(?:<[^;()]*>)?(?:\s*[\*&]+\s*|\s+)(?:(?!(?:return|throw|new|delete|else|operator)\b)[A-Za-z_][\w:]*(?:<[^;()]*>)?(?:\s*[\*&]+\s*|\s+))*((?:[A-Za-z_]\w*(?:<[^;()]*>)?::)*operator\s*(?:\(\)|[^\s\w(][^\s(]*|\s+[A-Za-z_][\w:]*(?:\s*[\*&]+)?)|(?:[A-Za-z_]\w*(?:<[^;()]*>)?::)*~?[A-Za-z_]\w*)\s*\((?!\s*[&*]\s*\))(?![^;)]*(?:[A-Za-z_\]]\.[A-Za-z_]|->|<<|\{(?!\})))[^;{]*(?:;\s*|\{.*)?$)",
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

}  // namespace

bool CodeMap::isNotSymbol(std::string_view name) {
    return std::find(kNotSymbols.begin(), kNotSymbols.end(), name) != kNotSymbols.end();
}

std::vector<CodeSymbol> CodeMap::symbols(const std::vector<std::string_view>& lines,
                                         std::string_view language) {
    std::vector<CodeSymbol> out;
    const RuleTable& table = ruleTable();
    const auto found = table.byLanguage.find(language);
    if (found == table.byLanguage.end()) return out;
    const RuleList& rules = *found->second;
    const bool foldNeeds = table.caseInsensitiveNeeds(found->second);

    // Markdown's fenced code blocks hold code, not headings; C's block comments hold prose and a
    // macro's continued lines its body.
    const bool fences = language == "markdown";
    const bool cFamily = language == "c" || language == "cpp" || language == "objc";
    // Go declares several types in one "type (" block, one a line.
    const bool go = language == "go";
    bool inTypeGroup = false;
    int groupDepth = 0;  // braces open inside the group: fields of a struct are no types
    std::string_view fence;
    bool inComment = false;
    bool continued = false;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::string_view line = lines[n];
        if (line.ends_with('\r')) line.remove_suffix(1);
        // A byte-order mark is no part of the first line's text.
        if (n == 0 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
        if (cFamily) {
            const bool wasContinued = continued;
            continued = line.ends_with('\\');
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
                    if (std::string name = groupedTypeName(line); !name.empty())
                        out.push_back({std::move(name), "type", static_cast<std::int64_t>(n + 1)});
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
        const std::string folded = foldNeeds ? lowerASCII(line) : std::string();
        const std::string_view probe = foldNeeds ? std::string_view(folded) : line;
        std::optional<RegexSubject> subject;
        const std::size_t symbolsBefore = out.size();
        for (const SymbolRule& rule : rules) {
            if (!holdsAny(probe, rule.needs)) continue;
            if (!subject) subject.emplace(line);
            const RegexFirst first = rule.regex.findFirst(*subject);
            if (!first.match) continue;
            std::string name;
            std::size_t nameAt = 0;  // UTF-8 offset of the name in the line
            for (const std::optional<RegexRange>& group : first.match->groups) {
                if (!group) continue;
                name = subject->slice(*group);
                nameAt = subject->toUTF8(*group).start;
                break;
            }
            if (name.empty() || (!rule.keyed && isNotSymbol(name))) continue;
            if (!rule.keyed && madeOrReturned(line.substr(0, nameAt))) continue;
            if (cFamily && rule.kind == "func" && constructsAnObject(line, name)) continue;
            out.push_back({std::move(name), rule.kind, static_cast<std::int64_t>(n + 1)});
            break;
        }
        if (cFamily && out.size() == symbolsBefore) {
            std::string name = splitDefinition(lines, n);
            if (!name.empty() && !isNotSymbol(name))
                out.push_back({std::move(name), "func", static_cast<std::int64_t>(n + 1)});
        }
    }
    return out;
}

}  // namespace yelto
