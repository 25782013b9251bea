// The completion and API checks on outside text: task conditions, the content match, the
// allow-list patterns, Python call and Node import extraction, and the edit distance.

#include <cstddef>
#include <cstdint>
#include <string>

#include "evidence/api_facts.h"
#include "evidence/done_proof.h"
#include "fuzz_input.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::allowingYeltoError([&] {
        const auto [text, needle] = fuzz::splitAtNUL(fuzz::text(data, size));
        for (const DoneProof::Check& check : DoneProof::inferredChecks(text))
            if (check.target.empty() || check.passed) fuzz::fail("an inferred check without a target or checked");
        const bool found = DoneProof::contains(needle, text, "a.py");
        if (found && needle.size() > text.size()) fuzz::fail("a needle longer than the text was found");
        DoneProof::contains(needle, text, "a.md");
        DoneProof::allowed(text, "/nonexistent-root");

        APIFacts::detectLanguage(text);
        for (const APIFacts::Call& call : APIFacts::pythonCalls(text))
            if (call.first.empty()) fuzz::fail("a call without a symbol");
        for (const APIFacts::Import& entry : APIFacts::nodeImports(text))
            if (entry.first.empty() || entry.first.front() == '.') fuzz::fail("an empty or relative import");
        const std::string_view a = needle.substr(0, 64);
        const std::string_view b = text.substr(0, 64);
        if (APIFacts::editDistance(a, b) != APIFacts::editDistance(b, a)) fuzz::fail("edit distance not symmetric");
        if (APIFacts::editDistance(a, a) != 0) fuzz::fail("edit distance to itself");
    });
    return 0;
}
