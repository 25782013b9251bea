#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "core/ascii.h"
#include "core/error.h"
#include "core/files.h"
#include "core/json.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "table/table_io.h"
#include "table/table_values.h"
#include "text/html_blocks.h"
#include "text/unicode.h"

namespace yelto::TableIO {

namespace {

using Records = std::vector<TableRow>;

[[noreturn]] void fail(const char* message) { throw YeltoError::usage(message); }

std::string asciiLowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// ---------------------------------------------------------------------------------------------
// Delimited text: a byte scanner, one copy per field.

// Scans the records of text. With kKeep each record is appended to records; without it only its
// field count goes to widths, so records past the ones kept cost no copies. Both fail alike.
template <bool kKeep>
void scanDelimited(std::string_view text, char separator, Records* records, std::vector<std::size_t>* widths) {
    if (text.empty()) return;
    if constexpr (kKeep) records->reserve(records->size() + text.size() / 48 + 1);
    const char* p = text.data();
    const char* const end = p + text.size();
    // Bytes that end an unquoted field.
    bool stops[256] = {};
    stops[static_cast<unsigned char>(separator)] = stops[0x0D] = stops[0x0A] = true;
    TableRow record;
    std::size_t fields = 0;
    std::size_t width = 4;
    auto addField = [&](auto&&... value) {
        if constexpr (kKeep) record.emplace_back(std::forward<decltype(value)>(value)...);
        else ++fields;
    };
    for (;;) {
        if constexpr (kKeep)
            if (record.empty()) record.reserve(width);
        if (p < end && *p == '"') {
            std::string field;
            ++p;
            for (;;) {
                const char* run = p;
                const void* quote = std::memchr(p, '"', static_cast<std::size_t>(end - p));
                p = quote ? static_cast<const char*>(quote) : end;
                if constexpr (kKeep) field.append(run, static_cast<std::size_t>(p - run));
                if (p >= end) fail("닫히지 않은 따옴표입니다.");
                if (p + 1 < end && p[1] == '"') {
                    if constexpr (kKeep) field += '"';
                    p += 2;
                    continue;
                }
                ++p;
                break;
            }
            while (p < end && *p == ' ') ++p;
            addField(std::move(field));
            if (p < end && *p != separator && *p != '\r' && *p != '\n') fail("구분자를 확인하세요.");
        } else {
            const char* start = p;
            while (p < end && !stops[static_cast<unsigned char>(*p)]) ++p;
            addField(start, static_cast<std::size_t>(p - start));
        }
        bool complete = true;
        if (p < end && *p == separator) {
            ++p;
            if (p == end) addField();
            else complete = false;
        } else if (p < end) {
            if (*p == '\r' && p + 1 < end && p[1] == '\n') ++p;
            ++p;
        }
        if (!complete) continue;
        if constexpr (kKeep) {
            width = record.size();
            records->push_back(std::move(record));
            record = TableRow();
        } else {
            widths->push_back(fields);
            fields = 0;
        }
        if (p >= end) break;
    }
}

Records delimited(std::string_view text, char separator) {
    Records records;
    scanDelimited<true>(text, separator, &records, nullptr);
    return records;
}

// ---------------------------------------------------------------------------------------------
// Lines

// ---------------------------------------------------------------------------------------------
// JSON: validated by the house reader, values from a byte scan of the text.

// The decoded text of a JSON string literal (quotes included).
std::string decodedString(std::string_view literal) {
    const std::string_view inner = literal.substr(1, literal.size() - 2);
    if (inner.find('\\') == std::string_view::npos && utf8::isValid(inner)) return std::string(inner);
    auto value = parseJSON(literal);
    return value && value->stringValue() ? *value->stringValue() : std::string(inner);
}

struct ObjectScan {
    std::vector<std::string> columns;
    std::unordered_map<std::string, std::size_t> columnIndex;
    // Each record: (column, value) in the order written; a later entry of a key wins.
    std::vector<std::vector<std::pair<std::size_t, std::string>>> records;

