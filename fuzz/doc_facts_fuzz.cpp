// A document through the fact reader and the audit: facts name their document and a line that
// exists, and every conflict pairs two facts of one unit from the report's list, earlier first,
// naming further facts of that unit from the list.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "documents/doc_conflicts.h"
#include "fuzz_input.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [first, second] = fuzz::splitAtNUL(fuzz::text(data, size));
    std::vector<DocConflicts::Document> documents = {{"A", std::string(first)}};
    if (!second.empty()) documents.push_back({"B", std::string(second)});
    const DocConflicts::Report report = DocConflicts::audit(documents, 0);
    for (const DocConflicts::Fact& f : report.facts)
        if (f.line < 1 || (f.document != "A" && f.document != "B")) fuzz::fail("a fact from nowhere");
    for (const DocConflicts::Conflict& c : report.conflicts) {
        if (c.first.unit != c.second.unit) fuzz::fail("a conflict across units");
        const auto a = std::find(report.facts.begin(), report.facts.end(), c.first);
        const auto b = std::find(report.facts.begin(), report.facts.end(), c.second);
        if (a == report.facts.end() || b == report.facts.end() || !(a < b)) fuzz::fail("a conflict out of order");
        for (const DocConflicts::Fact& o : c.others)
            if (o.unit != c.first.unit || std::find(report.facts.begin(), report.facts.end(), o) == report.facts.end())
                fuzz::fail("a further value from nowhere");
    }
    return 0;
}
