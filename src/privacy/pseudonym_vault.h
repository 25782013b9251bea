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

// What a vault holds at most. A value counts its own bytes and its placeholder's, a session the
// bytes of its identifier.
struct PseudonymVaultLimits {
    static constexpr std::size_t kSessions = 256;
    static constexpr std::size_t kSessionValues = 10'000;
    static constexpr std::size_t kSessionBytes = 4 * 1024 * 1024;
    static constexpr std::size_t kValues = 50'000;
    // A restored text: the values a short placeholder brings back can make it far longer.
    static constexpr std::size_t kRestoredBytes = 64 * 1024 * 1024;
    static constexpr std::size_t kBytes = 32 * 1024 * 1024;

    std::size_t sessions = kSessions;
    std::size_t sessionValues = kSessionValues;  // per session
    std::size_t sessionBytes = kSessionBytes;
    std::size_t values = kValues;  // in all sessions
    std::size_t bytes = kBytes;
    std::size_t restoredBytes = kRestoredBytes;
};

// How a session numbers new values: in order, or in order past every number that the text
// already holds as a placeholder-like word (so a restore of the result gives back the text).
enum class PlaceholderNumbers : std::uint8_t { inOrder, pastWritten };

// Replaces secrets and personal data by placeholders such as [[NAME_1]], per session, and puts
// the values back later. Values live only in this object's memory: never in a log, an error
// message or a result. A session expires after `lifetime` seconds without use, and the least
// recently used sessions go first when the vault is full. Thread-safe.
class PseudonymVault {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // now: the clock expiry reads (steady_clock::now when empty).
    explicit PseudonymVault(double lifetime, Clock now = {}, PseudonymVaultLimits limits = {});

    // Never fails for a finished scan. A scan that a regex limit stopped fails rather than pass
    // values through unreplaced, and a call that would take one session past its caps fails
    // with a usage error and stores nothing.
    PseudonymizeResult pseudonymize(std::string_view text, const std::optional<std::string>& session,
                                    const std::vector<std::string>& extraNames,
                                    const std::optional<PIIKindSet>& kinds, const NameDetector* detector,
                                    PlaceholderNumbers numbers = PlaceholderNumbers::inOrder);
    // Fails with YeltoError::notFound for a session that does not exist or has expired, and with
    // a usage error, before building it, for a restored text longer than its cap.
    RestoreResult restore(std::string_view text, std::string_view session);
    void forget(std::string_view session);

    double lifetime() const { return lifetime_; }
    // The sessions held now, expired ones included until the next call.
    std::size_t sessionCount() const;

private:
    struct Session {
        std::unordered_map<std::string, std::string> toPlaceholder;
        std::unordered_map<std::string, std::string> toValue;
        std::array<std::int64_t, allPIIKinds.size()> counters{};
        std::chrono::steady_clock::time_point touched;
        std::uint64_t lastUse = 0;  // the vault's use count at this session's last use
        std::size_t bytes = 0;      // of its identifier, values and placeholders
    };
    using Sessions = std::unordered_map<std::string, Session>;

    // All with mutex_ held.
    std::chrono::steady_clock::time_point now() const;
    void expire(std::chrono::steady_clock::time_point now);
    std::string newSessionID() const;
    void drop(Sessions::iterator session);
    // Drops the least recently used session other than keep; false when there is none.
    bool dropLeastRecent(const std::string* keep);

    const double lifetime_;
    const Clock clock_;
    const PseudonymVaultLimits limits_;
    mutable std::mutex mutex_;
    Sessions sessions_;
    std::uint64_t uses_ = 0;
    std::size_t values_ = 0;  // in all sessions
    std::size_t bytes_ = 0;
};

}  // namespace yelto
