// The personal-data scanner: the text before the first NUL, extra names (one per line) after
// it. With and without the prefilter the matches must be the same, for every kind and for the
// kinds masking wants; the prefilter's windows walked in parts are those of one walk; the secret
// scanner over the same text gives disjoint hits.

#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "privacy/pii_scanner.h"
#include "privacy/pii_windows.h"
#include "privacy/secret_scanner.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [body, namesText] = fuzz::splitAtNUL(fuzz::text(data, size));
    std::vector<std::string> names;
    if (!namesText.empty()) names = fuzz::pieces(namesText, '\n');

    PIIScanTrace fastTrace, fullTrace;
    const auto fast = PIIScanner::scan(body, names, std::nullopt, {.prefilter = true, .trace = &fastTrace});
    for (std::size_t i = 1; i < fast.size(); ++i)
        if (fast[i].range.start < fast[i - 1].range.end) fuzz::fail("matches overlap");
    const auto full = PIIScanner::scan(body, names, std::nullopt, {.prefilter = false, .trace = &fullTrace});
    // A pattern stopped by its time limit may leave either scan short.
    if (fastTrace.limitedRules.empty() && fullTrace.limitedRules.empty() && fast != full)
        fuzz::fail("the prefilter changes the matches");
    // The same for the kinds masking wants, whose windows leave other rules' work out.
    const PIIKindSet masked = {PIIKind::privateKey, PIIKind::apiKey, PIIKind::password,
                               PIIKind::rrn,        PIIKind::card,   PIIKind::account};
    PIIScanTrace someTrace, someFullTrace;
    const auto some = PIIScanner::scan(body, {}, masked, {.prefilter = true, .trace = &someTrace});
    const auto someFull = PIIScanner::scan(body, {}, masked, {.prefilter = false, .trace = &someFullTrace});
    if (someTrace.limitedRules.empty() && someFullTrace.limitedRules.empty() && some != someFull)
        fuzz::fail("the prefilter changes the matches of some kinds");

    const RegexSubject subject(body);
    PIIWindows::Wanted all;
    all.fill(true);
    const std::u16string& units = subject.units();
    if (PIIWindows::find(units, all, 1024) != PIIWindows::find(units, all, units.size() + 1))
        fuzz::fail("windows walked in parts differ from one walk");

    // The secret scanner's hits never overlap, and masking leaves a text without hits as it is.
    const SecretScanner::Scan secrets = SecretScanner::scan(subject);
    for (std::size_t i = 1; i < secrets.hits.size(); ++i)
        if (secrets.hits[i].range.start < secrets.hits[i - 1].range.end) fuzz::fail("secret hits overlap");
    if (secrets.complete && secrets.hits.empty() && SecretScanner::mask(body) != body)
        fuzz::fail("a clean text was changed by masking");
    return 0;
}
