#include "productivity/shift_planner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "core/args.h"
#include "core/cancellation.h"
#include "core/error.h"
#include "core/output.h"
#include "core/random.h"
#include "core/stable_sort.h"
#include "core/strings.h"
#include "table/table.h"
#include "table/table_io.h"
#include "text/unicode.h"

namespace yelto::ShiftPlanner {

namespace {

constexpr std::string_view kFormatText = "staff, shifts, rules 형식을 확인하세요.";
constexpr std::string_view kPeopleText = "직원 이름과 근무 규칙을 확인하세요.";
constexpr std::string_view kShiftText = "근무 날짜·ID·인원을 확인하세요.";
constexpr std::string_view kWeekdays[] = {"월", "화", "수", "목", "금", "토", "일"};

// Reading the document: any mismatch is one fixed message.
struct FormatError {};

const JSONValue::Object& object(const JSONValue& value) {
    const JSONValue::Object* members = value.objectValue();
    if (!members) throw FormatError{};
    return *members;
}

// A member that is present and not null.
const JSONValue* member(const JSONValue::Object& members, std::string_view key) {
    const auto found = members.find(key);
    if (found == members.end() || found->second.isNull()) return nullptr;
    return &found->second;
}

std::string text(const JSONValue::Object& members, std::string_view key) {
    const JSONValue* value = member(members, key);
    if (!value || !value->isString()) throw FormatError{};
    return *value->stringValue();
}

std::optional<double> number(const JSONValue::Object& members, std::string_view key) {
    const JSONValue* value = member(members, key);
    if (!value) return std::nullopt;
    if (!value->isNumber()) throw FormatError{};
    return *value->numberValue();
}

std::optional<std::int64_t> whole(const JSONValue::Object& members, std::string_view key) {
    const JSONValue* value = member(members, key);
    if (!value) return std::nullopt;
    if (!Args::isInteger(*value)) throw FormatError{};
    return static_cast<std::int64_t>(*value->numberValue());
}

const JSONValue::Array* list(const JSONValue::Object& members, std::string_view key, bool required) {
    const JSONValue* value = member(members, key);
    if (!value) {
        if (required) throw FormatError{};
        return nullptr;
    }
    if (!value->isArray()) throw FormatError{};
    return value->arrayValue();
}

std::vector<std::string> texts(const JSONValue::Object& members, std::string_view key) {
    std::vector<std::string> out;
    if (const JSONValue::Array* items = list(members, key, false)) {
        out.reserve(items->size());
        for (const JSONValue& item : *items) {
            if (!item.isString()) throw FormatError{};
            out.push_back(*item.stringValue());
        }
    }
    return out;
}

std::vector<Choice> choices(const JSONValue::Object& members, std::string_view key) {
    std::vector<Choice> out;
    if (const JSONValue::Array* items = list(members, key, false))
        for (const JSONValue& item : *items) {
            const JSONValue::Object& c = object(item);
            out.push_back({text(c, "day"), text(c, "shift")});
        }
    return out;
}

Person person(const JSONValue& value) {
    const JSONValue::Object& members = object(value);
    Person p;
    p.name = text(members, "name");
    p.skills = texts(members, "skills");
    p.maxHoursWeek = number(members, "maxHoursWeek");
    p.minHoursWeek = number(members, "minHoursWeek");
    if (const JSONValue::Array* blocks = list(members, "unavailable", false))
        for (const JSONValue& item : *blocks) {
            const JSONValue::Object& b = object(item);
            p.unavailable.push_back({text(b, "day"), text(b, "from"), text(b, "to")});
        }
    p.prefer = choices(members, "prefer");
    p.avoid = choices(members, "avoid");
    return p;
}

Shift shift(const JSONValue& value) {
    const JSONValue::Object& members = object(value);
    Shift s;
    s.id = text(members, "id");
    s.day = text(members, "day");
    s.start = text(members, "start");
    s.end = text(members, "end");
    const std::optional<std::int64_t> need = whole(members, "need");
    if (!need) throw FormatError{};
    s.need = *need;
    s.skills = texts(members, "skills");
    return s;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The weekday position of a text, compared under canonical equivalence.
std::optional<std::int64_t> weekday(std::string_view text) {
    const std::string normal = Unicode::nfc(text);
    for (std::size_t i = 0; i < 7; ++i)
        if (normal == kWeekdays[i]) return static_cast<std::int64_t>(i);
    return std::nullopt;
}

std::int64_t minutesOf(std::string_view text) {
    const auto fail = [&] { return YeltoError::usage("시간을 확인하세요: " + std::string(text)); };
    if (text.size() != 5 || text[2] != ':') throw fail();
    const std::optional<std::int64_t> hour = Strings::parseInteger(text.substr(0, 2));
    const std::optional<std::int64_t> minute = Strings::parseInteger(text.substr(3, 2));
    if (!hour || !minute || *hour < 0 || *hour > 23 || *minute < 0 || *minute > 59) throw fail();
    return *hour * 60 + *minute;
}

bool overlaps(std::int64_t aStart, std::int64_t aEnd, std::int64_t bStart, std::int64_t bEnd) {
    return aStart < bEnd && bStart < aEnd;
}

void throwIfCancelled() {
    if (CancellationToken::currentIsCancelled()) throw YeltoError::failed("취소되었습니다.");
}

std::int64_t dayOf(std::int64_t minute) { return minute / 1440; }

}  // namespace

Input decode(std::string_view text) {
    try {
        const std::optional<JSONValue> document = parseJSON(text);
        if (!document) throw FormatError{};
        const JSONValue::Object& members = object(*document);
        Input input;
        for (const JSONValue& item : *list(members, "staff", true)) input.staff.push_back(person(item));
        for (const JSONValue& item : *list(members, "shifts", true)) input.shifts.push_back(shift(item));
        if (const JSONValue* rules = member(members, "rules")) {
            const JSONValue::Object& r = object(*rules);
            input.rules.minRestHours = number(r, "minRestHours");
            input.rules.maxHoursWeek = number(r, "maxHoursWeek");
            input.rules.fairnessWeight = number(r, "fairnessWeight");
            input.rules.fairness = number(r, "fairness");
            input.rules.maxConsecutiveDays = whole(r, "maxConsecutiveDays");
        }
        return input;
    } catch (const FormatError&) {
        throw YeltoError::usage(std::string(kFormatText));
    }
}

std::int64_t dayNumber(std::string_view text) {
    if (const std::optional<std::int64_t> position = weekday(text)) return *position;
    const auto fail = [&] { return YeltoError::usage("날짜를 확인하세요: " + std::string(text)); };
    // Exactly "YYYY-MM-DD": a 10-byte text whose pieces between "-" are 4, 2 and 2 long.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') throw fail();
    const std::optional<std::int64_t> year = Strings::parseInteger(text.substr(0, 4));
    const std::optional<std::int64_t> month = Strings::parseInteger(text.substr(5, 2));
    const std::optional<std::int64_t> day = Strings::parseInteger(text.substr(8, 2));
    if (!year || !month || !day || *year < 1 || *month < 1 || *month > 12 || *day < 1) throw fail();
    static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const std::int64_t last = kMonthDays[*month - 1] + (*month == 2 && leap(*year) ? 1 : 0);
    if (*day > last) throw fail();
    // Dates are counted on the proleptic Gregorian calendar throughout (the platform switched to
    // Julian days before 1582-10-15). Days before the middle of year 53 would have a negative
    // number, which the weekday arithmetic cannot take: they are refused like any bad date.
    const std::int64_t number = 700003 + daysFromCivil(*year, *month, *day);
    if (number < 0) throw fail();
    return number;
}

MinuteRange interval(std::int64_t day, std::string_view start, std::string_view end) {
    const std::int64_t s = minutesOf(start);
    const std::int64_t e = end == "24:00" ? 1440 : minutesOf(end);
    return {day * 1440 + s, day * 1440 + e + (s >= e ? 1440 : 0)};
}

std::string_view reasonText(Reason reason) {
    switch (reason) {
    case Reason::none: return "";
    case Reason::skills: return "필수 기술 부족";
    case Reason::unavailable: return "근무 불가 시간";
    case Reason::overlap: return "근무 중복";
    case Reason::rest: return "휴식 시간 부족";
    case Reason::consecutive: return "연속 근무일 초과";
    case Reason::weeklyHours: return "주간 시간 초과";
    }
    return "";
}

Solver::Solver(Input input) : input_(std::move(input)) {
    const Rules& rules = input_.rules;
    weight_ = rules.fairnessWeight ? *rules.fairnessWeight : rules.fairness ? *rules.fairness : 1.0;

    // People and rules.
    {
        std::set<std::string> names;
        for (const Person& p : input_.staff) {
            if (p.name.empty() || !names.insert(Unicode::nfc(p.name)).second) throw YeltoError::usage(std::string(kPeopleText));
            if ((p.maxHoursWeek && *p.maxHoursWeek < 0) || (p.minHoursWeek && *p.minHoursWeek < 0))
                throw YeltoError::usage(std::string(kPeopleText));
        }
        if (weight_ < 0 || (rules.minRestHours && *rules.minRestHours < 0) ||
            (rules.maxHoursWeek && *rules.maxHoursWeek < 0) ||
            (rules.maxConsecutiveDays && *rules.maxConsecutiveDays < 0))
            throw YeltoError::usage(std::string(kPeopleText));
    }

    const std::size_t people = input_.staff.size();
    const std::size_t shifts = input_.shifts.size();
    // A reason and a cost are kept for every pair; a plan beyond this many pairs is refused
    // rather than allowed to take the machine's memory.
    if (static_cast<unsigned __int128>(people) * shifts > kMaxPairs) throw YeltoError::usage(std::string(kShiftText));
    excluded_.assign(people * shifts, static_cast<std::uint8_t>(Reason::none));
    preference_.assign(people * shifts, 0);

    // Texts compare under canonical equivalence: normalise the people's once.
    std::vector<std::vector<std::string>> skills(people);
    struct NormalChoice {
        std::string day, shift;
    };
    std::vector<std::vector<NormalChoice>> prefers(people), avoids(people);
    for (std::size_t p = 0; p < people; ++p) {
        const Person& person = input_.staff[p];
        for (const std::string& skill : person.skills) skills[p].push_back(Unicode::nfc(skill));
        std::sort(skills[p].begin(), skills[p].end());
        for (const Choice& c : person.prefer) prefers[p].push_back({Unicode::nfc(c.day), Unicode::nfc(c.shift)});
        for (const Choice& c : person.avoid) avoids[p].push_back({Unicode::nfc(c.day), Unicode::nfc(c.shift)});
    }

    std::int64_t totalNeed = 0;
    std::set<std::pair<std::string, std::string>> seen;
    std::optional<bool> weekdayRoster;
    jobs_.reserve(shifts);
    for (std::size_t s = 0; s < shifts; ++s) {
        throwIfCancelled();
        const Shift& shift = input_.shifts[s];
        const std::string day = Unicode::nfc(shift.day);
        const std::string id = Unicode::nfc(shift.id);
        const bool named = weekday(day).has_value();
        if (!weekdayRoster) weekdayRoster = named;
        if (shift.need < 1 || shift.need > std::numeric_limits<std::int64_t>::max() - totalNeed || id.empty() ||
            !seen.emplace(day, id).second || named != *weekdayRoster)
            throw YeltoError::usage(std::string(kShiftText));
        totalNeed += shift.need;
        const std::int64_t n = dayNumber(shift.day);
        const MinuteRange time = interval(n, shift.start, shift.end);
        const std::string_view weekdayName = kWeekdays[n % 7];

        std::vector<std::string> needed;
        for (const std::string& skill : shift.skills) needed.push_back(Unicode::nfc(skill));

        for (std::size_t p = 0; p < people; ++p) {
            const Person& person = input_.staff[p];
            bool skilled = true;
            for (const std::string& skill : needed)
                if (!std::binary_search(skills[p].begin(), skills[p].end(), skill)) {
                    skilled = false;
                    break;
                }
            bool blocked = false;
            for (const Block& block : person.unavailable) {
                const std::int64_t b = dayNumber(block.day);
                if (!weekday(block.day)) {
                    const MinuteRange range = interval(b, block.from, block.to);
                    blocked = overlaps(range.lower, range.upper, time.lower, time.upper);
                } else {
                    for (const std::int64_t placed : {n - 1, n, n + 1}) {
                        if (((placed % 7) + 7) % 7 != b) continue;
                        const MinuteRange range = interval(placed, block.from, block.to);
                        if (overlaps(range.lower, range.upper, time.lower, time.upper)) {
                            blocked = true;
                            break;
                        }
                    }
                }
                if (blocked) break;
            }
            const Reason reason = !skilled ? Reason::skills : blocked ? Reason::unavailable : Reason::none;
            excluded_[s * people + p] = static_cast<std::uint8_t>(reason);

            const auto matches = [&](const std::vector<NormalChoice>& list) {
                for (const NormalChoice& c : list)
                    if (c.shift == id && (c.day == day || c.day == weekdayName)) return true;
                return false;
            };
            int cost = matches(avoids[p]) ? 6 : 0;
            if (matches(prefers[p])) cost -= 4;
            preference_[s * people + p] = static_cast<std::int8_t>(cost);
        }
        jobs_.push_back({s, time.lower, time.upper});
    }
    std::stable_sort(jobs_.begin(), jobs_.end(), [](const Job& a, const Job& b) { return a.start < b.start; });
    for (const Job& job : jobs_) {
        weeks_.push_back(job.start / 10080);
        weeks_.push_back((job.end - 1) / 10080);
    }
    std::sort(weeks_.begin(), weeks_.end());
    weeks_.erase(std::unique(weeks_.begin(), weeks_.end()), weeks_.end());

    const double ruleCap = rules.maxHoursWeek.value_or(52);
    for (const Person& person : input_.staff) {
        const double cap = person.maxHoursWeek ? std::min(ruleCap, *person.maxHoursWeek) : ruleCap;
        limits_.push_back({cap * 60, person.minHoursWeek});
    }
}

Check Solver::check(std::size_t person, const std::vector<std::size_t>& list, std::size_t extra) const {
    const Rules& rules = input_.rules;
    const Limits& limits = limits_[person];
    const std::int64_t maxRun = rules.maxConsecutiveDays.value_or(6);

    Check out;
    double preferences = 0, split = 0;
    std::int64_t worked = 0, nights = 0, weekends = 0, lastDay = -2, run = 0;
    // Minutes per week, in ascending week order (jobs come in start order).
    std::vector<std::pair<std::int64_t, std::int64_t>> perWeek;
    const Job* previous = nullptr;

    const auto fail = [&](Reason reason) {
        out.reason = reason;
        out.score.preferences = preferences;
        out.score.split = split;
        out.minutes = worked;
        return out;
    };

    std::size_t next = 0;
    bool extraPending = extra != kNoJob;
    while (next < list.size() || extraPending) {
        std::size_t index;
        if (extraPending && (next == list.size() || extra < list[next])) {
            index = extra;
            extraPending = false;
        } else {
            index = list[next++];
        }
        const Job& job = jobs_[index];
        if (const Reason reason = excluded(index, person); reason != Reason::none) return fail(reason);
        if (previous) {
            const std::int64_t gap = job.start - previous->end;
            if (gap < 0) return fail(Reason::overlap);
            const bool short_ = rules.minRestHours ? *rules.minRestHours * 60 > static_cast<double>(gap) : gap < 660;
            if (short_) return fail(Reason::rest);
            if (gap != 0 && dayOf(previous->start) == dayOf(job.start)) split += 5;
        }
        const std::int64_t first = dayOf(job.start), last = dayOf(job.end - 1);
        for (std::int64_t i = first; i <= last; ++i) {
            if (i != lastDay) {
                run = i == lastDay + 1 ? run + 1 : 1;
                if (run > maxRun) return fail(Reason::consecutive);
                lastDay = i;
            }
            const std::int64_t part = std::min((i + 1) * 1440, job.end) - std::max(i * 1440, job.start);
            const std::int64_t week = i / 7;
            if (perWeek.empty() || perWeek.back().first != week) perWeek.emplace_back(week, 0);
            perWeek.back().second += part;
            if (limits.capMinutes < static_cast<double>(perWeek.back().second)) return fail(Reason::weeklyHours);
            worked += part;
        }
        if (job.start - first * 1440 < 360 || job.end > first * 1440 + 1320) ++nights;
        preferences += preference(index, person);
        if (first % 7 >= 5 || last % 7 >= 5) ++weekends;
        previous = &job;
    }

    out.score.preferences = preferences;
    out.score.split = split;
    if (limits.minHoursWeek) {
        double missing = 0;
        std::size_t k = 0;
        for (const std::int64_t week : weeks_) {
            while (k < perWeek.size() && perWeek[k].first < week) ++k;
            const std::int64_t minutes = k < perWeek.size() && perWeek[k].first == week ? perWeek[k].second : 0;
            const double s = *limits.minHoursWeek + static_cast<double>(minutes) / -60.0;
            if (s >= 0) missing += s;
        }
        out.score.minimumHours = missing;
    }
    const double h = static_cast<double>(worked) / 480.0;
    out.score.hours = h * (h * weight_);
    out.score.nights = weight_ * static_cast<double>(nights * nights);
    out.score.weekends = weight_ * static_cast<double>(weekends * weekends);
    out.minutes = worked;
    return out;
}

namespace {

void insertSorted(std::vector<std::size_t>& list, std::size_t job) {
    list.insert(std::upper_bound(list.begin(), list.end(), job), job);
}

double sum(const std::vector<double>& values) {
    double total = 0;
    for (const double v : values) total += v;
    return total;
}

}  // namespace

Report Solver::solve(double seconds, std::uint64_t seed) const {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point begin = Clock::now();
    const std::size_t people = input_.staff.size();
    const std::size_t count = jobs_.size();

    std::vector<std::vector<std::size_t>> lists(people);
    std::vector<double> running(people);
    for (std::size_t p = 0; p < people; ++p) running[p] = check(p, {}).score.total();
    std::vector<std::int64_t> remaining(count);
    for (std::size_t j = 0; j < count; ++j) remaining[j] = input_.shifts[jobs_[j].shift].need;

    std::vector<std::pair<std::size_t, std::int64_t>> bySlack;
    bySlack.reserve(count);
    static const std::vector<std::size_t> kEmpty;
    for (std::size_t j = 0; j < count; ++j) {
        throwIfCancelled();
        std::int64_t passes = 0;
        for (std::size_t p = 0; p < people; ++p)
            if (check(p, kEmpty, j).reason == Reason::none) ++passes;
        bySlack.emplace_back(j, passes - remaining[j]);
    }
    std::stable_sort(bySlack.begin(), bySlack.end(), [](const auto& a, const auto& b) { return a.second < b.second; });

    struct Candidate {
        std::size_t person;
        double cost;
    };
    std::vector<Candidate> candidates;
    const auto fill = [&](std::size_t j) {
        candidates.clear();
        for (std::size_t p = 0; p < people; ++p) {
            if (std::binary_search(lists[p].begin(), lists[p].end(), j)) continue;
            const Check r = check(p, lists[p], j);
            if (r.reason == Reason::none) candidates.push_back({p, r.score.total() - running[p]});
        }
        stableSort(candidates, [](const Candidate& a, const Candidate& b) { return a.cost < b.cost; });
        for (const Candidate& c : candidates) {
            if (remaining[j] <= 0) break;
            insertSorted(lists[c.person], j);
            running[c.person] += c.cost;
            --remaining[j];
        }
    };

    std::vector<std::size_t> unfilled;
    for (const auto& [j, slack] : bySlack) {
        throwIfCancelled();
        fill(j);
    }
    for (const auto& entry : bySlack)
        if (remaining[entry.first] > 0) unfilled.push_back(entry.first);
    std::vector<std::vector<std::size_t>> best = lists;
    double bestTotal = sum(running);

    // Unfilled jobs someone not on them could work on an empty roster: only these can gain from
    // giving another job up.
    const auto takers = [&] {
        std::vector<std::size_t> out;
        for (const std::size_t u : unfilled)
            for (std::size_t p = 0; p < people; ++p)
                if (!std::binary_search(lists[p].begin(), lists[p].end(), u) &&
                    check(p, kEmpty, u).reason == Reason::none) {
                    out.push_back(u);
                    break;
                }
        return out;
    };
    std::vector<std::size_t> openable = takers();
    SeededRandom random(seed);

    // Coverage first: someone who could work an unfilled job on an empty roster takes it in
    // place of one of their own jobs; that job goes to whoever can take it, and the changed
    // roster may take further unfilled jobs. Kept only when more seats are filled than before.
    const auto missingSeats = [&] {
        std::int64_t n = 0;
        for (const std::int64_t r : remaining) n += std::max<std::int64_t>(r, 0);
        return n;
    };
    const auto take = [&](std::size_t p, std::size_t j) {
        if (remaining[j] <= 0 || std::binary_search(lists[p].begin(), lists[p].end(), j)) return;
        const Check r = check(p, lists[p], j);
        if (r.reason != Reason::none) return;
        insertSorted(lists[p], j);
        running[p] = r.score.total();
        --remaining[j];
    };
    std::vector<std::size_t> without;
    const auto reopen = [&]() -> bool {
        const std::size_t u = openable[SeededDraw::below(random, openable.size())];
        const std::size_t first = SeededDraw::below(random, people);
        std::size_t p = people;
        for (std::size_t k = 0; k < people && p == people; ++k) {
            const std::size_t q = (first + k) % people;
            if (!lists[q].empty() && !std::binary_search(lists[q].begin(), lists[q].end(), u) &&
                check(q, kEmpty, u).reason == Reason::none)
                p = q;
        }
        if (p == people) return false;
        std::size_t given = kNoJob;
        const std::size_t offset = SeededDraw::below(random, lists[p].size());
        for (std::size_t k = 0; k < lists[p].size() && given == kNoJob; ++k) {
            const std::size_t at = (offset + k) % lists[p].size();
            without = lists[p];
            without.erase(without.begin() + static_cast<std::ptrdiff_t>(at));
            if (check(p, without, u).reason == Reason::none) given = lists[p][at];
        }
        if (given == kNoJob) return false;
        const auto savedLists = lists;
        const auto savedRunning = running;
        const auto savedRemaining = remaining;
        const std::int64_t before = missingSeats();
        lists[p] = without;
        ++remaining[given];
        take(p, u);
        running[p] = check(p, lists[p]).score.total();
        fill(given);
        for (const std::size_t v : openable) take(p, v);
        if (missingSeats() < before) {
            unfilled.clear();
            for (const auto& entry : bySlack)
                if (remaining[entry.first] > 0) unfilled.push_back(entry.first);
            return true;
        }
        lists = savedLists;
        running = savedRunning;
        remaining = savedRemaining;
        return false;
    };

    // The cap of one round; past it the search goes on, without worsening moves, for as long as
    // each round still improves the best roster and the seconds last.
    const std::uint64_t limit = std::min<std::uint64_t>(100 * static_cast<std::uint64_t>(count), 12000);
    std::vector<std::size_t> A, B;
    bool improved = false;
    for (std::uint64_t i = 0; limit > 0; ++i) {
        throwIfCancelled();
        if (seconds <= std::chrono::duration<double>(Clock::now() - begin).count()) break;
        if (i > 0 && i % limit == 0) {
            if (!improved) break;
            improved = false;
            if (i == limit) {
                // Descent starts from the best roster the annealing saw.
                lists = best;
                for (std::size_t p = 0; p < people; ++p) running[p] = check(p, lists[p]).score.total();
            }
        }
        if (!openable.empty() && (people < 2 || SeededDraw::coin(random))) {
            if (reopen()) {
                best = lists;
                bestTotal = sum(running);
                openable = takers();
                improved = true;
            }
            continue;
        }
        if (people < 2) break;
        const std::size_t a = SeededDraw::below(random, people);
        const std::size_t b = SeededDraw::below(random, people);
        if (a == b || lists[a].empty()) continue;
        A = lists[a];
        const auto taken = A.begin() + static_cast<std::ptrdiff_t>(SeededDraw::below(random, A.size()));
        const std::size_t x = *taken;
        A.erase(taken);
        B = lists[b];
        if (!B.empty() && SeededDraw::coin(random)) {
            const auto at = B.begin() + static_cast<std::ptrdiff_t>(SeededDraw::below(random, B.size()));
            const std::size_t y = *at;
            B.erase(at);
            insertSorted(A, y);
        }
        insertSorted(B, x);
        const Check ra = check(a, A);
        if (ra.reason != Reason::none) continue;
        const Check rb = check(b, B);
        if (rb.reason != Reason::none) continue;
        bool opening = false;
        for (const std::size_t u : unfilled)
            if (check(a, A, u).reason == Reason::none || check(b, B, u).reason == Reason::none) {
                opening = true;
                break;
            }
        const double ta = ra.score.total(), tb = rb.score.total();
        const double delta = ((ta + tb) - running[a]) - running[b];
        bool accept = opening || delta <= 0;
        if (!accept && i < limit) {
            const double u = SeededDraw::unit(random);
            accept = u < std::exp(delta / ((1 - static_cast<double>(i) / static_cast<double>(limit)) * -5));
        }
        if (!accept) continue;
        lists[a] = A;
        lists[b] = B;
        running[a] = ta;
        running[b] = tb;
        if (opening) {
            for (const std::size_t u : unfilled) fill(u);
            std::erase_if(unfilled, [&](std::size_t u) { return remaining[u] == 0; });
            best = lists;
            bestTotal = sum(running);
            openable = takers();
            improved = true;
        } else if (const double total = sum(running); total < bestTotal) {
            best = lists;
            bestTotal = total;
            improved = true;
        }
    }
    return report(best);
}

Report Solver::report(const std::vector<std::vector<std::size_t>>& lists) const {
    Report out;
    const std::size_t people = input_.staff.size();
    std::vector<std::int64_t> counts(jobs_.size(), 0);

    std::vector<std::string> days, dayKeys;
    for (const Job& job : jobs_) {
        const std::string& day = input_.shifts[job.shift].day;
        std::string key = Unicode::nfc(day);
        if (!dayKeys.empty() && dayKeys.back() == key) continue;
        dayKeys.push_back(std::move(key));
        days.push_back(day);
    }

    std::vector<TableRow> rows;
    for (std::size_t p = 0; p < people; ++p) {
        const Person& person = input_.staff[p];
        const std::vector<std::size_t>& list = lists[p];
        const Check r = check(p, list);
        if (r.reason != Reason::none) out.violations.push_back(person.name + " " + std::string(reasonText(r.reason)));
        out.hours[person.name] = static_cast<double>(r.minutes) / 60;
        std::map<std::string, std::vector<std::string>> entries;
        for (const std::size_t j : list) {
            ++counts[j];
            const Shift& shift = input_.shifts[jobs_[j].shift];
            out.assignments.push_back({person.name, shift.day, shift.id, shift.start, shift.end});
            entries[Unicode::nfc(shift.day)].push_back(shift.id + " " + shift.start + "-" + shift.end);
        }
        TableRow row{person.name};
        for (const std::string& key : dayKeys) {
            std::string cell;
            if (const auto found = entries.find(key); found != entries.end())
                for (std::size_t k = 0; k < found->second.size(); ++k) {
                    if (k) cell += " / ";
                    cell += found->second[k];
                }
            row.push_back(std::move(cell));
        }
        rows.push_back(std::move(row));
        out.softScore.preferences += r.score.preferences;
        out.softScore.minimumHours += r.score.minimumHours;
        out.softScore.split += r.score.split;
        out.softScore.hours += r.score.hours;
        out.softScore.nights += r.score.nights;
        out.softScore.weekends += r.score.weekends;
    }

    std::int64_t missing = 0;
    for (std::size_t j = 0; j < jobs_.size(); ++j) {
        const Shift& shift = input_.shifts[jobs_[j].shift];
        if (counts[j] > shift.need) out.violations.push_back(shift.day + " " + shift.id + " 인원 초과");
        if (counts[j] >= shift.need) continue;
        std::vector<std::string> reasons;
        for (std::size_t k = 0; k < people; ++k) {
            if (std::find(lists[k].begin(), lists[k].end(), j) != lists[k].end()) continue;
            const Check r = check(k, lists[k], j);
            if (r.reason == Reason::none) continue;
            std::string reason(reasonText(r.reason));
            if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) reasons.push_back(std::move(reason));
        }
        std::string joined;
        for (std::size_t k = 0; k < reasons.size(); ++k) joined += (k ? ", " : "") + reasons[k];
        const std::int64_t short_ = shift.need - counts[j];
        out.unfilled.push_back({shift.day, shift.id, reasons.empty() ? "인원 부족" : joined, short_});
        missing += short_;
    }

