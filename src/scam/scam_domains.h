#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace yelto {

// The lookalike detector's verdict: which protected domain a host imitates, and how.
struct ScamDomainMatch {
    std::string host;    // the normalised host that was judged
    std::string target;  // the protected official domain it imitates
    int distance = 0;    // 0 skeleton match, 1 name embedded, else the qualifying edit distance
    std::string reason;

    JSONValue toJSON() const;
    static std::optional<ScamDomainMatch> fromJSON(const JSONValue& value);

    friend bool operator==(const ScamDomainMatch&, const ScamDomainMatch&) = default;
};

// The offline phishing check: pure functions over immutable tables. Nothing here fails.
namespace ScamCheck {

// Trimmed, lower-cased, without a port (unless bracketed) and without trailing dots.
std::string normalizeHost(std::string_view host);
// A bracketed IPv6 literal or a dotted-quad IPv4 address.
bool isIPHost(std::string_view host);
// The last non-empty label; none for an IP host or a host without labels.
std::optional<std::string> tldOf(std::string_view host);
// The last two labels, or three under a two-label public suffix; the input when it has one label.
std::string registrableDomain(std::string_view host);
// The first non-empty label, or "".
std::string sldOf(std::string_view domain);
bool isPunycode(std::string_view host);
// The host is, or is below, a protected or sibling official domain. Expects a normalised host.
bool isOfficialDomain(std::string_view host);

// The host in IDNA ASCII form ("xn--" labels) when it has non-ASCII characters and converts;
// otherwise unchanged.
std::string idnaASCII(std::string_view host);
// The host with its "xn--" labels decoded; unchanged when it has none or they do not decode.
std::string idnaUnicode(std::string_view host);

// Look-alike characters folded to one representative, cluster by cluster. Compared, never shown.
std::string homoglyphSkeleton(std::string_view text);
// Optimal-string-alignment distance over grapheme clusters (canonically equivalent clusters match).
int editDistance(std::string_view a, std::string_view b);
// Which protected domain the host imitates, if any. A Unicode host and its "xn--" form get the
// same verdict.
std::optional<ScamDomainMatch> detectLookalike(std::string_view host);

}  // namespace ScamCheck

}  // namespace yelto
