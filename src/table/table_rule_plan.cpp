#include "table/table_rule_plan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <unordered_set>

#include "core/error.h"
#include "core/korean_particle.h"
#include "table/table_question.h"
#include "table/table_values.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto::TableAsk {

namespace {

constexpr std::string_view kMaxCue =
    "최댓값|최대|가장\\s?(높|많|큰|비싼|길|긴|오래|늦|느린|잘)|제일\\s?(높|많|큰|비싼|긴|오래|잘)|1\\s?(위|등)|최고|최다|"
    "max(imum)?|highest|largest|most|biggest|\\btop\\b|\\bbest\\b";
constexpr std::string_view kMinCue =
    "최솟값|최소|최저|최하|가장\\s?(낮|적|작|싼|짧|빠른|이른)|제일\\s?(낮|적|작|싼|짧|빠른)|min(imum)?|lowest|smallest|"
    "least|cheapest";

struct AggregateCue {
    std::string_view pattern;
    std::string_view function;
};
constexpr AggregateCue kAggregateCues[] = {
    {"평균|average|avg|mean", "avg"},
    {"합계|총합|합산|누적|총액|총\\s?매출|총\\s?\\S*액|더하면|sum|total", "sum"},
    {"몇\\s?(종류|가지)|how many (kinds|types|sorts|different|distinct|unique)|"
     "고유|서로 다른|distinct|unique",
     "distinct"},
    // "날 수", "주문 수": a count of rows when the question ends on it.
    {"개수|건수|몇\\s?(건|개|명|번|곳|회)|수는|수를|\\S\\s?수(는|를|가|은)?\\s*\\??\\s*$|"
     "count|how many|number of",
     "count"},
    {kMaxCue, "max"},
    {kMinCue, "min"},
};

// Measures this plan cannot compute; a question asking for one has no answer here.
constexpr std::string_view kUncomputable =
    "상관\\s?계수|상관\\s?관계|correlation|회귀|regression|표준\\s?편차|standard deviation|"
    "분산|variance|중앙값|median|백분위|percentile|예측|forecast|predict";

bool isNumeric(ColumnType t) {
    return t == ColumnType::integer || t == ColumnType::number || t == ColumnType::currency ||
           t == ColumnType::percent;
}
bool isDate(ColumnType t) { return t == ColumnType::date || t == ColumnType::datetime; }

bool has(std::string_view text, std::string_view patternText) { return contains(pattern(patternText), text); }

std::size_t characters(std::string_view cell) {
    std::size_t points = 0;
    bool simple = true;
    for (std::size_t i = 0; i < cell.size();) {
        const auto c = static_cast<unsigned char>(cell[i]);
        if (c < 0x80) {
            ++i;
        } else {
            // Precomposed Hangul syllables (three bytes from EA B0 80 to ED 9E A3) are one
            // character each; anything else goes to the grapheme counter.
            if (c < 0xEA || c > 0xED) simple = false;
            i += 3;
        }
        ++points;
    }
    return simple ? points : Unicode::graphemeCount(cell);
}

std::size_t codePointsOf(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

std::optional<std::size_t> wholeNumber(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::size_t value = 0;
    const char* end = text->data() + text->size();
    auto [ptr, ec] = std::from_chars(text->data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

std::optional<double> readDouble(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<double> cellNumber(std::string_view cell) {
    std::optional<Decimal> d = TableKit::numeric(cell, false);
    if (!d || !d->isValid()) return std::nullopt;
    return readDouble(d->toString());
}

TableOp filterOp(std::string column, std::string cmp, std::string value) {
    TableOp op;
    op.kind = TableOp::Kind::filter;
    op.column = std::move(column);
    op.cmp = std::move(cmp);
    op.value = std::move(value);
    return op;
}

TableOp sortOp(std::string column, bool descending) {
    TableOp op;
    op.kind = TableOp::Kind::sort;
    op.keys.push_back({std::move(column), descending});
    return op;
}

TableOp selectOp(std::vector<std::string> columns) {
    TableOp op;
    op.kind = TableOp::Kind::select;
    op.columns = std::move(columns);
    return op;
}

TableOp groupOp(std::vector<std::string> columns, std::string function, std::optional<std::string> column,
                std::string name) {
    TableOp op;
    op.kind = TableOp::Kind::groupBy;
    op.columns = std::move(columns);
    op.aggregates.push_back({std::move(function), std::move(column), std::move(name)});
    return op;
}

TableOp splitOp(std::string column, std::vector<std::string> names) {
    TableOp op;
    op.kind = TableOp::Kind::split;
    op.column = std::move(column);
    op.delimiter = "-";
    op.names = std::move(names);
    return op;
}

TableOp mergeOp(std::vector<std::string> columns, std::string name) {
    TableOp op;
    op.kind = TableOp::Kind::merge;
    op.columns = std::move(columns);
    op.delimiter = "-";
    op.name = std::move(name);
    return op;
}

std::string twoDigits(std::size_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// The UTF-8 text of units [from, to) of a UTF-16 text, clamped to its ends.
std::string unitSlice(const std::u16string& units, std::size_t from, std::size_t to) {
    from = std::min(from, units.size());
    to = std::min(std::max(to, from), units.size());
    return Unicode::toUTF8(std::u16string_view(units).substr(from, to - from));
}

// Start of the first match in UTF-16 units, or the text's end when there is none.
std::size_t firstStart(const Regex* regex, const RegexSubject& subject) {
    if (!regex) return subject.units().size();
    RegexFirst first = regex->findFirst(subject);
    return first.match ? first.match->range.start : subject.units().size();
}

bool asciiWordByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether the byte offset starts or ends inside a run of Hangul syllables (EA B0 80 .. ED 9E A3).
bool hangulBefore(std::string_view text, std::size_t at) {
    if (at < 3) return false;
    const auto lead = static_cast<unsigned char>(text[at - 3]);
    if (lead < 0xEA || lead > 0xED) return false;
    std::size_t pos = at - 3;
    const char32_t cp = Unicode::decodeNext(text, pos);
    return cp >= 0xAC00 && cp <= 0xD7A3;
}

// Whether a question names a cell as a word of its own: an ASCII edge does not run on into a
// longer word ("man" is not in "many"; a plural "s" may follow), and a Hangul cell does not
// start inside a longer word (서울 is not in 남서울), while an ending may follow it (강남역, 강남의,
// 강남인).
bool mentionsWord(std::string_view text, std::string_view word) {
    static constexpr std::string_view kPlurals[] = {"", "s", "es"};
    if (word.empty()) return false;
    const bool asciiStart = asciiWordByte(word.front()), asciiEnd = asciiWordByte(word.back());
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        if (asciiStart && at > 0 && asciiWordByte(text[at - 1])) continue;
        if (!asciiStart && hangulBefore(text, at) && hangulBefore(word, 3)) continue;
        const std::string_view rest = text.substr(at + word.size());
        const bool wordEnds = !asciiEnd || std::any_of(std::begin(kPlurals), std::end(kPlurals), [&](std::string_view plural) {
            return rest.starts_with(plural) && (rest.size() == plural.size() || !asciiWordByte(rest[plural.size()]));
        });
        if (wordEnds) return true;
    }
    return false;
}

struct Planner {
    explicit Planner(const Table& t, std::string question) : table(t), q(std::move(question)) {}

    const Table& table;
    std::string q;
    std::string lq;
    std::map<std::string, ColumnType, std::less<>> types;
    std::vector<ColumnMention> m1;

    RulePlan plan;
    std::set<std::string, std::less<>> filtered;
    std::map<std::string, std::string, std::less<>> valueFilters;
    std::vector<std::string> groups;
    std::optional<std::string> timeKey;
    std::optional<std::string> function;
    std::optional<std::size_t> top, bottom;
    bool descending = true;
    bool sortWords = false;
    std::optional<std::string> measure;
    std::optional<std::string> subject;
    // The question without column names and filtered cells (a cue inside 최고기온 is no cue),
    // then also without its comparisons.
    std::string cueText;
    std::string stripped;
    // The numbers of the question an operation used, as written (commas dropped).
    std::set<std::string, std::less<>> usedNumbers;

    ColumnType typeOf(std::string_view column) const {
        auto it = types.find(column);
        return it == types.end() ? ColumnType::text : it->second;
    }
    bool numeric(std::string_view column) const { return isNumeric(typeOf(column)); }
    bool grouped(std::string_view column) const {
        return std::find(groups.begin(), groups.end(), column) != groups.end();
    }
    std::optional<std::size_t> columnIndex(std::string_view column) const {
        for (std::size_t i = 0; i < table.header.size(); ++i)
            if (table.header[i] == column) return i;
        return std::nullopt;
    }
    std::optional<std::string> firstNumeric(bool skipGrouped) const {
        for (const std::string& c : table.header)
            if (numeric(c) && !(skipGrouped && grouped(c))) return c;
        return std::nullopt;
    }
    void add(TableOp op) { plan.ops.push_back(std::move(op)); }
    void use(std::string number) {
        std::erase(number, ',');
        usedNumbers.insert(std::move(number));
    }
    std::optional<std::string> dateColumn() const {
        for (const std::string& c : table.header)
            if (isDate(typeOf(c))) return c;
        return std::nullopt;
    }
    void note(std::string text) { plan.notes.push_back(std::move(text)); }
    std::optional<std::size_t> topElseBottom() const { return top ? top : bottom; }

    void valueFilterStep();
    void dateStep();
    std::string englishComparisons() const;
    void numericStep(const std::string& q2);
    void equalityStep(const std::string& q2);
    void presenceStep();
    void removeNames();
    void wordingGroups();
    void timeGrouping();
    void aggregateFunction();
    void booleanCountStep();
    void entitySubject();
    bool fallbackMeasure(std::string_view column) const;
    bool distinctCount();
    bool rankSubject();
    void ungrouped();
    void groupedOrder();
    void showColumns();
    void unplannedParts();
    void answerability();
};

void Planner::valueFilterStep() {
    std::vector<std::string> lowerNames;
    for (const std::string& name : table.header)
        if (!name.empty()) lowerNames.push_back(Unicode::toLower(name));
    const std::size_t bound = std::max<std::size_t>(200, table.rows.size() / 2);
    // The distinct cells of each text column, the rows read once; a column stops counting once
    // past the bound.
    const std::size_t width = table.header.size();
    std::vector<std::unordered_set<std::string_view>> distincts(width);
    std::vector<char> counting(width, 0);
    std::size_t open = 0;
    for (std::size_t c = 0; c < width; ++c) {
        const ColumnType type = typeOf(table.header[c]);
        counting[c] = !(isNumeric(type) || isDate(type));
        open += counting[c];
    }
    std::vector<char> tooMany(width, 0);
    for (std::size_t r = 0; r < table.rows.size() && open > 0; ++r) {
        const TableRow& row = table.rows[r];
        for (std::size_t c = 0; c < width; ++c) {
            if (!counting[c]) continue;
            const std::string& cell = row[c];
            std::unordered_set<std::string_view>& distinct = distincts[c];
            if (cell.size() < 2 || cell.size() > 40 * 4 || distinct.contains(cell)) continue;
            const std::size_t length = characters(cell);
            if (length < 2 || length > 40) continue;
            distinct.insert(cell);
            if (distinct.size() > bound) {
                tooMany[c] = 1;
                counting[c] = 0;
                --open;
            }
        }
    }
    for (std::size_t c = 0; c < width; ++c) {
        const ColumnType type = typeOf(table.header[c]);
        if (isNumeric(type) || isDate(type) || tooMany[c]) continue;
        const std::unordered_set<std::string_view>& distinct = distincts[c];
        const std::string* best = nullptr;
        std::size_t bestLength = 0;
        for (std::string_view cell : distinct) {
            const std::string lower = Unicode::toLower(cell);
            if (!mentionsWord(lq, lower)) continue;
            if (std::find(lowerNames.begin(), lowerNames.end(), lower) != lowerNames.end()) continue;
            const std::size_t length = characters(cell);
            if (!best || length > bestLength) {
                // The set's views point into the table's cells.
                for (const TableRow& row : table.rows)
                    if (row[c] == cell) {
                        best = &row[c];
                        break;
                    }
                bestLength = length;
            }
        }
        if (!best) continue;
        const std::string& column = table.header[c];
        add(filterOp(column, "=", *best));
        valueFilters[column] = *best;
        filtered.insert(column);
        note(column + " = " + *best);
    }
}

void Planner::dateStep() {
    const std::string* dateColumn = nullptr;
    for (const std::string& c : table.header)
        if (isDate(typeOf(c))) {
            dateColumn = &c;
            break;
        }
    if (!dateColumn) return;
    const std::string& column = *dateColumn;
    const auto first = [&](std::initializer_list<std::string_view> patterns) -> std::optional<std::string> {
        for (std::string_view p : patterns)
            if (auto m = firstMatch(p, q)) return m;
        return std::nullopt;
    };
    const auto year = first({"((?:19|20)\\d{2})\\s?년", "((?:19|20)\\d{2})-\\d{1,2}", "\\b(20\\d{2})\\b"});
    const auto month = first({"(?<!\\d)(\\d{1,2})\\s?월", "(?:19|20)\\d{2}-(\\d{1,2})"});
    // "2000년 1월 1일" names a day, as 2000-01-01 does.
    const auto day = firstMatch("(?:19|20)\\d{2}\\s?년\\s?\\d{1,2}\\s?월\\s?(\\d{1,2})\\s?일(?!\\s?(?:이후|부터|이전|까지|전|후))", q);
    const auto since = first({"(20\\d{2})\\s?년?\\s?(?:도)?\\s?(?:이후|부터|after|since|or later)",
                              "(?:after|since)\\s(20\\d{2})"});
    const auto until = first({"(20\\d{2})\\s?년?\\s?(?:도)?\\s?(?:이전|전에|까지|before)", "before\\s(20\\d{2})"});
    const auto monthNumber = [&]() -> std::optional<std::size_t> {
        auto n = wholeNumber(month);
        if (n && *n >= 1 && *n <= 12) return n;
        return std::nullopt;
    }();
    if (since) {
        const std::size_t y = wholeNumber(since).value_or(0) + (has(q, "after\\s20\\d{2}") ? 1 : 0);
        add(filterOp(column, ">=", std::to_string(y) + "-01-01"));
        note(column + " ≥ " + *since + "년");
        use(*since);
    }
    if (until) {
        const std::size_t y = wholeNumber(until).value_or(0) + (has(q, "\\d{4}\\s?년?\\s?까지") ? 1 : 0);
        add(filterOp(column, "<", std::to_string(y) + "-01-01"));
        note(column + " < " + *until + "년");
        use(*until);
    }
    const std::optional<std::size_t> dayNumber = [&]() -> std::optional<std::size_t> {
        auto n = wholeNumber(day);
        if (n && *n >= 1 && *n <= 31) return n;
        return std::nullopt;
    }();
    if (!since && !until && year && monthNumber && dayNumber) {
        const std::string iso = *year + "-" + twoDigits(*monthNumber) + "-" + twoDigits(*dayNumber);
        add(filterOp(column, "startsWith", iso));
        note(column + ": " + iso);
        use(*year);
        use(*month);
        use(*day);
    } else if (!since && !until && year) {
        if (monthNumber) {
            add(filterOp(column, "startsWith", *year + "-" + twoDigits(*monthNumber)));
            note(column + ": " + *year + "년 " + std::to_string(*monthNumber) + "월");
            use(*month);
        } else {
            add(filterOp(column, "startsWith", *year));
            note(column + ": " + *year + "년");
        }
        use(*year);
    }
    if (!since && !until && !year && monthNumber && !has(q, "\\d+\\s?월\\s?별")) {
        add(filterOp(column, "contains", "-" + twoDigits(*monthNumber) + "-"));
        note(column + ": " + std::to_string(*monthNumber) + "월 (모든 해)");
        use(*month);
    }
    // A day named alone is that day (a time after it included).
    if (auto d = firstMatch(
            "(20\\d{2}-\\d{2}-\\d{2})(?![\\d:])(?!\\s?(이후|부터|after|since|이전|까지|before|until))", q)) {
        add(filterOp(column, "startsWith", *d));
        note(column + ": " + *d);
        use(*d);
    }
    if (auto d = firstMatch("(20\\d{2}-\\d{2}-\\d{2})\\s?(이후|부터|after|since)", q)) {
        add(filterOp(column, ">=", *d));
        use(*d);
    }
    if (auto d = firstMatch("(20\\d{2}-\\d{2}-\\d{2})\\s?(이전|까지|before|until)", q)) {
        add(filterOp(column, "<=", *d));
        use(*d);
    }
}

std::string Planner::englishComparisons() const {
    std::string q2 = replaceAll(pattern("(?i)([0-9][0-9,.]*)\\s?(k|m)?\\s?(\\S+\\s)?or (more|above|higher|greater)"), q,
                                "$1$2 $3 이상");
    q2 = replaceAll(pattern("(?i)([0-9][0-9,.]*)\\s?(k|m)?\\s?(\\S+\\s)?or (less|fewer|below|lower)"), q2,
                    "$1$2 $3 이하");
    const Regex* phrase = pattern(
        "(at least|at most|over|above|under|below|more than|less than|fewer than|greater than)\\s?\\$?([0-9][0-9,.]*)"
        "\\s?(k|m)?");
    if (!phrase) return q2;
    const RegexSubject subject(q2, Unicode::UTF16Offsets::none);
    const RegexScan scan = phrase->findAll(subject);
    if (!scan.complete() || scan.matches.empty()) return q2;
    static const std::map<std::string, std::string, std::less<>> kWords = {
        {"at least", "이상"},   {"at most", "이하"},   {"over", "초과"},      {"above", "초과"},
        {"more than", "초과"},  {"greater than", "초과"}, {"under", "미만"},   {"below", "미만"},
        {"less than", "미만"},  {"fewer than", "미만"},
    };
    std::u16string units = subject.units();
    for (auto it = scan.matches.rbegin(); it != scan.matches.rend(); ++it) {
        const auto text = [&](std::size_t g) {
            return it->groups[g] ? subject.slice(*it->groups[g]) : std::string();
        };
        auto word = kWords.find(Unicode::toLower(text(0)));
        const std::string with =
            text(1) + text(2) + " " + (word == kWords.end() ? std::string("이상") : word->second);
        units.replace(it->range.start, it->range.end - it->range.start, Unicode::toUTF16(with));
    }
    return Unicode::toUTF8(units);
}

void Planner::numericStep(const std::string& q2) {
    const std::vector<ColumnMention> m2 = mentions(q2, table.header);
    std::vector<ColumnMention> numericMentions;
    for (const ColumnMention& m : m2)
        if (numeric(m.col)) numericMentions.push_back(m);
    const Regex* regex = pattern(
        "([0-9][0-9,.]*)\\s?(만|천|억|k|m)?\\s?(원|개|명|건|%|달러|\\$|시간|점|대|살|세|회|년|일)?\\s?"
        "(이상|초과|이하|미만|넘는|넘은|보다\\s?(큰|많은|작은|적은)|over|above|more than|greater than|under|below|"
        "less than|at least|at most)");
    if (!regex) return;
    const RegexSubject subject(q2, Unicode::UTF16Offsets::none);
    const RegexScan scan = regex->findAll(subject);
    for (const RegexMatch& match : scan.matches) {
        const auto group = [&](std::size_t g) -> std::optional<std::string> {
            if (!match.groups[g]) return std::nullopt;
            return subject.slice(*match.groups[g]);
        };
        std::string digits = group(0).value_or("");
        std::erase(digits, ',');
        const std::optional<double> number = readDouble(digits);
        if (!number) continue;
        double value = *number;
        const std::optional<std::string> unit = group(1);
        if (unit) {
            const std::string u = Unicode::toLower(*unit);
            if (u == "만") value *= 10000;
            else if (u == "천" || u == "k") value *= 1000;
            else if (u == "억") value *= 100000000;
            else if (u == "m") value *= 1000000;
        }
        const std::string word = Unicode::toLower(group(3).value_or(""));
        std::string cmp;
        if (word == "이상" || word == "at least") cmp = ">=";
        else if (word == "이하" || word == "at most") cmp = "<=";
        else if (word == "미만" || word == "under" || word == "below" || word == "less than") cmp = "<";
        else if (word.find("작은") != std::string::npos || word.find("적은") != std::string::npos) cmp = "<";
        else cmp = ">";

        const std::size_t start = match.range.start, end = match.range.end;
        std::optional<std::string> column;
        for (auto it = numericMentions.rbegin(); it != numericMentions.rend() && !column; ++it)
            if (it->pos < start && start - it->pos < 20) column = it->col;
        for (auto it = numericMentions.begin(); it != numericMentions.end() && !column; ++it)
            if (it->pos >= start && it->pos <= end + 11) column = it->col;
        for (auto it = numericMentions.rbegin(); it != numericMentions.rend() && !column; ++it)
            if (it->pos < start) column = it->col;
        if (!column && has(subject.slice(match.range), "원|달러|\\$"))
            for (const std::string& c : table.header)
                if (typeOf(c) == ColumnType::currency || c.find("액") != std::string::npos ||
                    c.find("가") != std::string::npos) {
                    column = c;
                    break;
                }
        if (!column)
            for (const std::string& c : table.header)
                if (numeric(c) && !filtered.contains(c)) {
                    column = c;
                    break;
                }
        if (!column) continue;

        if (unit) {
            double largest = 0;
            if (auto index = columnIndex(*column))
                for (const TableRow& row : table.rows)
                    if (auto n = cellNumber(row[*index])) largest = std::max(largest, *n);
            if (largest > 0 && value > 10 * largest && *number <= 10 * largest) {
                value = *number;
                note(*column + " 단위를 표에 맞춤");
            }
        }
        add(filterOp(*column, cmp, decimal(value)));
        filtered.insert(*column);
        note(*column + " " + cmp + " " + decimal(value));
        use(digits);
    }
}

// A numeric column named with its value ("with 8 Cylinders", "Cylinders가 4인", "Cylinders is 4")
// keeps the rows holding that value.
void Planner::equalityStep(const std::string& q2) {
    const std::u16string units = Unicode::toUTF16(Unicode::toLower(q2));
    static constexpr std::string_view kKoreanAfter =
        "^\\s?(?:이|가|은|는)?\\s?(-?\\d[\\d,]*(?:\\.\\d+)?)\\s?(?:인|이고|이면|일\\s|일$|짜리)";
    static constexpr std::string_view kEnglishAfter =
        "^\\s?(?:=|==|is|equals|equal to)\\s?(-?\\d[\\d,]*(?:\\.\\d+)?)"
        "(?![\\d.,%]|\\s?(?:or|이상|이하|미만|초과))";
    static constexpr std::string_view kBefore = "(?:with|having|has|have)\\s(-?\\d[\\d,]*(?:\\.\\d+)?)\\s?$";
    for (const ColumnMention& m : mentions(q2, table.header)) {
        if (!numeric(m.col) || filtered.contains(m.col)) continue;
        const std::size_t nameEnd = m.pos + Unicode::toUTF16(Unicode::toLower(m.col)).size();
        const std::string rest = unitSlice(units, nameEnd, nameEnd + 24);
        std::optional<std::string> number = firstMatch(kKoreanAfter, rest);
        if (!number) number = firstMatch(kEnglishAfter, rest);
        if (!number) number = firstMatch(kBefore, unitSlice(units, m.pos >= 16 ? m.pos - 16 : 0, m.pos));
        if (!number) continue;
        std::string value = *number;
        std::erase(value, ',');
        add(filterOp(m.col, "=", value));
        filtered.insert(m.col);
        note(m.col + " = " + value);
        use(value);
    }
}

// "비고가 있는", "비고가 없는": rows whose cell is filled or empty.
void Planner::presenceStep() {
    const std::u16string units = Unicode::toUTF16(lq);
    for (const ColumnMention& m : m1) {
        if (filtered.contains(m.col)) continue;
        const std::size_t nameEnd = m.pos + Unicode::toUTF16(Unicode::toLower(m.col)).size();
        const std::string after = unitSlice(units, nameEnd, nameEnd + 16);
        std::string cmp;
        if (has(after,
                "^\\s?(이|가|은|는)?\\s?(있는|있고|있으면|있음|있을|채워진)|"
                "^\\s(is\\s)?(not empty|non-empty|filled)"))
            cmp = "!=";
        else if (has(after,
                     "^\\s?(이|가|은|는)?\\s?(없는|없고|없으면|없음|없을|비어\\s?있는)|"
                     "^\\s(is\\s)?(empty|missing|blank)"))
            cmp = "=";
        else
            continue;
        add(filterOp(m.col, cmp, ""));
        filtered.insert(m.col);
        valueFilters[m.col] = "";
        note(m.col + (cmp == "=" ? " 비어 있음" : " 값 있음"));
    }
}

void Planner::removeNames() {
    std::vector<std::string> words(table.header.begin(), table.header.end());
    for (const std::string& name : table.header)
        if (std::string unitless = unitlessName(name); !unitless.empty()) words.push_back(std::move(unitless));
    for (const auto& [column, value] : valueFilters) words.push_back(value);
    std::stable_sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) {
        return characters(a) > characters(b);
    });
    cueText = q;
    for (const std::string& word : words) {
        if (word.empty()) continue;
        try {
            const Regex regex(namePattern(word));
            cueText = replaceAll(&regex, cueText, "¤");
        } catch (const YeltoError&) {
            // A name that does not compile stays in the text.
        }
    }
}

// Numbers no operation used, and capitalised names after "in", "at" or "from" that are neither a
// column nor a filtered cell ("in Seoul" on a table without Seoul).
void Planner::unplannedParts() {
    const std::string text = replaceAll(pattern("1\\s?(위|등)"), cueText, "~");
    const RegexSubject subject(text, Unicode::UTF16Offsets::none);
    if (const Regex* place = pattern("\\b(?:in|at|from)\\s[A-Z]\\p{L}+(?:\\s[A-Z]\\p{L}+)*", false)) {
        for (const RegexMatch& match : place->findAll(subject).matches) {
            plan.unplanned.push_back(subject.slice(match.range));
            note("연산으로 바꾸지 못한 부분: " + plan.unplanned.back());
        }
    }
    const Regex* token = pattern("(?<![a-z0-9.,_])\\d(?:[0-9,.:/-]*\\d)?");
    if (!token) return;
    const RegexScan scan = token->findAll(subject);
    for (const RegexMatch& match : scan.matches) {
        const std::string written = subject.slice(match.range);
        std::string number = written;
        std::erase(number, ',');
        if (usedNumbers.contains(number)) continue;
        // A date is used when each of its parts is.
        bool allUsed = true;
        std::size_t start = 0;
        while (allUsed) {
            const std::size_t end = number.find_first_of("-/", start);
            allUsed = usedNumbers.contains(number.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        if (allUsed) continue;
        plan.unplanned.push_back(written);
        note("연산으로 바꾸지 못한 부분: " + written);
    }
}

void Planner::answerability() {
    if (!plan.cannot) {
        if (auto measureName = firstMatch("(" + std::string(kUncomputable) + ")", stripped))
            plan.cannot = "지원하지 않는 계산입니다: " + *measureName;
        else if (plan.ops.empty())
            plan.cannot = "질문에서 조건·집계·정렬을 찾지 못했습니다";
    }
    if (!plan.cannot) return;
    plan.ops.clear();
    plan.limit.reset();
}

void Planner::wordingGroups() {
    const std::u16string units = Unicode::toUTF16(lq);
    for (const ColumnMention& m : m1) {
        const std::size_t nameEnd = m.pos + Unicode::toUTF16(Unicode::toLower(m.col)).size();
        const std::string after = unitSlice(units, nameEnd, nameEnd + 6);
        const std::string before = unitSlice(units, m.pos >= 16 ? m.pos - 16 : 0, m.pos);
        // A number column groups only when the wording says so; "sort by" orders instead.
        if (numeric(m.col) && has(before, "(sort|sorted|order|ordered|rank|ranked)\\s(by)\\s$")) continue;
        if (has(after, "^\\s?(별|마다|기준으로?|단위)") || has(before, "(by|per|for each|each)\\s$"))
            groups.push_back(m.col);
    }
}

void Planner::timeGrouping() {
    const std::string* dateColumn = nullptr;
    for (const std::string& c : table.header)
        if (isDate(typeOf(c))) {
            dateColumn = &c;
            break;
        }
    if (dateColumn) {
        // As many names as the longest cell has parts, so that a time or a stray cell with
        // more dashes still splits.
        const auto names = [&](std::string firstName) {
            std::size_t parts = 3;
            if (auto index = columnIndex(*dateColumn))
                for (const TableRow& row : table.rows)
                    parts = std::max<std::size_t>(parts, std::count(row[*index].begin(), row[*index].end(), '-') + 1);
            std::vector<std::string> out{std::move(firstName), "_월", "_일"};
            for (std::size_t i = 4; i <= parts; ++i) out.push_back("_" + std::to_string(i));
            return out;
        };
        if (has(q, "월\\s?별|매월|by month|per month|each month|month by month")) {
            add(splitOp(*dateColumn, names("_연")));
            add(mergeOp({"_연", "_월"}, "월"));
            groups.push_back("월");
            timeKey = "월";
        } else if (has(q, "(연도|년도|해)\\s?별|매년|yearly|by year|per year")) {
            add(splitOp(*dateColumn, names("연도")));
            groups.push_back("연도");
            timeKey = "연도";
        } else if (has(q, "(일|날짜|일자)\\s?별|매일|daily|by day|per day")) {
            if (!grouped(*dateColumn)) groups.push_back(*dateColumn);
        }
    }
    std::vector<std::string> unique;
    for (std::string& g : groups)
        if (std::find(unique.begin(), unique.end(), g) == unique.end()) unique.push_back(std::move(g));
    groups = std::move(unique);
}

void Planner::aggregateFunction() {
    stripped =
        replaceAll(pattern("(?i)at least|at most|more than|less than|fewer than|greater than|or more|or less|"
                           "or fewer|\\d+\\s?\\S{0,2}\\s?(이상|이하|미만|초과)"),
                   cueText, "~");
    const RegexSubject subject(stripped, Unicode::UTF16Offsets::none);
    std::size_t best = subject.units().size() + 1;
    for (const AggregateCue& cue : kAggregateCues) {
        const Regex* regex = pattern(cue.pattern);
        if (!regex) continue;
        RegexFirst first = regex->findFirst(subject);
        if (first.match && first.match->range.start < best) {
            best = first.match->range.start;
            function = std::string(cue.function);
        }
    }
}

// "how many survived", "how many smokers": a count over a yes/no or 0/1 column counts the rows
// that say yes, not the column's values.
void Planner::booleanCountStep() {
    if (function != "count" || has(stripped, "몇\\s?(종류|가지)|kinds|types|sorts|different|distinct|unique|고유|서로 다른"))
        return;
    for (const ColumnMention& m : m1) {
        if (filtered.contains(m.col) || grouped(m.col)) continue;
        const std::optional<std::size_t> index = columnIndex(m.col);
        if (!index) continue;
        std::optional<std::string> yes;
        bool no = false, boolean = true;
        for (const TableRow& row : table.rows) {
            const std::string_view cell = yelto::stripped(row[*index]);
            if (cell.empty()) continue;
            const std::optional<std::string_view> value = TableKit::booleanValue(cell);
            if (!value) {
                boolean = false;
                break;
            }
            if (*value == "false") {
                no = true;
            } else if (!yes) {
                yes = std::string(cell);
            } else if (*yes != cell) {
                boolean = false;  // two spellings of yes: an equality would miss one
                break;
            }
        }
        if (!boolean || !yes || !no) continue;
        add(filterOp(m.col, "=", *yes));
        filtered.insert(m.col);
        valueFilters[m.col] = *yes;
        note(m.col + " = " + *yes + " (참인 행)");
        return;
    }
}

// "유임승차가 가장 많은 역", "점수가 가장 높은 학생": the word after a rank cue names what is asked
// for; a text column whose name holds it is the subject.
void Planner::entitySubject() {
    static constexpr std::string_view kNameEndings[] = {"명", "이름", "_name", " name", "name"};
    if (subject) return;
    std::optional<std::string> word =
        firstMatch("(?:가장|제일|최고로)\\s?\\S+\\s(\\p{Script=Hangul}+)", lq);
    if (!word) word = firstMatch("(?i)\\bwhich\\s([a-z]+)", lq);
    if (!word) return;
    std::string noun = *word;
    for (std::string_view ending : {"은", "는", "이", "가", "을", "를", "의", "과", "와", "에서", "이고", "s"})
        if (noun.size() > ending.size() && noun.ends_with(ending) && codePointsOf(noun) > 1) {
            noun.erase(noun.size() - ending.size());
            break;
        }
    for (std::string_view day : {"날", "일", "때", "날짜", "언제", "day", "date"})
        if (noun == day) return;
    for (const std::string& c : table.header) {
        if (typeOf(c) != ColumnType::text || valueFilters.contains(c)) continue;
        // 역 names 역, 지하철역 and 역명, never 역사; station names station and station_name.
        const std::string name = Unicode::toLower(c);
        const bool names = name == noun || name.ends_with(noun) ||
                           std::any_of(std::begin(kNameEndings), std::end(kNameEndings),
                                       [&](std::string_view e) { return name == noun + std::string(e); });
        if (names) {
            subject = c;
            note(c + "별로 비교");
            return;
        }
    }
}

// Whether a column may stand in as the measure when the question names none: not a code or
// identifier (지점 108, id) and not one value on every row, which no average or total is about.
bool Planner::fallbackMeasure(std::string_view column) const {
    const std::string lower = Unicode::toLower(column);
    for (std::string_view word : {"id", "code", "코드", "번호", "지점", "순번", "no"})
        if (lower == word || lower.ends_with(word) || (word.size() > 2 && lower.find(word) != std::string::npos))
            return false;
    const std::optional<std::size_t> index = columnIndex(column);
    if (!index) return false;
    std::optional<std::string_view> first;
    for (const TableRow& row : table.rows) {
        const std::string_view cell = yelto::stripped(row[*index]);
        if (cell.empty()) continue;
        if (!first) first = cell;
        else if (*first != cell) return true;
    }
    return table.rows.size() < 2;
}

bool Planner::distinctCount() {
    if (!groups.empty()) return false;
    if (function == "distinct") {
        const std::optional<std::string> column = subject ? subject : measure;
        if (!column) {
            plan.cannot = "서로 다른 값을 셀 열을 찾지 못했습니다";
            return true;
        }
        add(groupOp({}, "distinct", *column, aggName("distinct", column)));
        return true;
    }
    if (!subject || function != "count") return false;
    if (!has(q, "몇\\s?(명|개|곳)|how many (different|distinct|unique)?\\s?\\w*s?\\b")) return false;
    add(groupOp({}, "distinct", *subject, *subject + " 수"));
    return true;
}

bool Planner::rankSubject() {
    if (!groups.empty() || !subject) return false;
    const bool minFound = has(stripped, kMinCue);
    const bool maxFound = has(stripped, kMaxCue);
    if (minFound && maxFound) {
        const RegexSubject s(stripped, Unicode::UTF16Offsets::none);
        if (firstStart(pattern(kMinCue, false), s) < firstStart(pattern(kMaxCue, false), s)) descending = false;
    } else if (minFound) {
        descending = false;
    } else if (!maxFound && !top && !bottom) {
        return false;
    }
    const bool rowsWording =
        has(stripped, "거래|주문|기록|행|레코드|건의|transaction|order|row|record|sale\\b");
    if (!measure) {
        // "주문이 가장 적은 지역": with nothing to measure, the rows of each value are counted.
        if (!rowsWording && function != "count" && !has(stripped, "(가장|제일)\\s?(많|적)|most|least|fewest"))
            return false;
        const std::string name = aggName("count", std::nullopt);
        add(groupOp({*subject}, "count", std::nullopt, name));
        add(sortOp(name, descending));
        note(*subject + "별 행 수 비교");
        plan.limit = top ? top : bottom ? bottom : std::optional<std::size_t>(1);
        return true;
    }
    std::size_t distinct = 0;
    if (auto index = columnIndex(*subject)) {
        std::unordered_set<std::string_view> values;
        for (const TableRow& row : table.rows) values.insert(row[*index]);
        distinct = values.size();
    }
    if ((!rowsWording || has(stripped, "총|합계|합산|누적|total|sum|overall")) &&
        table.rows.size() >= 2 * distinct) {
        const std::string f = function == "count" ? "count" : has(stripped, "평균|average") ? "avg" : "sum";
        const std::string name = aggName(f, measure);
        add(groupOp({*subject}, f, *measure, name));
        add(sortOp(name, descending));
        note(*subject + "별 " + *measure + " " + Particle::join(f == "avg" ? "평균" : "합계", Particle::Kind::Toward) + " 비교");
    } else {
        add(sortOp(*measure, descending));
        std::vector<std::string> columns{*subject, *measure};
        for (const std::string& c : table.header)
            if (typeOf(c) == ColumnType::date && c != *subject && c != *measure) columns.push_back(c);
        add(selectOp(std::move(columns)));
    }
    plan.limit = top ? top : bottom ? bottom : std::optional<std::size_t>(1);
    return true;
}

void Planner::ungrouped() {
    const auto aggregate = [&] {
        if (function == "count") {
            add(groupOp({}, "count", std::nullopt, "개수"));
        } else if (measure) {
            add(groupOp({}, *function, *measure, aggName(*function, measure)));
        } else {
            note("집계할 숫자 열을 찾지 못해 개수를 셉니다");
            add(groupOp({}, "count", std::nullopt, "개수"));
        }
    };
    if (function == "max" || function == "min") {
        // "최저기온이 가장 낮은 날" asks for the day as well as the value.
        const std::optional<std::string> day = dateColumn();
        const bool dayWanted = day && has(stripped, "날|언제|때|일자|when|day|date");
        if (measure && !sortWords && !dayWanted) return aggregate();
        const std::optional<std::string> column = measure ? measure : firstNumeric(false);
        if (!column) return;
        if (dayWanted) add(filterOp(*column, "!=", ""));
        add(sortOp(*column, function == "max" && !bottom));
        if (dayWanted) add(selectOp({*day, *column}));
        plan.limit = top ? top : bottom ? bottom : std::optional<std::size_t>(1);
        return;
    }
    if (function) return aggregate();
    const std::optional<std::string> column = measure ? measure : firstNumeric(false);
    if (column && sortWords) {
        add(sortOp(*column, descending));
        plan.limit = topElseBottom();
    }
}

void Planner::groupedOrder() {
    std::string f = function ? *function : measure ? "sum" : "count";
    if ((f == "max" || f == "min") && !has(stripped, "최대|최소|최댓값|최솟값|max|min"))
        f = has(stripped, "평균|average") ? "avg" : "sum";
    if (f != "count" && !measure) {
        // A total asked for and rows counted instead must say so, as the ungrouped case does.
        if (function && f != "distinct") note("집계할 숫자 열을 찾지 못해 개수를 셉니다");
        f = "count";
    }
    const std::string name = aggName(f, measure);
    add(groupOp(groups, f, f == "count" ? std::nullopt : measure, name));

    if (has(stripped, "가장|제일|최고|최다|most|highest|top")) {
        if (top || bottom) {
            add(sortOp(name, descending));
            plan.limit = topElseBottom();
            return;
        }
        if (!has(stripped, "별\\s?(최대|최소|최고)")) {
            add(sortOp(name, !has(stripped, "가장\\s?(낮|적|작)|제일\\s?(낮|적|작)|least|lowest")));
            plan.limit = 1;
            return;
        }
    }
    if (sortWords) {
        add(sortOp(name, descending));
        plan.limit = topElseBottom();
        return;
    }
    const std::string key = timeKey ? *timeKey : groups.front();
    if (typeOf(key) == ColumnType::date || key == "월" || key == "연도" || numeric(key))
        add(sortOp(key, false));
    else
        add(sortOp(name, true));
}

void Planner::showColumns() {
    for (const TableOp& op : plan.ops)
        if (op.kind == TableOp::Kind::groupBy || op.kind == TableOp::Kind::select) return;
    if (m1.empty() || m1.size() >= table.header.size()) return;
    std::vector<std::string> columns;
    for (const std::string& c : table.header) {
        if (typeOf(c) != ColumnType::text || valueFilters.contains(c)) continue;
        if (std::any_of(m1.begin(), m1.end(), [&](const ColumnMention& m) { return m.col == c; })) continue;
        columns.push_back(c);
        break;
    }
    // Ranked rows are named by their day when no text names them ("강수량 상위 3일").
    if (columns.empty() && plan.limit)
        for (const std::string& c : table.header) {
            if (!isDate(typeOf(c)) || valueFilters.contains(c)) continue;
            if (std::any_of(m1.begin(), m1.end(), [&](const ColumnMention& m) { return m.col == c; })) continue;
            columns.push_back(c);
            break;
        }
    for (const ColumnMention& m : m1)
        if (std::find(columns.begin(), columns.end(), m.col) == columns.end()) columns.push_back(m.col);
    add(selectOp(std::move(columns)));
}

}  // namespace

std::optional<std::string> firstMatch(std::string_view patternText, std::string_view text) {
    const Regex* regex = pattern(patternText);
    if (!regex || regex->groupCount() < 1) return std::nullopt;
    const RegexSubject subject(text, Unicode::UTF16Offsets::none);
    RegexFirst first = regex->findFirst(subject);
    if (!first.match || first.match->groups.empty() || !first.match->groups[0]) return std::nullopt;
    return subject.slice(*first.match->groups[0]);
}

std::string decimal(double value) {
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return std::to_string(static_cast<long long>(value));
    char buffer[64];
    auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, ptr) : std::string("0");
}

std::string aggName(std::string_view function, const std::optional<std::string>& column) {
    static const std::map<std::string, std::string, std::less<>> kNames = {
        {"sum", "합계"}, {"avg", "평균"}, {"count", "개수"}, {"max", "최대"}, {"min", "최소"}, {"distinct", "고유 개수"},
    };
    auto it = kNames.find(function);
    const std::string name = it == kNames.end() ? std::string(function) : it->second;
    return column ? *column + " " + name : name;
}

RulePlan rulePlan(std::string_view question, const Table& table) {
    Planner p(table, canonicalize(question, table));
    p.lq = Unicode::toLower(p.q);
    const std::vector<ColumnType> types = TableKit::inferTypes(table);
    for (std::size_t i = 0; i < table.header.size() && i < types.size(); ++i) p.types.emplace(table.header[i], types[i]);
    p.m1 = mentions(p.q, table.header);

    p.valueFilterStep();
    p.dateStep();
    const std::string q2 = p.englishComparisons();
    p.numericStep(q2);
    p.equalityStep(q2);
    p.presenceStep();
    p.removeNames();
    p.wordingGroups();
    p.timeGrouping();
    p.aggregateFunction();
    p.booleanCountStep();

    std::optional<std::string> topText = firstMatch("(?:상위|top|best)\\s?(\\d+)", p.q);
    if (!topText) topText = firstMatch("(\\d+)\\s?(?:개|명|곳|건)\\s?만", p.q);
    p.top = wholeNumber(topText);
    if (p.top) p.use(*topText);
    const std::optional<std::string> bottomText = firstMatch("(?:하위|bottom|worst)\\s?(\\d+)", p.q);
    p.bottom = wholeNumber(bottomText);
    if (p.bottom) p.use(*bottomText);
    p.descending = !p.bottom;
    p.sortWords = p.top || p.bottom || has(p.q, "순위|순으로|정렬|랭킹|rank|sort|order by");

    std::vector<std::string> candidates;
    for (const ColumnMention& m : p.m1)
        if (p.numeric(m.col) && !p.grouped(m.col)) candidates.push_back(m.col);
    for (const std::string& c : candidates)
        if (!p.filtered.contains(c)) {
            p.measure = c;
            break;
        }
    if (!p.measure && p.function && !candidates.empty()) p.measure = candidates.front();
    if (!p.measure && (p.function == "sum" || p.function == "avg")) {
        bool passedOver = false;  // a number column that only codes or repeats one value
        for (const std::string& c : p.table.header) {
            if (!p.numeric(c) || p.grouped(c)) continue;
            if (p.fallbackMeasure(c)) {
                p.measure = c;
                break;
            }
            passedOver = true;
        }
        if (p.measure) p.note("측정 열을 " + *p.measure + "(으)로 가정");
        else if (passedOver)
            p.plan.cannot = std::string(p.function == "avg" ? "평균" : "합계") + "을 낼 숫자 열을 찾지 못했습니다";
    }

    if (p.function == "count" && p.measure && !p.filtered.contains(*p.measure) &&
        has(p.stripped, "총|합계|합산|누적|total|sum"))
        p.function = "sum";

    for (auto it = p.m1.rbegin(); it != p.m1.rend(); ++it) {
        const ColumnType t = p.typeOf(it->col);
        if (isNumeric(t) || isDate(t) || p.grouped(it->col) || p.valueFilters.contains(it->col)) continue;
        p.subject = it->col;
        break;
    }

    if (has(p.stripped, kMaxCue) || has(p.stripped, kMinCue) || p.top || p.bottom) p.entitySubject();
    if (!p.distinctCount() && !p.rankSubject()) {
        if (p.groups.empty())
            p.ungrouped();
        else
            p.groupedOrder();
        p.showColumns();
    }
    p.unplannedParts();
    p.answerability();
    return std::move(p.plan);
}

}  // namespace yelto::TableAsk
