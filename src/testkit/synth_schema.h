#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.h"
#include "testkit/synth_pattern.h"
#include "text/regex.h"

namespace yelto {

// The named string formats of the synthetic data generator.
namespace Formats {
// The formats with a whole-string expression, by name, in ascending order.
const std::vector<std::pair<std::string, Regex>>& patterns();
// The names of patterns() followed by "ipv4" and "ipv6": also the order schema inference tries.
const std::vector<std::string>& all();
// Whether value is of the format: ipv4 and ipv6 by structure, the others by their expression
// (a limit hit counts as no match), dates also by the calendar. An unknown format gives false.
bool matches(std::string_view value, std::string_view format);
}  // namespace Formats

// The JSON Schema type name of a value: numbers without a fraction are "integer".
std::string_view typeName(const JSONValue& value);

// A value as remembered for uniqueness: numbers by value (1 and 1.0 are one key, 0 and -0 too),
// strings under canonical equivalence, everything else by its JSON text with sorted keys.
class UniqueKey {
public:
    // Throws a usage error when the value cannot be written as JSON.
    explicit UniqueKey(const JSONValue& value);

    friend bool operator==(const UniqueKey& a, const UniqueKey& b) { return a.key_ == b.key_; }
    std::size_t hash() const;

    struct Hash {
        std::size_t operator()(const UniqueKey& key) const { return key.hash(); }
    };

private:
    struct Text {
        std::string text;
        friend bool operator==(const Text&, const Text&) = default;
    };
    // number, string (NFC), other (JSON text)
    std::variant<double, std::string, Text> key_;
};

// One compiled node of a JSON Schema. Rules form a tree that shares nothing, so a rule's
// address is its identity for the generator's bookkeeping.
class Rule {
public:
    static constexpr int kMaxDepth = 63;
    // Definitions used twice double the tree per level; beyond this many nodes a schema is refused.
    static constexpr std::size_t kMaxNodes = 100000;

    // Throws a usage error naming the schema problem. Callers build the root with
    // (schema, schema, "", 0, false).
    Rule(const JSONValue& schema, const JSONValue& root, std::string_view name, int depth, bool distinctItem);
    Rule(const Rule&) = delete;
    Rule& operator=(const Rule&) = delete;

    // Messages "<path> <problem>", empty when the value conforms.
    std::vector<std::string> errors(const JSONValue& value, const std::string& path) const;
    bool validNumber(double x) const;

    // Whether the schema's pattern finds a match in text, under the regex limits.
    bool patternFinds(std::string_view text) const;
    const JSONValue* keyword(std::string_view key) const;

    JSONValue::Object raw;
    std::vector<std::string> types;
    std::string name;
    std::set<std::string, std::less<>> required;
    std::vector<std::pair<std::string, std::unique_ptr<Rule>>> fields;
    std::unique_ptr<Rule> item;
    // The rules of an "items" list, one per leading element; later elements are free.
    std::vector<std::unique_ptr<Rule>> tuple;
    std::vector<std::unique_ptr<Rule>> choices;
    // Members the generator leaves out: those only the other branches of a oneOf require.
    std::set<std::string, std::less<>> omitted;
    bool exclusive = false;
    std::optional<std::string> format;
    std::optional<Regex> regex;
    std::optional<Fragment> fragment;
    std::int64_t minLength = 0;
    std::int64_t minItems = 0;
    std::optional<std::int64_t> maxLength;
    std::optional<std::int64_t> maxItems;
    bool unique = false;
    bool uniqueItems = false;
    bool distinctItem = false;

private:
    Rule(const JSONValue& schema, const JSONValue& root, std::string_view name, int depth, bool distinctItem,
         std::size_t& nodes);
    void build(const JSONValue& schema, const JSONValue& root, std::string_view name, int depth,
               std::size_t& nodes);
    void collect(const JSONValue& value, const std::string& path, std::vector<std::string>& out) const;
};

}  // namespace yelto
