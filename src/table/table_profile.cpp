#include "table/table_profile.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <array>
#include <optional>
#include <unordered_map>

#include "core/error.h"
#include "table/table_io.h"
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

// Open addressing over 64-bit slots: the hash's high half as a tag, an entry number + 1 in the
// low half, 0 for a free slot. find returns the slot of the text, or the free one to fill.
struct SlotTable {
    std::vector<std::uint64_t> slots;

    template <class TextOf>
    std::uint64_t& find(std::string_view cell, std::uint64_t hash, TextOf&& textOf) {
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
            std::uint64_t& slot = slots[i];
            if (slot == 0) return slot;
            if ((slot >> 32) == (hash >> 32) && textOf((slot & 0xFFFFFFFFu) - 1) == cell) return slot;
        }
    }
    static std::uint64_t slotOf(std::uint64_t hash, std::size_t entry) { return ((hash >> 32) << 32) | (entry + 1); }
};

// The distinct cells of one column with their counts and first rows. A flat table over an arena of
// the texts counts them while they are few; past kSpill distinct cells, where a table of them
// outgrows the processor's caches and each row costs a miss, the cells go to 256 partitions by
// hash instead, appended in order, and each partition is counted on its own at the end. So a
// column of millions of IDs costs the same per row as a column of thousands.
class DistinctCells {
public:
    static constexpr std::size_t kSpill = std::size_t{1} << 16;

    void add(std::string_view cell, std::size_t row) {
        const std::uint64_t hash = std::hash<std::string_view>{}(cell);
        if (!partitions_.empty()) {
            partitions_[hash >> 56].append(cell, hash, 1, row);
            return;
        }
        if (2 * (entries_.size() + 1) > table_.slots.size()) grow();
        std::uint64_t& slot = table_.find(cell, hash, [&](std::size_t n) { return small_.text(entries_[n]); });
        if (slot != 0) {
            ++entries_[(slot & 0xFFFFFFFFu) - 1].count;
            return;
        }
        entries_.push_back(small_.entry(cell, 1, row));
        slot = SlotTable::slotOf(hash, entries_.size() - 1);
        if (entries_.size() >= kSpill) spill();
    }

    // f(text, frequency) once for each distinct cell; the partitions are counted first.
    template <class F>
    void forEach(F&& f) {
        settle();
        for (const Entry& entry : entries_) f(small_.text(entry), Frequency{entry.count, entry.firstRow});
        for (const Partition& partition : partitions_)
            for (const Entry& entry : partition.entries) f(partition.text(entry), Frequency{entry.count, entry.firstRow});
    }
    std::size_t size() {
        settle();
        std::size_t n = entries_.size();
        for (const Partition& partition : partitions_) n += partition.entries.size();
        return n;
    }

private:
    struct Entry {
        std::size_t offset, length, count, firstRow;
        std::uint64_t hash = 0;
    };
    struct Arena {
        std::string bytes;
        Entry entry(std::string_view cell, std::size_t count, std::size_t row, std::uint64_t hash = 0) {
            Entry e{bytes.size(), cell.size(), count, row, hash};
            bytes.append(cell);
            return e;
        }
        std::string_view text(const Entry& e) const { return std::string_view(bytes).substr(e.offset, e.length); }
    };
    struct Partition {
        Arena arena;
        std::vector<Entry> entries;  // every cell until settled, then each distinct one
        void append(std::string_view cell, std::uint64_t hash, std::size_t count, std::size_t row) {
            entries.push_back(arena.entry(cell, count, row, hash));
        }
        std::string_view text(const Entry& e) const { return arena.text(e); }
        // Equal cells merged: counts added, the first row kept.
        void settle() {
            SlotTable table;
            table.slots.assign(std::max<std::size_t>(16, std::bit_ceil(2 * entries.size() + 1)), 0);
            std::vector<Entry> merged;
            for (const Entry& e : entries) {
                const std::string_view cell = arena.text(e);
                std::uint64_t& slot = table.find(cell, e.hash, [&](std::size_t n) { return arena.text(merged[n]); });
                if (slot == 0) {
                    merged.push_back(e);
                    slot = SlotTable::slotOf(e.hash, merged.size() - 1);
                    continue;
                }
                Entry& into = merged[(slot & 0xFFFFFFFFu) - 1];
                into.count += e.count;
                into.firstRow = std::min(into.firstRow, e.firstRow);
            }
            entries = std::move(merged);
        }
    };

    void grow() {
        SlotTable table;
        table.slots.assign(std::max<std::size_t>(16, table_.slots.size() * 2), 0);
        for (std::size_t n = 0; n < entries_.size(); ++n) {
            const std::string_view cell = small_.text(entries_[n]);
            const std::uint64_t hash = std::hash<std::string_view>{}(cell);
            table.find(cell, hash, [&](std::size_t m) { return small_.text(entries_[m]); }) = SlotTable::slotOf(hash, n);
        }
        table_ = std::move(table);
    }
    void spill() {
        partitions_.resize(256);
        for (const Entry& e : entries_) {
            const std::string_view cell = small_.text(e);
            const std::uint64_t hash = std::hash<std::string_view>{}(cell);
            partitions_[hash >> 56].append(cell, hash, e.count, e.firstRow);
        }
        entries_ = {};
        small_ = {};
        table_ = {};
    }
    void settle() {
        if (settled_) return;
        for (Partition& partition : partitions_) partition.settle();
        settled_ = true;
    }

