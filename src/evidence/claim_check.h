#pragma once

// ClaimCheck: claims of a text judged against local files, with the number cross-check, and its
// tool.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/model.h"
#include "core/tool.h"

namespace yelto {

namespace ClaimCheck {

struct Item {
    std::string claim;
    std::string verdict;  // "supported", "contradicted" or "unknown"
    std::optional<std::string> quote;
    std::optional<std::string> source;
    bool numberMismatch = false;
    // What the files settle without a model: "없는 경로: X" or "없는 이름: X".
    std::optional<std::string> settled;

    JSONValue json() const;
    friend bool operator==(const Item&, const Item&) = default;
};

struct Result {
    std::vector<Item> items;
    std::int64_t supported = 0;
    std::int64_t contradicted = 0;
    std::int64_t unknown = 0;

    JSONValue json() const;
};

// The number tokens of a text in order, duplicates kept: each run of a digit, digits and commas,
// and an optional fraction, with the commas removed.
std::vector<std::string> numbers(std::string_view text);

// The fallback split of an answer into sentences of at least 8 characters.
std::vector<std::string> sentences(std::string_view text);

// A claim's tokens with, for each that reads as a number, its values ×1000, ÷1000 and ×1024 as
// text; a whole value beyond the 64-bit range or an infinity is written "1e+20" or "inf", which
// no quote token can equal.
std::vector<std::string> scaledTokens(std::string_view claim);

// Whether the claim and the quote both hold numbers and none of the claim's (scaled) tokens is
// among the quote's.
bool numberMismatch(std::string_view claim, std::string_view quote);

// For each claim, the path or code name it names that no folder among the roots holds
// ("없는 경로: X", "없는 이름: X"); nothing when it names none, or a root is not a folder.
std::vector<std::optional<std::string>> settledByFiles(const std::vector<std::string>& claims,
                                                       const std::vector<std::string>& roots);

// Splits the answer into claims (the model's, else the sentence fallback), keeps the first
// maxClaims (clamped to 0…50), settles what the files settle (a missing path or name is
// contradicted without a model question), gathers the passages under the roots once and judges
// every other claim against its best four. Fails only with the passage gathering's errors.
Result run(std::string_view answer, const std::vector<std::string>& roots, std::int64_t maxClaims,
           const GPUBackend& backend);

// "맞음 N · 틀림 N · 모름 N", then one line per item that is not supported.
std::string text(const Result& result);

}  // namespace ClaimCheck

class ClaimCheckTool final : public MCPTool {
public:
    explicit ClaimCheckTool(std::shared_ptr<const GPUBackend> backend);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
};

}  // namespace yelto
