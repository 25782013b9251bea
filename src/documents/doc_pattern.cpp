#include "documents/doc_pattern.h"

namespace yelto {

std::vector<RegexMatch> DocPattern::all(const RegexSubject& subject) const {
    return regex_.findAll(subject).matches;
}

std::optional<RegexMatch> DocPattern::first(const RegexSubject& subject) const {
    return regex_.findFirst(subject).match;
}

std::string DocPattern::replaced(const RegexSubject& subject, std::string_view with) const {
    return replacedMatches(subject, all(subject), with);
}

std::string DocPattern::replacedMatches(const RegexSubject& subject, const std::vector<RegexMatch>& matches,
                                        std::string_view with) {
    if (matches.empty()) return subject.slice({0, subject.units().size()});
    std::string out;
    std::size_t at = 0;
    for (const RegexMatch& m : matches) {
        out += subject.slice({at, m.range.start});
        out += with;
        at = m.range.end;
    }
    out += subject.slice({at, subject.units().size()});
    return out;
}

std::string DocPattern::replacedWithGroup(const RegexSubject& subject, std::size_t group) const {
    std::string out;
    std::size_t at = 0;
    for (const RegexMatch& m : all(subject)) {
        out += subject.slice({at, m.range.start});
        out += DocPattern::group(subject, m, group);
        at = m.range.end;
    }
    out += subject.slice({at, subject.units().size()});
    return out;
}

std::vector<std::string> DocPattern::captures(const RegexSubject& subject, const RegexMatch& match) {
    std::vector<std::string> out;
    out.reserve(match.groups.size() + 1);
    out.push_back(subject.slice(match.range));
    for (const auto& g : match.groups) out.push_back(g ? subject.slice(*g) : std::string());
    return out;
}

std::string DocPattern::group(const RegexSubject& subject, const RegexMatch& match, std::size_t i) {
    if (i == 0) return subject.slice(match.range);
    if (i > match.groups.size() || !match.groups[i - 1]) return {};
    return subject.slice(*match.groups[i - 1]);
}

std::string docSlice(const RegexSubject& subject, std::size_t start, std::size_t end) {
    return subject.slice({start, end});
}

}  // namespace yelto
