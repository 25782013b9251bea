#pragma once

// PIIScanner: the kinds of personal data and secrets and the scan that finds them.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "privacy/pii_windows.h"
#include "text/regex.h"

namespace yelto {

// Kinds of personal data and secrets, in declaration order.
enum class PIIKind : std::uint8_t {
    privateKey,
    apiKey,
    password,
    rrn,
    card,
    account,
    phone,
    email,
    ip,
    address,
    name,
};

inline constexpr std::array<PIIKind, 11> allPIIKinds = {
    PIIKind::privateKey, PIIKind::apiKey,  PIIKind::password, PIIKind::rrn,
    PIIKind::card,       PIIKind::account, PIIKind::phone,    PIIKind::email,
    PIIKind::ip,         PIIKind::address, PIIKind::name,
};

// "private_key", "api_key", … : the word tools and JSON use.
std::string_view rawValue(PIIKind kind);
// The raw value in upper case, as placeholders write it: "PRIVATE_KEY", "NAME", …
std::string_view tag(PIIKind kind);
// Exact, case-sensitive readers of the two forms.
std::optional<PIIKind> piiKindFromRawValue(std::string_view raw);
std::optional<PIIKind> piiKindFromTag(std::string_view tag);

// A set of kinds; the empty set wants nothing.
class PIIKindSet {
public:
    PIIKindSet() = default;
    PIIKindSet(std::initializer_list<PIIKind> kinds) {
        for (PIIKind k : kinds) insert(k);
    }
    static PIIKindSet all() {
        PIIKindSet s;
        s.bits_ = (1u << allPIIKinds.size()) - 1;
        return s;
    }
    void insert(PIIKind k) { bits_ |= bit(k); }
    bool contains(PIIKind k) const { return (bits_ & bit(k)) != 0; }
    bool empty() const { return bits_ == 0; }
    friend bool operator==(const PIIKindSet&, const PIIKindSet&) = default;

private:
    static std::uint16_t bit(PIIKind k) { return static_cast<std::uint16_t>(1u << static_cast<unsigned>(k)); }
    std::uint16_t bits_ = 0;
};

// One detected value. range counts UTF-16 units of the scanned text, end exclusive.
struct PIIMatch {
    PIIKind kind = PIIKind::name;
    std::string value;
    RegexRange range;
    friend bool operator==(const PIIMatch&, const PIIMatch&) = default;
};

// What one scan cost, per rule; filled only when a scan is asked to.
struct PIIScanTrace {
    static constexpr std::size_t ruleCount = 26;
    std::chrono::nanoseconds conversion{0};  // UTF-8 to UTF-16
    std::chrono::nanoseconds prefilter{0};   // finding the candidate windows of every rule
    std::array<std::chrono::nanoseconds, ruleCount> ruleTime{};
    std::array<std::size_t, ruleCount> windows{};
    std::array<std::size_t, ruleCount> windowUnits{};
    std::array<std::size_t, ruleCount> matches{};
    std::chrono::nanoseconds names{0};
    std::chrono::nanoseconds overlaps{0};
    // Rules whose pattern hit the time or stack limit in some window; the matches found
    // before the limit are kept.
    std::vector<int> limitedRules;
};

struct PIIScanOptions {
    // Run each pattern only over the windows its cheap pre-test finds. Off, every pattern scans
    // the whole text; both give the same matches.
    bool prefilter = true;
    PIIScanTrace* trace = nullptr;
    // The windows of this text found already (PIIWindows::find with at least the wanted rules),
    // so a caller that needs other rules' windows too walks the text once.
    const PIIWindows::Windows* windows = nullptr;
    // One decoded pass over base64 runs (standard or URL-safe alphabet) when a secret kind is
    // wanted: a run whose decoded text holds a secret is reported as that secret.
    bool decodeBase64 = true;
};

// The detector of secrets and personal data: 26 ordered rules, literal extra names, and overlap
// resolution by rule priority and length. Pure; safe from any number of threads.
namespace PIIScanner {

struct Rule {
    PIIKind kind;
    Regex regex;
    int group = 0;  // the capture group that holds the value; 0 is the whole match
    std::function<bool(std::string_view)> validate;  // empty: every match counts
};

// The rules in priority order (lower index wins), compiled once.
const std::vector<Rule>& rules();
// The 101 words that are never names.
const std::unordered_set<std::string>& notNames();

// False when the value is a placeholder ("your", "xxx", "<", "${" … in any case) or holds fewer
// than four distinct characters.
bool placeholderSecret(std::string_view value);
// False for words that read as a sentence ending, a title or a common noun.
bool plausibleName(std::string_view value);

// The matches in text, non-overlapping, by range start. kinds absent wants every kind; names are
// searched only when name is wanted.
std::vector<PIIMatch> scan(std::string_view text, const std::vector<std::string>& extraNames = {},
                           const std::optional<PIIKindSet>& kinds = std::nullopt,
                           const PIIScanOptions& options = {});
// The same over a text already converted to UTF-16.
std::vector<PIIMatch> scan(const RegexSubject& subject, const std::vector<std::string>& extraNames = {},
                           const std::optional<PIIKindSet>& kinds = std::nullopt,
                           const PIIScanOptions& options = {});

// Adds to matches (as scan gives them) the pieces of secrets that scan leaves out, since as
// personal data they are not whole values: a private key's opening line (to the block's end
// line, or to the end of the text when it has none) and a Slack token prefix however short. A
// piece takes the place of every match it overlaps; only pieces of the wanted kinds are added.
// The secret scanner and the pseudonymiser use them, so a prompt holding a cut key is blocked.
void addSecretFragments(const RegexSubject& subject, const std::optional<PIIKindSet>& kinds,
                        std::vector<PIIMatch>& matches, PIIScanTrace* trace = nullptr);

struct Candidate {
    PIIMatch match;
    int rule = -1;  // index of the producing rule; -1 for a caller-supplied name
};

// Keeps, in priority order (rule index, then longer first, then collection order), every
// candidate that overlaps none kept before it; returns them by range start.
std::vector<PIIMatch> resolveOverlaps(std::vector<Candidate> candidates);

}  // namespace PIIScanner

}  // namespace yelto
