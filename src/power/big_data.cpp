#include "power/big_data.h"

#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <system_error>
#include <utility>

#include "core/base64.h"
#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "core/utf8.h"
#include "tool_kit/shell.h"
#include "logic/logic_support.h"
#include "power/big_data_internal.h"
#include "power/file_lines.h"
#include "power/power_support.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto::BigData {

namespace fs = std::filesystem;

// ---- shared pieces --------------------------------------------------------------------------

std::string_view trimLineBreaks(std::string_view text) {
    // LF, VT, FF, CR, and NEL (C2 85), LINE SEPARATOR (E2 80 A8), PARAGRAPH SEPARATOR (E2 80 A9).
    auto leading = [](std::string_view t) -> std::size_t {
        const auto c = static_cast<unsigned char>(t[0]);
        if (c >= '\n' && c <= '\r') return 1;
        if (t.starts_with("\xC2\x85")) return 2;
        if (t.starts_with("\xE2\x80\xA8") || t.starts_with("\xE2\x80\xA9")) return 3;
        return 0;
    };
    auto trailing = [](std::string_view t) -> std::size_t {
        const auto c = static_cast<unsigned char>(t.back());
        if (c >= '\n' && c <= '\r') return 1;
        if (t.ends_with("\xC2\x85")) return 2;
        if (t.ends_with("\xE2\x80\xA8") || t.ends_with("\xE2\x80\xA9")) return 3;
        return 0;
    };
    while (!text.empty())
        if (const std::size_t n = leading(text)) text.remove_prefix(n);
        else break;
    while (!text.empty())
        if (const std::size_t n = trailing(text)) text.remove_suffix(n);
        else break;
    return text;
}

std::string_view upToNUL(std::string_view line) {
    const std::size_t nul = line.find('\0');
    return nul == std::string_view::npos ? line : line.substr(0, nul);
}

std::string_view trimmed(std::string_view text) {
    // ASCII ends take the quick test; anything else goes through the Unicode property table.
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.front());
        if (c == ' ' || (c >= '\t' && c <= '\r')) text.remove_prefix(1);
        else if (c >= 0x80) return Unicode::trimWhitespace(text);
        else break;
    }
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.back());
        if (c == ' ' || (c >= '\t' && c <= '\r')) text.remove_suffix(1);
        else if (c >= 0x80) return Unicode::trimWhitespace(text);
        else break;
    }
    return text;
}

std::string extensionOf(const fs::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

[[noreturn]] void failOpen(const fs::path& path) { throw YeltoError::notFound(path.string()); }

std::unique_ptr<DecodedFile> decodedInput(const fs::path& path) {
    try {
        auto decoded = std::make_unique<DecodedFile>(path);
        // Rows and values counted over bytes no encoding reads would be counts of nothing.
        if (decoded->reading().unknown)
            throw YeltoError::usage("문자 인코딩을 알 수 없어 읽지 않습니다: " + path.string());
        ReadingNotes::report(decoded->reading());
        return decoded;
    } catch (const FileReadError&) {
        failOpen(path);
    }
}

// ---- fields ---------------------------------------------------------------------------------

Fields clusterFields(std::string_view record, char separator) {
    Fields out;
    std::string field;
    bool quoted = false;
    const std::vector<std::size_t> bounds = Unicode::graphemeBoundaries(record);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const std::string_view cluster = record.substr(bounds[i], bounds[i + 1] - bounds[i]);
        if (cluster == "\"") {
            const bool doubled = i + 2 < bounds.size() && record.substr(bounds[i + 1], bounds[i + 2] - bounds[i + 1]) == "\"";
            if (quoted && doubled) {
                field += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (!quoted && cluster.size() == 1 && cluster[0] == separator) {
            out.fields.push_back(std::move(field));
            field.clear();
        } else {
            field += cluster;
        }
    }
    out.fields.push_back(std::move(field));
    out.open = quoted;
    return out;
}

namespace {

// A separator or quote is a character of its own unless the character after it extends it
// (Extend, ZWJ, SpacingMark) or the one before it is a Prepend mark; only then do clusters
// matter. ASCII neighbours never do.
bool joinsAfter(std::string_view record, std::size_t at) {
    std::size_t pos = at;
    const char32_t cp = Unicode::decodeNext(record, pos);
    const auto kind = u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_GRAPHEME_CLUSTER_BREAK);
    return kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK;
}

bool joinsBefore(std::string_view record, std::size_t end) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(record[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t pos = start;
    const char32_t cp = Unicode::decodeNext(record, pos);
    if (pos != end) return false;  // not one whole sequence: an invalid byte, which reads as U+FFFD
    return u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_PREPEND;
}

bool bytePathFits(std::string_view record, char separator) {
    const auto* p = reinterpret_cast<const unsigned char*>(record.data());
    const std::size_t n = record.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] != static_cast<unsigned char>(separator) && p[i] != '"') continue;
        if (i + 1 < n && p[i + 1] >= 0x80 && joinsAfter(record, i + 1)) return false;
        if (i > 0 && p[i - 1] >= 0x80 && joinsBefore(record, i)) return false;
    }
    return true;
}

}  // namespace

