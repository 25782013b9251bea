#include "privacy/secret_scanner.h"

namespace yelto::SecretScanner {

namespace {

// Of two overlapping hits only one is replaced, and what is left of the other may still read as a
// secret; a few rounds settle every real text.
constexpr int kMaskRounds = 4;

std::string maskOnce(std::string_view text, std::string_view replacement, const PIIKindSet& kinds, bool& clean) {
    const RegexSubject subject(text);
    const Scan found = scan(subject, kinds);
    clean = found.hits.empty();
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

}  // namespace

PIIKindSet kinds() { return {PIIKind::privateKey, PIIKind::apiKey, PIIKind::password}; }

PIIKindSet guardedKinds() {
    return {PIIKind::privateKey, PIIKind::apiKey, PIIKind::password,
            PIIKind::rrn,        PIIKind::card,   PIIKind::account};
}

Scan scan(const RegexSubject& subject) { return scan(subject, kinds()); }

Scan scan(const RegexSubject& subject, const PIIKindSet& wanted) {
    PIIScanTrace trace;
    Scan out;
    out.hits = PIIScanner::scan(subject, {}, wanted, {.trace = &trace});
    PIIScanner::addSecretFragments(subject, wanted, out.hits, &trace);
    out.complete = trace.limitedRules.empty();
    return out;
}

bool holdsSecret(std::string_view text) { return holdsSecret(text, kinds()); }

bool holdsSecret(std::string_view text, const PIIKindSet& wanted) {
    if (text.empty()) return false;
    return !scan(RegexSubject(text, Unicode::UTF16Offsets::none), wanted).clean();
}

std::string mask(std::string_view text, std::string_view replacement) { return mask(text, replacement, kinds()); }

std::string mask(std::string_view text, std::string_view replacement, const PIIKindSet& wanted) {
    if (text.empty()) return {};
    bool clean = false;
    std::string out = maskOnce(text, replacement, wanted, clean);
    for (int round = 1; !clean && round < kMaskRounds; ++round) out = maskOnce(out, replacement, wanted, clean);
    return clean ? out : std::string(replacement);
}

bool holdsGuarded(std::string_view text) { return holdsSecret(text, guardedKinds()); }

std::string maskGuarded(std::string_view text) { return mask(text, marker, guardedKinds()); }

}  // namespace yelto::SecretScanner
