// Symbols per language: one list of ICU patterns per language, tried line by line.

#include <algorithm>
#include <array>
#include <map>

#include "code/code_map.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

namespace {

constexpr std::size_t kMaxSymbolLineCharacters = 399;

constexpr std::array<std::string_view, 15> kNotSymbols = {"if",     "for",  "while",    "switch", "catch",
                                                          "return", "else", "do",       "guard",  "when",
                                                          "with",   "try",  "function", "new",    "sizeof"};

struct RuleSource {
    std::string_view kind;
    std::string_view pattern;
    // A line can match only when it holds one of these texts (none: every line is tried). A
    // literal test in front of the regex: most lines of a file define nothing.
    std::vector<std::string_view> needs;
};

struct SymbolRule {
    std::string kind;
    Regex regex;
    std::vector<std::string_view> needs;
};

using RuleList = std::vector<SymbolRule>;

RuleList compile(const std::vector<RuleSource>& sources, RegexFlags flags = RegexFlags::Multiline) {
    RuleList rules;
    for (const RuleSource& s : sources)
        rules.push_back({std::string(s.kind), Regex(s.pattern, flags), s.needs});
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
                {"func", R"(^\s*(?:async\s+)?def\s+([A-Za-z_]\w*))", {"def"}},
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
                 R"(^\s+(?:public\s+|private\s+|protected\s+|static\s+|async\s+)*([A-Za-z_$][\w$]*)\s*\([^)]*\)\s*(?::\s*[^{]+)?\{)",
                 {"("}},
            }),
            {"js", "ts", "vue", "svelte", "php"});
        add(compile({
                {"func", R"(^func\s+(?:\([^)]*\)\s*)?([A-Za-z_]\w*))", {"func"}},
                {"type", R"(^type\s+([A-Za-z_]\w*))", {"type"}},
            }),
            {"go"});
        add(compile({
                {"func",
                 R"(^\s*(?:pub(?:\([^)]*\))?\s+)?(?:async\s+)?(?:unsafe\s+)?fn\s+([A-Za-z_]\w*))",
                 {"fn"}},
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
                {"func", R"(^\s*def\s+(?:self\.)?([A-Za-z_]\w*[?!]?))", {"def"}},
            }),
            {"ruby"});
        add(compile({{"heading", R"(^#{1,4}\s+(.+?)\s*$)", {"#"}}}), {"markdown"});
        add(compile({
                {"type",
                 R"(^\s*(?:typedef\s+)?(?:struct|enum|union|class)\s+([A-Za-z_]\w*))",
                 {"struct", "enum", "union", "class"}},
                {"func",
                 R"(^[A-Za-z_][\w\s\*&:<>,]*?\b([A-Za-z_]\w*)\s*\([^;]*\)\s*(?:const\s*)?\{?\s*$)",
                 {"("}},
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

    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string_view line = lines[n];
        if (tooLong(line)) continue;
        const std::string folded = foldNeeds ? lowerASCII(line) : std::string();
        const std::string_view probe = foldNeeds ? std::string_view(folded) : line;
        std::optional<RegexSubject> subject;
        for (const SymbolRule& rule : rules) {
            if (!holdsAny(probe, rule.needs)) continue;
            if (!subject) subject.emplace(line);
            const RegexFirst first = rule.regex.findFirst(*subject);
            if (!first.match) continue;
            std::string name;
            for (const std::optional<RegexRange>& group : first.match->groups) {
                if (!group) continue;
                name = subject->slice(*group);
                break;
            }
            if (name.empty() || isNotSymbol(name)) continue;
            out.push_back({std::move(name), rule.kind, static_cast<std::int64_t>(n + 1)});
            break;
        }
    }
    return out;
}

}  // namespace yelto