Fields fields(std::string_view record, char separator) {
    if (!bytePathFits(record, separator)) return clusterFields(record, separator);
    Fields out;
    std::string field;
    bool quoted = false;
    const std::size_t n = record.size();
    std::size_t i = 0;
    while (i < n) {
        if (!quoted) {
            // Copy the run up to the next separator or quote at once.
            std::size_t j = i;
            while (j < n && record[j] != separator && record[j] != '"') ++j;
            field.append(record.data() + i, j - i);
            if (j == n) break;
            if (record[j] == separator) {
                out.fields.push_back(std::move(field));
                field.clear();
            } else {
                quoted = true;
            }
            i = j + 1;
        } else {
            const std::size_t q = record.find('"', i);
            if (q == std::string_view::npos) {
                field.append(record.data() + i, n - i);
                i = n;
                break;
            }
            field.append(record.data() + i, q - i);
            if (q + 1 < n && record[q + 1] == '"') {
                field += '"';
                i = q + 2;
            } else {
                quoted = false;
                i = q + 1;
            }
        }
    }
    out.fields.push_back(std::move(field));
    out.open = quoted;
    return out;
}

namespace {

bool quotedAfter(std::string_view text, char separator, bool startQuoted) {
    if (!bytePathFits(text, separator)) {
        // Rare: a quote beside non-ASCII bytes; the cluster split decides.
        std::string probe = startQuoted ? "\"\n" : "";
        probe += text;
        return clusterFields(probe, separator).open;
    }
    bool quoted = startQuoted;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '"') continue;
        if (quoted && i + 1 < text.size() && text[i + 1] == '"') ++i;
        else quoted = !quoted;
    }
    return quoted;
}

}  // namespace

// ---- stats ----------------------------------------------------------------------------------

namespace {

std::optional<std::int64_t> asInteger(std::string_view v) {
    if (v.empty()) return std::nullopt;
    std::size_t start = (v[0] == '+' || v[0] == '-') ? 1 : 0;
    if (start == v.size()) return std::nullopt;
    for (std::size_t i = start; i < v.size(); ++i)
        if (v[i] < '0' || v[i] > '9') return std::nullopt;
    std::int64_t out = 0;
    const char* first = v.data() + (v[0] == '+' ? 1 : 0);
    const auto [ptr, ec] = std::from_chars(first, v.data() + v.size(), out);
    if (ec != std::errc() || ptr != v.data() + v.size()) return std::nullopt;
    return out;
}

std::optional<double> asNumber(std::string_view v) {
    if (v.empty()) return std::nullopt;
    const char* first = v.data();
    const char* last = v.data() + v.size();
    if (*first == '+') {
        ++first;
        if (first == last || *first == '-') return std::nullopt;
    }
    double out = 0;
    const auto [ptr, ec] = std::from_chars(first, last, out);
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return out;
}

bool isDate(std::string_view v) {
    static const Regex pattern(R"(^\d{4}-\d\d-\d\d(?:[ T].*)?$)");
    if (!Unicode::isASCII(v)) return pattern.contains(v).value_or(false);
    auto digit = [&](std::size_t i) { return v[i] >= '0' && v[i] <= '9'; };
    if (v.size() < 10 || !digit(0) || !digit(1) || !digit(2) || !digit(3) || v[4] != '-' || !digit(5) || !digit(6) ||
        v[7] != '-' || !digit(8) || !digit(9))
        return false;
    if (v.size() == 10) return true;
    if (v[10] != ' ' && v[10] != 'T') return false;
    for (std::size_t i = 11; i < v.size(); ++i)
        if (v[i] >= '\n' && v[i] <= '\r') return false;
    return true;
}

}  // namespace

