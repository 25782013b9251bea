#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "scam/scam_signals.h"
#include "text/regex.h"

namespace yelto::ScamCheck {

// The message forms the text detectors search: the link-free text as written, lower-cased, and
// lower-cased without white space (so Korean phrases match whatever their spacing). The regex
// engine sees each form converted once.
struct TextForms {
    explicit TextForms(std::string linkFree);

    std::string text;
    std::string lower;
    std::string compact;
    RegexSubject lowerSubject;
    RegexSubject compactSubject;
};

// The text without any White_Space character.
std::string withoutWhitespace(std::string_view text);

// An ordinary one-time-code notice: a code, no link, and no request to pass the code on.
bool isLikelyLegitOTP(std::string_view text, bool hasURL);

// The urgency words present, in list order ("정지" only when no longer match holds it).
std::vector<std::string> findUrgencyMatches(std::string_view text);
// Appends the urgency signal for the matches, if any.
void addUrgencySignal(const std::vector<std::string>& matches, std::vector<ScamSignal>& signals);

bool detectFamilyImpersonation(const TextForms& forms, std::vector<ScamSignal>& signals);
// True when it appended an impersonation signal (the link lures included).
bool detectInstitutionImpersonation(const TextForms& forms, bool hasExternalLink, bool shortLink,
                                    std::vector<ScamSignal>& signals);
bool detectDangerousRequests(const TextForms& forms, bool isLegitOTP, bool hasImpersonation, bool hasUrgency,
                             bool hasSuspiciousURL, std::vector<ScamSignal>& signals);

// The too-good words present, in list order ("환급" only without "환급금").
std::vector<std::string> findTooGoodMatches(std::string_view text);
// Guaranteed returns and leading rooms, else too-good words (unless a prize lure already counted).
void applyOfferRule(const TextForms& forms, std::vector<ScamSignal>& signals);

}  // namespace yelto::ScamCheck
