// The research plan parser and the citation check over a model's reply: the plan reply before
// the first NUL, the report after it, checked against labels cut from the plan's queries.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "fuzz_input.h"
#include "retrieval/deep_research.h"
#include "text/unicode.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto split = fuzz::splitAtNUL(fuzz::text(data, size));
    const std::string_view plan = split.first, report = split.second;
    const auto queries = DeepResearch::parseQueries(plan);
    std::set<std::string, std::less<>> labels;
    for (const auto& query : queries) {
        if (query.empty() || Unicode::graphemeCount(query) > 80) fuzz::fail("a query empty or over 80 characters");
        labels.insert("[" + query + "]");
        (void)DeepResearch::cited("[" + query + "]", labels);
    }
    fuzz::allowingYeltoError([&] {
        const auto [text, unverified] = DeepResearch::verify(report, labels);
        if (unverified < 0) fuzz::fail("a negative count");
        if (text.size() < report.size() / 3) fuzz::fail("the checked report lost text");
    });
    return 0;
}
