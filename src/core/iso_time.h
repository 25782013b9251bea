#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace yelto::ISOTime {

// A point in time: seconds since the Unix epoch and the nanoseconds past them.
struct Instant {
    std::int64_t seconds = 0;
    std::uint32_t nanos = 0;

    friend auto operator<=>(const Instant&, const Instant&) = default;
    friend bool operator==(const Instant&, const Instant&) = default;
};

// An internet date-time: "yyyy-MM-ddTHH:mm:ss", an optional fraction of one or more digits,
// then "Z" or "±hh:mm". A text of exactly ten bytes is a bare date and means its midnight in
// UTC. Calendar fields are checked (no 31 April, no hour 24); nothing when the text is not one.
std::optional<Instant> parse(std::string_view text);

// "yyyy-MM-ddTHH:mm:ssZ" of a Unix time, in UTC.
std::string utcSeconds(std::int64_t unixSeconds);

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);
void civilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day);

}  // namespace yelto::ISOTime
