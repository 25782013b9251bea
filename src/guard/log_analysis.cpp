#include "guard/log_analysis.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include "core/files.h"
#include "core/output.h"
#include "core/utf8.h"
#include "guard/line_mask.h"
#include "text/log_levels.h"
#include "text/regex.h"
#include "text/text_features.h"
#include "text/unicode.h"

namespace yelto {

namespace {

JSONValue strings(const std::vector<std::string>& list) {
    JSONValue out = JSONValue::array();
    for (const std::string& s : list) out.push(s);
    return out;
}

std::string hexID(std::string_view text) {
    char buffer[9];
    std::snprintf(buffer, sizeof buffer, "%08x",
                  static_cast<unsigned>(TextFeatures::fnv1a(text) & 0xffffffffu));
    return buffer;
}

// A byte-order mark at the start of a text marks its encoding; it is no character of the first
// line, whose level words it would hide.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Drops terminal escape sequences (ESC "[" parameters, intermediates, one final byte), as
// "\x1B\[[0-?]*[ -/]*[@-~]" would: the three byte classes are disjoint, so no backtracking.
std::string withoutEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t esc = text.find('\x1B', i);
        if (esc == std::string_view::npos) break;
        out.append(text.substr(i, esc - i));
        std::size_t k = esc + 1;
        bool removed = false;
        if (k < text.size() && text[k] == '[') {
            ++k;
            while (k < text.size() && text[k] >= 0x30 && text[k] <= 0x3F) ++k;
            while (k < text.size() && text[k] >= 0x20 && text[k] <= 0x2F) ++k;
            if (k < text.size() && text[k] >= 0x40 && text[k] <= 0x7E) removed = true;
        }
        if (removed) {
            i = k + 1;
        } else {
            out += '\x1B';
            i = esc + 1;
        }
    }
    out.append(text.substr(std::min(i, text.size())));
    return out;
}

struct Patterns {
    Regex exceptionName{R"(^[\w.]+(?=:))"};
    Regex exceptionPrefix{R"(^[\w.]+:\s*)"};
    Regex pythonLine{R"(, line \d+)"};
    Regex lineColumn{R"(:\d+(?::\d+)?)"};
    Regex numbered{R"(^\d+[: ])"};
    Regex numberedNoise{R"(^\d+[: ]+|0x[\da-fA-F]+\s*|\s+\+\s+\d+$|:\d+(?::\d+)?)"};
    Regex trailingArguments{R"(\([^()]*\)$)"};
    Regex library{
        R"((?:node_modules/|node:internal|/usr/lib/|site-packages/|/rustc/|libswift|libsystem|^(?:java\.|jdk\.|sun\.|kotlin\.|runtime\.|std::|core::|__rust|Swift\.)))"};
    Regex metricName{R"([\w.-]+(?=\s*[:=]?\s*$))"};
};

const Patterns& patterns() {
    static const Patterns p;
    return p;
}

// Every match removed; a scan stopped by its limit leaves the text as it was.
std::string removeAll(const Regex& regex, std::string text) {
    const RegexSubject subject(text);
    if (auto replaced = regex.replaceAll(subject, "")) return std::move(*replaced);
    return text;
}

bool contains(const Regex& regex, std::string_view text) { return regex.contains(text).value_or(false); }

// The median by selection on the values given; whole numbers are selected as they are kept.
template <class T>
double medianOf(std::vector<T> values) {
    if (values.empty()) return 0;
    const std::size_t k = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    const auto upper = static_cast<double>(values[k]);
    if (values.size() % 2 == 1) return upper;
    const auto lower =
        static_cast<double>(*std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k)));
    return (lower + upper) / 2;
}

// A list that grows in blocks of 64K items past its first block, so a list of millions of
// line numbers or values holds at most one block more than it needs (a vector that doubles
// holds up to twice, and three times while it moves).
template <class T>
class BlockVector {
public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T& operator[](std::size_t i) const { return blocks_[i >> kShift][i & (kBlock - 1)]; }
    const T& front() const { return blocks_.front().front(); }
    const T& back() const { return blocks_.back().back(); }

