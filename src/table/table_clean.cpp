#include "table/table_clean.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "table/table_values.h"
#include "text/unicode.h"

namespace yelto {

namespace {

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Up to 18 digits not led by 0: an int64 that no recogniser but the serial-date and boolean ones
// would rewrite, so such a cell stays as it is when its column has neither.
bool plainCount(std::string_view v) {
    if (v.empty() || v.size() > 18 || v.front() == '0') return false;
    for (char c : v)
        if (c < '0' || c > '9') return false;
    return true;
}

// The change labels, in ascending code-point order, which is the order of their notes.
enum Label : std::size_t { space, date, boolean, number, filled, phoneNumber, labelCount };
constexpr std::array<std::string_view, labelCount> kLabels = {"공백", "날짜", "불리언", "숫자", "아래 채우기", "전화번호"};

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct ColumnKind {
    bool serialDates = false;
    bool booleans = false;
};

std::optional<std::int64_t> serialValue(std::string_view v, std::int64_t smallest) {
    if (v.starts_with('0')) return std::nullopt;
    auto n = TableKit::integer64(v);
    if (!n || *n < smallest || *n > 60000) return std::nullopt;
    return n;
}

// What one column's cells are counted for before its kind is known. The name decides most of it;
// a column that the name rules out is not scanned.
struct ColumnScan {
    bool scanned = false;
    bool countSerials = false;
    std::int64_t smallest = 1;
    std::string name;
    std::size_t n = 0, s = 0, b = 0, w = 0;

    ColumnScan(std::string_view currentName, const CleanOptions& o) : name(Unicode::toLower(currentName)) {
        bool dateNamed = false;
        for (std::string_view word : {"date", "날짜", "일자", "일시", "serial", "생년월일"})
            dateNamed = dateNamed || contains(name, word);
        if (dateNamed) {
            if (!o.normalizeDates && !o.normalizeBooleans) return;
            countSerials = o.normalizeDates;
        } else if (o.normalizeDates) {
            bool idLike = false;
            for (std::string_view word : {"id", "code", "amount", "price", "금액", "매출", "번호", "수량"})
                idLike = idLike || contains(name, word);
            if (name.ends_with("일")) {
                countSerials = true;
            } else if (idLike) {
                if (!o.normalizeBooleans) return;
            } else {
                countSerials = true;
                smallest = 30000;
            }
        } else if (!o.normalizeBooleans) {
            return;
        }
        scanned = true;
    }

    void count(std::string_view cell, const CleanOptions& o) {
        const std::string_view v = o.trim ? stripped(cell) : cell;
        if (v.empty()) return;
        ++n;
        const bool plain = plainCount(v);
        if (countSerials && serialValue(v, smallest)) ++s;
        if (o.normalizeBooleans && v.size() <= 9 && !(plain && v != "1")) {
            if (v == "0" || v == "1") {
                ++b;
            } else if (TableKit::booleanValue(v)) {
                ++b;
                ++w;
            }
        }
    }

