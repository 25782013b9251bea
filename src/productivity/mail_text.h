#pragma once

// Pieces shared by the mail readers and rules: every pattern is compiled once with time and
// stack limits, and a scan that hits a limit counts as no match.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "text/regex.h"
#include "text/unicode.h"

namespace yelto::MailText {

inline constexpr RegexLimits kLimits{.timeLimit = 250, .stackLimit = 1 << 20};

// A case-insensitive pattern as the rules use them.
inline Regex rule(std::string_view pattern) { return Regex(pattern, RegexFlags::CaseInsensitive, kLimits); }
inline Regex exact(std::string_view pattern) { return Regex(pattern, RegexFlags::None, kLimits); }

inline bool found(const Regex& pattern, const RegexSubject& subject) {
    return pattern.contains(subject).value_or(false);
}
inline bool found(const Regex& pattern, std::string_view text) { return found(pattern, RegexSubject(text)); }

// A case-insensitive pattern and literals one of which every match holds, compared case-folded
// (the engine matches literals by full case folding, so a match's folding is in the text's):
// the pattern runs only on a text whose folding holds one of them.
class Rule {
public:
    Rule(std::string_view pattern, std::initializer_list<std::string_view> literals)
        : source_(pattern), pattern_(rule(pattern)) {
        for (std::string_view literal : literals) needles_.push_back(Unicode::foldCase(literal));
        const std::lock_guard<std::mutex> lock(registryMutex());
        registry().push_back(this);
    }
    Rule(const Rule&) = delete;
    Rule& operator=(const Rule&) = delete;

    // Every rule made so far (they live as statics), so tests can hold each to its pattern.
    static std::vector<const Rule*> all() {
        const std::lock_guard<std::mutex> lock(registryMutex());
        return registry();
    }
    const std::string& source() const { return source_; }
    const Regex& pattern() const { return pattern_; }
    // Whether the text whose case folding is `folded` may match.
    bool mayMatch(std::string_view folded) const {
        for (const std::string& needle : needles_)
            if (folded.find(needle) != std::string_view::npos) return true;
        return false;
    }
    bool found(const RegexSubject& subject, std::string_view folded) const {
        return mayMatch(folded) && MailText::found(pattern_, subject);
    }

private:
    static std::vector<const Rule*>& registry() {
        static std::vector<const Rule*> rules;
        return rules;
    }
    static std::mutex& registryMutex() {
        static std::mutex mutex;
        return mutex;
    }

    std::string source_;
    Regex pattern_;
    std::vector<std::string> needles_;
};

inline bool isLineBreak(char32_t c) {
    return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x85 || c == 0x2028 || c == 0x2029;
}
inline std::string_view trimLineBreaks(std::string_view text) { return Unicode::trimCodePoints(text, isLineBreak); }

inline bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
inline bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace yelto::MailText
