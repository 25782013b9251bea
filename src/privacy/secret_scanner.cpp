#include "privacy/secret_scanner.h"

#include <algorithm>

namespace yelto::SecretScanner {

PIIKindSet kinds() { return {PIIKind::privateKey, PIIKind::apiKey, PIIKind::password}; }

Scan scan(const RegexSubject& subject) {
    PIIScanTrace trace;
    Scan out;
    const std::vector<PIIMatch> whole = PIIScanner::scan(subject, {}, kinds(), {.trace = &trace});
    // A fragment (an unfinished key block, a token prefix) covers what it overlaps.
    std::vector<PIIMatch> fragments = PIIScanner::secretFragments(subject, &trace);
    out.complete = trace.limitedRules.empty();
    std::size_t f = 0;
    for (const PIIMatch& hit : whole) {
        while (f < fragments.size() && fragments[f].range.end <= hit.range.start)
            out.hits.push_back(std::move(fragments[f++]));
        const bool covered = std::any_of(fragments.begin() + static_cast<std::ptrdiff_t>(f), fragments.end(),
                                         [&](const PIIMatch& g) { return g.range.start < hit.range.end; });
        if (!covered) out.hits.push_back(hit);
    }
    for (; f < fragments.size(); ++f) out.hits.push_back(std::move(fragments[f]));
    return out;
}

bool holdsSecret(std::string_view text) {
    if (text.empty()) return false;
    return !scan(RegexSubject(text, Unicode::UTF16Offsets::none)).clean();
}

std::string mask(std::string_view text, std::string_view replacement) {
    if (text.empty()) return {};
    const RegexSubject subject(text);
    const Scan found = scan(subject);
    if (!found.complete) return std::string(replacement);
    if (found.hits.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (const PIIMatch& match : found.hits) {
        const RegexRange bytes = subject.toUTF8(match.range);
        if (bytes.start < at) continue;
        out.append(text.substr(at, bytes.start - at));
        out.append(replacement);
        at = bytes.end;
    }
    out.append(text.substr(at));
    return out;
}

}  // namespace yelto::SecretScanner
