#include "text/qualified_names.h"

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
        return declaresOwner(text, owner) && definesMember(text, member);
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
