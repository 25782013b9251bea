#include "guard/line_mask.h"

#include <charconv>
#include <cmath>

#include "core/ascii.h"
#include "core/utf8.h"
#include "text/log_levels.h"
#include "text/regex.h"

namespace yelto {

namespace {

constexpr bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isHex(unsigned char c) {
    return ASCII::isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Bytes that may start a token, and the larger set that continues one.
constexpr bool startsToken(unsigned char c) {
    return isLetter(c) || ASCII::isDigit(c) || c == '.' || c == '/' || c == '\\' || c == '_' || c >= 0x80;
}
constexpr bool continuesToken(unsigned char c) { return startsToken(c) || c == '-'; }

// The tail of a date or clock time: digits, zone and fraction marks.
constexpr bool continuesTime(unsigned char c) {
    return ASCII::isDigit(c) || c == '+' || c == ',' || c == '-' || c == '.' || c == 'Z' || c == ':';
}

unsigned char at(std::string_view s, std::size_t i) {
    return i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
}

}  // namespace

std::string_view levelName(Level level) {
    switch (level) {
        case Level::error:
            return "error";
        case Level::warn:
            return "warn";
        case Level::info:
            return "info";
        case Level::debug:
            return "debug";
        case Level::unknown:
            break;
    }
    return "unknown";
}

std::optional<std::size_t> Masker::ipv6End(std::string_view bytes, std::size_t start) {
    std::size_t i = start;
    int colons = 0;
    int group = 0;
    bool doubleColon = false;
    bool lastColon = false;
    for (; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == ':') {
            if (lastColon) {
                if (doubleColon) return std::nullopt;
                doubleColon = true;
            }
            ++colons;
            lastColon = true;
            group = 0;
        } else if (isHex(c)) {
            if (++group > 4) return std::nullopt;
            lastColon = false;
        } else {
            break;
        }
    }
    if ((doubleColon && colons <= 8) || (colons == 7 && !doubleColon)) return i;
    return std::nullopt;
}

// Reads a number whose digits start at `digits` (after a sign when `negative` or a '+'), writes
// "<n>" and captures the value when the bytes before `before` name it (key=, key:, or a word
// followed by a unit).
void Masker::number(std::string_view line, std::size_t& i, std::size_t digits, bool negative,
                    std::size_t before) {
    std::size_t end = digits;
    while (end < line.size() && ASCII::isDigit(at(line, end))) ++end;
    if (at(line, end) == '.' && ASCII::isDigit(at(line, end + 1))) {
        ++end;
        while (end < line.size() && ASCII::isDigit(at(line, end))) ++end;
    }
    double value = 0;
    const auto parsed =
        std::from_chars(line.data() + digits, line.data() + end, value, std::chars_format::fixed);
    if (parsed.ec == std::errc::result_out_of_range) value = HUGE_VAL;
    if (negative) value = -value;

    if (std::isfinite(value)) {
        std::size_t k = before;
        while (k > 0 && line[k - 1] == ' ') --k;
        bool capture = false;
        if (k > 0) {
            const auto c = static_cast<unsigned char>(line[k - 1]);
            if (c == '=' || c == ':') {
                std::size_t m = k - 1;
                while (m > 0 && line[m - 1] == ' ') --m;
                capture = m > 0 && isLetter(at(line, m - 1));
            } else if (isLetter(c)) {
                const unsigned char next = at(line, end);
                capture = next == '%' || isLetter(next);
            }
        }
        if (capture) numbers_.push_back({output_.size(), value});
    }
    output_ += "<n>";
    i = end;
}

// A word: each run of digits that follows "_" or "-" and ends the word or stands before "_", "-"
// or "." becomes "<n>" («worker-12» is «worker-<n>», «attempt_2017_0024_m_0» is
// «attempt_<n>_<n>_m_<n>»), so ids built of counters share one shape. Digits after a letter
// stay: they name things («utf8», «log4j»).
void Masker::word(std::string_view token) {
    std::size_t k = 0;
    while (k < token.size()) {
        const auto c = static_cast<unsigned char>(token[k]);
        if ((c == '_' || c == '-') && ASCII::isDigit(at(token, k + 1))) {
            std::size_t end = k + 1;
            while (ASCII::isDigit(at(token, end))) ++end;
            const unsigned char next = at(token, end);
            if (end == token.size() || next == '_' || next == '-' || next == '.') {
                output_ += static_cast<char>(c);
                output_ += "<n>";
                k = end;
                continue;
            }
            output_.append(token.substr(k, end - k));
            k = end;
            continue;
        }
        output_ += static_cast<char>(c);
        ++k;
    }
}

std::string_view Masker::scan(std::string_view line) {
    output_.clear();
    numbers_.clear();
    const std::size_t n = line.size();
    std::size_t i = 0;
    bool ascii = true;
    while (i < n) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c == ' ' || c == '\t') {
            if (!output_.empty() && output_.back() != ' ') output_ += ' ';
            ++i;
            continue;
        }
        if (c == '"' || c == '`' || (c == '\'' && !(i > 0 && isLetter(at(line, i - 1))))) {
            std::size_t k = i + 1;
            while (k < n && static_cast<unsigned char>(line[k]) != c) k += line[k] == '\\' ? 2 : 1;
            if (k < n) {
                output_ += "<str>";
                i = k + 1;
                continue;
            }
        } else if (c == ':' && at(line, i + 1) == ':' && !(i > 0 && isLetter(at(line, i - 1)))) {
            if (const auto end = ipv6End(line, i)) {
                output_ += "<ip>";
                i = *end;
                continue;
            }
        } else if (startsToken(c)) {
            std::size_t j = i;
            bool slash = false;
            bool dot = false;
            int dots = 0;
            while (j < n && continuesToken(at(line, j))) {
                const unsigned char b = at(line, j);
                if (b == '/' || b == '\\') slash = true;
                if (b == '.') {
                    dot = true;
                    ++dots;
                }
                if (b >= 0x80) ascii = false;
                ++j;
            }
            const std::size_t L = j - i;
            const std::string_view token = line.substr(i, L);
            const bool digitFirst = ASCII::isDigit(c);
            const auto timeTail = [&](std::size_t from) {
                while (from < n && continuesTime(at(line, from))) ++from;
                output_ += "<time>";
                i = from;
            };
            if (L == 1 && isLetter(c) && at(line, j) == ':' && at(line, j + 1) == '\\') {
                i = j + 1;
                continue;
            }
            if (slash || (dot && !digitFirst && at(line, j) == ':' && ASCII::isDigit(at(line, j + 1)))) {
                output_ += "<path>";
                i = j;
                continue;
            }
            if (L == 36 && token[8] == '-' && token[13] == '-' && token[18] == '-' && token[23] == '-') {
                output_ += "<uuid>";
                i = j;
                continue;
            }
            if (L < 5 && at(line, j) == ':' && isHex(c)) {
                if (const auto end = ipv6End(line, i)) {
                    output_ += "<ip>";
                    i = *end;
                    continue;
                }
            }
            if (digitFirst && L >= 10 && token[4] == '-' && token[7] == '-') {
                timeTail(j);
                continue;
            }
            if (digitFirst && n - i >= 8 && at(line, i + 2) == ':' && at(line, i + 5) == ':' &&
                ASCII::isDigit(at(line, i + 6)) && ASCII::isDigit(at(line, i + 7))) {
                timeTail(j);
                continue;
            }
            if (digitFirst && L >= 7 && dots == 3) {
                output_ += "<ip>";
                i = j;
                continue;
            }
            if (c == '0' && L >= 3 && (token[1] == 'x' || token[1] == 'X')) {
                output_ += "<hex>";
                i = j;
                continue;
            }
            if (L >= 8 && isHex(c)) {
                bool allHex = true;
                bool letter = false;
                for (const char b : token) {
                    allHex = allHex && isHex(static_cast<unsigned char>(b));
                    letter = letter || isLetter(static_cast<unsigned char>(b));
                }
                if (allHex && letter) {
                    output_ += "<hex>";
                    i = j;
                    continue;
                }
            }
            if (digitFirst) {
                number(line, i, i, false, i);
                continue;
            }
            word(token);
            i = j;
            continue;
        }
        if ((c == '-' || c == '+') && ASCII::isDigit(at(line, i + 1))) {
            number(line, i, i + 1, c == '-', i);
            continue;
        }
        if (c >= 0x80) ascii = false;
        output_ += static_cast<char>(c);
        ++i;
    }
    if (!output_.empty() && output_.back() == ' ') output_.pop_back();
    if (ascii || utf8::isValid(output_)) return output_;
    // Each "<n>" follows whole sequences, so a capture moves by what the bytes before it grew.
    for (NumberCapture& capture : numbers_)
        capture.position = utf8::sanitize(std::string_view(output_).substr(0, capture.position)).size();
    decoded_ = utf8::sanitize(output_);
    return decoded_;
}

