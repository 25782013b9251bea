#include "table/table_profile.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

#include "table/table_values.h"
#include "text/unicode.h"

namespace yelto::TableKit {

namespace {

struct Frequency {
    std::size_t count = 0;
    std::size_t firstRow = 0;
};

std::string_view firstCharacters(std::string_view s, std::size_t n) {
    if (Unicode::isASCII(s)) return s.substr(0, std::min(n, s.size()));
    return Unicode::graphemePrefix(s.substr(0, std::min(s.size(), n * 64)), n);
}

// The value a cell is ranked by, per column type.
struct Ranked {
    std::optional<Decimal> number;
    std::string text;
};

std::optional<Ranked> rankedValue(std::string_view cell, ColumnType type) {
    switch (type) {
        case ColumnType::integer: case ColumnType::number: case ColumnType::currency: case ColumnType::percent: {
            auto number = numeric(cell, true);
            if (!number) return std::nullopt;
            return Ranked{number, {}};
        }
        case ColumnType::date: case ColumnType::datetime: {
            auto date = isoDate(firstCharacters(cell, 10));
            if (!date) date = isoDate(cell);
            if (!date) return std::nullopt;
            return Ranked{std::nullopt, type == ColumnType::date ? std::move(*date) : std::string(cell)};
        }
        default: return std::nullopt;
    }
}

bool less(const Ranked& a, const Ranked& b) {
    if (a.number) return *a.number < *b.number;
    return a.text < b.text;
}

}  // namespace

std::string profile(const Table& table) {
    const std::vector<ColumnType> types = inferTypes(table);
    std::string out = std::to_string(table.rows.size()) + "행 " + std::to_string(table.header.size()) + "열";
    for (std::size_t column = 0; column < table.header.size(); ++column) {
        std::size_t blanks = 0;
        std::unordered_map<std::string_view, Frequency> frequencies;
        for (std::size_t r = 0; r < table.rows.size(); ++r) {
            const std::string_view cell = stripped(table.rows[r][column]);
            if (cell.empty()) {
                ++blanks;
                continue;
            }
            auto [it, fresh] = frequencies.try_emplace(cell, Frequency{0, r});
            ++it->second.count;
        }
        // The range over distinct texts; ties go to the text met first in row order.
        struct Extreme {
            Ranked value;
            std::string_view text;
            std::size_t row;
        };
        std::optional<Extreme> lowest, highest;
        std::vector<std::pair<std::string_view, std::size_t>> counted;
        counted.reserve(frequencies.size());
        for (const auto& [text, frequency] : frequencies) {
            counted.emplace_back(text, frequency.count);
            auto ranked = rankedValue(text, types[column]);
            if (!ranked) continue;
            if (!lowest || less(*ranked, lowest->value) ||
                (!less(lowest->value, *ranked) && frequency.firstRow < lowest->row))
                lowest = Extreme{*ranked, text, frequency.firstRow};
            if (!highest || less(highest->value, *ranked) ||
                (!less(*ranked, highest->value) && frequency.firstRow < highest->row))
                highest = Extreme{std::move(*ranked), text, frequency.firstRow};
        }
        auto before = [](const auto& a, const auto& b) {
            return a.second != b.second ? a.second > b.second : a.first < b.first;
        };
        const std::size_t shown = std::min<std::size_t>(3, counted.size());
        std::partial_sort(counted.begin(), counted.begin() + static_cast<std::ptrdiff_t>(shown), counted.end(), before);

        out += '\n';
        out += table.header[column];
        out += " (";
        out += columnTypeName(types[column]);
        out += ") 빈칸 " + std::to_string(blanks) + ", 고유값 " + std::to_string(frequencies.size());
        if (lowest) {
            out += ", 최소 ";
            out += lowest->text;
            out += ", 최대 ";
            out += highest->text;
        }
        out += ", 상위 3개 ";
        for (std::size_t i = 0; i < shown; ++i) {
            if (i > 0) out += ", ";
            out += counted[i].first;
            out += "(" + std::to_string(counted[i].second) + ")";
        }
    }
    return out;
}

}  // namespace yelto::TableKit
