#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vision/photo_terms.h"

namespace yelto {

// A moment as seconds since 1970-01-01 UTC.
using PhotoTime = double;

// What a photo query asks for.
struct PhotoQuery {
    PhotoSearch::TermSet terms;
    std::optional<PhotoTime> from;  // inclusive
    std::optional<PhotoTime> to;    // inclusive
    std::set<int> months;           // never filled
    std::optional<std::int64_t> minFaces;
    std::optional<std::int64_t> maxFaces;
    std::vector<std::string> place;  // never filled
    std::vector<std::string> quoted;
    friend bool operator==(const PhotoQuery&, const PhotoQuery&) = default;
};

namespace PhotoSearch {

// A free Korean or English query read against the Gregorian calendar of the current time zone
// (TZ honoured): its term set, date window, face bounds and quoted phrases. Never fails.
PhotoQuery parse(std::string_view query, PhotoTime now);

// "yyyy-MM-dd'T'HH:mm:ss", the same with an offset, "yyyy-MM-dd HH:mm:ss" or "yyyy-MM-dd"; texts
// without an offset are local time. Nothing for any other text.
std::optional<PhotoTime> parseDate(const std::optional<std::string>& text);

// The groups of the first case-insensitive match of pattern in text, the whole match first and
// "" for a group that took no part; nothing when the pattern does not compile, does not match or
// a limit stopped the match.
std::optional<std::vector<std::string>> cap(std::string_view text, std::string_view pattern);

// A local calendar moment (month 1 to 12) in the current time zone.
PhotoTime localTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

}  // namespace PhotoSearch

}  // namespace yelto