namespace {

const char* const kLevelWords =
    "(?:fatal error|panic|traceback|fatal|critical|error|err|warning|warn|info|debug|trace)";

struct Patterns {
    Regex panicked{R"((?i)\bpanicked at\b|^traceback\b)"};
    // Up to six words before the level: a syslog or Apache stamp («Dec <n> <time> host sshd[<n>]:»,
    // «[Sun Dec <n> <time> <n>]») takes five.
    Regex prefixed{std::string(R"((?i)^(?:\S+\s+){0,6}?[\[<(]?)") + kLevelWords + R"((?=[\]>):]|\s*:))"};
    Regex prefixedWord{std::string("(?i)") + kLevelWords + "$"};
    // An upper-case level may stand after eight: BlueGene's RAS stamps («- <n> <n>.<n> R<n>-M<n>-…
    // <time> R<n>-M<n>-… RAS KERNEL FATAL»). SEVERE is java.util.logging's and BlueGene's error.
    Regex upper{
        R"(^(?:\S+\s+){0,8}?[\[<(]?(?:FATAL|PANIC|CRITICAL|SEVERE|ERROR|ERR|WARNING|WARN|INFO|DEBUG|TRACE)(?=\s|:|$))"};
    Regex upperWord{"[A-Z]+$"};
    Regex levelKey{std::string(R"((?i)(?<=\blevel=))") + kLevelWords + R"(\b)"};
    Regex exception{
        R"((?:^|(?<=[\s(\[]))(?:[\w$]+\.)*[A-Z][\w$]*(?:Error|Exception|Throwable|Fault)(?=:\s|:$|\s*$))"};
    // Logs without levels (syslog, sshd) say what went wrong in words.
    Regex failure{
        R"((?i)\b(?:errors?|failed|fails?|failures?|refused|denied|exception|cannot|can't|couldn't|unable|timed out|timeout|invalid|abort(?:ed)?|crash(?:ed)?|unreachable|break-in)\b)"};
};

const Patterns& patterns() {
    static const Patterns p;
    return p;
}

std::optional<std::string> first(const Regex& regex, const RegexSubject& subject) {
    const RegexFirst found = regex.findFirst(subject);
    if (!found.match) return std::nullopt;
    return subject.slice(found.match->range);
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool trimmed(char c) { return c == ' ' || c == ':' || c == ']' || c == '-'; }

// Cheap tests that rule a pattern out before it runs: every level word holds one of these
// stems (ASCII case folded), an exception name one of the class suffixes.
bool mayHoldLevelWord(std::string_view folded) {
    for (const std::string_view stem :
         {"err", "warn", "info", "debug", "trace", "fatal", "panic", "critical", "severe"})
        if (folded.find(stem) != std::string_view::npos) return true;
    return false;
}

bool mayHoldFailureWord(std::string_view folded) {
    for (const std::string_view stem : {"error", "fail", "refused", "denied", "exception", "can", "couldn", "unable",
                                        "time", "invalid", "abort", "crash", "unreachable", "break-in"})
        if (folded.find(stem) != std::string_view::npos) return true;
    return false;
}

bool mayHoldExceptionName(std::string_view templ) {
    for (const std::string_view suffix : {"Error", "Exception", "Throwable", "Fault"})
        if (templ.find(suffix) != std::string_view::npos) return true;
    return false;
}

}  // namespace

Classification Header::classify(std::string_view templ) {
    if (templ.starts_with("at ") || templ.starts_with("File <str>")) return {};
    const Patterns& p = patterns();
    const RegexSubject subject(templ);
    const std::string folded = lower(templ);
    std::optional<std::string> word;
    if (folded.find("panic") != std::string::npos || folded.starts_with("trace"))
        word = first(p.panicked, subject);
    if (!word && mayHoldLevelWord(folded)) {
        if (auto matched = first(p.prefixed, subject)) word = first(p.prefixedWord, RegexSubject(*matched));
        if (!word) {
            if (auto matched = first(p.upper, subject)) word = first(p.upperWord, RegexSubject(*matched));
        }
        if (!word && folded.find("level=") != std::string::npos) word = first(p.levelKey, subject);
    }
    if (mayHoldExceptionName(templ)) {
        if (auto name = first(p.exception, subject)) word = std::move(name);
    }
    if (!word) {
        if (mayHoldFailureWord(folded) && p.failure.contains(subject).value_or(false)) return {Level::warn, std::nullopt};
        return {};
    }

    const std::string key = lower(*word);
    if (key == "warning" || key == "warn") return {Level::warn, std::nullopt};
    if (key == "info") return {Level::info, std::nullopt};
    if (key == "debug" || key == "trace") return {Level::debug, std::nullopt};

    std::string kind;
    if (key == "panicked at" || key == "panic")
        kind = "panic";
    else if (key == "traceback")
        kind = "Traceback";
    else if (key == "fatal error")
        kind = "Fatal error";
    else if (key == "error" || key == "err")
        kind = "Error";
    else
        kind = *word;

    std::string_view message;
    if (const std::size_t at = templ.find(*word); at != std::string_view::npos) {
        message = templ.substr(at + word->size());
        while (!message.empty() && trimmed(message.front())) message.remove_prefix(1);
        while (!message.empty() && trimmed(message.back())) message.remove_suffix(1);
    }
    return {Level::error, Header{std::move(kind), std::string(message)}};
}

Classification Header::classify(std::string_view templ, std::string_view line) {
    const std::optional<char> priority = LogLevels::logcatPriority(line);
    if (!priority) return classify(templ);
    if (LogLevels::isLogcatWarning(*priority)) return {Level::warn, std::nullopt};
    if (*priority == 'I') return {Level::info, std::nullopt};
    if (!LogLevels::isLogcatError(*priority)) return {Level::debug, std::nullopt};
    // The message is what follows the letter: «Tag: text» (threadtime) or the text after «(pid):».
    std::string_view message = templ;
    const char spaced[] = {' ', *priority, ' ', '\0'};
    if (const std::size_t at = templ.find(spaced); at != std::string_view::npos)
        message = templ.substr(at + 3);
    else if (const std::size_t close = templ.find("):"); close != std::string_view::npos)
        message = templ.substr(close + 2);
    while (!message.empty() && trimmed(message.front())) message.remove_prefix(1);
    while (!message.empty() && trimmed(message.back())) message.remove_suffix(1);
    const char* kind = *priority == 'E' ? "Error" : *priority == 'F' ? "Fatal" : "Assert";
    return {Level::error, Header{kind, std::string(message)}};
}

}  // namespace yelto