    ColumnKind kind(const CleanOptions& o) const {
        ColumnKind kind;
        if (!scanned) return kind;
        // A column the name does not call a date is one only when every cell is a serial: boardings,
        // prices and scores between 30000 and 60000 are counts, and one count outside the range
        // (29999, 75000) shows which.
        kind.serialDates = smallest == 30000 ? n > 0 && s == n : 2 * s > n;
        kind.booleans = o.normalizeBooleans && 5 * b >= 4 * n && (w >= 1 || TableKit::booleanHeader(name));
        return kind;
    }
};

// Each column's kind from all of its cells, the rows read once.
std::vector<ColumnKind> analyse(const std::vector<TableRow>& rows, const std::vector<std::string>& header,
                                const CleanOptions& o) {
    std::vector<ColumnScan> scans;
    scans.reserve(header.size());
    for (const std::string& name : header) scans.emplace_back(name, o);
    for (const TableRow& row : rows)
        for (std::size_t c = 0; c < scans.size(); ++c)
            if (scans[c].scanned) scans[c].count(row[c], o);
    std::vector<ColumnKind> kinds;
    kinds.reserve(scans.size());
    for (const ColumnScan& scan : scans) kinds.push_back(scan.kind(o));
    return kinds;
}

std::string collapsed(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    bool inRun = false;
    for (char c : v) {
        if (c == ' ' || c == '\t') {
            if (!inRun) out += ' ';
            inRun = true;
        } else {
            out += c;
            inRun = false;
        }
    }
    return out;
}

std::pair<std::string, Label> rewritten(std::string_view cell, const ColumnKind& kind, const CleanOptions& o) {
    std::string_view v = o.trim ? stripped(cell) : cell;
    std::string buffer;
    if (o.collapseSpaces && (contains(v, "\t") || contains(v, "  "))) {
        buffer = collapsed(v);
        v = buffer;
    }
    if (kind.booleans)
        if (auto value = TableKit::booleanValue(v)) return {std::string(*value), boolean};
    if (kind.serialDates)
        if (auto serial = serialValue(v, 1)) return {TableKit::excelDate(*serial), date};
    if (o.normalizePhones)
        if (auto value = TableKit::phone(v)) return {std::move(*value), phoneNumber};
    if (TableKit::integer64(v)) return {std::string(v), space};
    if (o.normalizeDates)
        if (auto value = TableKit::isoDate(v)) return {std::move(*value), date};
    if (o.normalizeNumbers)
        if (auto value = TableKit::numeric(v, o.percentAsFraction)) return {value->toString(), number};
    return {std::string(v), space};
}

struct RowHash {
    std::size_t operator()(const TableRow* row) const {
        std::size_t h = 0;
        for (const auto& cell : *row) h = h * 1000003u ^ std::hash<std::string>{}(cell);
        return h;
    }
};
struct RowEqual {
    bool operator()(const TableRow* a, const TableRow* b) const { return *a == *b; }
};

}  // namespace

std::string snakeCase(std::string_view name) {
    std::string out;
    bool previousLower = false;
    auto step = [&](std::string_view c, char32_t cp) {
        if (Unicode::isLetter(cp) || Unicode::isNumber(cp)) {
            const std::string lower = Unicode::toLower(c);
            const bool upper = lower != c && (Unicode::isASCII(c) || Unicode::toUpper(c) == c);
            if (previousLower && upper) out += '_';
            out += lower;
            previousLower = !upper && lower == c && (Unicode::isASCII(c) ? (c[0] >= 'a' && c[0] <= 'z') : Unicode::toUpper(c) != c);
        } else {
            if (!out.empty() && out.back() != '_') out += '_';
            previousLower = false;
        }
    };
    if (Unicode::isASCII(name)) {
        for (std::size_t i = 0; i < name.size(); ++i) step(name.substr(i, 1), static_cast<unsigned char>(name[i]));
    } else {
        for (std::string_view cluster : Unicode::graphemes(name)) {
            std::size_t pos = 0;
            step(cluster, Unicode::decodeNext(cluster, pos));
        }
    }
    if (!out.empty() && out.back() == '_') out.pop_back();
    return out;
}

std::vector<std::string> uniqueNames(const std::vector<std::string>& names) {
    std::unordered_set<std::string> given;
    // The next suffix to try for each base, so n equal names cost n steps, not n^2 / 2.
    std::unordered_map<std::string, std::size_t> nextSuffix;
    std::vector<std::string> out;
    out.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string base = names[i].empty() ? "col" + std::to_string(i + 1) : names[i];
        std::string name = base;
        if (given.contains(name)) {
            std::size_t& k = nextSuffix.try_emplace(base, 2).first->second;
            do name = base + "_" + std::to_string(k++);
            while (given.contains(name));
        }
        given.insert(name);
        out.push_back(std::move(name));
    }
    return out;
}

