// The answer check's readers of outside text: the claim finder, YAML key paths, the lockfile
// readers and the word scanner (checked against the regex engine it stands in for).

#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "logic/claim_finder.h"
#include "logic/logic_support.h"
#include "logic/word_scanner.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    static const std::string kinds = " path identifier flag key version ";
    for (const auto& [claim, kind] : ClaimFinder::claims(input)) {
        if (claim.empty()) fuzz::fail("an empty claim");
        if (kinds.find(" " + kind + " ") == std::string::npos) fuzz::fail("a claim of no kind");
    }
    (void)ClaimFinder::yamlKeys(input);
    for (const char* name : {"package-lock.json", "yarn.lock", "requirements.txt", "x.dist-info/METADATA", "go.sum",
                             "pyproject.toml", "setup.py"}) {
        ClaimFinder::Dependencies deps;
        deps.read(name, input);
    }
    if (WordScanner::names(input) != hits(input, R"([A-Za-z_]\w*)")) fuzz::fail("names differ from the regex");
    if (WordScanner::dottedOrFlags(input) != hits(input, R"(--[\w-]+|[A-Za-z_]\w*(?:\.\w+)*)"))
        fuzz::fail("dotted names differ from the regex");
    return 0;
}
