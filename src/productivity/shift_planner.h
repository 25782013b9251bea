#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace yelto::ShiftPlanner {

// The planning document: people, shifts to fill and optional limits.
struct Block {
    std::string day, from, to;
};

struct Choice {
    std::string day, shift;
};

struct Person {
    std::string name;
    std::vector<std::string> skills;
    std::optional<double> maxHoursWeek, minHoursWeek;
    std::vector<Block> unavailable;
    std::vector<Choice> prefer, avoid;
};

struct Shift {
    std::string id, day, start, end;
    std::int64_t need = 0;
    std::vector<std::string> skills;
};

struct Rules {
    std::optional<double> minRestHours, maxHoursWeek, fairnessWeight, fairness;
    std::optional<std::int64_t> maxConsecutiveDays;
};

struct Input {
    std::vector<Person> staff;
    std::vector<Shift> shifts;
    Rules rules;
};

// Strict reading of the document: exact keys and kinds, null as absent, unknown keys ignored.
// Any mismatch is the usage error "staff, shifts, rules 형식을 확인하세요.".
Input decode(std::string_view text);

// Weekday names are days 0 … 6; a date YYYY-MM-DD is 700003 plus its days since 1970-01-01 on
// the proleptic Gregorian calendar, so every day number mod 7 is its weekday (Monday 0).
std::int64_t dayNumber(std::string_view text);

// The half-open minute range of a stretch that begins on `day`; an end at or before the start
// runs into the next day.
struct MinuteRange {
    std::int64_t lower = 0, upper = 0;
    friend bool operator==(const MinuteRange&, const MinuteRange&) = default;
};
MinuteRange interval(std::int64_t day, std::string_view start, std::string_view end);

// The soft score of one person, or the sum over everyone in a report. Lower is better.
struct Score {
    double preferences = 0, minimumHours = 0, split = 0, hours = 0, nights = 0, weekends = 0;
    double total() const { return preferences + minimumHours + split + hours + nights + weekends; }
    friend bool operator==(const Score&, const Score&) = default;
};

struct Assignment {
    std::string name, day, shift, start, end;
    friend bool operator==(const Assignment&, const Assignment&) = default;
};

struct Vacancy {
    std::string day, shift, reason;
    std::int64_t count = 0;
    friend bool operator==(const Vacancy&, const Vacancy&) = default;
};

struct Report {
    std::vector<Assignment> assignments;
    std::map<std::string, double> hours;
    std::vector<std::string> violations;
    Score softScore;
    std::vector<Vacancy> unfilled;
    std::string summary;
    std::string csv;
};

// The report with snake_case keys; person names stay as they are.
JSONValue toJSON(const Report& report);

// Why a person may not work a list of shifts, first met in walk order.
enum class Reason : std::uint8_t { none, skills, unavailable, overlap, rest, consecutive, weeklyHours };
std::string_view reasonText(Reason reason);

struct Check {
    Reason reason = Reason::none;
    Score score;
    std::int64_t minutes = 0;
};

struct Job {
    std::size_t shift = 0;  // index into the input's shifts
    std::int64_t start = 0, end = 0;
};

// Jobs in start order; a person and a job are referred to by index.
class Solver {
public:
    static constexpr std::size_t kNoJob = static_cast<std::size_t>(-1);
    // Most staff × shifts pairs one plan may hold (a reason and a cost are kept per pair).
    static constexpr std::uint64_t kMaxPairs = 4'000'000;

    explicit Solver(Input input);

    // Whether person p may work `jobs` (ascending), plus `extra` put in its place when given.
    Check check(std::size_t person, const std::vector<std::size_t>& jobs, std::size_t extra = kNoJob) const;
    // The seeded search within a budget of seconds, then its report.
    Report solve(double seconds, std::uint64_t seed) const;
    // The report of an assignment: one ascending list of jobs per person, in staff order.
    Report report(const std::vector<std::vector<std::size_t>>& lists) const;

    std::size_t staffCount() const { return input_.staff.size(); }
    const std::vector<Job>& jobs() const { return jobs_; }
    const std::vector<std::int64_t>& weeks() const { return weeks_; }

private:
    struct Limits {
        double capMinutes = 0;
        std::optional<double> minHoursWeek;
    };

    Reason excluded(std::size_t job, std::size_t person) const {
        return static_cast<Reason>(excluded_[jobs_[job].shift * input_.staff.size() + person]);
    }
    double preference(std::size_t job, std::size_t person) const {
        return preference_[jobs_[job].shift * input_.staff.size() + person];
    }

    Input input_;
    std::vector<Job> jobs_;
    std::vector<std::int64_t> weeks_;
    double weight_ = 1;
    std::vector<Limits> limits_;
    std::vector<std::uint8_t> excluded_;   // shift × person: a Reason
    std::vector<std::int8_t> preference_;  // shift × person: 6, −4, 2 or 0
};

// Checks seconds, reads the document, builds the solver and searches.
Report plan(std::string_view text, double seconds, std::uint64_t seed);

}  // namespace yelto::ShiftPlanner