    void document(std::string_view doc, bool arrayMode) {
        const std::size_t level = arrayMode ? 2 : 1;
        std::size_t depth = 0;
        std::optional<std::size_t> pendingKey;
        std::size_t valueStart = 0;
        std::vector<std::pair<std::size_t, std::string>> current;
        auto endValue = [&](std::size_t at) {
            if (!pendingKey) return;
            const std::string_view value = stripped(doc.substr(valueStart, at - valueStart));
            std::string cell;
            if (value.starts_with('"')) cell = decodedString(value);
            else if (value != "null") cell = std::string(value);
            current.emplace_back(*pendingKey, std::move(cell));
            pendingKey.reset();
        };
        const std::size_t n = doc.size();
        for (std::size_t i = 0; i < n; ++i) {
            const char c = doc[i];
            if (arrayMode && depth == 1 && c != '{' && c != ',' && c != ']' && c != ' ' && c != '\t' && c != '\n' &&
                c != '\r')
                fail("JSON 객체 형식을 확인하세요.");
            switch (c) {
                case '"': {
                    const std::size_t start = i;
                    for (++i; i < n && doc[i] != '"'; ++i)
                        if (doc[i] == '\\') ++i;
                    if (depth == level && !pendingKey) {
                        std::string key = decodedString(doc.substr(start, i + 1 - start));
                        auto [it, fresh] = columnIndex.try_emplace(std::move(key), columns.size());
                        if (fresh) columns.push_back(it->first);
                        pendingKey = it->second;
                    }
                    break;
                }
                case '[': case '{': ++depth; break;
                case ':':
                    if (depth == level) valueStart = i + 1;
                    break;
                case ',':
                    if (depth == level) endValue(i);
                    break;
                case ']': case '}':
                    if (depth == level) {
                        endValue(i);
                        records.push_back(std::move(current));
                        current.clear();
                    }
                    --depth;
                    break;
                default: break;
            }
        }
    }

    Table table() {
        std::vector<TableRow> rows;
        rows.reserve(records.size());
        for (auto& record : records) {
            TableRow row(columns.size());
            for (auto& [column, value] : record) row[column] = std::move(value);
            rows.push_back(std::move(row));
        }
        return Table(std::move(columns), std::move(rows));
    }
};

Table objects(std::string_view text, bool arrayMode) {
    std::vector<std::string_view> documents;
    if (arrayMode) documents.push_back(text);
    else
        documents = Strings::lines(text, {Strings::LineBreaks::ascii, Strings::LinePieces::nonEmpty});
    ObjectScan scan;
    for (std::string_view doc : documents) {
        const std::string_view body = stripped(doc);
        if (body.empty()) continue;
        if (doc.find('\0') != std::string_view::npos) fail("UTF-8 JSON이 필요합니다.");
        if (!validateJSON(doc) || body.front() != (arrayMode ? '[' : '{')) fail("JSON 객체 형식을 확인하세요.");
        scan.document(body, arrayMode);
    }
    return scan.table();
}

// ---------------------------------------------------------------------------------------------
// HTML: linear scanners that find what `<NAME\b[^>]*>(.*?)</NAME\s*>` finds, case-insensitively
// with "." matching line breaks.

bool asciiEqualFold(std::string_view a, std::string_view lowerB) {
    if (a.size() != lowerB.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerB[i]) return false;
    }
    return true;
}

// The length of the tag name NAME at text[pos...] ("table", "tr", or "t" with h or d), or 0.
using NameMatcher = std::size_t (*)(std::string_view text, std::size_t pos);

std::size_t matchTable(std::string_view t, std::size_t pos) { return asciiEqualFold(t.substr(pos, 5), "table") ? 5 : 0; }
std::size_t matchRow(std::string_view t, std::size_t pos) { return asciiEqualFold(t.substr(pos, 2), "tr") ? 2 : 0; }
std::size_t matchCell(std::string_view t, std::size_t pos) {
    return asciiEqualFold(t.substr(pos, 2), "th") || asciiEqualFold(t.substr(pos, 2), "td") ? 2 : 0;
}

// \b after a word character: the end of the text, or a character that is neither a word
// character nor one that the boundary test steps over.
bool boundaryAfterWord(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return true;
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
    std::size_t next = pos;
    const char32_t cp = Unicode::decodeNext(text, next);
    return !Unicode::isBoundaryTransparent(cp) && !Unicode::isWordCharacter(cp);
}

// White space as the regex engine's \s has it, at pos; its byte length or 0.
std::size_t whitespaceAt(std::string_view text, std::size_t pos) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r') ? 1 : 0;
    std::size_t next = pos;
    return Unicode::isWhitespace(Unicode::decodeNext(text, next)) ? next - pos : 0;
}

