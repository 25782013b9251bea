// A model's reply read against two documents: "document A<NUL>document B<NUL>reply". Every line
// the reader takes names two different documents, and every anchored value is a piece of the
// document it came from (white space aside).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "documents/doc_conflicts_ai_tool.h"
#include "fuzz_input.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [first, rest] = fuzz::splitAtNUL(fuzz::text(data, size));
    const auto [second, reply] = fuzz::splitAtNUL(rest);
    const std::vector<std::string> names = {"계약서", "견적서"};
    const std::string texts[] = {std::string(first), std::string(second)};
    const std::string compacted[] = {DocConflictsAITool::compact(first), DocConflictsAITool::compact(second)};
    for (const std::string& line : fuzz::pieces(reply, '\n')) {
        const auto parsed = DocConflictsAITool::parseLine(line, names);
        if (!parsed) continue;
        if (parsed->first == parsed->second) fuzz::fail("a line that sets a document against itself");
        if (parsed->topic.empty()) fuzz::fail("a line without a topic");
        for (const auto& [name, value] : {std::pair{&parsed->first, &parsed->firstValue},
                                          std::pair{&parsed->second, &parsed->secondValue}}) {
            const std::size_t d = *name == names[0] ? 0 : *name == names[1] ? 1 : 2;
            if (d == 2) fuzz::fail("a line naming an unknown document");
            const auto anchored = DocConflictsAITool::anchor(*value, texts[d]);
            if (!anchored) continue;
            const std::string piece = DocConflictsAITool::compact(*anchored);
            if (piece.empty() || compacted[d].find(piece) == std::string::npos)
                fuzz::fail("an anchored value the document does not hold");
        }
    }
    return 0;
}
