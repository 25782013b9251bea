#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "privacy/pii_scanner.h"
#include "text/regex.h"

namespace yelto {

// The one place that decides what is a secret in a text that is kept, sent or shown: the
// personal-data scanner's secret kinds (token shapes, key blocks, password and key
// assignments, credentials in URLs, prose such as "the password is …", and base64 runs that
// decode to any of these). Callers decide what a hit means: refuse, mask or warn.
namespace SecretScanner {

// The marker put in place of each hidden value.
inline constexpr std::string_view marker = "[비밀값]";

// Private keys, API keys and passwords.
PIIKindSet kinds();
// What no store keeps in the clear and no prompt carries to a model: the secrets, and the
// numbers that open a person's accounts (resident registration, card and bank account numbers).
PIIKindSet guardedKinds();

struct Scan {
    std::vector<PIIMatch> hits;  // by range start, UTF-16 ranges of the scanned subject
    // False when a search hit its time or stack limit: the text was not shown to be clean.
    bool complete = true;

    bool clean() const { return complete && hits.empty(); }
};

Scan scan(const RegexSubject& subject);
Scan scan(const RegexSubject& subject, const PIIKindSet& kinds);

// Whether the text holds a secret (of the kinds given), or could not be shown not to.
bool holdsSecret(std::string_view text);
bool holdsSecret(std::string_view text, const PIIKindSet& kinds);

// text with every secret replaced by the marker, everything else unchanged; a text whose scan
// hit a limit becomes the marker alone, so no secret is kept because its search ran out of time.
// The masked text is scanned again until it is clean: what is left never holds a value the
// scanner would find.
std::string mask(std::string_view text, std::string_view replacement = marker);
std::string mask(std::string_view text, std::string_view replacement, const PIIKindSet& kinds);

// The forms every store uses: the guarded kinds, the marker.
bool holdsGuarded(std::string_view text);
std::string maskGuarded(std::string_view text);

}  // namespace SecretScanner

}  // namespace yelto