// The end of a closing tag "</NAME\s*>" that starts at pos, or npos.
std::size_t closingTagEnd(std::string_view text, std::size_t pos, NameMatcher name) {
    if (pos + 2 > text.size() || text[pos] != '<' || text[pos + 1] != '/') return std::string_view::npos;
    const std::size_t length = name(text, pos + 2);
    if (length == 0) return std::string_view::npos;
    std::size_t i = pos + 2 + length;
    while (i < text.size()) {
        const std::size_t w = whitespaceAt(text, i);
        if (w == 0) break;
        i += w;
    }
    return i < text.size() && text[i] == '>' ? i + 1 : std::string_view::npos;
}

struct Element {
    std::string_view inner;
    std::size_t end;
};

// The first element at or after `from`, or nothing when no later start can match either.
std::optional<Element> nextElement(std::string_view text, std::size_t from, NameMatcher name) {
    std::size_t i = from;
    for (;;) {
        i = text.find('<', i);
        if (i == std::string_view::npos) return std::nullopt;
        const std::size_t length = name(text, i + 1);
        if (length == 0 || !boundaryAfterWord(text, i + 1 + length)) {
            ++i;
            continue;
        }
        const std::size_t gt = text.find('>', i + 1 + length);
        // Every later start meets the same first ">", and then a subset of its closing tags.
        if (gt == std::string_view::npos) return std::nullopt;
        const std::size_t content = gt + 1;
        for (std::size_t close = text.find("</", content); close != std::string_view::npos;
             close = text.find("</", close + 1)) {
            const std::size_t closeEnd = closingTagEnd(text, close, name);
            if (closeEnd != std::string_view::npos) return Element{text.substr(content, close - content), closeEnd};
        }
        return std::nullopt;
    }
}

std::vector<std::string_view> allElements(std::string_view text, NameMatcher name) {
    std::vector<std::string_view> out;
    std::size_t from = 0;
    while (auto element = nextElement(text, from, name)) {
        out.push_back(element->inner);
        from = element->end;
    }
    return out;
}

Records htmlRecords(std::string_view text) {
    auto table = HTML::firstTable(text);
    if (!table) fail("HTML 표가 없습니다.");
    Records records;
    for (std::string_view row : HTML::rows(*table)) {
        TableRow record;
        for (std::string_view cell : HTML::cells(row)) record.push_back(HTML::cellText(cell));
        records.push_back(std::move(record));
    }
    return records;
}

// ---------------------------------------------------------------------------------------------
// Markdown

// Splits a line into characters: bytes for ASCII, grapheme clusters otherwise.
std::vector<std::string_view> characters(std::string_view line) {
    if (!Unicode::isASCII(line)) return Unicode::graphemes(line);
    std::vector<std::string_view> out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) out.push_back(line.substr(i, 1));
    return out;
}

std::string replacedAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
        out.append(text.substr(start, at - start));
        out.append(to);
        start = at + from.size();
    }
    out.append(text.substr(start));
    return out;
}

Records markdownRecords(std::string_view text) {
    Records records;
    for (std::string_view raw :
         Strings::lines(text, {Strings::LineBreaks::unicode, Strings::LinePieces::nonEmpty})) {
        std::string_view line = stripped(raw);
        if (line.starts_with('|')) line.remove_prefix(1);
        if (line.ends_with('|') && !line.ends_with("\\|")) line.remove_suffix(1);
        std::vector<std::string> parts(1);
        bool escape = false;
        for (std::string_view c : characters(line)) {
            if (escape) {
                if (c != "|" && c != "\\") parts.back() += '\\';
                parts.back() += c;
                escape = false;
            } else if (c == "|") {
                parts.emplace_back();
            } else if (c == "\\") {
                escape = true;
            } else {
                parts.back() += c;
            }
        }
        if (escape) parts.back() += '\\';
        bool separator = true;
        TableRow record;
        record.reserve(parts.size());
        for (const std::string& part : parts) {
            const std::string_view cell = stripped(part);
            separator = separator && cell.find('-') != std::string_view::npos &&
                        cell.find_first_not_of("-:") == std::string_view::npos;
            record.push_back(HTMLBlocks::unescape(replacedAll(cell, "<br>", "\n")));
        }
        if (!separator) records.push_back(std::move(record));
    }
    return records;
}