namespace TableKit {

CleanResult clean(const Table& input, const CleanOptions& o) { return clean(Table(input), o); }

CleanResult clean(Table&& input, const CleanOptions& o) {
    CleanResult result;
    std::vector<std::string>& notes = result.notes;

    std::vector<std::string> header = input.header;
    if (o.trim)
        for (auto& name : header) name = std::string(stripped(name));
    if (o.normalizeHeaders) {
        for (auto& name : header) name = snakeCase(name);
        header = uniqueNames(header);
    }
    if (header != input.header) notes.push_back("열 이름을 정리함");

    std::array<std::size_t, labelCount> changed{};
    std::vector<TableRow> rows = std::move(input.rows);
    constexpr std::size_t kMemoEntries = 4095;
    using Memo = std::unordered_map<std::string, std::pair<std::string, Label>, StringHash, std::equal_to<>>;
    // Every column keeps its own memo; the rows are walked once, each row's cells in turn.
    const std::vector<ColumnKind> kinds = analyse(rows, header, o);
    std::vector<Memo> memos(header.size());
    std::vector<char> plainCells(header.size());
    for (std::size_t column = 0; column < header.size(); ++column)
        plainCells[column] = !kinds[column].booleans && !kinds[column].serialDates;
    for (TableRow& row : rows) {
        for (std::size_t column = 0; column < header.size(); ++column) {
            std::string& cell = row[column];
            if (cell.empty() || (plainCells[column] && plainCount(cell))) continue;
            Memo& memo = memos[column];
            auto it = memo.find(std::string_view(cell));
            std::pair<std::string, Label> fresh;
            const std::pair<std::string, Label>* change;
            if (it != memo.end()) {
                change = &it->second;
            } else {
                fresh = rewritten(cell, kinds[column], o);
                change = &fresh;
                if (memo.size() < kMemoEntries) change = &memo.emplace(cell, std::move(fresh)).first->second;
            }
            if (change->first != cell) {
                ++changed[change->second];
                cell = change->first;
            }
        }
    }

    if (o.dropEmptyRows) {
        const std::size_t before = rows.size();
        std::erase_if(rows, [](const TableRow& row) {
            for (const auto& cell : row)
                if (!cell.empty()) return false;
            return true;
        });
        if (rows.size() < before) notes.push_back("빈 행 " + std::to_string(before - rows.size()) + "개 삭제");
    }

    for (std::size_t column = 0; column < header.size(); ++column) {
        bool listed = false;
        for (const auto& name : o.fillDown)
            listed = listed || name == header[column] || (column < input.header.size() && name == input.header[column]);
        if (!listed) continue;
        const std::string* last = nullptr;
        for (TableRow& row : rows) {
            if (!row[column].empty()) {
                last = &row[column];
            } else if (last) {
                row[column] = *last;
                ++changed[filled];
            }
        }
    }

    if (o.dropEmptyColumns && !rows.empty()) {
        std::vector<bool> keep(header.size(), false);
        for (const TableRow& row : rows)
            for (std::size_t c = 0; c < row.size(); ++c) keep[c] = keep[c] || !row[c].empty();
        const std::size_t removed = static_cast<std::size_t>(std::count(keep.begin(), keep.end(), false));
        if (removed > 0) {
            auto prune = [&](std::vector<std::string>& cells) {
                std::size_t to = 0;
                for (std::size_t c = 0; c < cells.size(); ++c)
                    if (keep[c]) {
                        if (to != c) cells[to] = std::move(cells[c]);
                        ++to;
                    }
                cells.resize(to);
            };
            prune(header);
            for (TableRow& row : rows) prune(row);
            notes.push_back("빈 열 " + std::to_string(removed) + "개 삭제");
        }
    }

    if (o.dedupeRows) {
        std::unordered_set<const TableRow*, RowHash, RowEqual> seen;
        seen.reserve(rows.size());
        std::vector<TableRow> unique;
        unique.reserve(rows.size());
        // Pointers into rows stay valid: rows is not touched until the end.
        std::vector<bool> first(rows.size(), false);
        for (std::size_t i = 0; i < rows.size(); ++i) first[i] = seen.insert(&rows[i]).second;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (first[i]) unique.push_back(std::move(rows[i]));
        const std::size_t removed = rows.size() - unique.size();
        rows = std::move(unique);
        if (removed > 0) notes.push_back("중복 행 " + std::to_string(removed) + "개 삭제");
    }

    for (std::size_t label = 0; label < labelCount; ++label) {
        if (changed[label] == 0) continue;
        notes.push_back(std::string(kLabels[label]) + " " + std::to_string(changed[label]) + "칸을 " +
                        (label == date ? "ISO로 바꿈" : "정리함"));
    }
    result.table = Table(std::move(header), std::move(rows));
    return result;
}

}  // namespace TableKit

}  // namespace yelto
