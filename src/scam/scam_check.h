#pragma once

// ScamCheck: the scam score of a message and its advice.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "scam/scam_domains.h"
#include "scam/scam_signals.h"

namespace yelto {

enum class ScamRiskLevel { safe, caution, danger };

std::string_view rawValue(ScamRiskLevel level);
std::optional<ScamRiskLevel> scamRiskLevel(std::string_view raw);

struct ScamCheckResult {
    int score = 0;  // 0...100
    ScamRiskLevel level = ScamRiskLevel::safe;
    bool isScam = false;
    std::vector<std::string> reasons;
    std::vector<std::string> advice;
    std::vector<ScamSignal> signals;
    std::vector<std::string> urls;
    std::vector<std::string> phones;

    // The JSON object Output::json writes for the result (snake_case keys).
    JSONValue toJSON() const;
    static std::optional<ScamCheckResult> fromJSON(const JSONValue& value);

    friend bool operator==(const ScamCheckResult&, const ScamCheckResult&) = default;
};

namespace ScamCheck {

// The whole offline check of one message. Never fails; any text, empty included, gives a result.
ScamCheckResult check(std::string_view text, const std::optional<std::string>& sender = std::nullopt);

std::vector<std::string> buildAdvice(ScamRiskLevel level, const std::vector<ScamSignal>& signals,
                                     bool hasURL);

// The text with every occurrence of each link, in order, replaced by one space.
std::string linkFreeText(std::string_view text, const std::vector<std::string>& urls);

// The plain-text report: lines joined by line feeds, no final line feed.
std::string render(const ScamCheckResult& result);

// The longest prefix of at most maxBytes bytes that ends on a grapheme-cluster boundary.
std::string_view cutAtCharacterBoundary(std::string_view text, std::size_t maxBytes);

}  // namespace ScamCheck

}  // namespace yelto
