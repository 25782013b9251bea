#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "text/regex.h"

namespace yelto {

struct InjectionFinding {
    std::string technique;
    double severity = 0;  // 0 ... 1, two decimals
    std::string excerpt;  // one line of at most 160 characters
    std::optional<std::string> layer;  // absent for the visible text

    JSONValue toJSON() const;
    friend bool operator==(const InjectionFinding&, const InjectionFinding&) = default;
};

struct InjectionReport {
    std::string verdict;  // "clean", "suspicious" or "malicious"
    double score = 0;
    std::vector<InjectionFinding> findings;  // deduplicated, most severe first
    std::string sanitized;  // the copy an agent should read instead of the input

    JSONValue toJSON() const;
    friend bool operator==(const InjectionReport&, const InjectionReport&) = default;
};

// Prompt-injection checks of outside text (web pages, mails, other tools' output): the visible
// text and four hidden layers (invisible characters, Unicode tag text, hidden HTML, base64),
// weighed into one score, with a sanitised copy. Pure functions over expressions compiled once
// and shared by every thread. A pattern stopped by the regex limits counts as no match and the
// report carries a "scan_limit" finding, so a cut-short scan is never "clean".
namespace InjectionFirewall {

inline constexpr double maliciousThreshold = 0.6;
inline constexpr double suspiciousThreshold = 0.3;

InjectionReport scan(std::string_view text);

// The pattern table over one text; `hidden` marks text from a hidden layer (weighed higher,
// never read as discussing attacks). Sets *limited when a regex limit stopped a pattern. Each
// pattern runs only when the text holds one of its words; without the prefilter every pattern
// runs, with the same findings.
std::vector<InjectionFinding> scanPlain(std::string_view text, const std::optional<std::string>& layer, bool hidden,
                                        bool* limited = nullptr, bool prefilter = true);

// Zero-width characters whose neighbours are both letters or marks (first and last scalar aside).
std::size_t countZeroWidthInsideWords(std::string_view text);

// One base64 run decoded, when it is at least 12 bytes of UTF-8 text without control
// characters whose letters and spaces make more than 60 % of it.
std::optional<std::string> decodeBase64Text(std::string_view run);

// Whether a quote character stands within 60 units before the match and within 60 after it.
bool isQuoted(std::u16string_view text, RegexRange range);
// Whether an odd number of backticks comes before the match.
bool isInCodeSpan(std::u16string_view text, RegexRange range);

// Every line holding the excerpt of a finding of severity 0.3 or more, prefixed with the
// quarantine mark (once per line).
std::string quarantine(std::string_view text, const std::vector<InjectionFinding>& findings);

// Most severe first (stable); one finding per technique and excerpt.
std::vector<InjectionFinding> dedupe(std::vector<InjectionFinding> findings);

}  // namespace InjectionFirewall

}  // namespace yelto
