#include "text/regex.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <algorithm>
#include <limits>

#include "core/error.h"

namespace yelto {

namespace {

uint32_t icuFlags(RegexFlags f) {
    uint32_t out = 0;
    if (hasFlag(f, RegexFlags::CaseInsensitive)) out |= UREGEX_CASE_INSENSITIVE;
    if (hasFlag(f, RegexFlags::Multiline)) out |= UREGEX_MULTILINE;
    if (hasFlag(f, RegexFlags::DotAll)) out |= UREGEX_DOTALL;
    if (hasFlag(f, RegexFlags::Comments)) out |= UREGEX_COMMENTS;
    if (hasFlag(f, RegexFlags::UnicodeWordBoundaries)) out |= UREGEX_UWORD;
    if (hasFlag(f, RegexFlags::Literal)) out |= UREGEX_LITERAL;
    if (hasFlag(f, RegexFlags::UnixLines)) out |= UREGEX_UNIX_LINES;
    return out;
}

RegexStatus limitStatus(UErrorCode status) {
    if (status == U_REGEX_TIME_OUT) return RegexStatus::TimedOut;
    if (status == U_REGEX_STACK_OVERFLOW) return RegexStatus::StackOverflow;
    throw YeltoError::failed(std::string("regular expression match failed: ") + u_errorName(status));
}

using UTextPtr = std::unique_ptr<UText, decltype(&utext_close)>;

// A matcher of its own over the subject's units, with the limits set.
struct Scanner {
    UTextPtr input{nullptr, &utext_close};
    std::unique_ptr<icu::RegexMatcher> matcher;
};

Scanner makeScanner(const icu::RegexPattern& pattern, const RegexLimits& limits,
                    const RegexSubject& subject) {
    const std::u16string& units = subject.units();
    if (units.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        throw YeltoError::failed("text too large for a regular expression");
    }
    Scanner s;
    UErrorCode status = U_ZERO_ERROR;
    s.input.reset(utext_openUChars(nullptr, units.data(), static_cast<int64_t>(units.size()), &status));
    if (U_FAILURE(status)) throw YeltoError::failed("regular expression input failed");
    s.matcher.reset(pattern.matcher(status));
    if (U_FAILURE(status)) throw YeltoError::failed("regular expression matcher failed");
    s.matcher->reset(s.input.get());
    if (limits.timeLimit > 0) s.matcher->setTimeLimit(limits.timeLimit, status);
    if (limits.stackLimit > 0) s.matcher->setStackLimit(limits.stackLimit, status);
    if (U_FAILURE(status)) throw YeltoError::failed("regular expression limits failed");
    return s;
}

std::optional<RegexRange> groupRange(icu::RegexMatcher& m, int32_t group) {
    UErrorCode status = U_ZERO_ERROR;
    const int64_t start = m.start64(group, status);
    const int64_t end = m.end64(group, status);
    if (U_FAILURE(status) || start < 0) return std::nullopt;
    return RegexRange{static_cast<std::size_t>(start), static_cast<std::size_t>(end)};
}

RegexMatch currentMatch(icu::RegexMatcher& m, const RegexSubject& subject, std::size_t groupCount,
                        bool groups, bool utf8Ranges) {
    RegexMatch match;
    match.range = *groupRange(m, 0);
    if (groups) {
        match.groups.reserve(groupCount);
        for (std::size_t g = 1; g <= groupCount; ++g)
            match.groups.push_back(groupRange(m, static_cast<int32_t>(g)));
    }
    if (utf8Ranges) {
        match.utf8Range = subject.toUTF8(match.range);
        match.utf8Groups.reserve(match.groups.size());
        for (const auto& g : match.groups) {
            match.utf8Groups.push_back(g ? std::optional(subject.toUTF8(*g)) : std::nullopt);
        }
    }
    return match;
}

}  // namespace

std::string RegexSubject::slice(RegexRange r) const {
    const std::u16string& u = text_.units();
    const std::size_t start = std::min(r.start, u.size());
    const std::size_t end = std::min(std::max(r.end, start), u.size());
    return Unicode::toUTF8(std::u16string_view(u).substr(start, end - start));
}

Regex::Regex(std::string_view pattern, RegexFlags flags, RegexLimits limits)
    : pattern_(pattern), flags_(flags), limits_(limits) {
    const std::u16string units = Unicode::toUTF16(pattern);
    const icu::UnicodeString source(false, units.data(), static_cast<int32_t>(units.size()));
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(source, icuFlags(flags), parseError, status));
    if (U_FAILURE(status)) {
        throw YeltoError::usage("invalid regular expression \"" + pattern_ + "\": " + u_errorName(status) +
                                " at offset " + std::to_string(parseError.offset));
    }
    const std::unique_ptr<icu::RegexMatcher> probe(compiled->matcher(status));
    if (U_FAILURE(status)) throw YeltoError::failed("regular expression matcher failed");
    groupCount_ = static_cast<std::size_t>(probe->groupCount());
    compiled_ = std::move(compiled);
}

