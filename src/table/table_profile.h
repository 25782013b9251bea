#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "table/table.h"
#include "table/table_values.h"

namespace yelto::TableIO {
class DelimitedRecords;
}

namespace yelto::TableKit {

// A few Korean lines: "<rows>행 <columns>열", then per column its type, blanks, distinct values,
// the range of its numbers or dates and its three most frequent values.
std::string profile(const Table& table);

// The same profile of delimited records read one at a time (a title above the header skipped and
// ragged rows filled or cut as parse does, each said on a line of its own after the profile), so
// a large input is profiled in memory that grows with its distinct values, not with its rows.
// A header of more than maxColumns names is refused.
std::string profile(TableIO::DelimitedRecords& records, std::size_t maxColumns);

// The profile as rows arrive.
class ProfileBuilder {
public:
    explicit ProfileBuilder(std::vector<std::string> header);
    ~ProfileBuilder();
    ProfileBuilder(const ProfileBuilder&) = delete;
    ProfileBuilder& operator=(const ProfileBuilder&) = delete;

    void add(const TableRow& row);
    std::size_t raggedRows() const { return ragged_; }
    // The profile text; call once, after the last row.
    std::string finish();

private:
    struct Column;
    std::vector<std::string> header_;
    std::vector<Column> columns_;
    ColumnTypeVote vote_;
    std::size_t rows_ = 0;
    std::size_t ragged_ = 0;
};

}  // namespace yelto::TableKit
