// Deadlines in message text: Korean and English date expressions read as local days of the
// Gregorian calendar in the process's time zone, strong when the words around them mark a limit.

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <memory>

#include "core/strings.h"
#include "productivity/mail_text.h"
#include "productivity/mail_triage.h"

namespace yelto::MailTriage {

using namespace MailText;

namespace {

// The Gregorian calendar of the current default zone, for a single call. Each thread keeps one
// and makes it anew when the default zone changed; every method sets the fields it reads.
class LocalCalendar {
public:
    LocalCalendar() {
        thread_local std::unique_ptr<icu::GregorianCalendar> kept;
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
        if (!zone) return;
        if (!kept || kept->getTimeZone() != *zone) {
            UErrorCode status = U_ZERO_ERROR;
            auto made = std::make_unique<icu::GregorianCalendar>(zone.release(), status);
            if (U_FAILURE(status)) {
                kept.reset();
                return;
            }
            made->setLenient(false);
            kept = std::move(made);
        }
        calendar_ = kept.get();
    }
    bool ok() const { return calendar_ != nullptr; }

    // The start of the local day that holds t, in milliseconds.
    std::optional<UDate> startOfDay(UDate t) {
        UErrorCode status = U_ZERO_ERROR;
        calendar_->setTime(t, status);
        const int32_t y = calendar_->get(UCAL_EXTENDED_YEAR, status);
        const int32_t m = calendar_->get(UCAL_MONTH, status);
        const int32_t d = calendar_->get(UCAL_DATE, status);
        if (U_FAILURE(status)) return std::nullopt;
        return day(y, m + 1, d);
    }
    // Midnight of a local day; none when the calendar makes no such day (31 April).
    std::optional<UDate> day(int32_t year, int32_t month, int32_t dayOfMonth) {
        UErrorCode status = U_ZERO_ERROR;
        calendar_->clear();
        calendar_->set(UCAL_EXTENDED_YEAR, year);
        calendar_->set(UCAL_MONTH, month - 1);
        calendar_->set(UCAL_DATE, dayOfMonth);
        calendar_->set(UCAL_HOUR_OF_DAY, 0);
        const UDate t = calendar_->getTime(status);
        if (U_SUCCESS(status)) return t;
        // A midnight that a zone change skips: the day starts at the first hour that exists.
        calendar_->setLenient(true);
        status = U_ZERO_ERROR;
        calendar_->clear();
        calendar_->set(UCAL_EXTENDED_YEAR, year);
        calendar_->set(UCAL_MONTH, month - 1);
        calendar_->set(UCAL_DATE, dayOfMonth);
        const UDate lenient = calendar_->getTime(status);
        const int32_t gotDay = calendar_->get(UCAL_DATE, status);
        const int32_t gotMonth = calendar_->get(UCAL_MONTH, status);
        calendar_->setLenient(false);
        if (U_FAILURE(status) || gotDay != dayOfMonth || gotMonth != month - 1) return std::nullopt;
        return lenient;
    }
    std::optional<UDate> addDays(UDate start, int32_t days) {
        UErrorCode status = U_ZERO_ERROR;
        calendar_->setTime(start, status);
        calendar_->add(UCAL_DATE, days, status);
        if (U_FAILURE(status)) return std::nullopt;
        return startOfDay(calendar_->getTime(status));
    }
    struct Fields {
        int32_t year = 0, month = 0, day = 0, weekday = 0;
    };
    std::optional<Fields> fields(UDate t) {
        UErrorCode status = U_ZERO_ERROR;
        calendar_->setTime(t, status);
        Fields f{calendar_->get(UCAL_EXTENDED_YEAR, status), calendar_->get(UCAL_MONTH, status) + 1,
                 calendar_->get(UCAL_DATE, status), calendar_->get(UCAL_DAY_OF_WEEK, status)};
        if (U_FAILURE(status)) return std::nullopt;
        return f;
    }
    // Whole local days from a's day to b's, counted by calendar fields.
    std::int64_t daysBetween(UDate a, UDate b) {
        const auto from = startOfDay(a);
        const auto to = startOfDay(b);
        if (!from || !to) return 0;
        UErrorCode status = U_ZERO_ERROR;
        calendar_->setTime(*from, status);
        const int32_t days = calendar_->fieldDifference(*to, UCAL_DATE, status);
        return U_FAILURE(status) ? 0 : days;
    }

private:
    icu::GregorianCalendar* calendar_ = nullptr;
};

UDate toUDate(ISOTime::Instant t) { return static_cast<double>(t.seconds) * 1000.0 + t.nanos / 1'000'000; }

ISOTime::Instant fromUDate(UDate ms) {
    const auto millis = static_cast<std::int64_t>(ms);
    std::int64_t seconds = millis / 1000;
    std::int64_t rem = millis % 1000;
    if (rem < 0) {
        rem += 1000;
        --seconds;
    }
    return {seconds, static_cast<std::uint32_t>(rem * 1'000'000)};
}

// A matched group of ASCII digits as a number; none for any other digits. The patterns' groups
// hold at most four digits, so the value always fits.
std::optional<int32_t> number(const std::string& digits) {
    const std::optional<std::int64_t> n = Strings::parseInteger(digits, Strings::Sign::refused);
    if (!n || *n > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(*n);
}

// Whether the "n/m" at [start, end) numbers a patch series ("[PATCH v3 2/7]", "[RFC][PATCH 09/10]",
// "PATCH 3/7"): n of m, inside a square-bracketed tag of ASCII words or right after such a word.
bool seriesNumber(const RegexSubject& subject, std::size_t start, std::size_t end, int32_t n, int32_t m) {
    static const Regex tagBefore = rule(R"((?<![a-z])(?:patch|rfc|pull|part|series)(?:\s+v\d+)?\s*$)");
    static const Regex bracketTag = rule(R"(^\[[a-z0-9 ._-]*[a-z][a-z0-9 ._-]*/\d+\]$)");
    if (n < 1 || n > m) return false;
    const std::u16string_view units = subject.units();
    const std::size_t open = units.rfind(u'[', start);
    const std::size_t close = units.find(u']', end);
    if (open != std::u16string_view::npos && close != std::u16string_view::npos &&
        units.substr(open, start - open).find_first_of(u"]\n") == std::u16string_view::npos &&
        units.substr(end, close - end).find_first_of(u"[\n") == std::u16string_view::npos &&
        found(bracketTag, subject.slice({open, close + 1})))
        return true;
    return found(tagBefore, subject.slice({start >= 24 ? start - 24 : 0, start}));
}

// Whether "today"/"오늘" at [start, end) begins a heading of its own line ("Today's Topics:",
// "오늘의 주요 소식"), as digests print them: a day that is no limit.
bool headingWord(const RegexSubject& subject, std::size_t end) {
    static const Regex heading = rule(R"(^(?:['’]s|의)(?:\s+[\p{L}\p{N}]+){1,3}\s*:?[ \t]*(?:\r?\n|$))");
    const std::size_t units = subject.units().size();
    return found(heading, subject.slice({end, std::min(units, end + 64)}));
}

struct Candidate {
    std::size_t pos = 0;
    UDate date = 0;
    bool strong = false;
};

int32_t weekdayNumber(std::string_view word) {
    static constexpr std::array<std::pair<std::string_view, int32_t>, 14> table = {{
        {"일", 1}, {"월", 2}, {"화", 3}, {"수", 4}, {"목", 5}, {"금", 6}, {"토", 7},
        {"sunday", 1}, {"monday", 2}, {"tuesday", 3}, {"wednesday", 4}, {"thursday", 5}, {"friday", 6}, {"saturday", 7},
    }};
    for (const auto& [name, n] : table)
        if (name == word) return n;
    return 0;
}

}  // namespace

// English words stand alone ("geode" holds no "eod"), so a date never comes from a word's inside.
const std::array<Regex, kDeadlinePatterns>& deadlinePatterns() {
    static const std::array<Regex, kDeadlinePatterns> patterns = {
        rule(R"((20\d{2})[-./년]\s?(\d{1,2})[-./월]\s?(\d{1,2})일?)"),
        rule(R"((?<![\d.\-/])(\d{1,2})월\s?(\d{1,2})일)"),
        rule(R"((?<![\d.\-/:])(\d{1,2})/(\d{1,2})(?![\d/]))"),
        rule(R"(오늘|(?<![a-z])(today|eod|end of (the )?day)(?![a-z]))"),
        rule(R"(내일|(?<![a-z])tomorrow(?![a-z]))"),
        rule(R"(모레)"),
        rule(R"((이번\s?주|다음\s?주|차주)?\s?([월화수목금토일])요일)"),
        rule(R"((?<![a-z])(next\s+)?(monday|tuesday|wednesday|thursday|friday|saturday|sunday)(?![a-z]))"),
        rule(R"(이번\s?주\s?(안|중|내))"),
        rule(R"((\d{1,2})일\s?(까지|이내|안에))"),
        rule(R"((?<![a-z])within (\d{1,2}) days?(?![a-z]))"),
    };
    return patterns;
}

std::array<bool, kDeadlinePatterns> deadlinePretests(std::string_view text) {
    // Numbers are ASCII digits; the engine matches letters by full case folding, so English
    // words are looked for in the folded text.
    const bool digit = std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    const std::string folded = Unicode::foldCase(text);
    const bool day = contains(text, "일");
    return {digit && contains(text, "20"),
            digit && day && contains(text, "월"),
            digit && contains(text, "/"),
            contains(text, "오늘") || contains(folded, "today") || contains(folded, "eod") || contains(folded, "end of"),
            contains(text, "내일") || contains(folded, "tomorrow"),
            contains(text, "모레"),
            contains(text, "요일"),
            contains(folded, "day"),
            contains(text, "주"),
            digit && day,
            digit && contains(folded, "within")};
}

Deadlines findDeadlines(std::string_view text, ISOTime::Instant base) {
    const std::array<Regex, kDeadlinePatterns>& patterns = deadlinePatterns();
    static const Regex after =
        rule(R"(^\s*(오전|오후)?\s*(\d{1,2}시)?\s*(까지|이전|전에|안에|마감|중)|^\s*(\d{1,2}:\d{2})?\s*(마감))");
    static const Regex before = rule(R"((by|due|before|until|deadline|마감(일)?[은는:]?)\s*$|\bby\s.{0,10}$)");

    LocalCalendar calendar;
    if (!calendar.ok()) return {};
    const auto t = calendar.startOfDay(toUDate(base));
    if (!t) return {};
    const auto today = calendar.fields(*t);
    if (!today) return {};
    const int32_t year = today->year;

    auto monthDay = [&](int32_t month, int32_t day) -> std::optional<UDate> {
        if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
        const auto date = calendar.day(year, month, day);
        if (!date) return std::nullopt;
        if (calendar.daysBetween(*t, *date) < -60) return calendar.day(year + 1, month, day);
        return date;
    };
    auto weekday = [&](int32_t target, bool next) -> std::optional<UDate> {
        const int32_t w = today->weekday;
        int32_t offset = (target - w + 7) % 7;
        if (next && (w < target || offset == 0)) offset += 7;
        return calendar.addDays(*t, offset);
    };

    const std::array<bool, kDeadlinePatterns> possible = deadlinePretests(text);

    const RegexSubject subject(text);
    const std::size_t units = subject.units().size();
    // A weekday match ends at "요일" and holds at most six units before it ("다음 주" and a space
    // and the day): it is searched only in windows around each "요일".
    std::vector<RegexRange> weekdayWindows;
    if (possible[6]) {
        const std::u16string_view all = subject.units();
        for (std::size_t at = all.find(u"요일"); at != std::u16string_view::npos; at = all.find(u"요일", at + 2)) {
            const RegexRange window{at >= 6 ? at - 6 : 0, at + 2};
            if (!weekdayWindows.empty() && window.start <= weekdayWindows.back().end) weekdayWindows.back().end = window.end;
            else weekdayWindows.push_back(window);
        }
    }
    std::vector<Candidate> candidates;
    for (std::size_t k = 0; k < patterns.size(); ++k) {
        if (!possible[k]) continue;
        const RegexScan scan = k == 6 ? patterns[k].findInWindows(subject, weekdayWindows) : patterns[k].findAll(subject);
        for (const RegexMatch& match : scan.matches) {
            auto group = [&](std::size_t g) -> std::optional<std::string> {
                if (g == 0 || g > match.groups.size() || !match.groups[g - 1]) return std::nullopt;
                return subject.slice(*match.groups[g - 1]);
            };
            auto numberGroup = [&](std::size_t g) -> std::optional<int32_t> {
                const auto text = group(g);
                return text ? number(*text) : std::nullopt;
            };
            std::optional<UDate> date;
            switch (k) {
            case 0: {
                const auto y = numberGroup(1), m = numberGroup(2), d = numberGroup(3);
                if (y && m && d && *m >= 1 && *m <= 12 && *d >= 1 && *d <= 31) date = calendar.day(*y, *m, *d);
                break;
            }
            case 1:
            case 2: {
                const auto m = numberGroup(1), d = numberGroup(2);
                if (k == 2 && m && d && seriesNumber(subject, match.range.start, match.range.end, *m, *d)) break;
                if (m && d) date = monthDay(*m, *d);
                break;
            }
            case 3:
                if (!headingWord(subject, match.range.end)) date = t;
                break;
            case 4: date = calendar.addDays(*t, 1); break;
            case 5: date = calendar.addDays(*t, 2); break;
            case 6: {
                const auto which = group(1);
                const bool next = which && (contains(*which, "다음") || contains(*which, "차주"));
                if (const auto day = group(2)) date = weekday(weekdayNumber(*day), next);
                break;
            }
            case 7: {
                if (const auto day = group(2)) date = weekday(weekdayNumber(Unicode::toLower(*day)), group(1).has_value());
                break;
            }
            case 8: date = calendar.addDays(*t, (13 - today->weekday) % 7); break;
            case 9: {
                const auto n = numberGroup(1);
                const auto word = group(2);
                if (!n || !word) break;
                if (*word == "까지") {
                    if (*n < 1 || *n > 31) break;
                    date = calendar.day(year, today->month, *n);
                    if (date && calendar.daysBetween(*t, *date) < 0) {
                        const int32_t month = today->month == 12 ? 1 : today->month + 1;
                        date = calendar.day(today->month == 12 ? year + 1 : year, month, *n);
                    }
                } else {
                    date = calendar.addDays(*t, *n);
                }
                break;
            }
            case 10: {
                if (const auto n = numberGroup(1)) date = calendar.addDays(*t, *n);
                break;
            }
            default: break;
            }
            if (!date) continue;
            const std::size_t start = match.range.start;
            const std::size_t end = match.range.end;
            const RegexSubject afterWindow(subject.slice({end, std::min(units, end + 12)}));
            const RegexSubject beforeWindow(subject.slice({start >= 12 ? start - 12 : 0, start}));
            const bool strong = found(after, afterWindow) || found(before, beforeWindow);
            candidates.push_back({start, *date, strong});
        }
    }
    if (candidates.empty()) return {};
    const Candidate* best = nullptr;
    for (const Candidate& c : candidates)
        if (c.strong && (!best || c.pos < best->pos)) best = &c;
    if (best) {
        const ISOTime::Instant strong = fromUDate(best->date);
        return {strong, strong};
    }
    for (const Candidate& c : candidates)
        if (calendar.daysBetween(*t, c.date) > 0 && (!best || c.date < best->date)) best = &c;
    if (best) return {fromUDate(best->date), std::nullopt};
    for (const Candidate& c : candidates)
        if (calendar.daysBetween(*t, c.date) == 0) return {fromUDate(c.date), std::nullopt};
    return {};
}

std::optional<ISOTime::Instant> findDeadline(std::string_view text, ISOTime::Instant base, bool strongOnly) {
    const Deadlines found = findDeadlines(text, base);
    return strongOnly ? found.strong : found.any;
}

std::int64_t daysBetween(ISOTime::Instant a, ISOTime::Instant b) {
    LocalCalendar calendar;
    return calendar.ok() ? calendar.daysBetween(toUDate(a), toUDate(b)) : 0;
}

std::string dayString(ISOTime::Instant t) {
    LocalCalendar calendar;
    if (!calendar.ok()) return {};
    const auto f = calendar.fields(toUDate(t));
    if (!f) return {};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", static_cast<int>(f->year), static_cast<int>(f->month),
                  static_cast<int>(f->day));
    return buffer;
}

}  // namespace yelto::MailTriage