    void push_back(T value) {
        if (blocks_.empty() || blocks_.back().size() == kBlock) {
            blocks_.emplace_back();
            if (blocks_.size() > 1) blocks_.back().reserve(kBlock);
        }
        blocks_.back().push_back(value);
        ++size_;
    }

private:
    static constexpr std::size_t kShift = 16;
    static constexpr std::size_t kBlock = std::size_t{1} << kShift;
    std::vector<std::vector<T>> blocks_;
    std::size_t size_ = 0;
};

// The numbers of one place in a template. While every line of the group since the first value
// has one there (the usual case), a value's line is implied by its index; while every value is
// a whole number that fits 32 bits, it is kept in 4 bytes. So a counter or a latency costs 4
// bytes a line; the first gap writes the lines out, the first other value widens the values.
struct Slot {
    std::size_t position = 0;
    std::size_t firstLine = 0;  // index in the group's lines of the first value
    BlockVector<std::int32_t> whole;   // the values while all are whole
    BlockVector<double> values;        // the values after that
    BlockVector<std::uint32_t> lines;  // empty while the values are dense

    std::size_t size() const { return values.empty() ? whole.size() : values.size(); }

    void add(const BlockVector<std::uint32_t>& groupLines, double value) {
        const std::size_t n = size();
        if (lines.empty() && firstLine + n + 1 != groupLines.size()) {
            for (std::size_t k = 0; k < n; ++k) lines.push_back(groupLines[firstLine + k]);
        }
        if (!lines.empty()) lines.push_back(groupLines.back());
        const bool fits = value >= -2147483648.0 && value <= 2147483647.0 && std::trunc(value) == value &&
                          !(value == 0 && std::signbit(value));
        if (values.empty() && fits) {
            whole.push_back(static_cast<std::int32_t>(value));
            return;
        }
        if (values.empty()) {
            for (std::size_t k = 0; k < whole.size(); ++k) values.push_back(whole[k]);
            whole = {};
        }
        values.push_back(value);
    }

    double value(std::size_t k) const { return values.empty() ? whole[k] : values[k]; }

    // One copy of the values at a time, in the width they are kept in.
    double median() const {
        const std::size_t n = size();
        if (values.empty()) {
            std::vector<std::int32_t> copy;
            copy.reserve(n);
            for (std::size_t k = 0; k < n; ++k) copy.push_back(whole[k]);
            return medianOf(std::move(copy));
        }
        std::vector<double> copy;
        copy.reserve(n);
        for (std::size_t k = 0; k < n; ++k) copy.push_back(values[k]);
        return medianOf(std::move(copy));
    }

    std::uint32_t lineOf(const BlockVector<std::uint32_t>& groupLines, std::size_t k) const {
        return lines.empty() ? groupLines[firstLine + k] : lines[k];
    }
};

struct Group {
    std::string templ;
    Level level = Level::unknown;
    std::optional<Header> header;
    BlockVector<std::uint32_t> lines;
    std::vector<Slot> metrics;
    // A line of it went on a logcat stack trace: its level is the trace's letter, not its own.
    bool continuesTrace = false;
};

struct Trace {
    std::string kind;
    std::string message;
    std::int64_t firstLine = 0;
    std::vector<std::string> frames;
    // For a trace opened on a logcat line: its ids, priority letter and tag, which every line
    // of the same log call repeats in front of its part of the trace.
    std::string source;

    bool consume(std::string_view raw, const Group& group);
};

void addFrame(Trace& trace, std::string candidate) {
    if (trace.frames.size() < 3 && !contains(patterns().library, candidate))
        trace.frames.push_back(std::move(candidate));
}