// ---------------------------------------------------------------------------------------------
// Fixed width

bool isBlank(std::string_view character) {
    std::size_t pos = 0;
    return Unicode::isWhitespace(Unicode::decodeNext(character, pos));
}

// One column of a line: a character, or the second half of a wide one (Hangul, CJK) where
// columns are counted as a terminal shows them.
struct Column {
    std::string_view text;
    bool blank = false;
};

std::vector<Column> columns(std::string_view line, bool display) {
    std::vector<Column> out;
    for (const std::string_view c : characters(line)) {
        const bool blank = isBlank(c);
        out.push_back({c, blank});
        std::size_t pos = 0;
        if (display && Unicode::isWide(Unicode::decodeNext(c, pos))) out.push_back({{}, blank});
    }
    return out;
}

// The first column of each field: where a column that no line fills is followed by one that
// some line fills.
std::vector<std::size_t> fieldStarts(const std::vector<std::vector<Column>>& rows, std::size_t width) {
    std::vector<bool> occupied(width, false);
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i)
            if (!occupied[i] && !row[i].blank) occupied[i] = true;
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < width; ++i)
        if (occupied[i] && (i == 0 || !occupied[i - 1])) starts.push_back(i);
    return starts;
}

std::optional<Records> fixedRecords(std::string_view text, bool mayFallBack) {
    // Columns as a terminal counts them (psql, column -t and editors align Hangul as two), or
    // as characters (what programs padding by length write): whichever finds more fields, the
    // terminal's count where both find as many.
    std::vector<std::vector<Column>> rows, displayRows;
    std::size_t width = 0, displayWidth = 0;
    for (std::string_view line :
         Strings::lines(text, {Strings::LineBreaks::unicode, Strings::LinePieces::nonEmpty})) {
        rows.push_back(columns(line, false));
        width = std::max(width, rows.back().size());
        displayRows.push_back(columns(line, true));
        displayWidth = std::max(displayWidth, displayRows.back().size());
    }
    std::vector<std::size_t> starts = fieldStarts(rows, width);
    if (displayWidth > width) {
        std::vector<std::size_t> displayStarts = fieldStarts(displayRows, displayWidth);
        if (displayStarts.size() >= starts.size()) {
            starts = std::move(displayStarts);
            rows = std::move(displayRows);
            width = displayWidth;
        }
    }
    if (starts.size() < 2 && mayFallBack) return std::nullopt;
    Records records;
    records.reserve(rows.size());
    for (const auto& row : rows) {
        TableRow record;
        record.reserve(starts.size());
        for (std::size_t k = 0; k < starts.size(); ++k) {
            const std::size_t from = starts[k];
            const std::size_t to = std::min(k + 1 < starts.size() ? starts[k + 1] : width, row.size());
            std::string cell;
            for (std::size_t i = from; i < to; ++i) cell += row[i].text;
            record.emplace_back(stripped(cell));
        }
        records.push_back(std::move(record));
    }
    return records;
}

// ---------------------------------------------------------------------------------------------
// Detection and the header rule

// A title line without separators above tab- or semicolon-separated records: the format of the
// two non-blank lines that follow it when both hold that separator equally often (a header and
// its first row), so that the title does not make the table one column. Comma-separated records
// need no look: comma is what detection falls back to.
std::optional<std::string> separatedBelowTitle(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size() && lines.size() < 3; ++i) {
        const char c = text[i];
        if (c == '"') quoted = !quoted;
        if (quoted || (c != '\n' && c != '\r')) continue;
        const std::string_view line = text.substr(start, i - start);
        if (lines.empty() || !stripped(line).empty()) lines.push_back(line);
        start = i + 1;
    }
    if (lines.size() < 3 && !quoted && start < text.size()) lines.push_back(text.substr(start));
    if (lines.size() < 3) return std::nullopt;
    const auto count = [](std::string_view line, char separator) {
        std::size_t n = 0;
        bool inside = false;
        for (char c : line) {
            if (c == '"') inside = !inside;
            else if (!inside && c == separator) ++n;
        }
        return n;
    };
    for (const auto& [separator, word] : {std::pair{'\t', "tsv"}, std::pair{';', "semicolon"}}) {
        const std::size_t n = count(lines[1], separator);
        if (n > 0 && count(lines[2], separator) == n) return std::string(word);
    }
    return std::nullopt;
}