std::string_view kindOf(std::string_view value) {
    if (asInteger(value)) return "int";
    if (const auto number = asNumber(value); number && std::isfinite(*number)) return "float";
    if (isDate(value)) return "date";
    return "text";
}

bool less(std::string_view a, std::string_view b) {
    const auto ia = asInteger(a);
    const auto ib = asInteger(b);
    if (ia && ib) return *ia < *ib;
    const auto da = asNumber(a);
    const auto db = asNumber(b);
    if (da && db) return *da < *db;
    return a < b;  // UTF-8 byte order is code-point order
}

void Stats::add(std::string_view raw) {
    const std::string_view value = trimmed(raw);
    if (value.empty()) return;
    ++filled;
    if (examples.size() < 3 && std::find(examples.begin(), examples.end(), value) == examples.end())
        examples.emplace_back(value);
    if (!overflow) {
        auto it = counts.find(value);
        if (it != counts.end()) {
            ++it->second;
        } else if (counts.size() >= kDistinctLimit) {
            overflow = true;
            counts.clear();
        } else {
            counts.emplace(std::string(value), 1);
        }
    }
    if (type == "text") return;
    const std::string_view kind = kindOf(value);
    if (type.empty() || type == kind) type = kind;
    else if ((type == "int" || type == "float") && (kind == "int" || kind == "float")) type = "float";
    else type = "text";
    if (type == "text") {
        low.reset();
        high.reset();
        return;
    }
    if (!low || less(value, *low)) low = std::string(value);
    if (!high || less(*high, value)) high = std::string(value);
}

std::vector<Frequency> topOf(const ValueCounts& counts, std::size_t keep) {
    std::vector<Frequency> all;
    all.reserve(counts.size());
    for (const auto& [value, count] : counts) all.push_back({value, count});
    auto better = [](const Frequency& a, const Frequency& b) {
        return a.count != b.count ? a.count > b.count : a.value < b.value;
    };
    const std::size_t n = std::min(keep, all.size());
    std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n), all.end(), better);
    all.resize(n);
    return all;
}

Column Stats::result(std::string_view name, std::int64_t rows) const {
    Column out;
    out.name = std::string(name);
    out.type = type.empty() ? "text" : type;
    out.empty = rows - filled;
    out.min = low;
    out.max = high;
    out.distinct = overflow ? JSONValue(">10000") : JSONValue(static_cast<double>(counts.size()));
    out.top = topOf(counts, 5);
    out.examples = examples;
    return out;
}

JSONValue Column::json() const {
    JSONValue::Array topValues;
    for (const Frequency& f : top)
        topValues.push_back(RecordBuilder().field("value", f.value).field("count", f.count).build());
    JSONValue::Array exampleValues(examples.begin(), examples.end());
    return RecordBuilder()
        .field("name", name)
        .field("type", type)
        .field("empty", empty)
        .optional("min", min)
        .optional("max", max)
        .field("distinct", distinct)
        .field("top", JSONValue(std::move(topValues)))
        .field("examples", JSONValue(std::move(exampleValues)))
        .build();
}

// ---- programs and scratch folders -------------------------------------------------------------

std::string cli(const std::vector<std::string>& argv, const fs::path& cwd, std::int64_t timeoutSeconds) {
    const Shell::Environment environment{{"LC_ALL", "C"}};
    const ShellResult run = Shell::exec(argv, cwd, static_cast<double>(timeoutSeconds), environment, 4'000'000);
    if (run.exitCode != 0 || run.timedOut)
        throw YeltoError::usage("실행 오류 " + std::string(Unicode::graphemePrefix(run.stderr, 500)));
    return run.stdout;
}

