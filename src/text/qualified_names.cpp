#include "text/qualified_names.h"

#include <algorithm>
#include <vector>

#include "text/regex.h"

namespace yelto::QualifiedNames {

namespace {

bool isIdentifierStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isIdentifierPart(char c) { return isIdentifierStart(c) || (c >= '0' && c <= '9'); }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

bool has(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

bool found(const std::string& pattern, std::string_view text) {
    return Regex(pattern).contains(RegexSubject(text, Unicode::UTF16Offsets::none)).value_or(false);
}

// Words of a name are identifiers, so they go into a pattern as they are.
bool definesMember(std::string_view text, const std::string& member) {
    return found("(?m)\\b(?:def|func|function|fn|fun|sub|method)\\h+" + member + "\\b"
                 "|\\bself\\.(?:_{0,2})" + member + "\\h*(?::[^=\\r\\n]+)?=(?!=)"
                 "|^\\h+(?:(?:static|readonly|public|private|protected|final|const|let|var|val)\\h+)*" + member +
                 "\\h*(?::[^=\\r\\n]+)?=(?!=)"
                 // A declaration "type member(…)", never a call on an object ("x.member(", "p->member(").
                 "|(?<![.\\w>])" + member + "\\h*\\([^;\\r\\n]*\\)?\\h*(?:const\\h*)?(?:noexcept\\h*)?(?:override\\h*)?"
                 "(?:->[^;{\\r\\n]*)?(?:[;{]|$)"
                 "|^\\h+" + member + "\\h+[\\w*\\[\\]().]+(?:\\h+`[^`]*`)?\\h*(?://.*)?$",
                 text);
}

// The bodies the text gives the owner: the indented lines after "class Owner:", or the text
// between the braces after "class Owner … {", "impl Trait for Owner {" or "extension Owner {".
std::vector<std::string_view> ownerBodies(std::string_view text, std::string_view owner) {
    const auto opener = [](std::string_view name) {
        return Regex("(?m)^(\\h*)(?:[\\w@\\h]*?\\b)?(?:(?:class|struct|enum(?:\\h+class)?|interface|union|trait|"
                     "protocol|actor|object|record|extension)\\h+(?:[A-Z_]+\\h+)?|impl\\b[^{\\r\\n]*?\\bfor\\h+|"
                     "impl(?:<[^>\\r\\n]*>)?\\h+)" +
                     std::string(name) + "\\b[^\\r\\n]*");
    };
    std::vector<std::string_view> bodies;
    const Regex pattern = opener(owner);
    const RegexSubject subject(text, Unicode::UTF16Offsets::kept);
    for (const RegexMatch& m : pattern.findAll(subject).matches) {
        const RegexRange line = subject.toUTF8(m.range);
        const std::size_t indent =
            m.groups[0] ? subject.toUTF8(*m.groups[0]).end - subject.toUTF8(*m.groups[0]).start : 0;
        std::string_view head = text.substr(line.start, line.end - line.start);
        if (const std::size_t hash = head.find(" #"); hash != std::string_view::npos) head = head.substr(0, hash);
        while (!head.empty() && (head.back() == ' ' || head.back() == '\t' || head.back() == '\r')) head.remove_suffix(1);
        if (head.ends_with(':')) {
            // Python: the lines indented deeper than the declaration.
            std::size_t end = line.end;
            for (std::size_t at = line.end; at < text.size();) {
                const std::size_t rowStart = at + 1;
                const std::size_t rowEnd = std::min(text.find('\n', rowStart), text.size());
                const std::string_view row = text.substr(rowStart, rowEnd - rowStart);
                const std::size_t lead = row.find_first_not_of(" \t\r");
                if (lead != std::string_view::npos && lead <= indent) break;
                end = rowEnd;
                at = rowEnd;
            }
            bodies.push_back(text.substr(line.end, end - line.end));
            continue;
        }
        const std::size_t open = text.find('{', line.start);
        if (open == std::string_view::npos || open > line.end + 200) continue;
        int depth = 0;
        for (std::size_t i = open; i < text.size(); ++i) {
            if (text[i] == '{') {
                ++depth;
            } else if (text[i] == '}' && --depth == 0) {
                bodies.push_back(text.substr(open + 1, i - open - 1));
                break;
            }
        }
    }
    return bodies;
}

}  // namespace

std::optional<Name> parse(std::string_view written) {
    if (written.ends_with("()")) written.remove_suffix(2);
    std::vector<std::string> parts;
    bool scoped = false;
    std::size_t at = 0;
    while (at < written.size()) {
        if (!isIdentifierStart(written[at])) return std::nullopt;
        std::size_t end = at;
        while (end < written.size() && isIdentifierPart(written[end])) ++end;
        parts.emplace_back(written.substr(at, end - at));
        if (end == written.size()) break;
        if (written[end] == '.') {
            at = end + 1;
        } else if (written.substr(end, 2) == "::") {
            scoped = true;
            at = end + 2;
        } else {
            return std::nullopt;
        }
        if (at == written.size()) return std::nullopt;
    }
    if (parts.size() < 2) return std::nullopt;
    Name name;
    name.member = parts.back();
    std::size_t modules = parts.size() - 1;
    if (scoped || isUpper(parts[parts.size() - 2].front())) {
        name.owner = parts[parts.size() - 2];
        --modules;
    }
    name.modules.assign(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(modules));
    return name;
}

bool declaresOwner(std::string_view text, std::string_view owner) {
    if (!has(text, owner)) return false;
    return found("(?m)(?:^|[;{}])\\h*(?:(?:export|public|private|internal|open|final|abstract|sealed|data|pub|"
                 "template\\h*<[^>\\r\\n]*>)\\h+)*"
                 "(?:class|struct|enum(?:\\h+class)?|interface|type|union|namespace|trait|protocol|actor|object|"
                 "record)\\h+(?:[A-Z_]+\\h+)?" +
                     std::string(owner) + "\\b",
                 text);
}

bool definedIn(const Name& name, std::string_view path, std::string_view text) {
    const std::string& member = name.member;
    if (!has(text, member)) return false;
    if (name.owner) {
        const std::string& owner = *name.owner;
        if (!has(text, owner)) return false;
        // Members defined outside their type: Go receivers, C++ scoped definitions, prototypes.
        if (found("\\bfunc\\h*\\(\\h*(?:\\w+\\h+)?\\*?\\h*" + owner + "(?:\\[[^\\]]*\\])?\\h*\\)\\h*" + member + "\\b",
                  text) ||
            found("\\b" + owner + "(?:<[^>\\r\\n]*>)?::~?" + member + "\\b", text) ||
            found("\\b" + owner + "\\.prototype\\." + member + "\\b", text))
            return true;
        if (!declaresOwner(text, owner)) return false;
        // A member belongs to the type whose body defines it; where no body can be told apart,
        // the file's definitions stand.
        const std::vector<std::string_view> bodies = ownerBodies(text, owner);
        if (bodies.empty()) return definesMember(text, member);
        return std::any_of(bodies.begin(), bodies.end(),
                           [&](std::string_view body) { return has(body, member) && definesMember(body, member); });
    }
    if (name.modules.empty() || path.empty()) return false;
    std::string modulePath;
    for (const std::string& module : name.modules) modulePath += (modulePath.empty() ? "" : "/") + module;
    std::string_view stem = path;
    if (const std::size_t slash = stem.rfind('/'), dot = stem.rfind('.');
        dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
        stem = stem.substr(0, dot);
    const auto endsAt = [](std::string_view whole, std::string_view tail) {
        return whole == tail ||
               (whole.size() > tail.size() && whole.ends_with(tail) && whole[whole.size() - tail.size() - 1] == '/');
    };
    std::string_view folder = path.substr(0, std::min(path.rfind('/'), path.size()));
    if (path.rfind('/') == std::string_view::npos) folder = {};
    const bool atModule = endsAt(stem, modulePath) || endsAt(stem, modulePath + "/__init__") ||
                          endsAt(stem, modulePath + "/index") || (path.ends_with(".go") && endsAt(folder, modulePath));
    if (!atModule) return false;
    return found("(?m)\\b(?:def|class|func|fn|function|type|const|let|var)\\h+" + member + "\\b|^" + member +
                     "\\h*(?::[^=\\r\\n]+)?=(?!=)|\\bimport\\b[^\\r\\n]*\\b" + member + "\\b",
                 text);
}

}  // namespace yelto::QualifiedNames