bool Trace::consume(std::string_view raw, const Group& group) {
    const Patterns& p = patterns();
    std::string_view t = raw;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);

    if (kind == "Traceback") {
        if (!raw.empty() && raw.front() != ' ' && raw.front() != '\t' && !t.empty()) {
            if (group.header && group.header->kind != "Traceback") {
                kind = group.header->kind;
                message = group.header->message;
                return true;
            }
            if (group.level != Level::unknown) return false;
            const RegexSubject subject(t);
            const RegexFirst name = p.exceptionName.findFirst(subject);
            if (!name.match) return false;
            kind = subject.slice(name.match->range);
            const RegexSubject templ(group.templ);
            message = p.exceptionPrefix.replaceAll(templ, "").value_or(group.templ);
            return true;
        }
        if (!t.starts_with("File ")) return true;
        addFrame(*this, removeAll(p.pythonLine, std::string(t)));
        return true;
    }

    if (kind == "panic" && frames.empty() && message.starts_with("<path>:<n>") && !t.empty() &&
        !t.starts_with("stack backtrace:")) {
        message = group.templ;
        return true;
    }
    if (t.starts_with("at ")) {
        addFrame(*this, removeAll(p.lineColumn, std::string(t.substr(3))));
        return true;
    }
    if (!t.empty() && t.front() >= '0' && t.front() <= '9' && contains(p.numbered, t)) {
        addFrame(*this, removeAll(p.numberedNoise, std::string(t)));
        return true;
    }
    if (kind == "panic") {
        if (t.empty() || t.starts_with("goroutine ") || t.starts_with("stack backtrace:") ||
            t.starts_with("note:") || t.starts_with("[signal") || t.find(".go:") != std::string_view::npos)
            return true;
        if (t.find('(') == std::string_view::npos) return false;
        addFrame(*this, removeAll(p.trailingArguments, std::string(t)));
        return true;
    }
    if (t.starts_with("Stack dump:") || t.starts_with("Backtrace:")) return true;
    return t.starts_with("... ") && t.ends_with(" more");
}

// A logcat line split after its time stamp: the source (process and thread ids, priority
// letter, tag and the colon after it) and the message the app logged.
struct LogcatParts {
    std::string_view source;
    std::string_view message;
};

std::optional<LogcatParts> logcatParts(std::string_view line) {
    if (!LogLevels::logcatPriority(line)) return std::nullopt;
    const auto blank = [&](std::size_t i) { return i < line.size() && (line[i] == ' ' || line[i] == '\t'); };
    std::size_t start = 0;
    if (line.front() >= '0' && line.front() <= '9') {
        for (int field = 0; field < 2; ++field) {  // the date, then the time
            while (start < line.size() && !blank(start)) ++start;
            while (blank(start)) ++start;
        }
    }
    // «E/Tag( 1702): …» ends its source at the colon after the process id, «1702  2395 E Tag: …»
    // at the colon after the tag.
    const bool slash = start + 1 < line.size() && line[start + 1] == '/';
    const std::size_t colon = slash ? line.find("):", start) : line.find(':', start);
    if (colon == std::string_view::npos) return std::nullopt;
    const std::size_t end = colon + (slash ? 2 : 1);
    std::string_view message = line.substr(end);
    if (message.starts_with(' ')) message.remove_prefix(1);
    return LogcatParts{line.substr(start, end - start), message};
}

// An exception class («java.io.IOException», «ClassCastException»), not a level word.
bool isExceptionKind(std::string_view kind) {
    if (kind.find(' ') != std::string_view::npos) return false;
    for (const std::string_view suffix : {"Exception", "Error", "Throwable", "Fault"})
        if (kind.size() > suffix.size() && kind.ends_with(suffix)) return true;
    return false;
}

struct Events {
    std::optional<Trace> trace;
    std::vector<ErrorFingerprint> errors;
    std::unordered_map<std::string, std::size_t> index;
    Masker masker;  // for the messages of logcat lines, apart from the lines' own masker
    // The message template of a logcat line and its classification, worked out once for each
    // line template: the lines of one template have messages of one template.
    struct Message {
        std::string templ;
        Classification classification;
    };
    std::unordered_map<const Group*, Message> messages;

    const Message& messageOf(const Group& group, std::string_view message) {
        auto found = messages.find(&group);
        if (found == messages.end()) {
            std::string templ(masker.scan(message));
            Classification c = Header::classify(templ);
            found = messages.emplace(&group, Message{std::move(templ), std::move(c)}).first;
        }
        return found->second;
    }

    void open(const Group& group, std::int64_t line, std::string_view bytes) {
        trace = Trace{group.header->kind, group.header->message, line, {}, {}};
        // Logcat classifies a line by its priority letter; the exception it names, if any, is
        // the better kind.
        if (const std::optional<LogcatParts> parts = logcatParts(bytes)) {
            trace->source = std::string(parts->source);
            const Classification& c = messageOf(group, parts->message).classification;
            if (c.header && isExceptionKind(c.header->kind)) adopt(*c.header);
        }
    }

