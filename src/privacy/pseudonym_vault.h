#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/engines.h"
#include "core/json.h"
#include "privacy/pii_scanner.h"

namespace yelto {

struct PseudonymSummary {
    std::string kind;  // raw kind word, empty when the placeholder's tag cannot be read back
    std::string placeholder;
    std::int64_t count = 0;
    friend bool operator==(const PseudonymSummary&, const PseudonymSummary&) = default;
};

struct PseudonymizeResult {
    std::string text;
    std::string session;
    std::int64_t replaced = 0;
    std::vector<PseudonymSummary> pseudonyms;
    JSONValue toJSON() const;
    friend bool operator==(const PseudonymizeResult&, const PseudonymizeResult&) = default;
};

struct RestoreResult {
    std::string text;
    std::int64_t restored = 0;
    std::vector<std::string> unknown;  // placeholders the session does not hold, first seen first
    JSONValue toJSON() const;
    friend bool operator==(const RestoreResult&, const RestoreResult&) = default;
};

// Replaces secrets and personal data by placeholders such as [[NAME_1]], per session, and puts
// the values back later. Values live only in this object's memory: never in a log, an error
// message or a result. A session expires after `lifetime` seconds without use. Thread-safe.
class PseudonymVault {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // now: the clock expiry reads (steady_clock::now when empty).
    explicit PseudonymVault(double lifetime, Clock now = {});

    // Never fails for a finished scan. A scan that a regex limit stopped fails rather than pass
    // values through unreplaced.
    PseudonymizeResult pseudonymize(std::string_view text, const std::optional<std::string>& session,
                                    const std::vector<std::string>& extraNames,
                                    const std::optional<PIIKindSet>& kinds, const NameDetector* detector);
    // Fails with YeltoError::notFound for a session that does not exist or has expired.
    RestoreResult restore(std::string_view text, std::string_view session);
    void forget(std::string_view session);

    double lifetime() const { return lifetime_; }

private:
    struct Session {
        std::unordered_map<std::string, std::string> toPlaceholder;
        std::unordered_map<std::string, std::string> toValue;
        std::array<std::int64_t, allPIIKinds.size()> counters{};
        std::chrono::steady_clock::time_point touched;
    };

    std::chrono::steady_clock::time_point now() const;
    void expire(std::chrono::steady_clock::time_point now);  // with mutex_ held
    std::string newSessionID() const;                        // with mutex_ held

    const double lifetime_;
    const Clock clock_;
    std::mutex mutex_;
    std::unordered_map<std::string, Session> sessions_;
};

}  // namespace yelto