bool installed(std::string_view program) {
    const char* path = std::getenv("PATH");
    if (!path || program.empty() || program.find('/') != std::string_view::npos) return false;
    std::string_view rest(path);
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (dir.empty()) continue;
        const std::string candidate = std::string(dir) + "/" + std::string(program);
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

Scratch::Scratch(const fs::path& dataDirectory) {
    const fs::path root = dataDirectory / "bigdata";
    createPrivateDirectories(root);
    path_ = root / randomUUID();
    if (::mkdir(path_.c_str(), 0700) != 0) {
        const int error = errno;
        path_.clear();
        throw YeltoError::failed("임시 폴더를 만들 수 없습니다: " + root.string() + ": " + std::strerror(error));
    }
}

Scratch::~Scratch() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// ---- CSV records ----------------------------------------------------------------------------

struct CSVRecords::Source {
    explicit Source(const fs::path& path) : file(open(path)), lines(*file, kRecordLimit) {}
    static std::unique_ptr<StreamedFile> open(const fs::path& path) {
        try {
            return std::make_unique<StreamedFile>(path);
        } catch (const FileReadError&) {
            failOpen(path);
        }
    }
    std::unique_ptr<StreamedFile> file;
    FileLines lines;
    std::string decoded;
};

CSVRecords::CSVRecords(const fs::path& path, char separator)
    : source_(std::make_unique<Source>(path)), separator_(separator) {}

CSVRecords::~CSVRecords() = default;

bool CSVRecords::next(std::vector<std::string>& out) {
    std::string_view raw;
    bool cut = false;
    for (;;) {
        bool more = false;
        try {
            more = source_->lines.next(raw, cut);
        } catch (const FileReadError&) {
            throw YeltoError::usage("읽기 오류");
        }
        if (!more) {
            if (pendingOpen_) throw YeltoError::usage("닫히지 않은 CSV 따옴표");
            return false;
        }
        if (cut) throw YeltoError::usage("CSV 레코드 크기 초과");
        std::string_view line = upToNUL(raw);
        if (!utf8::isValid(line)) {
            source_->decoded = utf8::sanitize(line);
            line = source_->decoded;
        }
        line = trimLineBreaks(line);
        if (!pendingOpen_) {
            if (line.empty()) continue;
            Fields split = fields(line, separator_);
            if (!split.open) {
                out = std::move(split.fields);
                return true;
            }
            pending_.assign(line);
            pending_ += '\n';
            pendingOpen_ = true;
            continue;
        }
        // Only the quote state carries over a joined line break, so the record is split once,
        // when it closes, and a long record costs one pass.
        const bool stillOpen = quotedAfter(line, separator_, true);
        if (stillOpen && pending_.size() + line.size() > kRecordLimit) throw YeltoError::usage("CSV 레코드 크기 초과");
        pending_ += line;
        if (stillOpen) {
            pending_ += '\n';
            continue;
        }
        pendingOpen_ = false;
        out = fields(pending_, separator_).fields;
        pending_.clear();
        return true;
    }
}

std::vector<std::string> headerNames(const std::vector<std::string>& fields) {
    std::set<std::string, std::less<>> seen;
    std::vector<std::string> out;
    for (const std::string& name : fields) {
        std::string text(trimmed(name));
        for (std::size_t at; (at = text.find("\xEF\xBB\xBF")) != std::string::npos;) text.erase(at, 3);
        if (!seen.insert(text).second) throw YeltoError::usage("중복 열 이름");
        out.push_back(std::move(text));
    }
    return out;
}

// ---- profile --------------------------------------------------------------------------------

namespace {

struct ProfileState {
    std::vector<std::string> order;
    std::vector<Stats> stats;
    std::unordered_map<std::string, std::size_t> index;
    std::int64_t rows = 0;
};

enum class Format { csv, tsv, jsonl };

[[noreturn]] void tooManyColumns() {
    throw YeltoError::usage("열이 너무 많음 (" + std::to_string(kColumnLimit) + "개 초과)");
}

// The value text of a JSON Lines member.
std::string memberText(const JSONValue& value) {
    if (const std::string* s = value.stringValue()) return *s;
    if (value.isNull()) return "";
    try {
        return Output::json(value);
    } catch (const YeltoError&) {
        return "";
    }
}

// One pass over the file. Pass 1 (spill == nullptr) fills the state; pass 2 writes a spill line
// for each value of an overflowing column.
class Scan {
public:
    Scan(const fs::path& path, Format format, ProfileState& state, std::FILE* spill)
        : path_(path), format_(format), state_(state), spill_(spill) {
        if (spill_) {
            for (std::size_t i = 0; i < state_.order.size(); ++i)
                spillNames_.push_back(state_.stats[i].overflow ? Base64::encode(state_.order[i]) : std::string());
        }
    }

    void run() {
        if (format_ == Format::jsonl) jsonLines();
        else csvRecords();
        flush();
    }

    void flush() {
        if (!spill_ || buffer_.empty()) return;
        if (std::fwrite(buffer_.data(), 1, buffer_.size(), spill_) != buffer_.size())
            throw YeltoError::failed("파일을 쓸 수 없습니다: " + std::string(std::strerror(errno)));
        buffer_.clear();
    }

private:
    void jsonLines() {
        std::optional<StreamedFile> file;
        try {
            file.emplace(path_);
        } catch (const FileReadError&) {
            failOpen(path_);
        }
        FileLines reader(*file, kRecordLimit);
        std::string_view raw;
        bool cut = false;
        std::string decoded;
        try {
            while (reader.next(raw, cut)) {
                if (cut) throw YeltoError::usage("CSV 레코드 크기 초과");
                std::string_view line = upToNUL(raw);
                if (!utf8::isValid(line)) {
                    decoded = utf8::sanitize(line);
                    line = decoded;
                }
                line = trimLineBreaks(line);
                if (!line.empty()) jsonLine(line);
            }
        } catch (const FileReadError&) {
            throw YeltoError::usage("읽기 오류");
        }
    }

    void jsonLine(std::string_view line) {
        JSONParseError error;
        std::optional<JSONValue> value = parseJSON(line, &error);
        if (!value || !value->isObject())
            throw YeltoError::failed("JSON 해석 실패: " + (value ? std::string("객체가 아닙니다") : error.message));
        if (!spill_) ++state_.rows;
        for (const auto& [key, member] : *value->objectValue()) {
            auto it = state_.index.find(key);
            if (!spill_ && it == state_.index.end()) {
                if (state_.order.size() == kColumnLimit) tooManyColumns();
                it = state_.index.emplace(key, state_.order.size()).first;
                state_.order.push_back(key);
                state_.stats.emplace_back();
            }
            if (it == state_.index.end()) continue;
            feed(it->second, memberText(member));
        }
    }

    void csvRecords() {
        CSVRecords records(path_, format_ == Format::tsv ? '\t' : ',');
        std::vector<std::string> split;
        if (!records.next(split)) return;
        const std::vector<std::string> names = headerNames(split);
        const std::size_t width = names.size();
        if (width > kColumnLimit) tooManyColumns();
        if (!spill_) {
            state_.order = names;
            state_.stats.assign(names.size(), Stats());
            state_.index.clear();
            for (std::size_t i = 0; i < names.size(); ++i) state_.index[names[i]] = i;
        }
        while (records.next(split)) {
            if (!spill_) ++state_.rows;
            const std::size_t n = std::min(split.size(), width);
            for (std::size_t i = 0; i < n; ++i) feed(i, split[i]);
        }
    }

    void feed(std::size_t column, std::string_view value) {
        if (!spill_) {
            state_.stats[column].add(value);
            return;
        }
        if (!state_.stats[column].overflow) return;
        const std::string_view v = trimmed(value);
        if (v.empty()) return;
        buffer_ += spillNames_[column];
        buffer_ += ':';
        Base64::append(buffer_, v);
        buffer_ += '\n';
        if (buffer_.size() > 65'535) flush();
    }

    const fs::path& path_;
    Format format_;
    ProfileState& state_;
    std::FILE* spill_;
    std::vector<std::string> spillNames_;
    std::string buffer_;
};

// Keeps the five most frequent values of a column: the weakest (smallest count, then greatest
// value) goes when a sixth arrives.
void finishRun(std::string_view line, std::int64_t n, ProfileState& state) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || line.find(':', colon + 1) != std::string_view::npos) return;
    const std::optional<std::string> name = Base64::decode(line.substr(0, colon));
    const std::optional<std::string> value = Base64::decode(line.substr(colon + 1));
    if (!name || !value) return;
    const auto it = state.index.find(utf8::sanitize(*name));
    if (it == state.index.end()) return;
    auto& counts = state.stats[it->second].counts;
    counts[utf8::sanitize(*value)] = n;
    if (counts.size() > 5) {
        auto weakest = counts.begin();
        for (auto c = counts.begin(); c != counts.end(); ++c)
            if (c->second < weakest->second || (c->second == weakest->second && c->first > weakest->first))
                weakest = c;
        counts.erase(weakest);
    }
}

void countSorted(const fs::path& sorted, ProfileState& state) {
    std::optional<StreamedFile> file;
    try {
        file.emplace(sorted);
    } catch (const FileReadError&) {
        failOpen(sorted);
    }
    FileLines reader(*file, std::numeric_limits<std::size_t>::max() / 4);
    std::string previous;
    std::int64_t run = 0;
    std::string_view line;
    bool cut = false;
    try {
        while (reader.next(line, cut)) {
            line = trimLineBreaks(line);
            if (line != previous) {
                if (run > 0) finishRun(previous, run, state);
                previous.assign(line);
                run = 0;
            }
            ++run;
        }
    } catch (const FileReadError&) {
        throw YeltoError::usage("읽기 오류");
    }
    if (run > 0) finishRun(previous, run, state);
}

}  // namespace

