#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/random.h"
#include "testkit/synth_schema.h"

namespace yelto {

enum class SynthMode { realistic, edge, mixed };

std::optional<SynthMode> synthModeNamed(std::string_view name);
std::string_view synthModeName(SynthMode mode);

// Turns a rule tree into values, one record at a time, every choice drawn from one seeded
// generator in a fixed order, so equal inputs give equal records. One factory per run.
class Factory {
public:
    // A run may make at most this many values and this many bytes of text: one value alone may
    // ask for 10^6 elements of 10^6 characters each.
    static constexpr std::uint64_t kMaxValues = 50000000;
    static constexpr std::uint64_t kMaxBytes = std::uint64_t{64} << 20;

    Factory(std::uint64_t seed, SynthMode mode, std::string_view locale);

    // Throws a usage error when the rule's constraints cannot be met.
    JSONValue make(const Rule& rule, std::int64_t offset, bool retry);
    void rollback(std::size_t mark);
    std::int64_t uniqueIndex(const Rule& rule, std::int64_t count, std::int64_t turn, bool edge);
    JSONValue array(const Rule& rule, bool edge, std::int64_t turn);
    JSONValue number(const Rule& rule, bool integer, bool edge, std::int64_t turn);
    std::optional<std::string> string(const Rule& rule, bool edge, std::int64_t turn);
    std::string sample(std::string_view hint);
    std::string digits(int n);

    // The caller sets row and empties journal before each record.
    SeededRandom rng;
    SynthMode mode;
    bool korean;
    std::int64_t row = 0;
    std::unordered_map<const Rule*, std::unordered_set<UniqueKey, UniqueKey::Hash>> used;
    std::unordered_map<const Rule*, std::int64_t> starts;
    std::vector<std::pair<const Rule*, UniqueKey>> journal;

private:
    std::int64_t index(std::int64_t n) { return SynthRandom::index(rng, n); }
    void spend(std::uint64_t values, std::uint64_t bytes);
    std::uint64_t values_ = 0;
    std::uint64_t bytes_ = 0;
};

}  // namespace yelto
