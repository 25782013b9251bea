// Delimited records read from a file piece by piece must be the records of the whole text, for
// every piece size: the scanner that finds where complete records end is what this drives. Records
// only counted must give the same field numbers and fail alike; records of a text in memory and
// the profile streamed over them must be those of the whole text.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/files.h"
#include "fuzz_input.h"
#include "table/table_io.h"
#include "table/table_profile.h"

using namespace yelto;

namespace {

// One scratch file for the whole run, rewritten for each input.
const std::string& scratchFile() {
    static const std::string path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "yelto-fuzz-delimited-XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) std::abort();
        ::close(fd);
        return pattern;
    }();
    return path;
}

// The records, or nothing when reading failed.
std::optional<std::vector<TableRow>> streamed(std::size_t piece) {
    try {
        StreamedFile file{std::filesystem::path(scratchFile())};
        TableIO::DelimitedRecords records(file, ',', piece);
        std::vector<TableRow> out;
        while (std::optional<TableRow> row = records.next()) out.push_back(std::move(*row));
        return out;
    } catch (const YeltoError&) {
        return std::nullopt;
    }
}

// The field counts of the records, the first read whole and the rest only counted, or nothing
// when reading failed.
std::optional<std::vector<std::size_t>> counted(std::size_t piece) {
    try {
        StreamedFile file{std::filesystem::path(scratchFile())};
        TableIO::DelimitedRecords records(file, ',', piece);
        std::vector<std::size_t> out;
        if (std::optional<TableRow> first = records.next()) out.push_back(first->size());
        while (std::optional<std::size_t> width = records.nextWidth()) out.push_back(*width);
        return out;
    } catch (const YeltoError&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const std::string_view input = fuzz::text(data, size);
    {
        FILE* out = std::fopen(scratchFile().c_str(), "wb");
        if (!out) std::abort();
        if (size > 0 && std::fwrite(input.data(), 1, size, out) != size) std::abort();
        std::fclose(out);
    }
    std::optional<Table> whole;
    try {
        whole = TableIO::parse(input, "csv");
    } catch (const YeltoError&) {
    }
    for (std::size_t piece : {1u, 2u, 3u, 7u, 64u}) {
        const std::optional<std::vector<TableRow>> records = streamed(piece);
        if (records.has_value() != whole.has_value()) fuzz::fail("the reader and parse disagree on failing");
        const std::optional<std::vector<std::size_t>> widths = counted(piece);
        if (widths.has_value() != records.has_value()) fuzz::fail("counting and reading disagree on failing");
        if (!records) continue;
        std::vector<std::size_t> sizes;
        for (const TableRow& record : *records) sizes.push_back(record.size());
        if (sizes != *widths) fuzz::fail("the counted field numbers differ from the records");
        // The table parse makes of the records: the title records above a header skipped, a
        // header (made up when the first record is all numbers) and rows padded or cut to its
        // width.
        std::vector<TableRow> kept = *records;
        kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(TableIO::titleRecords(kept)));
        std::vector<std::string> header;
        std::vector<TableRow> rows;
        if (!kept.empty()) {
            std::size_t from = 1;
            if (TableIO::firstRecordIsData(kept.front())) {
                for (std::size_t i = 0; i < kept.front().size(); ++i) header.push_back("col" + std::to_string(i + 1));
                from = 0;
            } else {
                header = kept.front();
            }
            rows.assign(kept.begin() + static_cast<std::ptrdiff_t>(from), kept.end());
        }
        if (Table(header, rows) != *whole) fuzz::fail("the reader's records differ from parse");
    }
    // The records of the text held in memory are the file's, and the profile streamed over them
    // is the whole table's with its warnings.
    if (whole) {
        TableIO::DelimitedRecords fromText(input, ',', 3);
        std::vector<TableRow> records;
        while (std::optional<TableRow> row = fromText.next()) records.push_back(std::move(*row));
        if (records != streamed(3)) fuzz::fail("the text's records differ from the file's");
        std::string expected = TableKit::profile(*whole);
        for (const std::string& warning : whole->warnings) expected += "\n" + warning;
        TableIO::DelimitedRecords again(input, ',', 5);
        if (TableKit::profile(again, std::size_t{1} << 14) != expected) fuzz::fail("the streamed profile differs");
    }
    return 0;
}