MCPToolResult profile(const Args& args, const fs::path& dataDirectory) {
    const auto started = std::chrono::steady_clock::now();
    const fs::path path = expandTilde(powerPath(args, "path"));
    const std::string ext = extensionOf(path);
    Format format;
    if (ext == "csv") format = Format::csv;
    else if (ext == "tsv") format = Format::tsv;
    else if (ext == "jsonl") format = Format::jsonl;
    else throw YeltoError::usage("CSV·TSV·JSONL 필요");

    ProfileState state;
    const std::unique_ptr<DecodedFile> decoded = decodedInput(path);
    Scan(decoded->path(), format, state, nullptr).run();

    const bool spill = std::any_of(state.stats.begin(), state.stats.end(), [](const Stats& s) { return s.overflow; });
    if (spill) {
        const Scratch scratch(dataDirectory);
        const fs::path values = scratch.path() / "values";
        const fs::path sorted = scratch.path() / "sorted";
        {
            std::FILE* out = std::fopen(values.c_str(), "wbx");
            if (!out) throw YeltoError::failed("파일을 쓸 수 없습니다: " + values.string() + ": " + std::strerror(errno));
            struct Closer {
                std::FILE* f;
                ~Closer() { std::fclose(f); }
            } closer{out};
            ::fchmod(fileno(out), 0600);
            Scan(decoded->path(), format, state, out).run();
        }
        // The sort runs as an argv with no shell between. Its buffer is fixed: left to itself,
        // sort sizes it from the machine's memory and held three times a 1 GB input.
        cli({"/usr/bin/sort", "-S", "64M", "--parallel=2", "-T", scratch.path().string(), "-o", sorted.string(),
             values.string()},
            scratch.path(), 300);
        countSorted(sorted, state);
    }

    std::vector<Column> columns;
    for (std::size_t i = 0; i < state.order.size(); ++i) columns.push_back(state.stats[i].result(state.order[i], state.rows));
    std::error_code sizeError;
    const std::uintmax_t size = fs::file_size(path, sizeError);
    const std::int64_t bytes = sizeError ? 0 : static_cast<std::int64_t>(size);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();

    JSONValue::Array columnValues;
    for (const Column& c : columns) columnValues.push_back(c.json());
    const JSONValue value = RecordBuilder()
                                .field("rows", state.rows)
                                .field("columns", JSONValue(std::move(columnValues)))
                                .field("bytes", bytes)
                                .field("milliseconds", static_cast<std::int64_t>(ms))
                                .build();
    if (args.wantsJSON()) return MCPToolResult::json(Output::json(value), value);

    std::string text = std::to_string(state.rows) + "행 · " + std::to_string(bytes) + "바이트 · " + std::to_string(ms) + "ms\n";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column& c = columns[i];
        if (i > 0) text += '\n';
        text += c.name + " " + c.type + " 빈 값 " + std::to_string(c.empty) + " " + c.min.value_or("") + "~" +
                c.max.value_or("") + " 상위 ";
        for (std::size_t t = 0; t < c.top.size(); ++t) {
            if (t > 0) text += ',';
            text += c.top[t].value + "(" + std::to_string(c.top[t].count) + ")";
        }
    }
    return MCPToolResult::json(std::move(text), value);
}

}  // namespace yelto::BigData