    void adopt(const Header& header) {
        trace->kind = header.kind;
        trace->message = header.message;
        trace->frames.clear();
    }

    // Logcat writes every line of a stack trace as a log line of its own, with the source of
    // the line that began it: such a line continues the trace when its message does (a frame,
    // «... n more», a cause), or, before the first frame, names the exception the trace is
    // about (after a message, or after «FATAL EXCEPTION» and its «Process:» line).
    bool continuesLogcat(const Group& lineGroup, const LogcatParts& parts) {
        const Message& m = messageOf(lineGroup, parts.message);
        const Classification& c = m.classification;
        if (c.header && m.templ.starts_with("Caused by:")) {
            adopt(*c.header);
            return true;
        }
        if (trace->frames.empty()) {
            if (c.header && isExceptionKind(c.header->kind) && !isExceptionKind(trace->kind)) {
                adopt(*c.header);
                return true;
            }
            if (parts.message.starts_with("Process: ") &&
                trace->message.find("FATAL EXCEPTION") != std::string::npos)
                return true;
        }
        if (c.level != Level::unknown) return false;
        const Group group{m.templ, c.level, c.header, {}, {}, false};
        return trace->consume(utf8::sanitize(parts.message), group);
    }

    void finish() {
        if (!trace) return;
        Trace done = std::move(*trace);
        trace.reset();
        std::string key = done.kind + "\n" + done.message;
        for (const std::string& frame : done.frames) key += "\n" + frame;
        if (const auto found = index.find(key); found != index.end()) {
            ++errors[found->second].count;
            return;
        }
        index.emplace(key, errors.size());
        errors.push_back({hexID(key), std::move(done.kind), std::move(done.message), std::move(done.frames),
                          1, done.firstLine});
    }

    // bytes: the line as read; raw() gives it as valid UTF-8. True when the line continued a
    // logcat trace.
    bool advance(const Group& group, std::int64_t line, std::string_view bytes,
                 const std::function<std::string_view()>& raw) {
        if (!trace) {
            if (group.header) open(group, line, bytes);
            return false;
        }
        if (!trace->source.empty()) {
            if (const std::optional<LogcatParts> parts = logcatParts(bytes)) {
                if (parts->source == trace->source) {
                    if (continuesLogcat(group, *parts)) return true;
                } else if (!group.header) {
                    // Lines other processes and threads logged meanwhile leave the trace open.
                    return false;
                }
            }
        }
        if (group.templ.starts_with("Caused by:") && group.header) {
            adopt(*group.header);
            return false;
        }
        if (trace->kind != "Traceback" && group.level != Level::unknown) {
            finish();
            if (group.header) open(group, line, bytes);
            return false;
        }
        const bool wasTraceback = trace->kind == "Traceback";
        if (!trace->consume(raw(), group)) {
            finish();
            if (group.header) open(group, line, bytes);
            return false;
        }
        if (wasTraceback && trace->kind != "Traceback") finish();
        return false;
    }
};

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

using Report = std::function<void(std::uint32_t line, const char* kind, std::string detail)>;


// The shapes of a template with one word slot left open: the template with each of its words in
// turn replaced by a mark, beside the level. Lines of one event that differ only in a user name,
// a host or a file ("Invalid user test9 from …", "Invalid user admin from …") share such a shape.
// Shapes are kept as hashes of one reused buffer, so a log of many templates costs a number each.
constexpr std::size_t kShapeWords = 40;
// Past this many warning and error templates, the rest are judged without the shapes.
constexpr std::size_t kShapeGroups = 50000;

template <class F>
void forEachOpenShape(const Group& group, std::string& shape, F&& f) {
    const std::string_view templ = group.templ;
    std::size_t words = 0;
    for (std::size_t i = 0; i < templ.size() && words < kShapeWords;) {
        if (templ[i] == ' ') {
            ++i;
            continue;
        }
        const std::size_t end = std::min(templ.find(' ', i), templ.size());
        const std::string_view word = templ.substr(i, end - i);
        // Only a word of letters and digits can be a slot: punctuation and masks are the shape.
        const bool plain = std::any_of(word.begin(), word.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
        });
        if (plain) {
            shape.assign(1, static_cast<char>('0' + static_cast<int>(group.level)));
            shape.append(templ.substr(0, i));
            shape.append("\x01");
            shape.append(templ.substr(end));
            f(std::hash<std::string_view>{}(shape));
        }
        ++words;
        i = end;
    }
}