    std::vector<std::string> header{"이름"};
    header.insert(header.end(), days.begin(), days.end());
    out.csv = TableIO::render(Table(std::move(header), std::move(rows)), "csv", "data");
    out.summary = "배정 " + std::to_string(out.assignments.size()) + "건 · 미충원 " + std::to_string(missing) +
                  "명 · 규칙 위반 " + std::to_string(out.violations.size()) + "건";
    return out;
}

JSONValue toJSON(const Report& report) {
    JSONValue assignments = JSONValue::array();
    for (const Assignment& a : report.assignments)
        assignments.push(RecordBuilder()
                             .field("name", a.name)
                             .field("day", a.day)
                             .field("shift", a.shift)
                             .field("start", a.start)
                             .field("end", a.end)
                             .build());
    JSONValue hours = JSONValue::object();
    for (const auto& [name, value] : report.hours) hours[name] = value;
    JSONValue violations = JSONValue::array();
    for (const std::string& v : report.violations) violations.push(v);
    const Score& s = report.softScore;
    JSONValue score = RecordBuilder()
                          .field("preferences", s.preferences)
                          .field("minimumHours", s.minimumHours)
                          .field("split", s.split)
                          .field("hours", s.hours)
                          .field("nights", s.nights)
                          .field("weekends", s.weekends)
                          .build();
    JSONValue unfilled = JSONValue::array();
    for (const Vacancy& v : report.unfilled)
        unfilled.push(RecordBuilder()
                          .field("day", v.day)
                          .field("shift", v.shift)
                          .field("reason", v.reason)
                          .field("count", v.count)
                          .build());
    return RecordBuilder()
        .field("assignments", std::move(assignments))
        .field("hours", std::move(hours))
        .field("violations", std::move(violations))
        .field("softScore", std::move(score))
        .field("unfilled", std::move(unfilled))
        .field("summary", report.summary)
        .field("csv", report.csv)
        .build();
}

Report plan(std::string_view text, double seconds, std::uint64_t seed) {
    if (!std::isfinite(seconds) || seconds < 0) throw YeltoError::usage("seconds는 0 이상이어야 합니다.");
    const Solver solver(decode(text));
    return solver.solve(seconds, seed);
}

}  // namespace yelto::ShiftPlanner