std::string detect(std::string_view text) {
    constexpr std::size_t kSampleCharacters = 512;
    const std::string_view window = text.substr(0, std::min(text.size(), kSampleCharacters * 64));
    const std::string sample = asciiLowered(stripped(Unicode::graphemePrefix(window, kSampleCharacters)));
    if (sample.starts_with('<') && sample.find("<table") != std::string::npos) return "html";
    if (sample.starts_with('[')) return "json";
    if (sample.starts_with('{')) return "ndjson";
    if (sample.starts_with('|')) return "markdown";
    bool tab = false, semicolon = false, comma = false, pipe = false, space = false, quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        if (c == '\n' || c == '\r') break;
        tab = tab || c == '\t';
        semicolon = semicolon || c == ';';
        comma = comma || c == ',';
        pipe = pipe || c == '|';
        space = space || c == ' ';
    }
    if (tab) return "tsv";
    if (semicolon) return "semicolon";
    if (comma) return "csv";
    if (pipe) return "markdown";
    if (std::optional<std::string> below = separatedBelowTitle(window)) return *below;
    if (sample.starts_with('"')) return "csv";
    if (space) return "fixed";
    return "csv";
}

// Where the record that starts text[0] ends, past the last complete record before the end of
// text (0 when none ends): a line break outside quotes, as delimited reads fields. A CR at the
// very end may be the first half of CR LF, so it does not end a record yet.
std::size_t completeRecordsEnd(std::string_view text, char separator) {
    // Bytes that change the state; runs of the others are skipped whole.
    bool special[256] = {};
    special[0x22] = special[static_cast<unsigned char>(separator)] = special[0x0D] = special[0x0A] = true;
    const char* const data = text.data();
    const std::size_t n = text.size();
    std::size_t cut = 0, i = 0;
    bool fieldStart = true;
    while (i < n) {
        if (!special[static_cast<unsigned char>(data[i])]) {
            fieldStart = false;
            while (++i < n && !special[static_cast<unsigned char>(data[i])]) {
            }
            continue;
        }
        const char c = data[i];
        if (c == '"' && fieldStart) {
            // A quoted field ends at a quote not followed by another; a quote at the very end may
            // be either, so nothing past cut is known yet.
            std::size_t j = i + 1;
            for (;;) {
                const void* quote = std::memchr(data + j, '"', n - j);
                if (!quote) return cut;
                j = static_cast<std::size_t>(static_cast<const char*>(quote) - data);
                if (j + 1 >= n) return cut;
                if (data[j + 1] != '"') break;
                j += 2;
            }
            i = j + 1;
            fieldStart = false;
            continue;
        }
        if (c == separator) {
            fieldStart = true;
        } else if (c == '\n') {
            cut = i + 1;
            fieldStart = true;
        } else if (c == '\r') {
            if (i + 1 >= n) break;
            if (data[i + 1] != '\n') cut = i + 1;
            fieldStart = true;
        } else {
            fieldStart = false;
        }
        ++i;
    }
    return cut;
}

Table withHeader(Records records) {
    if (records.empty()) return Table();
    const std::size_t titles = titleRecords(records);
    records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(titles));
    TableRow& first = records.front();
    Table table;
    if (firstRecordIsData(first)) {
        std::vector<std::string> header;
        for (std::size_t i = 0; i < first.size(); ++i) header.push_back("col" + std::to_string(i + 1));
        table = Table(std::move(header), std::move(records));
    } else {
        std::vector<std::string> header = std::move(first);
        records.erase(records.begin());
        table = Table(std::move(header), std::move(records));
    }
    if (titles > 0) table.warnings.insert(table.warnings.begin(), titleRecordsWarning(titles));
    return table;
}

}  // namespace

