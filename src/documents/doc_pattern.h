#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/regex.h"

namespace yelto {

// One compiled expression of the document engines, with the few operations they need. A match
// that a time or stack limit stopped counts as no match: scans keep only the whole matches found
// before it.
class DocPattern {
public:
    DocPattern(std::string_view pattern, RegexFlags flags) : regex_(pattern, flags) {}

    std::vector<RegexMatch> all(const RegexSubject& subject) const;
    std::optional<RegexMatch> first(const RegexSubject& subject) const;
    bool found(const RegexSubject& subject) const { return first(subject).has_value(); }
    bool found(std::string_view text) const { return found(RegexSubject(text)); }

    // Every match replaced by `with` (taken literally).
    std::string replaced(const RegexSubject& subject, std::string_view with) const;
    std::string replaced(std::string_view text, std::string_view with) const {
        return replaced(RegexSubject(text), with);
    }

    // The given matches of subject (in order, disjoint) replaced by `with`.
    static std::string replacedMatches(const RegexSubject& subject, const std::vector<RegexMatch>& matches,
                                       std::string_view with);

    // Every match replaced by the text of its group `group`.
    std::string replacedWithGroup(const RegexSubject& subject, std::size_t group) const;

    // Index 0 the whole match, then each group; a group that took no part gives "".
    static std::vector<std::string> captures(const RegexSubject& subject, const RegexMatch& match);
    // Group i's text, "" when it took no part.
    static std::string group(const RegexSubject& subject, const RegexMatch& match, std::size_t i);

private:
    Regex regex_;
};

// The UTF-8 text of subject's units from `start` to `end`.
std::string docSlice(const RegexSubject& subject, std::size_t start, std::size_t end);

}  // namespace yelto
