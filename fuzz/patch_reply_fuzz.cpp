// The patch tournament's readers of model output: the reply parser with its hunks applied to an
// old text, the unified diff of old and new text (its count matches the edit script), and the
// classification scan of a test log (the same verdict whether the bytes come whole or in chunks).

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/error.h"
#include "fuzz_input.h"
#include "repair/patch_candidates.h"

using namespace yelto;
using namespace yelto::PatchTournament;

namespace {

std::pair<bool, bool> scanned(std::string_view log, std::size_t cut) {
    OutputScan scan({&assertionPattern(), &compilePattern()}, 4);
    scan.feed(log.substr(0, cut));
    scan.feed(log.substr(cut));
    scan.finish();
    return {scan.matched(0), scan.matched(1)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    const auto [reply, old] = fuzz::splitAtNUL(input);
    if (const auto candidate = parseCandidate(reply)) {
        if (candidate->files.empty() && candidate->hunks.empty()) fuzz::fail("an empty candidate");
        std::map<std::string, std::string> oldTexts;
        for (const auto& [path, _] : candidate->hunks) oldTexts[path] = std::string(old);
        try {
            for (const auto& [path, text] : candidate->replacements(oldTexts)) {
                const auto [count, shown] = diff(path, oldTexts.count(path) ? std::optional<std::string>(oldTexts[path]) : std::nullopt, text);
                if (count < 0 || !shown.starts_with("--- ")) fuzz::fail("a malformed diff");
            }
        } catch (const YeltoError&) {
        }
    }
    const auto script = editScript(lines(reply), lines(old));
    if (script.removed.size() > lines(reply).size() || script.inserted.size() > lines(old).size())
        fuzz::fail("an edit script longer than its texts");
    const auto whole = scanned(input, input.size());
    for (std::size_t cut = 0; cut <= input.size(); cut += 1 + input.size() / 8)
        if (scanned(input, cut) != whole) fuzz::fail("a chunk boundary changed the verdict");
    return 0;
}