using ShapeCounts = std::unordered_map<std::size_t, std::int64_t>;

// How many warning and error lines each open shape has.
ShapeCounts openShapes(const std::vector<const Group*>& groups) {
    ShapeCounts counts;
    std::string shape;
    std::size_t read = 0;
    for (const Group* group : groups) {
        if (group->level != Level::error && group->level != Level::warn) continue;
        if (++read > kShapeGroups) break;
        const auto lines = static_cast<std::int64_t>(group->lines.size());
        forEachOpenShape(*group, shape, [&](std::size_t key) { counts[key] += lines; });
    }
    return counts;
}

// A line seen once is still one of many when two more lines share its shape with one slot open.
bool sharesAShape(const Group& group, const ShapeCounts& counts) {
    bool shared = false;
    std::string shape;
    forEachOpenShape(group, shape, [&](std::size_t key) {
        const auto found = counts.find(key);
        shared = shared || (found != counts.end() && found->second >= 3);
    });
    return shared;
}

void anomalies(const Group& group, std::int64_t total, const ShapeCounts& shapes, const Report& report) {
    const auto count = static_cast<std::int64_t>(group.lines.size());
    if (count == 1 && (group.level == Level::error || group.level == Level::warn) && !group.continuesTrace &&
        !sharesAShape(group, shapes))
        report(group.lines[0], "rare", "한 번만 나온 경고·오류");

    if (count >= 5 && total > 1000) {
        const std::int64_t w = std::max<std::int64_t>(4, count * 1000 / total);
        const std::string detail = "200줄에 " + std::to_string(w + 1) + "회, 평소의 5배 초과";
        for (std::int64_t i = w; i < count; ++i) {
            const std::int64_t d = group.lines[static_cast<std::size_t>(i)];
            if (d - group.lines[static_cast<std::size_t>(i - w)] > 199) continue;
            if (i > w && d - group.lines[static_cast<std::size_t>(i - w - 1)] <= 200) continue;
            report(static_cast<std::uint32_t>(d), "burst", detail);
        }
    }

    for (const Slot& slot : group.metrics) {
        const std::size_t n = slot.size();
        if (n < 3) continue;
        const double m = slot.median();
        std::vector<double> deviations;
        deviations.reserve(n);
        for (std::size_t k = 0; k < n; ++k) deviations.push_back(std::fabs(slot.value(k) - m));
        const double mad = medianOf(std::move(deviations));
        double threshold = 0;
        if (mad == 0) {
            std::size_t different = 0;
            for (std::size_t k = 0; k < n; ++k) different += slot.value(k) != m ? 1 : 0;
            if (n < 20 || 20 * different > n) continue;
        } else {
            threshold = 6 * mad / 0.67448975;
        }
        std::optional<std::string> name;
        for (std::size_t k = 0; k < n; ++k) {
            const double value = slot.value(k);
            if (!(std::fabs(value - m) > threshold)) continue;
            if (!name) {
                const RegexSubject prefix(std::string_view(group.templ).substr(0, slot.position));
                const RegexScan found = patterns().metricName.findAll(prefix, {.groups = false});
                name = found.matches.empty() ? std::string("수치") : prefix.slice(found.matches.back().range);
            }
            report(slot.lineOf(group.lines, k), "spike",
                   *name + " 급변 " + Output::decimal(value) + " (중앙값 " + Output::decimal(m) + ")");
        }
    }
}

// The first characters of a text. Clusters are looked for only in a window of the text's start,
// so a huge line costs no more than a short one.
std::string_view prefix(std::string_view text, std::size_t characters) {
    if (text.size() <= characters) return text;  // fewer bytes than characters asked for
    const std::size_t window = characters * 32 + 64;
    if (text.size() <= window) return Unicode::graphemePrefix(text, characters);
    std::size_t end = window;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    const std::vector<std::size_t> bounds = Unicode::graphemeBoundaries(text.substr(0, end));
    // The window's last boundary is its cut, not necessarily a boundary of the text.
    const std::size_t whole = bounds.size() >= 2 ? bounds.size() - 2 : 0;
    return text.substr(0, bounds[std::min(characters, whole)]);
}

}  // namespace

