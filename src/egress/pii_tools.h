#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/args.h"
#include "core/engines.h"
#include "core/tool.h"
#include "egress/guard_kit.h"
#include "privacy/pii_scanner.h"
#include "text/regex.h"

namespace yelto::PIIScan {

// Kind word -> number of values, in plain string order of the kind words.
using Counts = std::map<std::string, int>;

struct FileCounts {
    Counts counts;
    // False when a pattern stopped at the regex limits: the counts are a lower bound only.
    bool complete = true;
};

// Two half-open ranges overlap when they share a unit; adjacent or empty ranges do not.
bool overlaps(RegexRange a, RegexRange b);
// Whether range overlaps one of the scanner matches, sorted by start.
bool overlapsAny(const std::vector<PIIMatch>& sorted, RegexRange range);

// The counted kind word of a scanner match: "foreign" for a resident number whose seventh digit
// is 5 to 8, else the kind's raw word.
std::string kindWord(const PIIMatch& match);

// The two fallback name patterns of countText, in order, with their PIIWindows lists.
std::vector<GuardKit::WindowedRegex> fallbackNamePatterns();

// The personal-data counts of one text: scanner matches (cards only when they pass the card
// check), extra hits and detected names that overlap no scanner match, and one fallback name.
FileCounts countText(std::string_view text, const NameDetector* names);

// "상", "중" or "하" for one file's counts.
std::string grade(const Counts& counts);

}  // namespace yelto::PIIScan

namespace yelto::PIIScrub {

// The copy's path: "scrubbed" before the last extension ("a.tar.gz" -> "a.tar.scrubbed.gz").
std::filesystem::path copyPath(const std::filesystem::path& source);

// The text without the lines that reveal school, origin, family, gender, age or photo: fixed
// rules first, then the lines the model names, except those about career and skills.
std::string blind(const GuardKit& kit, std::string_view text);

// The body of pii_scrub.
MCPToolResult scrub(const GuardKit& kit, const Args& args);

}  // namespace yelto::PIIScrub