    Arena small_;
    std::vector<Entry> entries_;
    SlotTable table_;
    std::vector<Partition> partitions_;
    bool settled_ = false;
};

}  // namespace

struct ProfileBuilder::Column {
    std::size_t blanks = 0;
    // Each distinct cell once: the rows themselves are not kept.
    DistinctCells frequencies;
};

ProfileBuilder::ProfileBuilder(std::vector<std::string> header)
    : header_(std::move(header)), columns_(header_.size()), vote_(header_.size()) {}

ProfileBuilder::~ProfileBuilder() = default;

void ProfileBuilder::add(const TableRow& row) {
    if (row.size() != header_.size()) ++ragged_;
    vote_.add(row);
    for (std::size_t column = 0; column < columns_.size(); ++column) {
        // A short row is filled with blanks, a long one cut, as a table's rows are.
        const std::string_view cell = column < row.size() ? stripped(row[column]) : std::string_view();
        Column& c = columns_[column];
        if (cell.empty()) {
            ++c.blanks;
            continue;
        }
        c.frequencies.add(cell, rows_);
    }
    ++rows_;
}

std::string ProfileBuilder::finish() {
    const std::vector<ColumnType> types = vote_.types(header_);
    std::string out = std::to_string(rows_) + "행 " + std::to_string(header_.size()) + "열";
    for (std::size_t column = 0; column < header_.size(); ++column) {
        Column& c = columns_[column];
        // The range over distinct texts; ties go to the text met first in row order.
        struct Extreme {
            Ranked value;
            std::string_view text;
            std::size_t row;
        };
        std::optional<Extreme> lowest, highest;
        std::vector<std::pair<std::string_view, std::size_t>> counted;
        counted.reserve(c.frequencies.size());
        c.frequencies.forEach([&](std::string_view text, const Frequency& frequency) {
            counted.emplace_back(text, frequency.count);
            auto ranked = rankedValue(text, types[column]);
            if (!ranked) return;
            if (!lowest || less(*ranked, lowest->value) ||
                (!less(lowest->value, *ranked) && frequency.firstRow < lowest->row))
                lowest = Extreme{*ranked, text, frequency.firstRow};
            if (!highest || less(highest->value, *ranked) ||
                (!less(*ranked, highest->value) && frequency.firstRow < highest->row))
                highest = Extreme{std::move(*ranked), text, frequency.firstRow};
        });
        auto before = [](const auto& a, const auto& b) {
            return a.second != b.second ? a.second > b.second : a.first < b.first;
        };
        const std::size_t shown = std::min<std::size_t>(3, counted.size());
        std::partial_sort(counted.begin(), counted.begin() + static_cast<std::ptrdiff_t>(shown), counted.end(), before);

        out += '\n';
        out += header_[column];
        out += " (";
        out += columnTypeName(types[column]);
        out += ") 빈칸 " + std::to_string(c.blanks) + ", 고유값 " + std::to_string(c.frequencies.size());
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

std::string profile(const Table& table) {
    ProfileBuilder builder(table.header);
    for (const TableRow& row : table.rows) builder.add(row);
    return builder.finish();
}

std::string profile(TableIO::DelimitedRecords& records, std::size_t maxColumns) {
    // The leading records, held to find a title above the header as parse does.
    std::vector<TableRow> leading;
    while (leading.size() < TableIO::kTitleScanRecords)
        if (std::optional<TableRow> record = records.next()) leading.push_back(std::move(*record));
        else break;
    if (leading.empty()) return profile(Table());
    const std::size_t titles = TableIO::titleRecords(leading);
    leading.erase(leading.begin(), leading.begin() + static_cast<std::ptrdiff_t>(titles));
    std::vector<std::string> header;
    if (TableIO::firstRecordIsData(leading.front())) {
        for (std::size_t i = 0; i < leading.front().size(); ++i) header.push_back("col" + std::to_string(i + 1));
    } else {
        header = std::move(leading.front());
        leading.erase(leading.begin());
    }
    if (header.size() > maxColumns)
        throw YeltoError::usage("열이 너무 많습니다(최대 " + std::to_string(maxColumns) + "개).");
    ProfileBuilder builder(std::move(header));
    for (const TableRow& row : leading) builder.add(row);
    leading.clear();
    while (std::optional<TableRow> row = records.next()) builder.add(*row);
    std::string out = builder.finish();
    if (titles > 0) out += "\n" + TableIO::titleRecordsWarning(titles);
    if (builder.raggedRows() > 0) out += "\n" + raggedRowsWarning(builder.raggedRows());
    return out;
}

}  // namespace yelto::TableKit
