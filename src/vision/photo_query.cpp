#include "vision/photo_query.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <array>
#include <charconv>
#include <memory>

#include "core/error.h"
#include "core/strings.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto::PhotoSearch {

namespace {

// The Gregorian calendar of the current time zone, set to one moment.
class Calendar {
public:
    explicit Calendar(PhotoTime at) {
        UErrorCode status = U_ZERO_ERROR;
        calendar_ = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createDefault(), status);
        set(at);
    }
    void set(PhotoTime at) {
        UErrorCode status = U_ZERO_ERROR;
        calendar_->setTime(at * 1000.0, status);
    }
    void set(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
        calendar_->clear();
        calendar_->set(year, month - 1, day, hour, minute, second);
    }
    int get(UCalendarDateFields field) const {
        UErrorCode status = U_ZERO_ERROR;
        return calendar_->get(field, status);
    }
    void add(UCalendarDateFields field, int amount) {
        UErrorCode status = U_ZERO_ERROR;
        calendar_->add(field, amount, status);
    }
    PhotoTime time() const {
        UErrorCode status = U_ZERO_ERROR;
        return calendar_->getTime(status) / 1000.0;
    }

private:
    std::unique_ptr<icu::GregorianCalendar> calendar_;
};

PhotoTime at(int year, int month, int day, int hour = 0) {
    Calendar c(0);
    c.set(year, month, day, hour);
    return c.time();
}

// The last day of the month at 23:59:00: one month on, one day back, 23 hours and 59 minutes on.
PhotoTime monthEnd(int year, int month) {
    Calendar c(0);
    c.set(year, month, 1);
    c.add(UCAL_MONTH, 1);
    c.add(UCAL_DATE, -1);
    c.add(UCAL_HOUR_OF_DAY, 23);
    c.add(UCAL_MINUTE, 59);
    return c.time();
}


struct Patterns {
    static Regex make(std::string_view p) { return Regex(p, RegexFlags::CaseInsensitive); }
    Regex twoYearsAgo = make("재작년|two years ago");
    Regex lastYear = make("작년|지난해|last year");
    Regex yearNumber = make("(20\\d\\d)\\s?년?");
    Regex yearGiven = make("작년|지난해|last year|재작년|two years ago|20\\d\\d");
    std::array<Regex, 4> seasons = {make("여름|summer"), make("겨울|winter"), make("봄|spring"),
                                    make("가을|autumn|fall\\b")};
    Regex monthNumber = make("(\\d{1,2})\\s?월");
    std::array<Regex, 12> monthNames = {
        make("\\bjanuary\\b"), make("\\bfebruary\\b"), make("\\bmarch\\b"),     make("\\bapril\\b"),
        make("\\bmay\\b"),     make("\\bjune\\b"),     make("\\bjuly\\b"),      make("\\baugust\\b"),
        make("\\bseptember\\b"), make("\\boctober\\b"), make("\\bnovember\\b"), make("\\bdecember\\b")};
    Regex thisMonth = make("이번\\s?달|this month");
    Regex lastMonth = make("지난\\s?달|last month");
    Regex lastWeek = make("지난\\s?주|last week");
    Regex thisWeek = make("이번\\s?주|this week");
    Regex yesterday = make("어제|yesterday");
    Regex today = make("오늘|today");
    Regex christmas = make("크리스마스|christmas|xmas");
    Regex atLeast = make("(명|사람|people|persons)\\s?(이상|넘|or more|plus)|at least|more than");
    Regex count = make("(\\d+)\\s?(명|people|persons)");
    Regex koreanCount = make("(한|두|세|네|다섯|여섯)\\s?(명|사람)");
    Regex englishCount = make("\\b(two|three|four|five|six)\\s+(people|persons|friends)");
    Regex alone = make("혼자|나 혼자|selfie|셀카|alone|by myself");
    Regex group = make("단체|여럿|group|crowd|many people|여러 명");
    Regex nobody = make("사람 없는|사람이 없는|얼굴 없는|얼굴이 없는|no people|without people|nobody|no faces?\\b|without (a )?faces?\\b");
    // A face asked for in plain words: any photo with one.
    Regex withFace = make("얼굴|인물|사람 있는|사람이 있는|\\bfaces?\\b|\\bportraits?\\b|\\bwith (a )?(person|people)\\b");
    Regex quoted = make("[\"“'‘]([^\"”'’]{2,40})[\"”'’]");
};

