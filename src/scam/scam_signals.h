#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "text/regex.h"

namespace yelto {

enum class ScamSignalKind {
    urlShortener,
    ipHost,
    punycode,
    lookalikeDomain,
    freeHosting,
    suspiciousTLD,
    nonKrAgencyDomain,
    executableLink,
    senderLinkMismatch,
    voipPhone,
    internationalPhone,
    legitPhone,
    officialDomain,
    urgency,
    impersonation,
    familyImpersonation,
    dangerousRequest,
    tooGoodOffer,
    riskyCombination,
};

std::string_view rawValue(ScamSignalKind kind);
std::optional<ScamSignalKind> scamSignalKind(std::string_view raw);

// One finding of the scam check: the points it adds and the sentence shown for it.
struct ScamSignal {
    ScamSignalKind kind = ScamSignalKind::urgency;
    int weight = 0;
    std::string matched;
    std::string reason;

    JSONValue toJSON() const;
    static std::optional<ScamSignal> fromJSON(const JSONValue& value);

    friend bool operator==(const ScamSignal&, const ScamSignal&) = default;
};

namespace ScamCheck {

struct RegexHit {
    RegexRange range;  // UTF-16 units of the searched text
    std::string text;
    friend bool operator==(const RegexHit&, const RegexHit&) = default;
};

// Every match over the whole text. A pattern that does not compile, or whose scan a time or
// stack limit stopped, gives no matches.
std::vector<RegexHit> regexMatches(std::string_view pattern, std::string_view text);
std::vector<RegexHit> regexMatches(const Regex& pattern, const RegexSubject& subject);

std::string trimURLPunctuation(std::string_view link);
// Scheme links, then bare hosts, then bare IPv4 links with a path; unique, in order of discovery.
std::vector<std::string> extractURLs(std::string_view text);
std::optional<std::string> extractHost(std::string_view link);
// The link's path as the URL parser gives it (percent-decoded), "" when it does not parse.
std::string extractPath(std::string_view link);
std::vector<std::string> extractPhones(std::string_view text);
bool isLegitRepresentativeNumber(std::string_view digits);
// The decimal digits of a phone number, as ASCII.
std::string phoneDigits(std::string_view phone);
// The normalised host in the form the link stage compares: IDNA ASCII.
std::string canonicalHost(std::string_view host);

std::optional<ScamSignal> checkSenderLinkMismatch(std::string_view text, const std::optional<std::string>& sender,
                                                  const std::vector<std::string>& hosts);

// What the link stage leaves for the later stages of one check.
struct LinkFindings {
    std::vector<std::string> urls;
    std::vector<std::string> hosts;
    bool allLinksOfficial = false;
    bool agencyMentioned = false;
    bool hasSuspiciousURL = false;
};

// What the phone stage leaves.
struct PhoneFindings {
    std::vector<std::string> phones;
    bool hasInternationalMarker = false;
    bool internationalPhoneFound = false;
    bool voipFound = false;
    bool hasLegitRepresentative = false;
};

bool mentionsAgency(std::string_view text, const std::optional<std::string>& sender);
// The link stage, then the sender check when there are hosts. The sender is trimmed, absent when empty.
LinkFindings runLinkStage(std::string_view text, const std::optional<std::string>& sender,
                          std::vector<ScamSignal>& signals);
PhoneFindings runPhoneStage(std::string_view text, const std::optional<std::string>& sender,
                            std::vector<ScamSignal>& signals);

}  // namespace ScamCheck

}  // namespace yelto
