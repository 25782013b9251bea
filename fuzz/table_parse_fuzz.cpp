// The table reader over every format word: it either fails with a usage error or gives a table
// whose rows all have the header's width, and every writer takes what it gives.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "fuzz_input.h"
#include "table/table_io.h"

using namespace yelto;

namespace {

constexpr std::array<std::string_view, 10> kReadFormats = {"auto", "csv", "tsv", "semicolon", "json",
                                                           "ndjson", "html", "markdown", "fwf", "fixed"};
constexpr std::array<std::string_view, 9> kWriteFormats = {"csv", "tsv", "semicolon", "excel-csv", "markdown",
                                                           "html", "json", "ndjson", "sql"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view format = kReadFormats[data[0] % kReadFormats.size()];
    const std::string_view text = fuzz::text(data + 1, size - 1);
    Table table;
    try {
        table = TableIO::parse(text, format);
    } catch (const YeltoError& e) {
        if (e.kind() != YeltoError::Kind::Usage) fuzz::fail("a read failed with another kind than usage");
        return 0;
    }
    for (const auto& row : table.rows)
        if (row.size() != table.header.size()) fuzz::fail("a row does not have the header's width");
    for (std::string_view out : kWriteFormats) {
        const std::string rendered = TableIO::render(table, out, "t");
        if ((out == "csv" || out == "tsv") && !table.header.empty()) {
            // What the delimited writers write reads back to as many records: the header line
            // is a record too, unless the header rule made one up. A header naming one column
            // above a blank row reads back as a title, and the reading says it skipped it.
            const Table back = TableIO::parse(rendered, out);
            const std::size_t rows = back.rows.size();
            const bool titled =
                std::any_of(back.warnings.begin(), back.warnings.end(), TableIO::isTitleRecordsWarning);
            if (rows != table.rows.size() && rows != table.rows.size() + 1 && !(titled && rows < table.rows.size()))
                fuzz::fail("a delimited text read back to another number of records");
        }
    }
    return 0;
}