namespace HTML {

std::optional<std::string_view> firstTable(std::string_view html) {
    auto element = nextElement(html, 0, matchTable);
    if (!element) return std::nullopt;
    return element->inner;
}

std::vector<std::string_view> rows(std::string_view tableHTML) { return allElements(tableHTML, matchRow); }

std::vector<std::string_view> cells(std::string_view rowHTML) { return allElements(rowHTML, matchCell); }

std::string cellText(std::string_view html) {
    // <br\s*/?> becomes a line feed.
    std::string broken;
    broken.reserve(html.size());
    for (std::size_t i = 0; i < html.size();) {
        if (html[i] == '<' && asciiEqualFold(html.substr(i + 1, 2), "br")) {
            std::size_t j = i + 3;
            while (j < html.size()) {
                const std::size_t w = whitespaceAt(html, j);
                if (w == 0) break;
                j += w;
            }
            if (j < html.size() && html[j] == '/') ++j;
            if (j < html.size() && html[j] == '>') {
                broken += '\n';
                i = j + 1;
                continue;
            }
        }
        broken += html[i++];
    }
    // Every other tag, <[^>]+>, goes.
    std::string text;
    text.reserve(broken.size());
    for (std::size_t i = 0; i < broken.size();) {
        if (broken[i] == '<') {
            const std::size_t gt = broken.find('>', i + 1);
            if (gt == std::string::npos) {
                text.append(broken, i, std::string::npos);
                break;
            }
            if (gt > i + 1) {
                i = gt + 1;
                continue;
            }
        }
        text += broken[i++];
    }
    return HTMLBlocks::unescape(text);
}

}  // namespace HTML

std::string detectFormat(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return detect(text);
}

std::optional<char> separatorOf(std::string_view format) {
    const std::string word = Unicode::toLower(format);
    if (word == "csv" || word == "excel-csv") return ',';
    if (word == "tsv") return '\t';
    if (word == "semicolon" || word == "semicolon-csv") return ';';
    return std::nullopt;
}

bool firstRecordIsData(const TableRow& first) {
    if (first.empty()) return false;
    return std::all_of(first.begin(), first.end(),
                       [](const std::string& cell) { return TableKit::numeric(stripped(cell), true).has_value(); });
}

namespace {

struct RecordFill {
    std::size_t filled = 0;  // non-empty cells
    bool number = false;     // one of them a number
};

RecordFill fillOf(const TableRow& record) {
    RecordFill f;
    for (const std::string& cell : record) {
        const std::string_view text = stripped(cell);
        if (text.empty()) continue;
        ++f.filled;
        f.number = f.number || TableKit::numeric(text, true).has_value();
    }
    return f;
}

// Label and value records above a blank one, as bank statements put them ("조회기간,2026.05.01 ~
// 2026.05.31", "계좌번호,…", a blank record, then "거래일시,적요,…"): the header is the first record
// below the blank one when it holds no number and names more columns than any of them fills.
std::optional<std::size_t> headerBelowBlank(const std::vector<TableRow>& leading, std::size_t first,
                                            std::size_t scan) {
    std::size_t widest = 0;
    std::size_t k = first;
    for (; k < scan; ++k) {
        const RecordFill f = fillOf(leading[k]);
        if (f.filled == 0) break;
        widest = std::max(widest, f.filled);
    }
    while (k < scan && fillOf(leading[k]).filled == 0) ++k;
    if (k >= scan || k == first) return std::nullopt;
    const RecordFill header = fillOf(leading[k]);
    if (header.number || header.filled < 3 || header.filled <= widest) return std::nullopt;
    return k;
}

}  // namespace

std::size_t titleRecords(const std::vector<TableRow>& leading) {
    const std::size_t scan = std::min(leading.size(), kTitleScanRecords);
    for (std::size_t k = 0; k < scan; ++k) {
        const RecordFill fill = fillOf(leading[k]);
        // The header found holds names, not numbers: a record of numbers under one lone name is
        // data under a header with unnamed columns. A lone number is a data row with gaps.
        if (fill.filled >= 2) {
            if (fill.number) return 0;
            // A title stands apart: a blank record below it, or fewer fields than the header. A
            // header that names one column of two, written back as it was read, is no title.
            for (std::size_t t = 0; t < k; ++t) {
                const bool blank = std::all_of(leading[t].begin(), leading[t].end(),
                                               [](const std::string& cell) { return stripped(cell).empty(); });
                if (blank || leading[t].size() < leading[k].size()) return k;
            }
            return headerBelowBlank(leading, k, scan).value_or(0);
        }
        if (fill.number) return 0;
    }
    return 0;
}

namespace {
constexpr std::string_view kTitlePrefix = "머리글 위의 ";
constexpr std::string_view kTitleSuffix = "행(제목·빈 줄)을 건너뛰었습니다.";
}  // namespace