JSONValue LogTemplate::toJSON() const {
    return RecordBuilder()
        .field("id", id)
        .field("template", templ)
        .field("count", count)
        .field("level", level)
        .field("first", first)
        .field("last", last)
        .field("sample", sample)
        .build();
}

JSONValue ErrorFingerprint::toJSON() const {
    return RecordBuilder()
        .field("id", id)
        .field("kind", kind)
        .field("message", message)
        .field("frames", strings(frames))
        .field("count", count)
        .field("firstLine", firstLine)
        .build();
}

JSONValue LogAnomaly::toJSON() const {
    return RecordBuilder()
        .field("line", line)
        .field("kind", kind)
        .field("detail", detail)
        .field("text", text)
        .build();
}

JSONValue LogDigest::toJSON() const {
    JSONValue t = JSONValue::array();
    for (const LogTemplate& x : templates) t.push(x.toJSON());
    JSONValue e = JSONValue::array();
    for (const ErrorFingerprint& x : errors) e.push(x.toJSON());
    JSONValue a = JSONValue::array();
    for (const LogAnomaly& x : anomalies) a.push(x.toJSON());
    return RecordBuilder()
        .field("lines", lines)
        .field("templates", std::move(t))
        .field("errors", std::move(e))
        .field("anomalies", std::move(a))
        .field("knownErrors", strings(knownErrors))
        .field("newErrors", strings(newErrors))
        .build();
}

namespace LogSense {

double median(std::vector<double> values) { return medianOf(std::move(values)); }

}  // namespace LogSense

namespace {

// Fills the samples and anomaly texts, reading each quoted line once.
template <class Quote>
void quoteLines(LogDigest& digest, Quote&& quote) {
    std::vector<std::uint32_t> numbers;
    numbers.reserve(digest.templates.size() + digest.anomalies.size());
    for (const LogTemplate& t : digest.templates) numbers.push_back(static_cast<std::uint32_t>(t.first));
    for (const LogAnomaly& a : digest.anomalies) numbers.push_back(static_cast<std::uint32_t>(a.line));
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    std::unordered_map<std::uint32_t, std::string> texts;
    quote(numbers, [&](std::uint32_t number, std::string text) { texts.emplace(number, std::move(text)); });
    for (LogTemplate& t : digest.templates) t.sample = texts[static_cast<std::uint32_t>(t.first)];
    for (LogAnomaly& a : digest.anomalies) a.text = texts[static_cast<std::uint32_t>(a.line)];
}

// The pass of analyze over lines that feed hands over one by one (without their LF and a CR
// before it); quote(numbers, give) calls give(number, text) afterwards with each of the few
// lines the digest quotes (numbers ascending, no repeats), as valid UTF-8.
template <class Feed, class Quote>
LogDigest analyzeLines(Feed&& feed, Quote&& quote, std::int64_t maxTemplates,
                       const std::set<std::string, std::less<>>& known) {
    std::unordered_map<std::string, std::unique_ptr<Group>, StringHash, std::equal_to<>> groups;
    Masker masker;
    Events events;
    std::string raw;

    std::uint32_t number = 0;
    feed([&](std::string_view bytes) {
        ++number;
        const std::string_view templ = masker.scan(bytes);
        auto found = groups.find(templ);
        if (found == groups.end()) {
            auto group = std::make_unique<Group>();
            group->templ = std::string(templ);
            Classification c = Header::classify(group->templ, bytes);
            group->level = c.level;
            group->header = std::move(c.header);
            found = groups.emplace(group->templ, std::move(group)).first;
        }
        Group& group = *found->second;
        group.lines.push_back(number);
        for (const NumberCapture& capture : masker.numbers()) {
            auto slot = std::find_if(group.metrics.begin(), group.metrics.end(),
                                     [&](const Slot& s) { return s.position == capture.position; });
            if (slot == group.metrics.end())
                slot = group.metrics.insert(group.metrics.end(), Slot{capture.position, group.lines.size() - 1, {}, {}, {}});
            slot->add(group.lines, capture.value);
        }
        if (events.advance(group, number, bytes, [&]() -> std::string_view {
                raw = utf8::sanitize(bytes);
                return raw;
            }))
            group.continuesTrace = true;
    });
    events.finish();

    LogDigest digest;
    digest.lines = number;
    const std::int64_t total = number;
    std::vector<const Group*> order;
    order.reserve(groups.size());
    for (const auto& entry : groups) order.push_back(entry.second.get());
    const ShapeCounts shapes = openShapes(order);
    for (const Group* group : order) {
        anomalies(*group, total, shapes, [&](std::uint32_t line, const char* kind, std::string detail) {
            digest.anomalies.push_back({line, kind, std::move(detail), {}});
        });
    }
    std::sort(order.begin(), order.end(), [](const Group* a, const Group* b) {
        if (a->level != b->level) return a->level < b->level;
        if (a->lines.size() != b->lines.size()) return a->lines.size() > b->lines.size();
        return a->lines.front() < b->lines.front();
    });
    const std::size_t keep =
        std::min(order.size(), static_cast<std::size_t>(std::max<std::int64_t>(maxTemplates, 0)));
    for (std::size_t i = 0; i < keep; ++i) {
        const Group& g = *order[i];
        digest.templates.push_back({hexID(g.templ), g.templ, static_cast<std::int64_t>(g.lines.size()),
                                    std::string(levelName(g.level)), g.lines.front(), g.lines.back(), {}});
    }
    quoteLines(digest, quote);

    digest.errors = std::move(events.errors);
    std::stable_sort(digest.errors.begin(), digest.errors.end(),
                     [](const ErrorFingerprint& a, const ErrorFingerprint& b) {
                         if (a.count != b.count) return a.count > b.count;
                         return a.firstLine < b.firstLine;
                     });
    std::sort(digest.anomalies.begin(), digest.anomalies.end(), [](const LogAnomaly& a, const LogAnomaly& b) {
        if (a.line != b.line) return a.line < b.line;
        if (a.kind != b.kind) return a.kind < b.kind;
        return a.detail < b.detail;
    });
    for (const ErrorFingerprint& e : digest.errors)
        (known.contains(e.id) ? digest.knownErrors : digest.newErrors).push_back(e.id);
    return digest;
}

}  // namespace

