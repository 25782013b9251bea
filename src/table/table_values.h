#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.h"
#include "table/table.h"

namespace yelto {

// What a column holds, voted from its cells. The raw value is the case name.
enum class ColumnType { integer, number, currency, percent, date, datetime, boolean, email, phone, text, empty };

std::string_view columnTypeName(ColumnType type);
std::optional<ColumnType> columnTypeFromName(std::string_view name);

// The cell recognisers: each gives a normalised value or nothing, and never fails.
namespace TableKit {

// A number as people write it in spreadsheets: grouping, decimal commas, (1,200) and 1200-,
// currency signs, 만원 and 억, full-width digits; "%" divides by 100 when fraction is set and
// makes no number otherwise.
std::optional<Decimal> numeric(std::string_view text, bool fraction);
// "true" or "false" for a yes/no word (the whole text, any case).
std::optional<std::string_view> booleanValue(std::string_view text);
// A Korean phone number written prefix-middle-last4.
std::optional<std::string> phone(std::string_view text);
// A date in one of the accepted layouts as YYYY-MM-DD.
std::optional<std::string> isoDate(std::string_view text);
// A spreadsheet day serial (1900 system) as YYYY-MM-DD.
std::string excelDate(std::int64_t serial);
// The type of one non-empty trimmed cell.
ColumnType classify(std::string_view cell);
// Whether a column name reads like a yes/no flag.
bool booleanHeader(std::string_view name);
// One type per header column.
std::vector<ColumnType> inferTypes(const Table& table);

// inferTypes as rows arrive one at a time, so a stream is typed without holding its rows.
class ColumnTypeVote {
public:
    explicit ColumnTypeVote(std::size_t width);
    ~ColumnTypeVote();
    ColumnTypeVote(ColumnTypeVote&&) noexcept;
    ColumnTypeVote& operator=(ColumnTypeVote&&) noexcept;
    // Cells past the width are not counted.
    void add(const TableRow& row);
    // The types inferTypes gives for the rows added under this header.
    std::vector<ColumnType> types(const std::vector<std::string>& header) const;

private:
    struct Tally;
    std::vector<Tally> tallies_;
};

// Whether text is a signed 64-bit decimal integer ("+" or "-", then ASCII digits).
std::optional<std::int64_t> integer64(std::string_view text);

}  // namespace TableKit

}  // namespace yelto
