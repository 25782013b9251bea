#include "privacy/secret_scanner.h"

namespace yelto::SecretScanner {

PIIKindSet kinds() { return {PIIKind::privateKey, PIIKind::apiKey, PIIKind::password}; }

Scan scan(const RegexSubject& subject) {
    PIIScanTrace trace;
    Scan out;
    out.hits = PIIScanner::scan(subject, {}, kinds(), {.trace = &trace});
    PIIScanner::addSecretFragments(subject, kinds(), out.hits, &trace);
    out.complete = trace.limitedRules.empty();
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
