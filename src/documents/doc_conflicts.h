#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace yelto::DocConflicts {

struct Document {
    std::string name;
    std::string text;
};

struct Fact {
    std::string subject;
    std::string attribute;
    std::string value;
    std::string unit;
    bool polarity = true;
    std::string document;
    std::int64_t line = 0;
    std::string sentence;

    friend bool operator==(const Fact&, const Fact&) = default;
};

struct Conflict {
    Fact first;
    Fact second;
    double confidence = 0;
    // Further facts of the same cluster, each with a value of its own (a third amount, or the
    // installments that do not add up to a total).
    std::vector<Fact> others = {};
    // What the two facts disagree on when it is not their values alone (a sum).
    std::string note = {};

    friend bool operator==(const Conflict&, const Conflict&) = default;
};

struct Report {
    std::vector<Fact> facts;
    std::vector<Conflict> conflicts;

    friend bool operator==(const Report&, const Report&) = default;
};

// What pairing compares besides the context words, as numbers shared by one audit: ids of the
// unit, attribute and subject and of a two-word subject's words, the non-empty scopes as bits,
// and flags for the kinds of unit and attribute that similarity singles out.
struct PairKey {
    std::uint32_t unit = 0;
    std::uint32_t attribute = 0;
    std::uint32_t subject = 0;
    std::uint32_t subjectHead = 0;
    std::uint32_t subjectTail = 0;
    std::uint32_t scopes = 0;
    std::uint32_t flags = 0;  // 0 until numbered

    friend bool operator==(const PairKey&, const PairKey&) = default;
};

// A fact with the context that pairing needs.
struct Mention {
    Fact fact;
    std::map<std::string, int, std::less<>> weights;  // context word to 1, 3 or 5
    bool isTotal = false;
    bool isStamp = false;  // read from a line that only dates its own document
    std::array<std::set<std::string, std::less<>>, 13> scopes;  // one per scope expression
    // The weights with each word replaced by a number shared by one audit, in word order, and
    // their sum; audit fills them so pairing compares numbers. Empty and -1 until then.
    std::vector<std::pair<std::uint32_t, int>> wordIds = {};
    std::int64_t weightSum = -1;
    PairKey key = {};
};

struct Quantity {
    std::string unit;
    double value = 0;

    friend bool operator==(const Quantity&, const Quantity&) = default;
};

struct Label {
    std::string subject;
    std::string attribute;

    friend bool operator==(const Label&, const Label&) = default;
};

// The most facts one call pairs; more is refused by the tool.
inline constexpr std::size_t kMaxFacts = 20000;

std::vector<Mention> extractMentions(const Document& document);
std::vector<Fact> extract(const Document& document);

// Every fact of every document and the facts that contradict each other; never fails. A negative
// or NaN tolerance counts as 0.
Report audit(const std::vector<Document>& documents, double tolerance);
// The same over mentions already read; `singleDocument` when exactly one document was read.
Report audit(std::vector<Mention> mentions, bool singleDocument, double tolerance);

// The first quantity of a phrase in its canonical unit.
std::optional<Quantity> quantity(std::string_view text);

// Values
std::string repairMoney(std::string_view text);
std::optional<double> numeral(std::string_view text);
std::pair<std::string, double> normalize(std::string_view unitWord, double number);
// From the captures of one date match (index 0 the whole match, at least 7 entries).
std::optional<std::string> dateValue(const std::vector<std::string>& captures);

// Labels
std::string clean(std::string_view text);
Label label(std::string_view text, bool date);
Label contextualLabel(std::string_view before, std::string_view after, std::string_view unit);
std::string policySubject(std::string_view text);

// Pairing
// Numbers the mentions' context words and pair keys (wordIds, weightSum, key), so similarity
// between any two of them compares numbers; the result is the same as without.
void numberMentions(std::vector<Mention>& mentions);
int similarity(const Mention& a, const Mention& b);
std::optional<double> disagreement(const Fact& a, const Fact& b, double tolerance);
Mention mention(Fact fact, std::string_view before, std::string_view after);

JSONValue toJSON(const Fact& fact);
JSONValue toJSON(const Report& report);

}  // namespace yelto::DocConflicts