const Patterns& patterns() {
    static const Patterns p;
    return p;
}

// A match stopped by a limit counts as none.
bool matches(const Regex& regex, const RegexSubject& subject) { return regex.contains(subject).value_or(false); }

std::optional<std::vector<std::string>> groupsOf(const Regex& regex, const RegexSubject& subject) {
    const RegexFirst first = regex.findFirst(subject);
    if (first.status != RegexStatus::Complete || !first.match) return std::nullopt;
    std::vector<std::string> out{subject.slice(first.match->range)};
    for (const auto& group : first.match->groups) out.push_back(group ? subject.slice(*group) : std::string());
    return out;
}

}  // namespace

PhotoTime localTime(int year, int month, int day, int hour, int minute, int second) {
    Calendar c(0);
    c.set(year, month, day, hour, minute, second);
    return c.time();
}

std::optional<std::vector<std::string>> cap(std::string_view text, std::string_view pattern) {
    try {
        const Regex regex(pattern, RegexFlags::CaseInsensitive);
        return groupsOf(regex, RegexSubject(text));
    } catch (const YeltoError&) {
        return std::nullopt;
    }
}

PhotoQuery parse(std::string_view query, PhotoTime now) {
    const Patterns& p = patterns();
    const RegexSubject subject(query);
    PhotoQuery q;
    q.terms = *termSet(query);

    const Calendar nowCalendar(now);
    const int curYear = nowCalendar.get(UCAL_YEAR);
    const int curMonth = nowCalendar.get(UCAL_MONTH) + 1;
    const int curDay = nowCalendar.get(UCAL_DATE);
    Calendar dayStart(now);
    dayStart.set(curYear, curMonth, curDay);
    const PhotoTime startOfDay = dayStart.time();
    const auto daysBefore = [&](int days) {
        Calendar c(startOfDay);
        c.add(UCAL_DATE, -days);
        return c.time();
    };

    int targetYear = curYear;
    if (matches(p.twoYearsAgo, subject)) targetYear = curYear - 2;
    else if (matches(p.lastYear, subject)) targetYear = curYear - 1;
    else if (auto groups = groupsOf(p.yearNumber, subject); groups && Strings::parseInteger((*groups)[1]))
        targetYear = static_cast<int>(*Strings::parseInteger((*groups)[1]));
    const bool yearGiven = matches(p.yearGiven, subject);

    const auto window = [&](PhotoTime from, PhotoTime to) {
        q.from = from;
        q.to = to;
    };
    const auto monthYear = [&](int month) { return !yearGiven && curMonth < month ? curYear - 1 : targetYear; };
    const auto monthWindow = [&](int year, int month) { window(at(year, month, 1), monthEnd(year, month)); };

    static constexpr int kSeasons[4][2] = {{6, 8}, {12, 2}, {3, 5}, {9, 11}};
    bool done = false;
    for (std::size_t s = 0; s < p.seasons.size() && !done; ++s) {
        if (!matches(p.seasons[s], subject)) continue;
        done = true;
        const int first = kSeasons[s][0], last = kSeasons[s][1];
        if (first == 12) {
            const int y = yearGiven ? targetYear : targetYear - 1;
            window(at(y, 12, 1), at(y + 1, 2, 28, 23));
        } else {
            const int y = monthYear(first);
            window(at(y, first, 1), monthEnd(y, last));
        }
    }
    if (!done) {
        if (auto groups = groupsOf(p.monthNumber, subject)) {
            const auto m = Strings::parseInteger((*groups)[1]);
            if (m && *m >= 1 && *m <= 12) {
                monthWindow(monthYear(static_cast<int>(*m)), static_cast<int>(*m));
                done = true;
            }
        }
    }
    for (int m = 1; m <= 12 && !done; ++m) {
        if (matches(p.monthNames[static_cast<std::size_t>(m - 1)], subject)) {
            monthWindow(monthYear(m), m);
            done = true;
        }
    }
    if (!done) {
        done = true;
        if (matches(p.thisMonth, subject)) {
            monthWindow(curYear, curMonth);
        } else if (matches(p.lastMonth, subject)) {
            Calendar c(now);
            c.add(UCAL_MONTH, -1);
            monthWindow(c.get(UCAL_YEAR), c.get(UCAL_MONTH) + 1);
        } else if (matches(p.lastWeek, subject)) {
            window(daysBefore(14), startOfDay);
        } else if (matches(p.thisWeek, subject)) {
            window(daysBefore(6), now);
        } else if (matches(p.yesterday, subject)) {
            window(daysBefore(1), startOfDay);
        } else if (matches(p.today, subject)) {
            window(startOfDay, now);
        } else if (yearGiven) {
            window(at(targetYear, 1, 1), monthEnd(targetYear, 12));
        }
    }

    if (matches(p.christmas, subject) && !q.from) {
        const int y = curMonth == 12 && curDay >= 24 ? curYear : curYear - 1;
        window(at(y, 12, 20), at(y, 12, 31, 23));
    }

    const bool atLeast = matches(p.atLeast, subject);
    std::optional<std::int64_t> n;
    if (auto groups = groupsOf(p.count, subject); groups && Strings::parseInteger((*groups)[1])) {
        n = Strings::parseInteger((*groups)[1]);
    } else if (auto korean = groupsOf(p.koreanCount, subject)) {
        static constexpr std::pair<std::string_view, int> kWords[] = {{"한", 1}, {"두", 2},   {"세", 3},
                                                                      {"네", 4}, {"다섯", 5}, {"여섯", 6}};
        for (const auto& [word, value] : kWords)
            if ((*korean)[1] == word) n = value;
    } else if (auto english = groupsOf(p.englishCount, subject)) {
        static constexpr std::pair<std::string_view, int> kWords[] = {
            {"two", 2}, {"three", 3}, {"four", 4}, {"five", 5}, {"six", 6}};
        const std::string word = Unicode::toLower((*english)[1]);
        for (const auto& [name, value] : kWords)
            if (word == name) n = value;
    }
    if (n) {
        q.minFaces = n;
        if (!atLeast) q.maxFaces = n;
    }
    if (matches(p.alone, subject)) {
        q.minFaces = 1;
        q.maxFaces = 1;
        n = 1;
    }
    if (matches(p.group, subject)) {
        q.minFaces = n ? std::max<std::int64_t>(*n, 3) : 3;
        q.maxFaces.reset();
    }
    if (matches(p.nobody, subject)) {
        q.minFaces = 0;
        q.maxFaces = 0;
    } else if (!q.minFaces && matches(p.withFace, subject)) {
        q.minFaces = 1;
    }
    if (q.minFaces || q.maxFaces) {
        // Words that asked for faces are answered by the face count; as terms they would only
        // match photos whose text happens to hold them.
        for (const std::string_view word : {"얼굴", "인물", "face", "faces", "portrait", "portraits", "사람", "people", "person"})
            q.terms.erase(std::string(word));
    }

    const RegexScan scan = p.quoted.findAll(subject);
    for (const RegexMatch& match : scan.matches)
        if (match.groups.size() > 0 && match.groups[0]) q.quoted.push_back(subject.slice(*match.groups[0]));
    return q;
}

std::optional<PhotoTime> parseDate(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    // Formats are not safe to share between threads; each thread keeps its own.
    thread_local const auto formats = [] {
        std::array<std::unique_ptr<icu::SimpleDateFormat>, 4> out;
        static constexpr const char* kPatterns[] = {"yyyy-MM-dd'T'HH:mm:ss", "yyyy-MM-dd'T'HH:mm:ssXXXXX",
                                                    "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd"};
        for (std::size_t i = 0; i < out.size(); ++i) {
            UErrorCode status = U_ZERO_ERROR;
            auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(kPatterns[i]),
                                                                  icu::Locale("en_US_POSIX"), status);
            if (U_FAILURE(status)) continue;
            format->setLenient(false);
            format->adoptTimeZone(icu::TimeZone::createDefault());
            out[i] = std::move(format);
        }
        return out;
    }();
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(*text);
    for (const auto& format : formats) {
        if (!format) continue;
        icu::ParsePosition position(0);
        const UDate date = format->parse(unicode, position);
        if (position.getErrorIndex() < 0 && position.getIndex() == unicode.length()) return date / 1000.0;
    }
    return std::nullopt;
}

}  // namespace yelto::PhotoSearch
