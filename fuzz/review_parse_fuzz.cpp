// The review swarm's readers of outside text: a unified diff split into per-file records, and
// every line of the same input read as a reviewer's finding on the first record's file.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "repair/patch_candidates.h"
#include "repair/review_swarm.h"

using namespace yelto;
using namespace yelto::ReviewSwarm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    const std::vector<FileDiff> records = parseDiff(input);
    std::size_t plusLines = 0;
    for (std::string_view line : PatchTournament::splitLines(input))
        if (line.starts_with('+')) ++plusLines;
    std::size_t added = 0;
    for (const FileDiff& record : records) {
        // A header pair closes a record that holds a hunk whatever its path.
        if (record.path.empty() && record.hunks.empty()) fuzz::fail("a record with neither path nor hunk");
        for (const std::string& hunk : record.hunks)
            if (!hunk.starts_with("@@ ")) fuzz::fail("a hunk that does not open with its header");
        added += record.addedLines.size();
    }
    if (added > plusLines) fuzz::fail("more added lines than '+' lines");

    const std::string file = records.empty() ? std::string("a.py") : records.front().path;
    for (std::string_view line : PatchTournament::splitLines(input)) {
        const std::optional<Finding> finding = parseFinding(line, file);
        if (!finding) continue;
        if (!rank(finding->severity)) fuzz::fail("a finding of unknown severity");
        if (finding->line <= 0) fuzz::fail("a finding on no line");
        if (finding->problem.empty()) fuzz::fail("a finding without a problem");
        if (finding->file != file) fuzz::fail("a finding on another file than the reviewed one");
    }
    return 0;
}
