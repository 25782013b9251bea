// The rule-based logic tools' readers of outside text: the CSV byte machine (the same rows
// whether the bytes come in one chunk or split anywhere), money and date texts, and contract
// clauses.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "fuzz_input.h"
#include "logic/clause_kit.h"
#include "logic/logic_support.h"
#include "logic/money_match.h"

using namespace yelto;

namespace {

struct Read {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> header;
    std::string error;
    bool operator==(const Read&) const = default;
};

Read readCSV(std::string_view bytes, std::size_t cut) {
    Read out;
    try {
        LogicCSVParser parser([&](const auto&, const auto& row) { out.rows.push_back(row); });
        parser.feed(bytes.substr(0, cut));
        parser.feed(bytes.substr(cut));
        out.header = parser.finish();
    } catch (const YeltoError& e) {
        out.error = e.message();
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    // The mark is dropped only when the whole of it sits in the first chunk, so splits start after it.
    const std::size_t first = input.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    const Read whole = readCSV(input, input.size());
    for (std::size_t cut = first; cut <= input.size(); cut += 1 + input.size() / 8)
        if (readCSV(input, cut) != whole) fuzz::fail("a chunk boundary changed the rows");
    if (whole.error.empty())
        for (const auto& row : whole.rows)
            if (row.size() != whole.header.size()) fuzz::fail("a row of another width than the header");

    if (const auto amount = MoneyMatch::amount(input); amount && !amount->isValid()) fuzz::fail("an invalid amount");
    if (const auto day = MoneyMatch::date(input)) {
        const std::chrono::year_month_day ymd{*day};
        if (!ymd.ok() || ymd.year() < std::chrono::year(1) || ymd.year() > std::chrono::year(9999))
            fuzz::fail("a date out of range");
    }
    const JSONValue clauses = ClauseKit::split(input, "2024-03-01");
    if (!clauses.get("clauses") || !clauses.get("clauses")->isArray()) fuzz::fail("no clause list");
    return 0;
}