std::optional<std::size_t> Regex::groupNumber(std::string_view name) const {
    UErrorCode status = U_ZERO_ERROR;
    const std::u16string units = Unicode::toUTF16(name);
    const icu::UnicodeString key(false, units.data(), static_cast<int32_t>(units.size()));
    const int32_t number = compiled_->groupNumberFromName(key, status);
    if (U_FAILURE(status) || number < 1) return std::nullopt;
    return static_cast<std::size_t>(number);
}

RegexScan Regex::findAll(const RegexSubject& subject, const RegexFindOptions& options,
                         std::size_t from) const {
    RegexScan scan;
    if (from > subject.units().size()) return scan;
    Scanner s = makeScanner(*compiled_, limits_, subject);
    icu::RegexMatcher& m = *s.matcher;
    UErrorCode status = U_ZERO_ERROR;
    bool found = m.find(static_cast<int64_t>(from), status);
    while (true) {
        if (U_FAILURE(status)) {
            scan.status = limitStatus(status);
            break;
        }
        if (!found) break;
        scan.matches.push_back(currentMatch(m, subject, groupCount_, options.groups, options.utf8Ranges));
        if (options.maxMatches && scan.matches.size() >= options.maxMatches) break;
        // find() continues after the previous match and steps past empty matches itself.
        found = m.find(status);
    }
    return scan;
}

RegexScan Regex::findInWindows(const RegexSubject& subject, std::span<const RegexRange> windows,
                               const RegexFindOptions& options) const {
    RegexScan scan;
    if (windows.empty()) return scan;
    Scanner s = makeScanner(*compiled_, limits_, subject);
    icu::RegexMatcher& m = *s.matcher;
    const std::size_t size = subject.units().size();
    for (const RegexRange& window : windows) {
        const std::size_t end = std::min(window.end, size);
        if (window.start >= end) continue;
        UErrorCode status = U_ZERO_ERROR;
        // region() resets the matcher, and with it the time limit's count.
        m.region(static_cast<int64_t>(window.start), static_cast<int64_t>(end), status);
        m.useTransparentBounds(true);
        m.useAnchoringBounds(false);
        if (U_FAILURE(status)) throw YeltoError::failed("regular expression region failed");
        bool found = m.find(status);
        while (U_SUCCESS(status) && found) {
            scan.matches.push_back(currentMatch(m, subject, groupCount_, options.groups, options.utf8Ranges));
            if (options.maxMatches && scan.matches.size() >= options.maxMatches) return scan;
            found = m.find(status);
        }
        if (U_FAILURE(status) && scan.status == RegexStatus::Complete) scan.status = limitStatus(status);
    }
    return scan;
}

RegexScan Regex::findAll(std::string_view text, const RegexFindOptions& options) const {
    return findAll(RegexSubject(text), options);
}

RegexFirst Regex::findFirst(const RegexSubject& subject, std::size_t from, bool utf8Ranges) const {
    RegexFirst first;
    if (from > subject.units().size()) return first;
    Scanner s = makeScanner(*compiled_, limits_, subject);
    UErrorCode status = U_ZERO_ERROR;
    const bool found = s.matcher->find(static_cast<int64_t>(from), status);
    if (U_FAILURE(status)) {
        first.status = limitStatus(status);
    } else if (found) {
        first.match = currentMatch(*s.matcher, subject, groupCount_, true, utf8Ranges);
    }
    return first;
}

std::optional<bool> Regex::matchesWhole(const RegexSubject& subject) const {
    Scanner s = makeScanner(*compiled_, limits_, subject);
    UErrorCode status = U_ZERO_ERROR;
    const bool yes = s.matcher->matches(status);
    if (U_FAILURE(status)) {
        limitStatus(status);
        return std::nullopt;
    }
    return yes;
}

std::optional<bool> Regex::contains(const RegexSubject& subject) const {
    const RegexFirst first = findFirst(subject);
    if (first.status != RegexStatus::Complete) return std::nullopt;
    return first.match.has_value();
}

std::optional<bool> Regex::contains(std::string_view text) const { return contains(RegexSubject(text)); }

std::optional<std::string> Regex::replaceAll(const RegexSubject& subject,
                                             std::string_view replacement) const {
    Scanner s = makeScanner(*compiled_, limits_, subject);
    const std::u16string rep = Unicode::toUTF16(replacement);
    const icu::UnicodeString repString(false, rep.data(), static_cast<int32_t>(rep.size()));
    // ICU's own replaceAll drops a time-out or stack overflow and returns the text as if complete,
    // so the scan is done here with the status checked on every step.
    icu::RegexMatcher& m = *s.matcher;
    icu::UnicodeString out;
    UErrorCode status = U_ZERO_ERROR;
    while (m.find(status) && U_SUCCESS(status)) {
        m.appendReplacement(out, repString, status);
        if (U_FAILURE(status)) {
            throw YeltoError::usage("invalid regular expression replacement \"" + std::string(replacement) +
                                    "\": " + u_errorName(status));
        }
    }
    if (U_FAILURE(status)) {
        limitStatus(status);
        return std::nullopt;
    }
    m.appendTail(out);
    return Unicode::toUTF8(std::u16string_view(out.getBuffer(), static_cast<std::size_t>(out.length())));
}

std::string regexEscaped(std::string_view text) {
    static constexpr std::string_view kMeta = "\\^$.|?*+()[]{}-#&~/ ";
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        if (kMeta.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace yelto