std::string titleRecordsWarning(std::size_t records) {
    return std::string(kTitlePrefix) + std::to_string(records) + std::string(kTitleSuffix);
}

bool isTitleRecordsWarning(std::string_view warning) {
    if (!warning.starts_with(kTitlePrefix) || !warning.ends_with(kTitleSuffix)) return false;
    const std::string_view count =
        warning.substr(kTitlePrefix.size(), warning.size() - kTitlePrefix.size() - kTitleSuffix.size());
    return !count.empty() && std::all_of(count.begin(), count.end(), [](char c) { return ASCII::isDigit(c); });
}

std::optional<TableRow> DelimitedRecords::next() {
    while (taken_ >= ready_.size() + readyWidths_.size() && !ended_) fill(true);
    if (taken_ < ready_.size()) return std::move(ready_[taken_++]);
    // The rest of this piece was read for its counts only; its cells are gone.
    if (taken_ < ready_.size() + readyWidths_.size())
        throw std::logic_error("DelimitedRecords::next after nextWidth within one piece");
    return std::nullopt;
}

std::optional<std::size_t> DelimitedRecords::nextWidth() {
    while (taken_ >= ready_.size() + readyWidths_.size() && !ended_) fill(false);
    if (taken_ < ready_.size()) return ready_[taken_++].size();
    if (taken_ < ready_.size() + readyWidths_.size()) return readyWidths_[taken_++ - ready_.size()];
    return std::nullopt;
}

void DelimitedRecords::fill(bool keep) {
    ready_.clear();
    readyWidths_.clear();
    taken_ = 0;
    const std::size_t had = buffer_.size();
    buffer_.resize(had + piece_);
    std::size_t got = 0;
    if (file_) {
        got = file_->read(buffer_.data() + had, piece_);
    } else {
        got = std::min(piece_, text_.size());
        text_.copy(buffer_.data() + had, got);
        text_.remove_prefix(got);
    }
    buffer_.resize(had + got);
    // A byte-order mark is dropped at the start of the file only, as parse drops it.
    if (!started_ && (buffer_.size() >= 3 || got == 0)) {
        started_ = true;
        if (buffer_.starts_with("\xEF\xBB\xBF")) buffer_.erase(0, 3);
    }
    auto scan = [&](std::string_view text) {
        if (keep) scanDelimited<true>(text, separator_, &ready_, nullptr);
        else scanDelimited<false>(text, separator_, nullptr, &readyWidths_);
    };
    if (got == 0) {
        // The rest is the last record, read as parse reads a text's end.
        ended_ = true;
        scan(buffer_);
        buffer_.clear();
        return;
    }
    // The start of a mark stays in the buffer until it is known.
    const std::size_t cut = started_ ? completeRecordsEnd(buffer_, separator_) : 0;
    if (cut == 0) {
        if (buffer_.size() > kMaxRecordBytes)
            throw YeltoError::usage("한 행이 너무 깁니다 (" + std::to_string(kMaxRecordBytes >> 20) + "MiB 초과).");
        return;
    }
    scan(std::string_view(buffer_).substr(0, cut));
    buffer_.erase(0, cut);
}

Table parse(std::string_view text, std::optional<std::string_view> format) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::string word = format ? Unicode::toLower(*format) : std::string("auto");
    const bool detected = word == "auto";
    if (detected) word = detect(text);
    if (word == "csv" || word == "excel-csv") return withHeader(delimited(text, ','));
    if (word == "tsv") return withHeader(delimited(text, '\t'));
    if (word == "semicolon" || word == "semicolon-csv") return withHeader(delimited(text, ';'));
    if (word == "json") return objects(text, true);
    if (word == "ndjson" || word == "jsonl") return objects(text, false);
    if (word == "html") return withHeader(htmlRecords(text));
    if (word == "md" || word == "markdown" || word == "pipe") return withHeader(markdownRecords(text));
    if (word == "fixed" || word == "fixed-width" || word == "fixed_width" || word == "fwf") {
        auto records = fixedRecords(text, word == "fixed" && detected);
        if (!records) return withHeader(delimited(text, ','));
        return withHeader(std::move(*records));
    }
    fail("지원하지 않는 입력 형식입니다.");
}

}  // namespace yelto::TableIO