namespace LogSense {

LogDigest analyze(std::string_view input, std::int64_t maxTemplates,
                  const std::set<std::string, std::less<>>& known) {
    if (input.starts_with(kByteOrderMark)) input.remove_prefix(kByteOrderMark.size());
    std::string stripped;
    if (input.find('\x1B') != std::string_view::npos) {
        stripped = withoutEscapes(input);
        input = stripped;
    }
    const std::string_view text = input;

    // Line starts; a line's end is the next start less its LF (and a CR before it).
    std::vector<std::uint64_t> starts;
    const auto lineBytes = [&](std::uint32_t number) {
        const std::uint64_t start = starts[number - 1];
        std::uint64_t end = number < starts.size() ? starts[number] - 1 : text.size();
        if (number == starts.size() && end > start && text[end - 1] == '\n') --end;
        if (end > start && text[end - 1] == '\r') --end;
        return text.substr(start, end - start);
    };
    const auto feed = [&](auto&& onLine) {
        std::size_t pos = 0;
        while (pos < text.size()) {
            const std::size_t lf = text.find('\n', pos);
            const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
            std::string_view bytes = text.substr(pos, end - pos);
            if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
            starts.push_back(pos);
            pos = lf == std::string_view::npos ? text.size() : lf + 1;
            onLine(bytes);
        }
    };
    const auto quote = [&](const std::vector<std::uint32_t>& numbers, auto&& give) {
        for (const std::uint32_t number : numbers) give(number, utf8::sanitize(lineBytes(number)));
    };
    return analyzeLines(feed, quote, maxTemplates, known);
}

LogDigest analyzeFile(StreamedFile& file, std::int64_t maxTemplates, const std::set<std::string, std::less<>>& known) {
    // The form analyze reads a line of a file's text in, in the same order: valid UTF-8 made
    // of it, escapes removed, then no CR before the LF. Escape sequences and invalid sequences
    // never span a line feed, so line by line is the same as the whole text at once.
    const auto cleaned = [](std::string& line) {
        if (!utf8::isValid(line)) line = utf8::sanitize(line);
        if (line.find('\x1B') != std::string::npos) line = withoutEscapes(line);
        if (!line.empty() && line.back() == '\r') line.pop_back();
    };
    // Reads the file from its start, handing over every line (longer ones cut at
    // kMaxFileLineBytes), cleaned.
    const auto feed = [&](auto&& onLine) {
        file.seek(0);
        std::vector<char> buffer(std::size_t{1} << 20);
        std::string line;
        bool inLine = false;
        const auto finish = [&] {
            cleaned(line);
            onLine(std::string_view(line));
            line.clear();
            inLine = false;
        };
        bool start = true;
        while (const std::size_t n = file.read(buffer.data(), buffer.size())) {
            std::string_view chunk(buffer.data(), n);
            if (start && chunk.starts_with(kByteOrderMark)) chunk.remove_prefix(kByteOrderMark.size());
            start = false;
            while (!chunk.empty()) {
                inLine = true;
                const std::size_t lf = chunk.find('\n');
                const std::string_view part = chunk.substr(0, lf == std::string_view::npos ? chunk.size() : lf);
                if (line.size() < kMaxFileLineBytes)
                    line.append(part.substr(0, std::min<std::size_t>(part.size(), kMaxFileLineBytes - line.size())));
                const std::size_t used = lf == std::string_view::npos ? chunk.size() : lf + 1;
                chunk.remove_prefix(used);
                if (lf != std::string_view::npos) finish();
            }
        }
        // The text's reader drops escapes before it splits lines, so a last line without a line
        // feed that holds only escapes is no line there: nor here.
        if (inLine) {
            std::string last = utf8::isValid(line) ? line : utf8::sanitize(line);
            if (last.find('\x1B') != std::string::npos) last = withoutEscapes(last);
            if (last.empty() && !line.empty()) return;
            finish();
        }
    };
    // The quoted lines come from a second reading, so no line's place is kept meanwhile.
    const auto quote = [&](const std::vector<std::uint32_t>& numbers, auto&& give) {
        if (numbers.empty()) return;
        std::uint32_t number = 0;
        std::size_t next = 0;
        feed([&](std::string_view line) {
            ++number;
            if (next < numbers.size() && numbers[next] == number) {
                give(number, std::string(line));
                ++next;
            }
        });
    };
    return analyzeLines(feed, quote, maxTemplates, known);
}

std::string errorText(const ErrorFingerprint& e) {
    std::string out =
        e.id + " ×" + std::to_string(e.count) + " " + std::to_string(e.firstLine) + "줄 " + e.kind + " ";
    out += prefix(e.message, 100);
    out += ' ';
    if (!e.frames.empty()) out += prefix(e.frames.front(), 70);
    return out;
}

std::string render(const LogDigest& digest, std::int64_t limit) {
    const std::size_t n = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
    std::string out = "줄 " + std::to_string(digest.lines) + ", 형태 " +
                      std::to_string(digest.templates.size()) + ", 오류 " +
                      std::to_string(digest.errors.size()) + "(새 " +
                      std::to_string(digest.newErrors.size()) + ")";
    const std::set<std::string_view> fresh(digest.newErrors.begin(), digest.newErrors.end());
    for (std::size_t i = 0; i < std::min(n, digest.errors.size()); ++i) {
        out += fresh.contains(digest.errors[i].id) ? "\n새 오류 " : "\n오류 ";
        out += errorText(digest.errors[i]);
    }
    for (std::size_t i = 0; i < std::min(n, digest.anomalies.size()); ++i) {
        const LogAnomaly& a = digest.anomalies[i];
        out += "\n" + std::to_string(a.line) + "줄 ";
        out += prefix(a.detail, 80);
        out += ' ';
        out += prefix(a.text, 100);
    }
    for (std::size_t i = 0; i < std::min(n, digest.templates.size()); ++i) {
        out += "\n×" + std::to_string(digest.templates[i].count) + " ";
        out += prefix(digest.templates[i].templ, 120);
    }
    return out;
}

}  // namespace LogSense

}  // namespace yelto
