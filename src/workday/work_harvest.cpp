#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "core/error.h"
#include "core/files.h"
#include "core/git.h"
#include "core/iso_time.h"
#include "core/output.h"
#include "core/strings.h"
#include "tool_kit/mask.h"
#include "tool_kit/text_helpers.h"
#include "power/power_support.h"
#include "text/regex.h"
#include "text/unicode.h"
#include "workday/workday_tools.h"

namespace yelto::WorkHarvest {

namespace {

constexpr std::size_t kGitCap = 16'000'000;
constexpr std::size_t kCalendarCap = 256u << 20;
constexpr std::int64_t kMaxMinutes = std::int64_t{100} * 366 * 24 * 60;

struct Window {
    ISOTime::Instant since;
    ISOTime::Instant end;
    bool bareDate = false;
    bool contains(ISOTime::Instant t) const { return t >= since && (bareDate ? t < end : t <= end); }
};

ISOTime::Instant parseDate(std::string text) {
    if (Unicode::graphemeCount(text) == 10) text += "T00:00:00Z";
    const std::optional<ISOTime::Instant> instant = ISOTime::parse(text);
    if (!instant) throw YeltoError::usage("ISO 날짜 필요");
    return *instant;
}

std::string lastComponent(const std::string& repo) {
    const std::string trimmed = repo.size() > 1 && repo.back() == '/' ? repo.substr(0, repo.size() - 1) : repo;
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string standardised(const std::filesystem::path& path) {
    std::string out = std::filesystem::absolute(path).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

std::vector<Commit> readGit(const std::string& repository, const std::string& since, const std::string& until,
                            const std::optional<std::string>& author) {
    const std::string folder = VidazoZido::expand(repository).string();
    std::vector<std::string> argv = {"--no-pager", "-c", "log.showSignature=false", "log",
                                     "--since=" + since, "--until=" + until};
    // The author is a name, matched as written: "dependabot[bot]" read as a pattern matches no one.
    if (author) argv.insert(argv.end(), {"--fixed-strings", "--author=" + *author});
    argv.insert(argv.end(), {"--pretty=format:%x1e%H%x1f%ct%x1f%s", "--name-only", "--"});
    const YeltoError failure = YeltoError::usage("git log 실패 또는 범위 초과: " + repository);
    ProcessResult result;
    try {
        result = Git::run(folder, argv, {std::chrono::seconds(300), kGitCap});
    } catch (const std::exception&) {
        throw failure;
    }
    if (!result.succeeded() || result.out.size() >= kGitCap) throw failure;
    const std::string repo = standardised(folder);
    std::vector<Commit> commits;
    for (std::string_view piece : Strings::split(result.out, "\x1e")) {
        std::vector<std::string_view> lines;
        for (std::string_view line : Strings::split(piece, "\n"))
            if (!line.empty()) lines.push_back(line);
        if (lines.empty()) continue;
        const std::size_t a = lines[0].find('\x1f');
        if (a == std::string_view::npos) continue;
        const std::size_t b = lines[0].find('\x1f', a + 1);
        if (b == std::string_view::npos) continue;
        const std::string seconds(lines[0].substr(a + 1, b - a - 1));
        char* end = nullptr;
        const long long date = std::strtoll(seconds.c_str(), &end, 10);
        if (seconds.empty() || *end != '\0') continue;
        Commit c{repo, std::string(lines[0].substr(0, a)), date, std::string(lines[0].substr(b + 1)), {}};
        for (std::size_t i = 1; i < lines.size(); ++i) c.files.emplace_back(lines[i]);
        commits.push_back(std::move(c));
    }
    return commits;
}

// The zone a TZID names: an IANA name, or a Windows one as Outlook writes it ("Korea Standard
// Time"), quoted or not. Nothing when ICU knows neither.
std::unique_ptr<icu::TimeZone> calendarZone(std::string_view name) {
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    icu::UnicodeString id = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(id));
    if (tz && *tz != icu::TimeZone::getUnknown()) return tz;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString iana;
    icu::TimeZone::getIDForWindowsID(id, nullptr, iana, status);
    if (U_FAILURE(status) || iana.isEmpty()) return nullptr;
    tz.reset(icu::TimeZone::createTimeZone(iana));
    if (tz && *tz != icu::TimeZone::getUnknown()) return tz;
    return nullptr;
}

// A calendar DTSTART or DTEND value read in its zone.
std::optional<std::int64_t> calendarDate(std::string_view parameters, std::string value) {
    std::string zone = "UTC";
    if (const std::optional<Rx::Match> m = Rx::first("TZID=([^;]+)", parameters); m && m->at(1)) zone = *m->at(1);
    const bool eightLong = Unicode::graphemeCount(value) == 8;
    if (!value.empty() && value.back() == 'Z') {
        zone = "UTC";
        value.pop_back();
    }
    auto digits = [&](std::size_t from, std::size_t n) -> std::optional<int> {
        if (from + n > value.size()) return std::nullopt;
        const auto read = Strings::parseInteger(std::string_view(value).substr(from, n), Strings::Sign::refused);
        return read ? std::optional<int>(static_cast<int>(*read)) : std::nullopt;
    };
    if (value.size() != (eightLong ? 8u : 15u) || (!eightLong && value[8] != 'T')) return std::nullopt;
    const auto year = digits(0, 4), month = digits(4, 2), day = digits(6, 2);
    const auto hour = eightLong ? std::optional<int>(0) : digits(9, 2);
    const auto minute = eightLong ? std::optional<int>(0) : digits(11, 2);
    const auto second = eightLong ? std::optional<int>(0) : digits(13, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    std::unique_ptr<icu::TimeZone> tz(calendarZone(zone));
    if (!tz) tz.reset(icu::TimeZone::createDefault());
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(tz.release(), status);
    if (U_FAILURE(status)) return std::nullopt;
    calendar.setLenient(false);
    calendar.clear();
    calendar.set(*year, *month - 1, *day, *hour, *minute, *second);
    const UDate millis = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return static_cast<std::int64_t>(std::floor(millis / 1000));
}

}  // namespace

std::vector<Session> sessions(const std::vector<Commit>& commits, std::int64_t gap, std::int64_t pad) {
    std::map<std::string, std::vector<Commit>> groups;
    for (const Commit& c : commits) groups[c.repo].push_back(c);
    std::vector<Session> out;
    for (auto& entry : groups) {
        const std::string& repo = entry.first;
        std::vector<Commit>& group = entry.second;
        std::stable_sort(group.begin(), group.end(), [](const Commit& a, const Commit& b) { return a.date < b.date; });
        std::vector<Commit> run;
        auto finish = [&] {
            if (run.empty()) return;
            out.push_back({run.front().date - pad, run.back().date, repo, run.front().message, std::move(run)});
            run.clear();
        };
        for (const Commit& c : group) {
            if (!run.empty() && c.date - run.back().date > gap) finish();
            run.push_back(c);
        }
        finish();
    }
    return out;
}

std::vector<Session> events(std::string_view raw) {
    std::string text = Strings::replaceAll(std::string(raw), "\r\n", "\n");
    static const Regex fold("\n[ \t]");
    text = fold.replaceAll(RegexSubject(text), "").value_or(text);
    std::vector<Session> out;
    std::vector<std::string_view> pieces = Strings::split(text, "BEGIN:VEVENT");
    for (std::size_t p = 1; p < pieces.size(); ++p) {
        std::string_view piece = pieces[p];
        if (const std::size_t end = piece.find("END:VEVENT"); end != std::string_view::npos) piece = piece.substr(0, end);
        const std::vector<std::string_view> lines = Strings::split(piece, "\n");
        auto field = [&](std::string_view name) -> std::optional<std::pair<std::string_view, std::string_view>> {
            for (std::string_view line : lines) {
                if (!line.starts_with(name) || line.size() <= name.size()) continue;
                if (line[name.size()] != ':' && line[name.size()] != ';') continue;
                const std::size_t colon = line.find(':');
                if (colon == std::string_view::npos) return std::pair{line, std::string_view()};
                return std::pair{line.substr(0, colon), line.substr(colon + 1)};
            }
            return std::nullopt;
        };
        auto date = [&](std::string_view name) -> std::optional<std::int64_t> {
            const auto f = field(name);
            if (!f) return std::nullopt;
            return calendarDate(f->first, std::string(f->second));
        };
        const std::optional<std::int64_t> start = date("DTSTART"), end = date("DTEND");
        if (!start || !end || *end <= *start) continue;
        const auto summary = field("SUMMARY");
        out.push_back({*start, *end, "calendar", summary ? std::string(summary->second) : "일정", {}});
    }
    return out;
}

MCPToolResult run(const GuardKit& kit, const Args& args) {
    const std::string sinceText = args.needed("since");
    Window window{parseDate(sinceText), {}, false};
    const std::string untilText = args.needed("until");
    window.end = parseDate(untilText);
    if (Unicode::graphemeCount(untilText) == 10) {
        window.end.seconds += 86400;
        window.bareDate = true;
    }
    if (window.end < window.since) throw YeltoError::usage("기간 오류");

    std::vector<Commit> commits;
    const auto commitsIt = args.raw().find("commits");
    if (commitsIt != args.raw().end() && commitsIt->second.isArray()) {
        for (const JSONValue& element : *commitsIt->second.arrayValue()) {
            const Args entry(element.objectValue() ? *element.objectValue() : JSONValue::Object{});
            Commit c;
            c.repo = entry.needed("repo");
            c.hash = entry.needed("hash");
            c.date = parseDate(entry.needed("date")).seconds;
            c.message = entry.needed("message");
            c.files = entry.strings("files").value_or(std::vector<std::string>{});
            commits.push_back(std::move(c));
        }
    } else {
        for (const std::string& repo : args.strings("repos").value_or(std::vector<std::string>{})) {
            const std::optional<std::string> author = args.string("author");
            std::vector<Commit> read = readGit(repo, ISOTime::utcSeconds(window.since.seconds),
                                               ISOTime::utcSeconds(window.end.seconds), author);
            commits.insert(commits.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
        }
    }
    std::erase_if(commits, [&](const Commit& c) { return !window.contains({c.date, 0}); });
    // Beyond a century a gap or a pad means nothing, and in seconds it would overflow the dates.
    auto minutes = [&](std::string_view key, std::int64_t fallback) {
        const std::int64_t value = args.integer(key, fallback, 0);
        if (value > kMaxMinutes) throw YeltoError::usage(std::string(key) + " 범위를 확인하세요.");
        return value * 60;
    };
    const std::int64_t gap = minutes("gapMinutes", 45);
    const std::int64_t pad = minutes("padMinutes", 15);
    std::vector<Session> all = sessions(commits, gap, pad);

    for (const std::string& path : args.strings("calendars").value_or(std::vector<std::string>{})) {
        const std::string text = readFileSafely(VidazoZido::expand(path), kCalendarCap);
        if (Unicode::toUTF8(Unicode::toUTF16(text)) != text) throw YeltoError::usage("UTF-8 텍스트가 아닙니다: " + path);
        for (Session& s : events(text))
            if (window.contains({s.start, 0})) all.push_back(std::move(s));
    }
    std::stable_sort(all.begin(), all.end(), [](const Session& a, const Session& b) {
        return a.start != b.start ? a.start < b.start : a.repo < b.repo;
    });

    std::map<std::string, std::string> clients;
    if (const auto it = args.raw().find("clients"); it != args.raw().end() && it->second.objectValue())
        for (const auto& [key, value] : *it->second.objectValue())
            if (value.stringValue()) clients[key] = *value.stringValue();
    std::vector<std::string> keys;
    for (const auto& [key, value] : clients) keys.push_back(key);
    std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
        const std::size_t la = Unicode::graphemeCount(a), lb = Unicode::graphemeCount(b);
        return la != lb ? la > lb : a < b;
    });

    static const Regex wordPattern(R"([\p{L}\p{N}]+)");
    auto wordsOf = [&](std::string_view text) {
        std::vector<std::string> out;
        const RegexSubject subject(text);
        for (const RegexMatch& m : wordPattern.findAll(subject).matches) out.push_back(subject.slice(m.range));
        return out;
    };

    bool fallback = false;
    std::map<std::string, std::int64_t> seconds;
    std::int64_t allSeconds = 0;
    JSONValue::Array blocks;
    for (const Session& s : all) {
        std::string messages, files;
        for (std::size_t i = 0; i < s.commits.size(); ++i) {
            messages += (i ? "\n" : "") + s.commits[i].message;
        }
        bool firstFile = true;
        for (const Commit& c : s.commits)
            for (const std::string& f : c.files) {
                files += (firstFile ? "" : " ") + f;
                firstFile = false;
            }
        const std::string source = messages + " " + files;
        const std::string match = Unicode::foldCase(s.repo + " " + s.title + " " + source);
        std::string client = s.repo;
        if (const auto it = clients.find(s.repo); it != clients.end()) {
            client = it->second;
        } else if (const auto last = clients.find(lastComponent(s.repo)); last != clients.end()) {
            client = last->second;
        } else {
            for (const std::string& key : keys)
                if (!key.empty() && match.find(Unicode::foldCase(key)) != std::string::npos) {
                    client = clients[key];
                    break;
                }
        }

        std::string summary = s.title;
        bool billable = true;
        if (!s.commits.empty()) {
            const std::optional<JSONValue> reply = kit.extraJSON(
                "{\"summary\":\"한국어 청구서 한 줄\",\"billable\":true}", "커밋을 30자 안으로 요약하고 청구 여부 판정",
                messages);
            const JSONValue* said = reply ? reply->get("summary") : nullptr;
            const std::string text = said && said->stringValue() ? std::string(Unicode::trimWhitespace(*said->stringValue())) : "";
            const JSONValue* verdict = reply ? reply->get("billable") : nullptr;
            if (verdict && verdict->boolValue()) {
                billable = *verdict->boolValue();
            } else {
                fallback = true;
            }
            const std::vector<std::string> words = wordsOf(text);
            const std::vector<std::string> sourceList = wordsOf(Unicode::toLower(source));
            const std::set<std::string> sourceWords(sourceList.begin(), sourceList.end());
            std::size_t found = 0;
            for (const std::string& w : words) found += sourceWords.contains(Unicode::toLower(w)) ? 1 : 0;
            if (!words.empty() && Unicode::graphemeCount(text) <= 30 && text.find('\n') == std::string::npos &&
                found * 2 >= words.size()) {
                summary = text;
            } else {
                fallback = true;
            }
        }
        const auto quarters = static_cast<std::int64_t>(std::round(static_cast<double>(s.end - s.start) / 900.0));
        seconds[client] += quarters * 900;
        allSeconds += quarters * 900;
        JSONValue::Array hashes;
        for (const Commit& c : s.commits) hashes.emplace_back(c.hash);
        blocks.push_back(JSONValue::object({{"start", ISOTime::utcSeconds(s.start)},
                                            {"end", ISOTime::utcSeconds(s.end)},
                                            {"repo", s.repo == "calendar" ? std::string("calendar") : lastComponent(s.repo)},
                                            {"client", client},
                                            {"hours", static_cast<double>(quarters) * 0.25},
                                            {"summary", powerSafe(Mask::secrets(summary).text)},
                                            {"billable", billable},
                                            {"commits", JSONValue(std::move(hashes))}}));
    }
    JSONValue::Object totals;
    auto hours = [](std::int64_t secs) { return std::round(static_cast<double>(secs) / 900.0) * 0.25; };
    for (const auto& [client, secs] : seconds) totals[client] = hours(secs);
    JSONValue result = JSONValue::object({{"blocks", JSONValue(std::move(blocks))},
                                          {"totals", JSONValue(std::move(totals))},
                                          {"totalHours", hours(allSeconds)},
                                          {"fallback", fallback}});
    std::string text = Output::json(result);
    return MCPToolResult::json(std::move(text), std::move(result));
}

}  // namespace yelto::WorkHarvest
