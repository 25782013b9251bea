#include "privacy/secret_mask.h"

#include "privacy/pii_scanner.h"
#include "text/regex.h"

namespace yelto::SecretMask {

std::string maskSecrets(std::string_view text) {
    static const PIIKindSet secretKinds{PIIKind::privateKey, PIIKind::apiKey, PIIKind::password};
    if (text.empty()) return {};
    const RegexSubject subject(text);
    const std::vector<PIIMatch> found = PIIScanner::scan(subject, {}, secretKinds);
    if (found.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (const PIIMatch& match : found) {
        const RegexRange bytes = subject.toUTF8(match.range);
        if (bytes.start < at) continue;
        out.append(text.substr(at, bytes.start - at));
        out.append(marker);
        at = bytes.end;
    }
    out.append(text.substr(at));
    return out;
}

}  // namespace yelto::SecretMask
